/*
 * Keeps the user's choice of panel size in the user defaults and turns it into one of two fixed
 * metric sets. Nothing is held in memory: isLarge reads the stored value on every call, and
 * metrics() goes through it. setLarge writes a value and posts the change notification only when
 * the reading actually changes, so listeners can call metrics() again to pick up the new sizes.
 */
#include "panel/PromptPanelSizeStore.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace tallowick {
namespace {

// Only an exact string match with kLarge counts as large; a missing value, a non-string or any
// other text reads as normal, so kNormal is written but never compared.
const QString kLarge = QStringLiteral("large");
const QString kNormal = QStringLiteral("normal");

} // namespace

const PromptPanelSizeStore::Metrics PromptPanelSizeStore::Metrics::normal = {
    .width = 420,
    .minHeight = 180,
    .maxHeight = 800,
    .defaultHeight = 200,
    .inputHeight = 128,
    .inputFontSize = 14,
    .controlFontSize = 12,
    .chipFontSize = 12,
    .savedPromptsPopoverSize = {340, 240},
    .chatHistoryPopoverSize = {360, 240},
    .contextListPopoverSize = {320, 240},
    .previewPopoverSize = {420, 220},
    .tableRowHeight = 18,
    .tableTextFontSize = 12,
    .tableVerticalPadding = 6,
    .previewHeaderFontSize = 12,
    .previewControlFontSize = 12,
    .previewBodyFontSize = 12,
};

const PromptPanelSizeStore::Metrics PromptPanelSizeStore::Metrics::large = {
    .width = 560,
    .minHeight = 260,
    .maxHeight = 920,
    .defaultHeight = 300,
    .inputHeight = 190,
    .inputFontSize = 17,
    .controlFontSize = 14,
    .chipFontSize = 14,
    .savedPromptsPopoverSize = {460, 320},
    .chatHistoryPopoverSize = {520, 340},
    .contextListPopoverSize = {460, 320},
    .previewPopoverSize = {580, 320},
    .tableRowHeight = 24,
    .tableTextFontSize = 14,
    .tableVerticalPadding = 8,
    .previewHeaderFontSize = 14,
    .previewControlFontSize = 14,
    .previewBodyFontSize = 14,
};

bool PromptPanelSizeStore::isLarge() const
{
    const QVariant stored = UserDefaults::value(key);
    return stored.typeId() == QMetaType::QString && stored.toString() == kLarge;
}

void PromptPanelSizeStore::setLarge(bool large)
{
    // An unchanged value is neither written nor announced: setLarge(false) with nothing stored
    // returns here, because isLarge() already reads false.
    if (isLarge() == large)
        return;
    UserDefaults::setValue(key, large ? kLarge : kNormal);
    NotificationCenter::instance().post(didChangeNotification);
}

PromptPanelSizeStore::Metrics PromptPanelSizeStore::metrics() const
{
    return isLarge() ? Metrics::large : Metrics::normal;
}

} // namespace tallowick
