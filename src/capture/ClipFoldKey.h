#pragma once

#include "capture/ClipItem.h"

#include <QByteArray>

namespace tallowick {

// Equal for two clips exactly when the history folds one into the other: the same kind with
// canonically equal texts (text, url), the same image bytes (image), or the same file once its
// path is expanded and standardised (file). Empty for a clip that is never folded. Normalises
// the whole text and reads image bytes kept in a file: computed where a clip is made or loaded,
// so that the history compares short keys.
QByteArray clipFoldKey(const ClipItem &clip);

} // namespace tallowick
