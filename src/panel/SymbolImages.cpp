/*
 * Wraps a known symbol name in a QIcon that owns a new SymbolIconEngine, without or with a rim; an
 * unknown name yields a null icon.
 */
#include "panel/SymbolImages.h"

#include "panel/SymbolDrawing.h"
#include "panel/SymbolIconEngine.h"

namespace tallowick {

QIcon symbolImage(const QString &symbolName)
{
    if (!isKnownSymbol(symbolName))
        return {};
    return QIcon(new SymbolIconEngine(symbolName, SymbolIconEngine::Outline::none));
}

QIcon outlinedSymbolImage(const QString &symbolName)
{
    if (!isKnownSymbol(symbolName))
        return {};
    return QIcon(new SymbolIconEngine(symbolName, SymbolIconEngine::Outline::rim));
}

} // namespace tallowick
