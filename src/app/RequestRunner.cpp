/*
 * Runs one chat request at a time as a detached coroutine, tagged with a fresh id and its own
 * cancel token. submitPrompt cancels the previous token, then records the new id as active.
 * runRequest builds the messages, gets the client and sends, checking after each await that the
 * runner still exists and the request is still current. deliver writes both turns to history, then
 * pastes or schedules the history popover. Failures go to presentRequestError, and finishRequest
 * clears the busy state only for the active id.
 */
#include "app/RequestRunner.h"

#include "app/FocusKeeper.h"
#include "app/PasteCoordinator.h"
#include "chat/ChatHistoryStore.h"
#include "chat/ChatProvider.h"
#include "chat/ClaudeMessagesProvider.h"
#include "chat/FailureLog.h"
#include "chat/GeminiGenerateContentProvider.h"
#include "chat/LlamaChatCompletionsProvider.h"
#include "chat/LocalAuthStore.h"
#include "chat/ModelStore.h"
#include "chat/OpenAIResponsesProvider.h"
#include "panel/Alert.h"
#include "panel/RequestView.h"
#include "platform/Dates.h"
#include "platform/Errors.h"
#include "platform/Logging.h"
#include "request/RichTextPaste.h"

#include <QDateTime>
#include <QTimer>

