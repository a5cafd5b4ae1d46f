/*
 * Produces list item markers in a single pass over a document. Each QTextList gets a running
 * counter, created the first time one of its blocks is seen and raised by one per block. Counters
 * for numbered styles are rendered as decimal, letters or roman numerals, with the list's prefix
 * and suffix around them. Bullet styles give fixed glyphs.
 */
#include "platform/ListMarkers.h"

#include <QTextBlock>
#include <QTextList>

namespace tallowick {

namespace {

// Numbers past z go on as aa, ab, …; those below one stay decimal.
QString alphabetic(int number, char16_t first)
{
    if (number <= 0)
        return QString::number(number);
    QString letters;
    // Bijective base 26, so there is no zero digit. For 28: n becomes 27, giving 'b', then n
    // becomes 1, then 0 after the decrement, giving 'a', so the result is "ab". For 26 the result
    // is "z".
    for (int n = number; n > 0; n /= 26) {
        --n;
        letters.prepend(QChar(char16_t(first + n % 26)));
    }
    return letters;
}

QString roman(int number, bool upper)
{
    // Without a five-thousand symbol, 4999 ("mmmmcmxcix") is the largest value this covers.
    if (number <= 0 || number >= 5000)
        return QString::number(number);
    static constexpr struct {
        int value;
        const char *digits;
    } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                   {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString numeral;
    // Greedy subtraction over the table from largest to smallest. For 1994: m, cm, xc, iv gives
    // "mcmxciv".
    for (const auto &digit : kDigits) {
        for (; number >= digit.value; number -= digit.value)
            numeral += QLatin1StringView(digit.digits);
    }
    return upper ? numeral.toUpper() : numeral;
}

QString numberText(QTextListFormat::Style style, int number)
{
    switch (style) {
    case QTextListFormat::ListLowerAlpha:
        return alphabetic(number, u'a');
    case QTextListFormat::ListUpperAlpha:
        return alphabetic(number, u'A');
    case QTextListFormat::ListLowerRoman:
        return roman(number, false);
    case QTextListFormat::ListUpperRoman:
        return roman(number, true);
    default:
        return QString::number(number);
    }
}

} // namespace

QString ListMarkers::next(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return {};
    auto it = m_nextNumbers.find(list);
    if (it == m_nextNumbers.end())
        it = m_nextNumbers.insert(list, m_starts.value(m_nextNumbers.size(), 1));
    // Post-increment, so the first block of a list gets exactly its start number.
    const int number = (*it)++;
    const QTextListFormat format = list->format();
    switch (format.style()) {
    case QTextListFormat::ListDisc:
        return QStringLiteral("•");
    case QTextListFormat::ListCircle:
        return QStringLiteral("◦");
    case QTextListFormat::ListSquare:
        return QStringLiteral("▪");
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman: {
        // A "." suffix applies only when the list sets no suffix at all. An explicitly set empty
        // suffix stays empty.
        const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix) ? format.numberSuffix() : QStringLiteral(".");
        return format.numberPrefix() + numberText(format.style(), number) + suffix;
    }
    default:
        return {};
    }
}

} // namespace tallowick
