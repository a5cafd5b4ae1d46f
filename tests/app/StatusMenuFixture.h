#pragma once

#include "app/CommandVSender.h"
#include "app/PasteCoordinator.h"
#include "app/PasteRouter.h"
#include "app/StatusBarController.h"
#include "capture/ClipTestSupport.h"
#include "capture/ClipboardStore.h"
#include "capture/PasteboardWatcher.h"
#include "chat/APIKeysStore.h"
#include "chat/ChatHistoryStore.h"
#include "chat/Keychain.h"
#include "chat/LocalAuthStore.h"
#include "panel/Alert.h"
#include "panel/PromptPanel.h"
#include "platform/HttpSession.h"
#include "platform/NotificationCenter.h"
#include "support/CountingBeeper.h"
#include "support/FakeFocusControl.h"
#include "support/FakeKeySender.h"
#include "support/MemoryPasteboard.h"
#include "support/MemorySecretBackend.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

// What the tray menu's tests share: the controller over in-memory stand-ins, and the menu read
// as a table.
namespace tallowick::test {

inline const AppHandle kEditor{101, QStringLiteral("editor"), 4242};
inline const AppHandle kBrowser{202, QStringLiteral("browser"), 4343};

inline ClipItem textClip(const QString &text)
{
    ClipItem clip = makeClip(ClipItem::ContentType::text);
    clip.content = text;
    clip.flavors = {{QStringLiteral("public.utf8-plain-text"), text.toUtf8(), text.toUtf8().size()}};
    return clip;
}

// One line per item: "-" for a separator, "~" before a disabled item, " ▸" after one with a
// submenu, " ✓" after a checked one, "\t" and the key after one with a key.
inline QStringList table(const QMenu *menu)
{
    QStringList rows;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            rows.append(QStringLiteral("-"));
            continue;
        }
        QString row = (action->isEnabled() ? QString() : QStringLiteral("~")) + action->text();
        if (action->menu())
            row += QStringLiteral(" ▸");
        if (action->isChecked())
            row += QStringLiteral(" ✓");
        if (!action->shortcut().isEmpty())
            row += QLatin1Char('\t') + action->shortcut().toString();
        rows.append(row);
    }
    return rows;
}

inline QAction *item(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

inline QMenu *submenu(const QMenu *menu, const QString &text)
{
    QAction *action = item(menu, text);
    return action ? action->menu() : nullptr;
}

// The account items: those after the model item, up to the next separator.
inline QStringList accountRows(const QMenu *menu)
{
    const QStringList rows = table(menu);
    const qsizetype model = rows.indexOf(QRegularExpression(QStringLiteral("^Model - .*")));
    QStringList account;
    for (qsizetype i = model + 2; i < rows.size() && rows[i] != QStringLiteral("-"); ++i)
        account.append(rows[i]);
    return account;
}

inline QStringList shownAlertTitles()
{
    QStringList titles;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<Alert *>(window); alert && alert->isVisible())
            titles.append(alert->title());
    }
    return titles;
}

// Everything the controller talks to; the user works in the editor.
struct Fixture {
    Fixture()
    {
        focus.frontmost = kEditor;
        // The controller reads the stored keys on a worker; the cases start once they are in.
        if (!QTest::qWaitFor([this] { return apiKeys.isLoaded(); }, 20000))
            qFatal("The stored keys were not read.");
        watcher.start();
    }
    // For the cases about the stored keys: they start at once, whatever the store answers.
    struct KeysUnread {};
    explicit Fixture(KeysUnread)
    {
        focus.frontmost = kEditor;
        watcher.start();
    }

    void open() { Q_EMIT controller.menu()->aboutToShow(); }
    void close() { Q_EMIT controller.menu()->aboutToHide(); }
    QMenu *menu() const { return controller.menu(); }

    ClipboardStore store;
    MemoryPasteboard pasteboard;
    PasteboardWatcher watcher{pasteboard, store, [] { return std::optional<QString>(); }};
    ChatHistoryStore chatHistory;
    FakeFocusControl focus;
    CountingBeeper beeper;
    FakeKeySender keys;
    CommandVSender sender{keys};
    PasteCoordinator paster{pasteboard, focus, beeper, sender};
    PromptPanel panel{beeper, pasteboard, NotificationCenter::instance()};
    PasteRouter router{store, paster, panel, beeper};
    HttpSession session{0};
    APIKeysStore apiKeys;
    int quitRequests = 0; // "Quit tallowick" counts here instead of ending the test
    StatusBarController controller{
        {store, watcher, chatHistory, router, focus, beeper, session, apiKeys, [this] { ++quitRequests; }}};
};

// Each case starts from empty settings, an empty secret store and nobody signed in.
inline void useCleanTrayState()
{
    useCleanTestFolders();
    setKeychainBackend(std::make_shared<MemorySecretBackend>());
    LocalAuthStore::resetCachedState();
}

} // namespace tallowick::test
