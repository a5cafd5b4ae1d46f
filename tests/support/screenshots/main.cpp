// Renders a picture of every window of the application with sample data, in the desktop it runs
// in, one PNG each into the folder given: scripts/screenshots runs it in the private desktop.

#include "Shooter.h"

#include "app/Appearance.h"
#include "app/FocusKeeper.h"
#include "app/QuickPaste.h"
#include "app/StatusMenuFixture.h"
#include "panel/ChatHistoryVC.h"
#include "panel/ContextListVC.h"
#include "panel/ListPreview.h"
#include "panel/PanelParts.h"
#include "panel/PanelTestSupport.h"
#include "panel/PromptPanel.h"
#include "panel/PromptPanelSizeStore.h"
#include "panel/SavedPromptsStore.h"
#include "platform/NotificationCenter.h"
#include "support/TestDeadline.h"

#include <QCursor>
#include <QLineEdit>

using namespace tallowick;
using screenshots::Shooter;

namespace {

// Five clips, one per helper kind: a text, a 64 × 48 PNG, a file path, a URL and a two-line text.
// The five-chips state uses all of them.
QList<ClipItem> sampleClips()
{
    using Type = ClipItem::ContentType;
    return {test::textClip(QStringLiteral("Translate the context into French, keeping the tone."), Type::text),
            test::imageClip(test::pngBytes(64, 48)), test::fileClip(QStringLiteral("/home/user/Documents/report.pdf")),
            test::textClip(QStringLiteral("https://example.org/articles/fox"), Type::url),
            test::textClip(QStringLiteral("The quick brown fox jumps over the lazy dog.\nA second line."), Type::text)};
}

// These are two question-and-answer pairs. The panel's popover source returns them, and main also
// appends them to the fixture's chat history.
const QList<ChatTurn> kTurns{test::turnOf(ChatTurn::Who::user, QStringLiteral("What is the capital of France?")),
                             test::turnOf(ChatTurn::Who::assistant, QStringLiteral("Paris.")),
                             test::turnOf(ChatTurn::Who::user, QStringLiteral("Summarise the context in one line.")),
                             test::turnOf(ChatTurn::Who::assistant, QStringLiteral("A fox jumps over a dog."))};

// main also adds these to a SavedPromptsStore, going from the last to the first.
const QStringList kSavedPrompts{QStringLiteral("Summarise this in three bullet points."),
                                QStringLiteral("Translate the context into French.")};

// Waits until the widget shows; false when it does not.
bool shown(QWidget *widget)
{
    // Each condition gets the full deadline of its own, so at scale 1 the call can take up to
    // 20000 + 20000 ms before it gives false.
    return QTest::qWaitFor([widget] { return widget->isVisible(); }, test::testDeadlineMs())
        && QTest::qWaitForWindowExposed(widget, test::testDeadlineMs());
}

// Owns a PromptPanel built from the fixture's beeper and pasteboard, whose popover sources return
// the sample turns and saved prompts, together with the test parts that reach into it.
struct Panel {
    explicit Panel(test::Fixture &fixture)
        : panel(fixture.beeper, fixture.pasteboard, NotificationCenter::instance(),
                PopoverSources{[] { return kTurns; }, [] { return kSavedPrompts; }})
    {
        panel.setHistoryAvailable(true);
    }

    // At the mouse, then the chips come as Add Context brings them; a panel that does not show
    // leaves its pictures missing.
    void showWith(int chips, const QString &prompt)
    {
        // indices runs from 0 to chips - 1, so the first chips sample clips become chips. With 5,
        // all five clips are used.
        QList<int> indices;
        for (int i = 0; i < chips; ++i)
            indices.append(i);
        // The cursor goes to a fixed point before showAtMouse, so every picture of the panel
        // starts from the same place.
        QCursor::setPos(120, 80);
        panel.showAtMouse();
        // The result is not checked, so the clips and the prompt are still set on a panel that
        // never appeared.
        shown(&panel);
        panel.setClipItems(sampleClips(), indices);
        ui.input()->setPromptText(prompt);
    }

