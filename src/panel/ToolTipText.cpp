#include "panel/ToolTipText.h"

#include "platform/Text.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace tallowick {
namespace {

qsizetype trimmedEnd(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return end;
}

// Where a word longer than a line is cut: the last character boundary within the line.
qsizetype cutWithin(const QString &word, qsizetype columns)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    graphemes.setPosition(columns);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return graphemes.position() > 0 ? graphemes.position() : columns;
}

void wrapParagraph(const QString &paragraph, QStringList &lines)
{
    QString line;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, paragraph);
    qsizetype start = 0;
    while (breaks.toNextBoundary() != -1) {
        QString piece = paragraph.mid(start, breaks.position() - start);
        start = breaks.position();
        if (!line.isEmpty() && line.size() + trimmedEnd(piece) > toolTipColumns) {
            lines.append(line.left(trimmedEnd(line)));
            line.clear();
        }
        while (trimmedEnd(piece) > toolTipColumns) {
            const qsizetype cut = cutWithin(piece, toolTipColumns);
            lines.append(piece.left(cut));
            piece = piece.mid(cut);
        }
        line += piece;
    }
    lines.append(line.left(trimmedEnd(line)));
}

} // namespace

QString wrappedToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString shown = text::shownPrefix(text, toolTipMaxLength);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    QStringList lines;
    for (const QString &paragraph : shown.split(u'\n'))
        wrapParagraph(paragraph, lines);
    for (QString &line : lines)
        line = line.toHtmlEscaped();
    // Rich text, so that the escapes are decoded whatever Qt guesses; "pre" keeps runs of spaces
    // and stops Qt from wrapping the lines again.
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

} // namespace tallowick
