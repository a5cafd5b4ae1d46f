/*
 * Builds the account calls' user-facing errors and the texts they show. A refused answer's body is
 * read as the service's error envelope. errorMessage() tries a non-blank "detail" first (plain
 * text or a structured code), then a known error type, then the error's message, and maps the two
 * known login codes to sentences. httpErrorText() falls back to the status and raw body when none
 * of these gives text. decodeTokenPair() reads a successful answer and turns any unusable body
 * into a requestFailed error that quotes it.
 */
#include "chat/LocalAuthStore.h"

#include "platform/Json.h"
#include "platform/Text.h"

#include <algorithm>

namespace tallowick {

namespace {

QString bodyTextOrEmptyMarker(const QByteArray &body)
{
    // Raw bytes that are not valid UTF-8 are never put into the text; the marker stands in their
    // place.
    return text::decodeUtf8Strict(body).value_or(QStringLiteral("<empty>"));
}

bool hasControlCharacters(const QString &value)
{
    // Other_Control covers characters such as CR and LF. If a token held them, it could add lines
    // to the Authorization header it is put into.
    return std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

LocalAuthStore::AuthError::AuthError(Kind kind, QString text, int status)
    : UserFacingError(std::move(text)), m_kind(kind), m_status(status)
{
}

LocalAuthStore::AuthError LocalAuthStore::AuthError::invalidBaseURL(const QString &base)
{
    return AuthError(Kind::invalidBaseURL, QStringLiteral("Invalid base URL: ") + base);
}

LocalAuthStore::AuthError LocalAuthStore::AuthError::refreshFailed(const QString &reason, int status)
{
    // Example: refreshFailed("Auth HTTP 401: denied", 401) reads "Refresh failed: Auth HTTP 401:
    // denied" and keeps status 401.
    return AuthError(Kind::refreshFailed, QStringLiteral("Refresh failed: ") + reason, status);
}

LocalAuthStore::AuthError LocalAuthStore::AuthError::requestFailed(const QString &text, int status)
{
    return AuthError(Kind::requestFailed, text, status);
}

LocalAuthStore::AuthError LocalAuthStore::AuthError::missingAccessToken()
{
    return AuthError(Kind::missingAccessToken, QStringLiteral("Tallowick Auth required. Use Tray Menu -> Login"));
}

LocalAuthStore::AuthError LocalAuthStore::AuthError::missingRefreshToken()
{
    return AuthError(Kind::missingRefreshToken, QStringLiteral("Session expired and no refresh token is available."));
}

std::optional<LocalAuthStore::ErrorEnvelope> LocalAuthStore::ErrorEnvelope::decode(const QByteArray &body)
{
    try {
        // A body that is not a JSON object, or an "error" or string member of the wrong type,
        // throws DecodingError, which is caught below and gives nothing.
        const QJsonObject object = json::parseObject(body);
        ErrorEnvelope envelope;
        if (const std::optional<QJsonObject> error = json::optionalObject(object, QStringLiteral("error"))) {
            envelope.error = ErrorDetail{json::optionalString(*error, QStringLiteral("type")),
                                         json::optionalString(*error, QStringLiteral("message"))};
        }
        const QJsonValue detail = object.value(QStringLiteral("detail"));
        // A missing or null "detail" is accepted. A number, array or boolean refuses the whole
        // envelope, so httpErrorText() falls back to the plain text.
        if (detail.isString())
            envelope.detail = detail.toString();
        else if (detail.isObject())
            envelope.detail = StructuredDetail{json::optionalString(detail.toObject(), QStringLiteral("code"))};
        else if (!detail.isUndefined() && !detail.isNull())
            return std::nullopt; // neither a message nor a structured detail
        return envelope;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

std::optional<QString> LocalAuthStore::authMessage(const QString &code)
{
    // Codes are compared case-insensitively: "login_bad_credentials" matches as well.
    const QString upper = code.toUpper();
    if (upper == QLatin1String("LOGIN_BAD_CREDENTIALS"))
        return QStringLiteral("Incorrect email or password. Please try again.");
    if (upper == QLatin1String("LOGIN_USER_INACTIVE"))
        return QStringLiteral("Your account is inactive. Contact support if you think this is a mistake.");
    return std::nullopt;
}

std::optional<QString> LocalAuthStore::errorMessage(const ErrorEnvelope &envelope)
{
    if (envelope.detail) {
        // Examples: {"detail":"LOGIN_BAD_CREDENTIALS"} gives the credentials sentence and
        // {"detail":"Email taken"} gives "Email taken". A blank detail falls through to the error
        // object.
        const auto *structured = std::get_if<ErrorEnvelope::StructuredDetail>(&*envelope.detail);
        const std::optional<QString> detail =
            text::trimmedNonEmpty(structured ? structured->code : std::get<QString>(*envelope.detail));
        if (detail)
            return authMessage(*detail).value_or(*detail);
    }
    if (!envelope.error)
        return std::nullopt;
    // The error's type gives text only when it is a known code. An unknown type is never shown;
    // the message is used instead.
    if (const std::optional<QString> type = text::trimmedNonEmpty(envelope.error->type)) {
        if (std::optional<QString> known = authMessage(*type))
            return known;
    }
    return text::trimmedNonEmpty(envelope.error->message);
}

QString LocalAuthStore::httpErrorText(int status, const QByteArray &body)
{
    if (const std::optional<ErrorEnvelope> envelope = ErrorEnvelope::decode(body)) {
        if (std::optional<QString> message = errorMessage(*envelope))
            return *message;
    }
    return plainHttpErrorText(status, body);
}

QString LocalAuthStore::plainHttpErrorText(int status, const QByteArray &body)
{
    return QStringLiteral("Auth HTTP ") + QString::number(status) + QStringLiteral(": ") + bodyTextOrEmptyMarker(body);
}

// A token with a control character is refused before it can reach a header.
LocalAuthStore::TokenPair LocalAuthStore::decodeTokenPair(const QByteArray &body)
{
    try {
        const QJsonObject object = json::parseObject(body);
        // requireString throws when a token is missing or not a string. The origin is left empty
        // here and is filled in by the caller from the URL that was used.
        TokenPair pair{json::requireString(object, QStringLiteral("access_token")),
                       json::requireString(object, QStringLiteral("refresh_token")),
                       json::optionalString(object, QStringLiteral("token_type"))};
        if (!hasControlCharacters(pair.accessToken) && !hasControlCharacters(pair.refreshToken))
            return pair;
    } catch (const DecodingError &) {
    }
    throw AuthError::requestFailed(QStringLiteral("Auth decode failed: ") + bodyTextOrEmptyMarker(body));
}

} // namespace tallowick