    PromptPanel panel;
    // Members are built in declaration order, so ui is made from an already constructed panel.
    test::PanelParts ui{panel};
};

// Takes eight pictures per look: four states, each at the normal and the large size. For example,
// five chips at the large size with the dark look is saved as panel-large-dark-five-chips.
void panels(Shooter &shoot, test::Fixture &fixture, const QString &look)
{
    const QString prompt = QStringLiteral("Summarise the context in three bullet points.");
    // Each entry gives a name, a chip count and a busy flag. The empty state also gets no prompt
    // text, because of the chips == 0 test below.
    const QList<std::tuple<QString, int, bool>> states{{QStringLiteral("empty"), 0, false},
                                                       {QStringLiteral("one-chip"), 1, false},
                                                       {QStringLiteral("five-chips"), 5, false},
                                                       {QStringLiteral("busy"), 2, true}};
    for (const bool large : {false, true}) {
        // The size is stored before the panels of this pass are built. The last line of the
        // function puts it back to normal, so the steps after this one find it normal.
        PromptPanelSizeStore().setLarge(large);
        for (const auto &[state, chips, busy] : states) {
            // A new panel is made for each picture and destroyed at the end of the iteration.
            Panel panel(fixture);
            const QString name = QStringLiteral("panel-%1-%2-%3").arg(large ? "large" : "normal", look, state);
            panel.showWith(chips, chips == 0 ? QString() : prompt);
            panel.panel.setBusy(busy);
            shoot.window(&panel.panel, name);
        }
    }
    PromptPanelSizeStore().setLarge(false);
}

// The list of a shown popover with the preview of its second row open.
template<typename List>
QList<QWidget *> withPreview(Popover *popover)
{
    auto *list = qobject_cast<List *>(popover->contentWidget());
    // When the content is not a List, or the popover never shows, the picture is of the popover
    // alone, and Shooter::windows records it as not shown if it is never exposed.
    if (!list || !shown(popover))
        return {popover};
    list->moveSelection(1);
    (void)QTest::qWaitFor([list] { return list->preview().isShown(); }, test::testDeadlineMs());
    // The wait above ignores its result. If the preview never appears, Shooter::windows reports it
    // when it waits on that popover.
    return {popover, list->preview().popover()};
}

// Pictures the panel together with each of its three popovers: context and history with a row
// preview open, and saved prompts without one.
void popovers(Shooter &shoot, test::Fixture &fixture, const QString &look)
{
    Panel panel(fixture);
    panel.showWith(2, QStringLiteral("Summarise the context."));
    // The panel is moved only after showWith has shown it at the cursor at 120, 80.
    panel.panel.move(40, 360);

    panel.panel.showContextPopover(1);
    shoot.windows(QList<QWidget *>{&panel.panel} + withPreview<ContextListVC>(panel.ui.contextPopover()),
                  QStringLiteral("popover-context-%1").arg(look));
    panel.panel.showContextPopover(1);

    panel.panel.toggleHistoryPopover();
    (void)QTest::qWaitFor([&] { return panel.ui.historyPopover()->isShown(); }, test::testDeadlineMs());
    shoot.windows(QList<QWidget *>{&panel.panel} + withPreview<ChatHistoryVC>(panel.ui.historyPopover()),
                  QStringLiteral("popover-history-%1").arg(look));
    panel.panel.toggleHistoryPopover();

    panel.panel.showSavedPromptsPopover();
    shoot.windows({&panel.panel, panel.ui.savedPopover()}, QStringLiteral("popover-saved-prompts-%1").arg(look));
    panel.ui.savedPopover()->close();
}

// Shows the quick paste popover at the cursor at 400, 300 and types o into the first line edit
// found inside it, if there is one.
void quickPaste(Shooter &shoot, test::Fixture &fixture, const QString &look)
{
    FocusKeeper keeper(fixture.focus);
    QuickPaste quick(fixture.store, keeper, fixture.focus, fixture.router, fixture.beeper);
    QCursor::setPos(400, 300);
    quick.showQuickPastePopover(QuickPaste::defaultMaxRows, 0);
    Popover *popover = quick.quickPastePopover();
    if (popover && shown(popover)) {
        if (auto *search = popover->findChild<QLineEdit *>())
            QTest::keyClicks(search, QStringLiteral("o"));
        shoot.windows({popover}, QStringLiteral("quickpaste-search-%1").arg(look));
    } else {
        // An empty list still goes through windows. With the primary screen at the origin, the
        // empty area grows by the 8-pixel margin and is clipped to an 8 × 8 grab, which is under
        // kSmallestSide, so the picture is recorded as too small.
        shoot.windows({}, QStringLiteral("quickpaste-search-%1").arg(look));
    }
    quick.closeQuickPaste();
}

// Lower-cases the title, keeps letters and digits, and turns each run of other characters into a
// single dash. A leading run keeps its dash, while trailing dashes are dropped. For example, the
// path API Keys, OpenAI is joined to API Keys OpenAI and gives api-keys-openai.
QString slug(const QString &title)
{
    QString slug;
    for (const QChar c : title.toLower()) {
        if (c.isLetterOrNumber())
            slug.append(c);
        else if (!slug.endsWith(u'-'))
            slug.append(u'-');
    }
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug;
}

void menus(Shooter &shoot, test::Fixture &fixture, const QString &look)
{
    QMenu *menu = fixture.menu();
    const QPoint corner(1270, 26);
    // An empty path pictures the top menu on its own.
    shoot.menu(menu, corner, {}, QStringLiteral("menu-%1").arg(look));
    // The titles as the menu builds them now.
    fixture.open();
    QList<QStringList> paths;
    for (const QAction *item : menu->actions()) {
        if (!item->menu())
            continue;
        // Adds one path per submenu and one per submenu directly inside it. A menu with submenus A
        // and B, where B holds C, gives the paths A, B and B C.
        paths.append({item->text()});
        for (const QAction *inner : item->menu()->actions()) {
            if (inner->menu())
                paths.append({item->text(), inner->text()});
        }
    }
    // The paths are built while the menu is open and shot after it is closed, because
    // Shooter::menu pops the menu up itself each time.
    fixture.close();
    for (const QStringList &path : std::as_const(paths)) {
        // Any path whose first title starts with "Model - " is named model, whatever follows it.
        // Every other path is slugged from its titles joined by spaces.
        const QString name = path.first().startsWith(QStringLiteral("Model - ")) ? QStringLiteral("model")
                                                                                : slug(path.join(u' '));
        shoot.menu(menu, corner, path, QStringLiteral("menu-%1-%2").arg(name, look));
    }
}

// Shooter::dialog runs each trigger, pictures the first new visible dialog, rejects it and waits
// for it to close.
void dialogs(Shooter &shoot, test::Fixture &fixture, const QString &look)
{
    MenuActions &actions = fixture.controller.actions();
    AccountDialogs &account = fixture.controller.account();
    const QList<std::pair<QString, std::function<void()>>> triggers{
        {QStringLiteral("dialog-add-saved-prompt"), [&] { actions.addSavedPrompt(); }},
        {QStringLiteral("dialog-edit-saved-prompt"), [&] { actions.editSavedPrompt(0); }},
        {QStringLiteral("dialog-openai-key"), [&] { actions.editAPIKey(APIKeysStore::Field::openAI); }},
        {QStringLiteral("dialog-anthropic-key"), [&] { actions.editAPIKey(APIKeysStore::Field::anthropic); }},
        {QStringLiteral("dialog-gemini-key"), [&] { actions.editAPIKey(APIKeysStore::Field::gemini); }},
        {QStringLiteral("dialog-clear-chat-history"), [&] { actions.clearChatHistory(); }},
        {QStringLiteral("dialog-shortcuts"), [&] { actions.showShortcuts(); }},
        {QStringLiteral("dialog-shortcuts-at-startup"), [&] { actions.showShortcutsOnStartupIfNeeded(); }},
        {QStringLiteral("saved-prompts-manager"), [&] { actions.manageSavedPrompts(); }},
        {QStringLiteral("dialog-login"), [&] { account.loginToLocalProxy(); }},
        {QStringLiteral("dialog-register"), [&] { account.registerLocalProxy(); }},
        {QStringLiteral("dialog-register-guest"), [&] { account.upgradeGuestAccount(); }},
        {QStringLiteral("alert-error"),
         [] {
             auto *alert = new Alert(Alert::Style::warning, QStringLiteral("Request failed"),
                                     QStringLiteral("No API key set for OpenAI. Use Tray Menu -> API Keys."),
                                     {QStringLiteral("OK")});
             // Nothing here keeps the alert, so Qt deletes it once it is closed.
             alert->setAttribute(Qt::WA_DeleteOnClose);
             alert->show();
         }},
    };
    for (const auto &[name, trigger] : triggers)
        shoot.dialog(trigger, QStringLiteral("%1-%2").arg(name, look));
}

} // namespace

