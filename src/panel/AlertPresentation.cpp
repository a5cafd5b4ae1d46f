/*
 * Shows alerts and keeps the keyboard on a chosen field. bringAlertToFront shows, raises and
 * activates an alert, and focuses the field again once the event loop turns. runAlertModally adds
 * application modality, deletion on close and a completion callback on finished. promptForText
 * builds a multi-line text prompt on both and commits only a confirmed, non-blank text.
 */
#include "panel/AlertPresentation.h"

#include "panel/Alert.h"
#include "panel/PanelFonts.h"
#include "platform/Beeper.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace tallowick {

void focusAlertField(QWidget *view)
{
    view->setFocus(Qt::OtherFocusReason);
    // A single-line field gets its text selected, so typing replaces it; a multi-line editor gets
    // the cursor at the end, scrolled into view.
    if (auto *line = qobject_cast<QLineEdit *>(view)) {
        line->selectAll();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(view)) {
        plain->moveCursor(QTextCursor::End);
        plain->ensureCursorVisible();
    } else if (auto *rich = qobject_cast<QTextEdit *>(view)) {
        rich->moveCursor(QTextCursor::End);
        rich->ensureCursorVisible();
    }
}

void bringAlertToFront(Alert *alert, QWidget *focus)
{
    // Focus is set once now and again after the alert is mapped.
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    alert->show();
    alert->raise();
    alert->activateWindow();
    if (focus) {
        // Once the window system has mapped the alert; the keyboard may arrive only then.
        QPointer<QWidget> view(focus);
        QTimer::singleShot(0, alert, [view] {
            if (view)
                focusAlertField(view);
        });
    }
}

void runAlertModally(Alert *alert, QWidget *focus, std::function<void(int button)> done)
{
    // The alert deletes itself once closed, so callers must not use the pointer after it has
    // finished.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    // finished carries the pressed index, or -1 when the alert closed with none pressed; an empty
    // callback is skipped.
    QObject::connect(alert, &QDialog::finished, alert, [done = std::move(done)](int button) {
        if (done)
            done(button);
    });
    bringAlertToFront(alert, focus);
}

Alert *promptForText(const QString &title, const QString &message, const QString &initialText,
                     const QString &confirmTitle, Beeper &beeper, std::function<void(const QString &text)> commit)
{
    auto *alert = new Alert(Alert::Style::informational, title, message, {confirmTitle, QStringLiteral("Cancel")});
    auto *editor = new QPlainTextEdit;
    editor->setPlainText(initialText);
    editor->setFont(pixelFont(editor->font(), 13));
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->document()->setDocumentMargin(6);
    editor->setFixedSize(420, 110);
    // Return breaks the line, so the keyboard confirms with Ctrl+Return; Tab leaves the text for
    // the buttons.
    editor->setTabChangesFocus(true);
    // Parented to the alert, so the shortcut works anywhere in the alert and is deleted with it.
    auto *confirm = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_Return), alert);
    QObject::connect(confirm, &QShortcut::activated, alert, [alert] { alert->press(0); });
    alert->setAccessoryWidget(editor);
    // From the text on to the buttons, not back up to the texts above it.
    QWidget *previous = editor;
    for (QPushButton *button : alert->findChildren<QPushButton *>()) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }

    // beeper is captured by reference, so it must outlive the alert.
    runAlertModally(alert, editor, [editor, &beeper, commit = std::move(commit)](int button) {
        if (button != 0)
            return;
        // Trimmed before the check, so text of only whitespace beeps and commits nothing; by then
        // the alert has already closed.
        const QString text = editor->toPlainText().trimmed();
        if (text.isEmpty()) {
            beeper.beep();
            return;
        }
        commit(text);
    });
    // Returned already shown; the alert deletes itself once it closes.
    return alert;
}

} // namespace tallowick