namespace tallowick {

namespace {

struct ErrorAlert {
    QString title;
    QString text;
};

// Matches only a missingKey error whose dynamic type is that provider's APIError, so each vendor
// gets its own message.
template<typename Provider>
bool isMissingKeyOf(const ChatAPIError &error)
{
    return error.kind() == ChatAPIError::Kind::missingKey && dynamic_cast<const typename Provider::APIError *>(&error);
}

QString missingKeyText(const QString &vendor)
{
    return QStringLiteral("No API key set for %1. Use Tray Menu -> API Keys.").arg(vendor);
}

// The alert for a failure that is shown, in the order the cases are tried.
ErrorAlert alertFor(std::exception_ptr error)
{
    const QString requestFailed = QStringLiteral("Request failed");
    // Rethrowing the stored exception is how its type is tested against each catch clause.
    try {
        std::rethrow_exception(error);
    } catch (const LocalAuthStore::AuthError &auth) {
        if (auth.kind() == LocalAuthStore::AuthError::Kind::missingAccessToken)
            return {QStringLiteral("Login required"), QStringLiteral("Login is required. Use Tray Menu -> Login.")};
        return {requestFailed, auth.text()};
    } catch (const ChatAPIError &api) {
        if (isMissingKeyOf<OpenAIResponsesProvider>(api))
            return {requestFailed, missingKeyText(QStringLiteral("OpenAI"))};
        if (isMissingKeyOf<GeminiGenerateContentProvider>(api))
            return {requestFailed, missingKeyText(QStringLiteral("Gemini"))};
        if (isMissingKeyOf<ClaudeMessagesProvider>(api))
            return {requestFailed, missingKeyText(QStringLiteral("Anthropic"))};
        if (isMissingKeyOf<LlamaChatCompletionsProvider>(api))
            return {requestFailed, missingKeyText(QStringLiteral("Llama"))};
        return {requestFailed, api.text()};
    } catch (...) {
        return {requestFailed, userFacingText(std::current_exception())};
    }
}

// A CancelledError, or any type derived from it, counts as a cancellation; every other exception
// gives false.
bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

double now()
{
    return secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
}

} // namespace

RequestRunner::RequestRunner(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

void RequestRunner::submitPrompt(const QString &text, const QList<ClipItem> &contexts, const QList<ChatTurn> &turns,
                                 SubmitMode mode)
{
    // Cancelling the old token makes the old coroutine's isCurrent checks fail, so its result is
    // dropped even if it arrives later.
    if (m_inFlightCancel)
        m_inFlightCancel->cancel();
    m_deps.panel.setBusy(true);
    m_isChatInFlight = true;
    Request request{QUuid::createUuid(), text, contexts, turns, mode, m_deps.focus.previousApp(), CancelToken()};
    m_activeRequestID = request.id;
    m_inFlightCancel = request.cancel;
    // runRequest gets a QPointer rather than this, because the runner may be destroyed while the
    // coroutine is suspended.
    runRequest(this, std::move(request));
}

bool RequestRunner::isCurrent(const Request &request) const
{
    return !request.cancel.isCancelled() && m_activeRequestID == request.id;
}

QCoro::Task<> RequestRunner::runRequest(QPointer<RequestRunner> self, Request request)
{
    // Nobody awaits this task: every failure ends here.
    try {
        // pageSources is optional; without it, a default-constructed PageSources is used.
        const PageSources sources = self->m_deps.pageSources ? self->m_deps.pageSources(request.cancel) : PageSources();
        const QList<ChatMessage> messages =
            co_await buildRequestMessages(request.text, request.contexts, request.turns, sources, request.cancel);
        // After each co_await, a null self means the runner is gone, and the request ends without
        // touching anything.
        if (!self)
            co_return;
        // A request superseded or cancelled while its messages were built stops before contacting
        // the provider.
        if (!self->isCurrent(request)) {
            self->finishRequest(request.id);
            co_return;
        }
        const std::shared_ptr<ChatProvider> client = co_await self->m_deps.chat(request.cancel);
        if (!self)
            co_return;
        // sentAt is taken before the send, so the user turn is stamped with the send time rather
        // than the answer time.
        const double sentAt = now();
        const ChatOptions options =
            ChatOptions::make(self->m_deps.models.selected().model, maxOutputTokens, temperature);
        const ChatResult result = co_await client->send(messages, options, request.cancel);
        if (!self)
            co_return;
        PasteboardItem item;
        // Built before the last check, so that delivery happens in one step with nothing between
        // the check and the history and clipboard writes.
        if (request.mode == SubmitMode::pasteAndClipboard && self->isCurrent(request)) {
            item = co_await pasteItemForTextAsync(result.text, request.cancel);
            if (!self)
                co_return;
        }
        // In Ask mode item stays empty. deliver repeats the isCurrent check itself.
        self->deliver(request, messages, sentAt, result.text, item);
    } catch (...) {
        // Exceptions from every step, including cancellation, arrive here; presentRequestError
        // decides which ones are shown.
        if (self)
            self->presentRequestError(std::current_exception(), request);
    }
}

void RequestRunner::deliver(const Request &request, const QList<ChatMessage> &sent, double sentAt,
                            const QString &answer, const PasteboardItem &item)
{
    if (!isCurrent(request)) {
        finishRequest(request.id);
        return;
    }
    // History records the flattened text of the last message actually sent, not request.text. An
    // empty list gives an empty user turn.
    const QString userText = sent.isEmpty() ? QString() : sent.last().flattenedText();
    m_deps.history.append(ChatTurn{ChatTurn::Who::user, userText, sentAt});
    m_deps.history.append(ChatTurn{ChatTurn::Who::assistant, answer, now()});

    if (request.mode == SubmitMode::pasteAndClipboard) {
        m_deps.paste.paste(item, request.target, PasteCoordinator::answerTiming);
        m_deps.panel.resetAfterAnswer();
    } else {
        m_deps.panel.answerKeptInHistory();
        // The timer captures only the id, so a newer request or Cancel within historyDelayMs
        // suppresses the popover. Using this as the timer's context drops the timer if the runner
        // is destroyed.
        QTimer::singleShot(historyDelayMs, this, [this, id = request.id] { clickHistoryButtonLater(id); });
    }
    // Runs before the delayed popover, so the panel is no longer busy when the history opens.
    finishRequest(request.id);
}

void RequestRunner::clickHistoryButtonLater(const QUuid &id)
{
    // A newer request, or Cancel, owns the panel now.
    if (m_activeRequestID != id)
        return;
    m_deps.panel.showHistoryPopover();
}

void RequestRunner::presentRequestError(std::exception_ptr error, const Request &request)
{
    // Cancellations and stale requests finish quietly, with no alert and no failure log.
    if (isCancellation(error) || !isCurrent(request)) {
        finishRequest(request.id);
        return;
    }
    const ErrorAlert shown = alertFor(error);
    logFailure(lcChat, shown.title, error);
    // WA_DeleteOnClose frees the alert once it closes; m_errorAlert is a QPointer, so it then
    // reads null.
    auto *alert = new Alert(Alert::Style::warning, shown.title, shown.text, {QStringLiteral("OK")}, m_deps.alertParent);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The panel stays busy until the alert is dismissed.
    connect(alert, &QDialog::finished, this, [this, id = request.id] { finishRequest(id); });
    m_errorAlert = alert;
    // open() returns at once instead of running a nested event loop. raise and activateWindow
    // bring the alert to the front.
    alert->open();
    alert->raise();
    alert->activateWindow();
}

void RequestRunner::finishRequest(const QUuid &id)
{
    // A finish for an older id is ignored, so a late finish never clears the busy state of a newer
    // request.
    if (m_activeRequestID != id)
        return;
    m_deps.panel.setBusy(false);
    m_isChatInFlight = false;
}

void RequestRunner::cancelChat()
{
    if (m_inFlightCancel)
        m_inFlightCancel->cancel();
    // With the id cleared, any running request fails isCurrent. Every later finishRequest and
    // delayed history click then does nothing.
    m_inFlightCancel.reset();
    m_activeRequestID.reset();
    m_isChatInFlight = false;
    m_deps.panel.setBusy(false);
}

} // namespace tallowick
