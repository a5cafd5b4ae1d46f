/*
 * Writes a QTextDocument as ASCII RTF. The header fixes code page 1252, Helvetica as f0 and
 * Courier as f1, and a color table whose entry 1 is used for links. Empty paragraphs next to
 * tables are dropped. Each remaining block gets its list marker, heading size and formatted runs.
 * A table cell that does not end its row is followed by a tab, so each row comes out as one line,
 * and other blocks end with \par. ListMarkers is asked for a marker at every block in order,
 * starting from the given list starts.
 */
#include "platform/RtfWriter.h"

#include "platform/ListMarkers.h"

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace tallowick {

namespace {

// One list indent level is 360 twips, so level 2 gives \li720 with a hanging \fi-360.
constexpr int kIndentTwips = 360;

// Font sizes in half points: the body at 12 pt, headings from 18 pt down.
constexpr int kBodySize = 24;
// Indexed by heading level minus 1: h1 is 18 pt and h5 and h6 are 12 pt.
constexpr int kHeadingSizes[] = {36, 32, 28, 26, 24, 24};

void appendEscaped(QByteArray &out, QStringView text, bool inFieldInstruction = false)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (inFieldInstruction && u == u'"') {
            // Quotes in a link target are percent-encoded so they cannot close the quoted
            // HYPERLINK argument.
            out += "%22";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == QChar::ParagraphSeparator || u == u'\n') {
            out += "\\line ";
        } else if (u == QChar::Nbsp) {
            out += "\\~";
        } else if (u == QChar::ObjectReplacementCharacter || u < 0x20) {
            // Images and control characters have no text to give.
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // \uN takes a signed 16-bit number; characters beyond it come as their two halves.
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
}

QByteArray characterControls(const QTextCharFormat &format)
{
    QByteArray controls;
    // Any weight above Normal, such as semibold or bold, is written as \b.
    if (format.fontWeight() > QFont::Normal)
        controls += "\\b";
    if (format.fontItalic())
        controls += "\\i";
    if (format.fontUnderline())
        controls += "\\ul";
    if (format.fontStrikeOut())
        controls += "\\strike";
    // The HTML importer marks code by the generic family rather than by pitch.
    if (format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace")))
        controls += "\\f1";
    return controls;
}

void appendFragment(QByteArray &out, const QTextFragment &fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    const QString href = format.isAnchor() ? format.anchorHref() : QString();
    // A link becomes a field whose instruction holds the target and whose result holds the run,
    // colored with color table entry 1.
    if (!href.isEmpty()) {
        out += "{\\field{\\*\\fldinst{HYPERLINK \"";
        appendEscaped(out, href, true);
        out += "\"}}{\\fldrslt";
    }
    const QByteArray controls = characterControls(format) + (href.isEmpty() ? "" : "\\cf1");
    // A space after the controls keeps them apart from the text, and it is written only when there
    // are controls.
    out += '{' + controls + (controls.isEmpty() ? "" : " ");
    appendEscaped(out, fragment.text());
    out += '}';
    if (!href.isEmpty())
        out += "}}";
}

QByteArray listMarker(const QTextBlock &block, const QString &text)
{
    const QTextList *list = block.textList();
    const QTextListFormat::Style style = list->format().style();
    QByteArray marker = "\\li" + QByteArray::number(list->format().indent() * kIndentTwips) + "\\fi-"
        + QByteArray::number(kIndentTwips) + ' ';
    // Disc, circle and square lists get \bullet; every other style writes the text that
    // ListMarkers gave.
    if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle || style == QTextListFormat::ListSquare)
        marker += "\\bullet";
    else
        appendEscaped(marker, text);
    return marker + "\\tab ";
}

bool isInTable(const QTextBlock &block)
{
    return block.isValid() && QTextCursor(block).currentTable() != nullptr;
}

// The document keeps an empty paragraph on each side of a table that the HTML did not have.
bool isTableBoundary(const QTextBlock &block)
{
    return block.text().isEmpty() && !isInTable(block) && (isInTable(block.previous()) || isInTable(block.next()));
}

// A table cell's last paragraph ends with a tab unless the cell ends its row.
QByteArray blockEnd(const QTextBlock &block)
{
    const QTextCursor cursor(block);
    if (const QTextTable *table = cursor.currentTable()) {
        const QTextTableCell cell = table->cellAt(cursor);
        const bool lastInCell = cell.lastCursorPosition().block() == block;
        // In a three-column table, a cell in column 0 with span 1 gives 1 < 3, so it ends with a
        // tab. A cell in column 2 gives 3 < 3, which is false, so it ends with \par.
        if (lastInCell && cell.column() + cell.columnSpan() < table->columns())
            return "\\tab ";
    }
    return "\\par\n";
}

void appendBlock(QByteArray &out, const QTextBlock &block, bool startsParagraph, ListMarkers &markers)
{
    // After a tab the next cell continues the same RTF paragraph, so the paragraph settings are
    // not reset.
    if (startsParagraph)
        out += "\\pard\\plain\\f0\\fs" + QByteArray::number(kBodySize) + ' ';
    // The marker is asked for on every block, list or not, so ListMarkers sees the blocks in
    // order.
    const QString marker = markers.next(block);
    if (block.textList())
        out += listMarker(block, marker);
    const int heading = block.blockFormat().headingLevel();
    const bool isHeading = heading >= 1 && heading <= 6;
    if (isHeading)
        out += "{\\b\\fs" + QByteArray::number(kHeadingSizes[heading - 1]) + ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().isValid())
            appendFragment(out, it.fragment());
    }
    if (isHeading)
        out += '}';
}

} // namespace

QByteArray rtfFromDocument(const QTextDocument &document, const QList<int> &listStarts)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                     "{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier;}}"
                     "{\\colortbl;\\red0\\green0\\blue238;}\n";
    QList<QTextBlock> blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!isTableBoundary(block))
            blocks.append(block);
    }
    bool startsParagraph = true;
    ListMarkers markers(listStarts);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        appendBlock(out, blocks[i], startsParagraph, markers);
        // The last block gets no separator, so the document does not end with an empty paragraph.
        if (i + 1 == blocks.size())
            break;
        const QByteArray end = blockEnd(blocks[i]);
        out += end;
        // Only a \par ending starts a new paragraph for the next block.
        startsParagraph = end.startsWith("\\par");
    }
    out += '}';
    return out;
}

} // namespace tallowick