// Exits with 2 for bad usage or a folder that cannot be made, 1 when any picture failed, and 0
// otherwise.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The program takes exactly one argument, the folder, and arguments() also counts the program
    // name.
    if (app.arguments().size() != 2) {
        qCritical("usage: screenshots FOLDER");
        return 2;
    }
    QDir folder(app.arguments().at(1));
    // mkpath with . creates the folder and any missing parents, and it succeeds when the folder
    // already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        qCritical("cannot make %s", qPrintable(folder.path()));
        return 2;
    }
    // A key the menu shows masked, as read from the environment.
    qputenv("OPENAI_API_KEY", "sk-sample-key-for-the-pictures-4f2a9c");
    test::useCleanTrayState();
    SavedPromptsStore saved;
    for (auto it = kSavedPrompts.crbegin(); it != kSavedPrompts.crend(); ++it)
        saved.add(*it);

    Shooter shoot(folder);
    {
        // The fixture is destroyed at the end of this block, before the failures are reported.
        test::Fixture fixture;
        for (const ClipItem &clip : sampleClips())
            fixture.store.add(clip);
        for (const ChatTurn &turn : kTurns)
            fixture.chatHistory.append(turn);
        // Each look runs the same five steps, and every picture name carries the look, light or
        // dark, so the two sets never overwrite each other.
        for (const bool dark : {false, true}) {
            applyAppearance(dark);
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            panels(shoot, fixture, look);
            popovers(shoot, fixture, look);
            quickPaste(shoot, fixture, look);
            menus(shoot, fixture, look);
            dialogs(shoot, fixture, look);
        }
    }
    // Each failure gives the picture's name, and the reason when Shooter recorded one, for example
    // panel-normal-light-empty (not shown).
    if (!shoot.failures().isEmpty()) {
        qCritical("No picture of: %s", qPrintable(shoot.failures().join(QStringLiteral(", "))));
        return 1;
    }
    return 0;
}
