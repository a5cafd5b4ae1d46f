#include "platform/RichText.h"

#include "platform/DisplayedText.h"
#include "platform/RichTextBounds.h"
#include "platform/RtfWriter.h"
#include "platform/Text.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include <vector>

namespace tallowick::RichText {

namespace {

// QTextDocument reads the files that <link rel="stylesheet"> names while it parses; the HTML
// comes from other programs, so nothing it names is loaded.
class IsolatedDocument : public QTextDocument {
protected:
    // Every resource request gets an empty QVariant, so stylesheets and images named by the page
    // stay unloaded.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// Groups whose text is not part of the document.
bool isSkippedDestination(const QByteArray &word)
{
    // The list is built once per process; contains() compares the word against each entry in turn.
    static const QList<QByteArray> destinations = {
        "fonttbl", "colortbl", "expandedcolortbl", "stylesheet", "listtable", "listoverridetable", "info",
        "pict", "nonshppict", "object", "fldinst", "header", "headerl", "headerr", "headerf", "footer",
        "footerl", "footerr", "footerf", "themedata", "colorschememapping", "datastore", "latentstyles",
        "rsidtbl", "generator", "xmlnstbl", "filetbl", "revtbl", "pgdsctbl", "bkmkstart", "bkmkend", "xe", "tc"};
    return destinations.contains(word);
}

// Control words that stand for one character of text.
QHash<QByteArray, QChar> characterWords()
{
    // A new hash is built on each call; applyControlWord keeps one copy in a function-local
    // static.
    return {{"par", u'\n'},
            {"line", u'\n'},
            {"sect", u'\n'},
            {"page", u'\n'},
            {"row", u'\n'},
            {"tab", u'\t'},
            {"cell", u'\t'},
            {"emdash", QChar(0x2014)},
            {"endash", QChar(0x2013)},
            {"bullet", QChar(0x2022)},
            {"lquote", QChar(0x2018)},
            {"rquote", QChar(0x2019)},
            {"ldblquote", QChar(0x201C)},
            {"rdblquote", QChar(0x201D)},
            {"emspace", QChar(0x2003)},
            {"enspace", QChar(0x2002)},
            {"qmspace", QChar(0x2005)}};
}

// Returns -1 for any character that is not a hex digit, and \' uses that value to reject a
// malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads one document front to back. Groups live on an explicit stack, so a deeply nested
// hostile document costs memory, never the call stack.
class RtfReader {
public:
    // Text decodes as code page 1252 until \ansicpg names another page that QStringDecoder knows.
    explicit RtfReader(const QByteArray &rtf) : m_data(rtf) { setCodePage(1252); }

    QString read()
    {
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos++];
            if (c == '{') {
                m_groups.push_back(m_groups.empty() ? Group{} : m_groups.back());
                // A brace ends any pending fallback, so fallback characters never reach across a
                // group boundary.
                m_fallbackToSkip = 0;
            } else if (c == '}') {
                // rtfToPlainText only passes data that starts with '{', so the stack is non-empty
                // here. Closing the outermost group ends the read, and any bytes after it are
                // ignored.
                m_groups.pop_back();
                m_fallbackToSkip = 0;
                if (m_groups.empty())
                    break;
            } else if (c == '\\') {
                readControl();
            } else if (c != '\r' && c != '\n') {
                appendByte(c);
            }
        }
        flushBytes();
        return m_text;
    }

private:
    struct Group {
        bool skipped = false;
        qint64 fallbackLength = 1; // \ucN: characters that follow each \uN for older readers
    };

    // Text outside every group is dropped along with text in skipped groups.
    bool skipping() const { return m_groups.empty() || m_groups.back().skipped; }

    void setCodePage(qint64 codePage)
    {
        QStringDecoder decoder(QByteArray("windows-" + QByteArray::number(codePage)).constData(),
                               QStringDecoder::Flag::Stateless);
        // An unknown code page keeps the current decoder, so text still decodes, just with the
        // earlier page.
        if (decoder.isValid())
            m_decoder = std::move(decoder);
    }

    // A fallback character after \uN is consumed; returns true when this one was.
    bool consumeFallback()
    {
        if (m_fallbackToSkip <= 0)
            return false;
        --m_fallbackToSkip;
        return true;
    }

    void appendByte(char byte)
    {
        // The fallback check comes first, so a fallback byte is consumed even inside a skipped
        // group.
        if (!consumeFallback() && !skipping())
            m_bytes.append(byte);
    }

    void appendCharacter(QChar c)
    {
        if (skipping())
            return;
        // Pending code-page bytes are flushed first so that they keep their place before this
        // character.
        flushBytes();
        m_text.append(c);
    }

    // Bytes in the document's code page are decoded together, so that double-byte code pages
    // see both halves of a character.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        m_text.append(m_decoder.decode(m_bytes));
        m_bytes.clear();
    }

