#include "panel/DisplayText.h"

namespace tallowick {

QString visibleWhiteSpace(const QString &text)
{
    QString result = text;
    result.replace(u'\r', QStringLiteral(u"\u21A9\uFE0E"));
    result.replace(u'\n', QStringLiteral(u"\u23CE"));
    result.replace(u'\t', QStringLiteral(u"\u21E5"));
    result.replace(u' ', QStringLiteral(u"\u00B7"));
    return result;
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(u'\r', QStringLiteral("<br>"));
    escaped.replace(u'\n', QStringLiteral("<br>"));
    // Qt shows a tooltip as rich text only when it guesses so; the paragraph makes it certain, so
    // that the escapes are always decoded, and keeps runs of spaces as they are.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

} // namespace tallowick
