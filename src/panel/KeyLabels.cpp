/*
 * Turns modifier glyphs into key names by looking each UTF-16 unit of the text up in a four-entry
 * table; the two public functions differ only in which table they pass.
 */
#include "panel/KeyLabels.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tallowick {
namespace {

using GlyphTable = std::array<std::pair<char16_t, const char *>, 4>;

const GlyphTable kInAppKeys = {{{u'⌘', "Ctrl+"}, {u'⌃', "Super+"}, {u'⌥', "Alt+"}, {u'⇧', "Shift+"}}};
const GlyphTable kHotKeys = {{{u'⌃', "Ctrl+"}, {u'⌘', "Super+"}, {u'⌥', "Alt+"}, {u'⇧', "Shift+"}}};

// Each glyph found becomes its name with a trailing plus, so "⇧⌥K" gives "Shift+Alt+K" with either
// table.
QString replaceGlyphs(const QString &text, const GlyphTable &table)
{
    QString result;
    result.reserve(text.size() + 8);
    for (const QChar c : text) {
        const auto it = std::find_if(table.begin(), table.end(),
                                     [c](const auto &entry) { return entry.first == c.unicode(); });
        if (it == table.end())
            result.append(c);
        else
            result.append(QLatin1StringView(it->second));
    }
    return result;
}

} // namespace

QString inAppKeyLabel(const QString &text)
{
    return replaceGlyphs(text, kInAppKeys);
}

QString hotKeyLabel(const QString &text)
{
    return replaceGlyphs(text, kHotKeys);
}

} // namespace tallowick
