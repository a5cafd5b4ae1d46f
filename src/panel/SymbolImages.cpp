#include "panel/SymbolImages.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

#include <array>

namespace tallowick {
namespace {

struct Symbol {
    const char *symbolName;
    const char *themeName;
    QStyle::StandardPixmap fallback;
};

const std::array<Symbol, 16> kSymbols = {{
    {"chevron.up", "go-up", QStyle::SP_ArrowUp},
    {"chevron.down", "go-down", QStyle::SP_ArrowDown},
    {"chevron.right", "go-next", QStyle::SP_ArrowRight},
    {"minus.circle", "list-remove", QStyle::SP_DialogCloseButton},
    {"doc.text", "text-x-generic", QStyle::SP_FileIcon},
    {"doc", "text-x-generic", QStyle::SP_FileIcon},
    {"photo", "image-x-generic", QStyle::SP_FileIcon},
    {"link", "insert-link", QStyle::SP_FileLinkIcon},
    {"square.grid.2x2", "applications-other", QStyle::SP_FileDialogContentsView},
    {"text.badge.plus", "insert-text", QStyle::SP_FileDialogNewFolder},
    {"arrow.down.doc", "edit-paste", QStyle::SP_ArrowDown},
    {"pencil", "accessories-text-editor", QStyle::SP_FileDialogDetailedView},
    {"trash", "edit-delete", QStyle::SP_TrashIcon},
    {"plus.circle", "list-add", QStyle::SP_FileDialogNewFolder},
    {"slider.horizontal.3", "preferences-system", QStyle::SP_FileDialogListView},
    {"key.fill", "dialog-password", QStyle::SP_DialogApplyButton},
}};

const Symbol *findSymbol(const QString &symbolName)
{
    for (const Symbol &symbol : kSymbols) {
        if (symbolName == QLatin1StringView(symbol.symbolName))
            return &symbol;
    }
    return nullptr;
}

} // namespace

QString themeIconName(const QString &symbolName)
{
    const Symbol *symbol = findSymbol(symbolName);
    return symbol ? QString::fromLatin1(symbol->themeName) : QString();
}

QIcon symbolImage(const QString &symbolName)
{
    const Symbol *symbol = findSymbol(symbolName);
    if (!symbol)
        return {};
    // Theme look-ups read the icon folders and take a good part of a millisecond each, and a menu
    // asks for the same few symbols many times. Keyed by the theme, so a change of theme is seen.
    static QHash<QString, QIcon> known;
    const QString key = QIcon::themeName() + QLatin1Char('/') + symbolName;
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    const QString themeName = QString::fromLatin1(symbol->themeName);
    const QIcon icon = QIcon::hasThemeIcon(themeName) ? QIcon::fromTheme(themeName)
                                                      : QApplication::style()->standardIcon(symbol->fallback);
    known.insert(key, icon);
    return icon;
}

} // namespace tallowick
