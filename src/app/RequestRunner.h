#pragma once

#include "capture/ClipItem.h"
#include "panel/Alert.h"
#include "chat/ChatTurn.h"
#include "panel/SubmitMode.h"
#include "platform/AppHandle.h"
#include "platform/CancelToken.h"
#include "platform/Pasteboard.h"
#include "request/RequestMessages.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tallowick {

class ChatHistoryStore;
class ChatProvider;
class FocusKeeper;
class ModelStore;
class PasteCoordinator;
class RequestView;

// Runs the request the prompt panel hands over and delivers its answer: pasted into the window
// the user worked in when the prompt was submitted (Submit), or kept in the chat history and
// shown there (Ask). One request is current at a time; a newer submission or Cancel ends the
// running one, whose outcome is then dropped without a trace. Failures are shown as alerts,
// and the panel stays busy until the alert is dismissed. Main thread only.
class RequestRunner : public QObject {
    Q_OBJECT
public:
    // Everything must outlive the runner.
    struct Dependencies {
        RequestView &panel;
        FocusKeeper &focus;
        PasteCoordinator &paste;
        ChatHistoryStore &history;
        ModelStore &models;
        // The current chat client, once the keys it needs are known (a store that cannot be read
        // throws its error); a running request keeps the one it started with.
        std::function<QCoro::Task<std::shared_ptr<ChatProvider>>(CancelToken cancel)> chat;
        // Where the pages of link clips come from, for a request that ends when cancel fires.
        std::function<PageSources(CancelToken cancel)> pageSources;
        // The window the error alerts belong to; none makes them windows of their own.
        QWidget *alertParent = nullptr;
    };

    static constexpr int maxOutputTokens = 4096;
    static constexpr double temperature = 0.2;
    // Ask opens the chat history this long after the answer.
    static constexpr int historyDelayMs = 200;

    explicit RequestRunner(Dependencies dependencies, QObject *parent = nullptr);

    // What the panel asks for.
    void submitPrompt(const QString &text, const QList<ClipItem> &contexts, const QList<ChatTurn> &turns,
                      SubmitMode mode);
    void cancelChat();

    bool isChatInFlight() const { return m_isChatInFlight; }
    // The error alert of the latest failed request while it is open.
    Alert *errorAlert() const { return m_errorAlert; }

private:
    struct Request {
        QUuid id;
        QString text;
        QList<ClipItem> contexts;
        QList<ChatTurn> turns;
        SubmitMode mode;
        // Fixed at submission: a window the user goes to while the request runs changes nothing.
        std::optional<AppHandle> target;
        CancelToken cancel;
    };

    static QCoro::Task<> runRequest(QPointer<RequestRunner> self, Request request);
    // Whether the request's outcome may still be applied.
    bool isCurrent(const Request &request) const;
    void deliver(const Request &request, const QList<ChatMessage> &sent, double sentAt, const QString &answer,
                 const PasteboardItem &item);
    void presentRequestError(std::exception_ptr error, const Request &request);
    void finishRequest(const QUuid &id);
    void clickHistoryButtonLater(const QUuid &id);

    Dependencies m_deps;
    bool m_isChatInFlight = false;
    std::optional<QUuid> m_activeRequestID;
    std::optional<CancelToken> m_inFlightCancel;
    QPointer<Alert> m_errorAlert;
};

} // namespace tallowick
