#pragma once

#include <QSizeF>
#include <QString>

namespace tallowick {

// The user's choice between the normal and the large panel. Nothing is cached: the panel's and
// the tray menu's stores agree through the settings and the change notification.
class PromptPanelSizeStore {
public:
    // Every size of the panel and its popovers, in points.
    struct Metrics {
        double width;
        double minHeight;
        double maxHeight;
        double defaultHeight;
        double inputHeight;
        double inputFontSize;
        double controlFontSize;
        double chipFontSize;
        QSizeF savedPromptsPopoverSize;
        QSizeF chatHistoryPopoverSize;
        QSizeF contextListPopoverSize;
        QSizeF previewPopoverSize;
        double tableRowHeight;
        double tableTextFontSize;
        double tableVerticalPadding;
        double previewHeaderFontSize;
        double previewControlFontSize;
        double previewBodyFontSize;

        static const Metrics normal;
        static const Metrics large;
    };

    static inline const QString didChangeNotification = QStringLiteral("PromptPanelSizeStore.didChange");
    const QString key = QStringLiteral("PromptPanelSizeStore.selected.v1");

    // True only when exactly "large" is stored.
    bool isLarge() const;
    // Stores "large" or "normal" and posts the change notification, unless the size already reads
    // as asked.
    void setLarge(bool large);
    // The metrics of the size stored now.
    Metrics metrics() const;
};

} // namespace tallowick
