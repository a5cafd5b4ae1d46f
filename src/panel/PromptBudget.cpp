#include "panel/PromptBudget.h"

#include "capture/TextUtilities.h"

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

qsizetype insertableLength(const QString &text, qsizetype from, qsizetype to, QStringView inserted)
{
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    const QStringView view(text);
    const qint64 kept = utf8Length(view.first(from)) + utf8Length(view.sliced(to));
    const qint64 allowance = std::max<qint64>(maxCharactersForTokens(promptTokenBudget, false) - kept, 0);
    // Every unit takes at least one byte: a text longer than the allowance never fits whole.
    if (inserted.size() <= allowance && utf8Length(inserted) <= allowance)
        return inserted.size();
    return prefixLengthWithinBytes(inserted, allowance);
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
