#include "panel/PromptBudget.h"

#include "capture/TextUtilities.h"

#include <QList>

#include <algorithm>

namespace tallowick {

QString promptBudgetToolTip(const QString &text)
{
    const qint64 tokens = estimatedTokenCount(text, false);
    if (tokens >= promptTokenBudget)
        return QStringLiteral("Prompt input is capped at roughly ") + QString::number(promptTokenBudget)
            + QStringLiteral(" tokens. Put long source material in clipboard context.");
    if (tokens >= promptWarningTokens)
        return QStringLiteral("This prompt is getting large. Put long source material in clipboard context.");
    return QStringLiteral("Put large source material in clipboard context.");
}

QString cutToPromptBudget(const QString &text)
{
    return trimmedToTokenBudget(text, promptTokenBudget, false, {});
}

namespace {

// A start of a text to be inserted as the input's string will read it: the document keeps CR LF and
// a lone CR as one paragraph break, and its plain text shows every break as LF and a no-break space
// as a space. rawEnds[i]: where in the inserted text form unit i ends.
struct DocumentForm {
    QString form;
    QList<qsizetype> rawEnds;
};

DocumentForm documentForm(QStringView raw)
{
    DocumentForm result;
    result.form.reserve(raw.size());
    result.rawEnds.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw[i];
        if (c == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n')
            ++i;
        switch (c.unicode()) {
        case u'\r':
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
        case 0xFDD0: // a frame's start and end, which the document reads as breaks too
        case 0xFDD1:
            c = u'\n';
            break;
        case QChar::Nbsp:
            c = u' ';
            break;
        default:
            break;
        }
        result.form.append(c);
        result.rawEnds.append(i + 1);
    }
    return result;
}

} // namespace

qsizetype insertableLength(const QString &text, qsizetype from, qsizetype to, QStringView inserted)
{
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    const QStringView view(text);
    const qint64 kept = utf8Length(view.first(from)) + utf8Length(view.sliced(to));
    const qint64 allowance = std::max<qint64>(maxCharactersForTokens(promptTokenBudget, false) - kept, 0);
    // A form unit takes at least one byte and stands for at most two raw units: this start holds
    // more than the allowance, and the code point after the cut that decides the boundary there.
    qsizetype headLength = std::min<qsizetype>(inserted.size(), qsizetype(2 * allowance + 8));
    if (headLength < inserted.size() && (inserted[headLength - 1].isHighSurrogate() || inserted[headLength - 1] == u'\r'))
        ++headLength;
    const DocumentForm head = documentForm(inserted.first(headLength));
    if (headLength == inserted.size() && utf8Length(head.form) <= allowance)
        return inserted.size();
    const qsizetype keptForm = prefixLengthWithinBytes(head.form, allowance);
    return keptForm == 0 ? 0 : head.rawEnds[keptForm - 1];
}

qsizetype excessOfInsertion(const QString &text, qsizetype position, qsizetype insertedLength)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    insertedLength = std::clamp<qsizetype>(insertedLength, 0, text.size() - position);
    const qint64 limit = maxCharactersForTokens(promptTokenBudget, false);
    const QStringView inserted = QStringView(text).mid(position, insertedLength);
    const qint64 total = utf8Length(text);
    if (total <= limit)
        return 0;
    // The walk stops at the allowance, so a huge paste costs no more than a small one.
    const qint64 allowance = limit - (total - utf8Length(inserted));
    const qsizetype kept = prefixLengthWithinBytes(inserted, allowance);
    return insertedLength - kept;
}

} // namespace tallowick
