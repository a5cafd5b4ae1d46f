/*
 * Turns a failure into the line the log gets, rethrowing it to see its type.
 */
#include "chat/FailureLog.h"

#include "chat/ChatProvider.h"
#include "chat/LocalAuthStore.h"
#include "platform/Errors.h"
#include "platform/Logging.h"

namespace tallowick {

QString loggedReason(std::exception_ptr error)
{
    const QString refused = QStringLiteral("HTTP %1 (the answer's body is not logged)");
    try {
        std::rethrow_exception(error);
    } catch (const ChatAPIError &api) {
        // Any other kind of ChatAPIError falls through to its user text.
        if (api.kind() == ChatAPIError::Kind::badStatus)
            return refused.arg(api.status());
    } catch (const LocalAuthStore::AuthError &auth) {
        // With status 0 the user text is logged; a refreshFailed error with status 401 logs
        // "Refresh failed: HTTP 401 (the answer's body is not logged)".
        if (auth.status() != 0) {
            const QString status = refused.arg(auth.status());
            return auth.kind() == LocalAuthStore::AuthError::Kind::refreshFailed
                ? QStringLiteral("Refresh failed: ") + status
                : status;
        }
    } catch (...) {
    }
    return userFacingText(error);
}

void logFailure(const QLoggingCategory &(*category)(), const QString &what, std::exception_ptr error)
{
    qCWarning(category).noquote() << QStringLiteral("tallowick: %1: %2").arg(what, loggedReason(std::move(error)));
}

} // namespace tallowick
