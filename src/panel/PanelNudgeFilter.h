#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tallowick {

// Shift+Super+arrow moves the prompt panel by 30 px. It acts only on key presses sent to a
// widget of the panel's own window while the panel is shown; keys typed in our other windows
// (dialogs, the quick-paste search) pass untouched.
class PanelNudgeFilter : public QObject {
    Q_OBJECT
public:
    // Watches the whole application; the panel is not owned.
    explicit PanelNudgeFilter(QWidget *panel);
    ~PanelNudgeFilter() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_panel;
};

} // namespace tallowick
