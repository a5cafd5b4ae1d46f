/*
 * Decides whether the desktop looks dark and applies a matching Fusion palette. The settings
 * portal is asked first over D-Bus with a time-out; when it has no answer or no preference, the
 * application palette's window lightness decides.
 */
#include "app/Appearance.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStyle>
#include <QStyleFactory>

namespace tallowick {

namespace {

// The portal wraps the value in one variant more than its signature says; take off every layer.
QVariant unwrapped(QVariant value)
{
    // Each pass removes one QDBusVariant layer, so a value wrapped twice comes out as the plain
    // number.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QPalette darkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    const QColor disabledText(128, 128, 128);
    const QColor highlight(42, 130, 218);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Light, window.lighter(150));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Mid, window.darker(120));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Link, highlight.lighter(130));
    palette.setColor(QPalette::LinkVisited, highlight.lighter(110));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

bool isDarkPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255; a window colour below the midpoint counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

std::optional<bool> portalPrefersDark(QDBusConnection bus, const QString &service, int timeoutMs)
{
    // Without a bus connection there is no portal to ask.
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage read = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A portal the bus has to start may take longer than the time-out; the palette then decides.
    const QDBusMessage reply = bus.call(read, QDBus::Block, timeoutMs);
    // An error reply, a timed-out call or an empty reply all give no preference.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool isNumber = false;
    // A reply that does not convert to a number also gives no preference.
    const uint scheme = unwrapped(reply.arguments().constFirst()).toUInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    // The portal's scheme value: 1 dark, 2 light; any other value states no preference.
    switch (scheme) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return std::nullopt; // 0: no preference
    }
}

bool systemLooksDark(QDBusConnection bus, const QString &service)
{
    if (const std::optional<bool> preference = portalPrefersDark(bus, service))
        return *preference;
    // Without an application object there is no palette to read, and the look is light.
    return qGuiApp && isDarkPalette(QGuiApplication::palette());
}

void applyAppearance(bool dark)
{
    // A new style is created on every call and handed to the application, which takes ownership of
    // it.
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(fusion);
    // The light look uses Fusion's own standard palette, not the palette built here.
    QApplication::setPalette(dark ? darkPalette() : fusion->standardPalette());
}

} // namespace tallowick