    void readControl()
    {
        // A backslash at the very end of the data is ignored.
        if (m_pos >= m_data.size())
            return;
        if (isLetter(m_data[m_pos])) {
            readControlWord();
            return;
        }
        const char symbol = m_data[m_pos++];
        if (symbol == '\'') {
            // \'hh needs two hex digits. "\'e9" appends byte 0xE9, which the current code page
            // then decodes. With a bad digit nothing is appended, and the characters after the
            // quote are read as ordinary text.
            const int high = m_pos + 1 < m_data.size() ? hexValue(m_data[m_pos]) : -1;
            const int low = high >= 0 ? hexValue(m_data[m_pos + 1]) : -1;
            if (low >= 0) {
                m_pos += 2;
                appendByte(char(high * 16 + low));
            }
        } else if (symbol == '{' || symbol == '}' || symbol == '\\') {
            // Escaped braces and backslashes are literal text and go through appendByte, so they
            // can also serve as fallback characters.
            appendByte(symbol);
        } else if (consumeFallback()) {
            return;
        } else if (symbol == '*') {
            // \* marks the current group as skipped whatever its destination word is.
            if (!m_groups.empty())
                m_groups.back().skipped = true;
        } else if (symbol == '~') {
            appendCharacter(QChar(0x00A0));
        } else if (symbol == '_') {
            appendCharacter(QChar(0x2011));
        } else if (symbol == '\r' || symbol == '\n') {
            appendCharacter(u'\n');
        }
    }

    void readControlWord()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() && isLetter(m_data[m_pos]))
            ++m_pos;
        const QByteArray word = m_data.mid(start, m_pos - start);
        const bool negative = m_pos < m_data.size() && m_data[m_pos] == '-';
        if (negative)
            ++m_pos;
        bool hasParameter = false;
        qint64 parameter = 0;
        while (m_pos < m_data.size() && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
            hasParameter = true;
            if (parameter < 1'000'000'000)
                parameter = parameter * 10 + (m_data[m_pos] - '0');
            ++m_pos;
        }
        if (negative)
            parameter = -parameter;
        // A single space after the word or its parameter is a delimiter and is dropped.
        if (m_pos < m_data.size() && m_data[m_pos] == ' ')
            ++m_pos;
        // \binN skips N raw bytes before the fallback check, so binary data never becomes text. N
        // is clamped to between 0 and the bytes left.
        if (word == "bin") {
            m_pos += qBound<qint64>(0, parameter, m_data.size() - m_pos);
            return;
        }
        // A control word in a fallback position counts as one fallback character.
        if (consumeFallback())
            return;
        applyControlWord(word, hasParameter, parameter);
    }

    void applyControlWord(const QByteArray &word, bool hasParameter, qint64 parameter)
    {
        static const QHash<QByteArray, QChar> characters = characterWords();
        if (const auto it = characters.constFind(word); it != characters.constEnd()) {
            appendCharacter(*it);
        } else if (word == "u" && hasParameter) {
            // A signed 16-bit UTF-16 code unit; characters beyond it come as surrogate pairs.
            appendCharacter(QChar(char16_t(parameter < 0 ? parameter + 65536 : parameter)));
            m_fallbackToSkip = m_groups.empty() ? 0 : m_groups.back().fallbackLength;
        } else if (word == "uc" && hasParameter && !m_groups.empty()) {
            m_groups.back().fallbackLength = qMax<qint64>(0, parameter);
        } else if (word == "ansicpg" && hasParameter) {
            // Bytes already read are decoded with the old code page before the switch.
            flushBytes();
            setCodePage(parameter);
        } else if (isSkippedDestination(word) && !m_groups.empty()) {
            m_groups.back().skipped = true;
        }
    }

    const QByteArray m_data;
    qsizetype m_pos = 0;
    std::vector<Group> m_groups;
    QStringDecoder m_decoder;
    QByteArray m_bytes;
    QString m_text;
    qint64 m_fallbackToSkip = 0;
};

// The starts read from the page, when the importer made as many lists of it; none when its
// parser read the page otherwise.
QList<int> importedListStarts(const QTextDocument &document, const QList<int> &starts)
{
    // Counts distinct QTextList objects, so a list that is split by other blocks still counts
    // once.
    QSet<const QTextList *> lists;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (const QTextList *list = block.textList())
            lists.insert(list);
    }
    // Starts are paired with lists by order, which only holds when the counts match. Otherwise no
    // starts are passed on.
    return lists.size() == starts.size() ? starts : QList<int>();
}

} // namespace

std::optional<QString> htmlDocumentText(const QByteArray &utf8Html)
{
    // Bytes that are not valid UTF-8 give no text at all.
    const auto html = text::decodeUtf8Strict(utf8Html);
    if (!html)
        return std::nullopt;
    return importedText(boundedForRichText(*html));
}

std::optional<ImportableHtml> importableHtml(const QString &html)
{
    // Lone surrogates fail this check, so no HTML with them is imported.
    if (!QStringView(html).isValidUtf16())
        return std::nullopt;
    BoundedHtml bounded = boundedForRichTextWithListStarts(html);
    return ImportableHtml{std::move(bounded.html), std::move(bounded.listStarts)};
}

QString importedText(const QString &importable)
{
    IsolatedDocument document;
    document.setHtml(importable);
    return document.toPlainText();
}

RtfAndText importedRtfAndText(const ImportableHtml &importable)
{
    IsolatedDocument document;
    document.setHtml(importable.html);
    const QList<int> starts = importedListStarts(document, importable.listStarts);
    // The RTF and the plain text come from the same parsed document, so they match block for
    // block.
    return {rtfFromDocument(document, starts), displayedText(document, starts)};
}

std::optional<QString> rtfToPlainText(const QByteArray &rtf)
{
    // Surrounding whitespace is allowed. The reader gets the trimmed bytes, so its first character
    // is the opening brace.
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return std::nullopt;
    return RtfReader(rtf.trimmed()).read();
}

} // namespace tallowick::RichText
