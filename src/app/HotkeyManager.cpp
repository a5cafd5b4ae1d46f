/*
 * Registers hot keys with the backend and keeps one backend reference per id. The backend's press
 * events are routed by id to one of three callbacks, run on the next turn of the event loop. The
 * destructor unregisters every reference and removes the installed handler.
 */
#include "app/HotkeyManager.h"

#include "platform/Logging.h"

#include <QPointer>
#include <QTimer>

namespace tallowick {

HotkeyManager::HotkeyManager(HotkeyBackend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
}

HotkeyManager::~HotkeyManager()
{
    for (const auto &[id, ref] : m_hotKeyRefs)
        m_backend.unregisterHotKey(ref);
    m_hotKeyRefs.clear();
    // Only a handler this manager installed is cleared; a backend never given one is left alone.
    if (m_eventHandlerInstalled)
        m_backend.setEventHandler({});
    onCtrlOptionV = nullptr;
    onCommandShiftV = nullptr;
    onCtrlCommandSpace = nullptr;
}

void HotkeyManager::installEventHandler()
{
    // The handler holds the manager weakly: a press reported after the manager is gone does nothing.
    m_backend.setEventHandler([manager = QPointer<HotkeyManager>(this)](const HotKeyEvent &event) {
        if (manager)
            manager->hotKeyEventHandler(event);
    });
    m_eventHandlerInstalled = true;
}

void HotkeyManager::registerHotKey(quint32 keyCode, quint32 modifiers, quint32 id)
{
    // The old reference is released first, so registering id 2 twice leaves only the second
    // combination active.
    if (const auto it = m_hotKeyRefs.find(id); it != m_hotKeyRefs.end()) {
        m_backend.unregisterHotKey(it->second);
        m_hotKeyRefs.erase(it);
    }
    const HotkeyBackend::Registration registration =
        m_backend.registerHotKey(keyCode, modifiers, HotKeyID{signature, id});
    // Success needs both noErr and a reference. A success status without a reference is logged and
    // stores nothing.
    if (registration.status == HotkeyBackend::noErr && registration.ref) {
        m_hotKeyRefs.emplace(id, *registration.ref);
        return;
    }
    qCWarning(lcHotkeys).noquote()
        << QStringLiteral("RegisterEventHotKey failed: %1 (keyCode=%2, modifiers=%3)")
               .arg(registration.status)
               .arg(keyCode)
               .arg(modifiers);
}

void HotkeyManager::hotKeyEventHandler(const HotKeyEvent &event)
{
    // The signature is not compared: only this manager registers with the backend.
    Callback HotkeyManager::*callback = nullptr;
    // Any id other than 1, 2 or 3, such as 4, is ignored.
    switch (event.identifier.id) {
    case 1: callback = &HotkeyManager::onCtrlOptionV; break;
    case 2: callback = &HotkeyManager::onCommandShiftV; break;
    case 3: callback = &HotkeyManager::onCtrlCommandSpace; break;
    default: return;
    }
    // Read when it runs: a callback set or cleared in between counts.
    QTimer::singleShot(0, this, [this, callback, time = event.time] {
        if (this->*callback)
            (this->*callback)(time);
    });
}

void dispatchHotkeyAction(QObject *owner, std::function<void()> action)
{
    // With a null owner the action is dropped. With owner as the timer's context, it is also
    // dropped if owner is destroyed before the next turn.
    if (!owner)
        return;
    QTimer::singleShot(0, owner, std::move(action));
}

} // namespace tallowick
