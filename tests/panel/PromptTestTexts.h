#pragma once

#include <QString>

namespace tallowick::test {

// The prompt input's tooltips, as the user reads them.
inline const QString plainHint = QStringLiteral("Put large source material in clipboard context.");
inline const QString warningHint =
    QStringLiteral("This prompt is getting large. Put long source material in clipboard context.");
inline const QString cappedHint = QStringLiteral(
    "Prompt input is capped at roughly 1000 tokens. Put long source material in clipboard context.");

// count copies of one letter: prompts of a known size in UTF-8 bytes.
inline QString letters(qsizetype count, char16_t letter = u'a')
{
    return QString(count, QChar(letter));
}

} // namespace tallowick::test
