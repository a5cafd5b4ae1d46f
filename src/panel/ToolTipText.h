#pragma once

#include <QString>

namespace tallowick {

// A tooltip that shows outside text literally, in lines of at most toolTipColumns characters:
// broken where a line may break, a longer word cut, its own line breaks kept. Only the text's
// start, toolTipMaxLength units, is shown. Qt would otherwise pick a narrow box of its own for a
// text it wraps.
inline constexpr int toolTipColumns = 60;
inline constexpr int toolTipMaxLength = 1000;

QString wrappedToolTip(const QString &text);

} // namespace tallowick
