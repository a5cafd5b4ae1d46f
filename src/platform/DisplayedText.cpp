#include "platform/DisplayedText.h"

#include "platform/ListMarkers.h"

#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace tallowick {

namespace {

// Where the lines of each block begin. Columns are counted in UTF-16 code units, as the markers
// are.
class Indentation {
public:
    explicit Indentation(const QList<int> &listStarts) : m_markers(listStarts) {}

    // The text to put before block, and the column its further lines start at.
    struct Lead {
        QString text;
        qsizetype column = 0;
    };

    Lead next(const QTextBlock &block)
    {
        if (const QTextList *list = block.textList())
            return item(block, qMax(1, list->format().indent()));
        // A paragraph that continues a list item stands under the item's text; an empty one stays empty.
        const int indent = block.blockFormat().indent();
        if (indent <= 0 || indent > m_textColumns.size() || block.length() <= 1)
            return {};
        const qsizetype column = m_textColumns[indent - 1];
        return {QString(column, u' '), column};
    }

private:
    Lead item(const QTextBlock &block, int level)
    {
        while (m_textColumns.size() < level - 1)
            m_textColumns.append(m_textColumns.isEmpty() ? 0 : m_textColumns.last());
        m_textColumns.resize(level - 1);
        const qsizetype markerColumn = m_textColumns.isEmpty() ? 0 : m_textColumns.last();
        const QString marker = m_markers.next(block);
        const qsizetype column = marker.isEmpty() ? markerColumn : markerColumn + marker.size() + 1;
        m_textColumns.append(column);
        return {QString(markerColumn, u' ') + marker + (marker.isEmpty() ? QString() : QStringLiteral(" ")), column};
    }

    ListMarkers m_markers;
    QList<qsizetype> m_textColumns; // of the latest item of each list level, outermost first
};

} // namespace

QString displayedText(const QTextDocument &document, const QList<int> &listStarts)
{
    // toPlainText keeps each block at its position in the document.
    const QString plain = document.toPlainText();
    QString text;
    text.reserve(plain.size());
    Indentation indentation(listStarts);
    qsizetype copied = 0;
    for (QTextBlock block = document.begin(); block.isValid() && block.position() <= plain.size(); block = block.next()) {
        const Indentation::Lead lead = indentation.next(block);
        if (lead.text.isEmpty())
            continue;
        const qsizetype start = block.position();
        const qsizetype end = qMin(plain.size(), start + block.length() - 1);
        text += QStringView(plain).sliced(copied, start - copied);
        text += lead.text;
        copied = start;
        // Line breaks within the block.
        for (qsizetype i = start; i < end; ++i) {
            if (plain.at(i) != u'\n')
                continue;
            text += QStringView(plain).sliced(copied, i + 1 - copied);
            text += QString(lead.column, u' ');
            copied = i + 1;
        }
    }
    text += QStringView(plain).sliced(copied);
    return text;
}

} // namespace tallowick
