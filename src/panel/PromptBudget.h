#pragma once

#include <QString>

namespace tallowick {

// The prompt is kept small: long material belongs in the clipboard context.
inline constexpr qint64 promptTokenBudget = 1000;
inline constexpr qint64 promptWarningTokens = 700;

// The input's tooltip for its whole text, by its estimated plain-text tokens.
QString promptBudgetToolTip(const QString &text);

// A text set as a whole: its longest whole-character prefix within the budget, trimmed of white
// space; the text unchanged when it fits.
QString cutToPromptBudget(const QString &text);

// After an edit that inserted insertedLength code units at position into text: how many code units
// to drop from the end of the inserted part (whole characters) so that the text fits the budget;
// 0 when it fits. Text outside the insertion is never counted for dropping, so the user's own text
// before and after the caret survives a paste that is too long.
// Of a text about to replace the units [from, to) of the input's string: the length of its start
// that the budget leaves room for, the same that inserting it whole and dropping the excess would
// keep. Only that start is read, so a paste of many megabytes costs no more than a short one.
qsizetype insertableLength(const QString &text, qsizetype from, qsizetype to, QStringView inserted);

qsizetype excessOfInsertion(const QString &text, qsizetype position, qsizetype insertedLength);

} // namespace tallowick
