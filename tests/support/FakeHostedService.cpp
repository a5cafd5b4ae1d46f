/*
 * Serves the fake hosted service as the handler of a FakeHttpServer. handle() strips the prefix,
 * then applies dropping and scripted answers; otherwise answer() sends POSTs to the route's
 * method. State is shared through three tables: m_users, m_access (access token to subject and an
 * expired flag) and m_refresh (refresh token to subject). Token pairs are numbered by m_issued,
 * and bearer routes pass through authorise(), whose refusal for an expired token depends on the
 * signal last given to expireAccessTokens(). Errors come in two JSON shapes: {"detail": ...} and
 * {"error": {"type", "message"}}.
 */
#include "support/FakeHostedService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tallowick::test {

namespace {

ScriptedResponse jsonAnswer(int status, const QJsonObject &body)
{
    // Compact output carries no whitespace, so bodies compare byte for byte.
    return ScriptedResponse::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedResponse detail(int status, const QString &code)
{
    // For example, detail(400, "LOGIN_BAD_CREDENTIALS") gives 400 with
    // {"detail":"LOGIN_BAD_CREDENTIALS"}.
    return jsonAnswer(status, {{QStringLiteral("detail"), code}});
}

ScriptedResponse errorEnvelope(int status, const QString &type, const QString &message)
{
    return jsonAnswer(status, {{QStringLiteral("error"),
                                QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("message"), message}}}});
}

// A validation failure whose "detail" is a list, as the service reports missing fields.
ScriptedResponse missingField(const QString &field)
{
    // missingField("email") gives 422 with {"detail":[{"loc":["body","email"],"msg":"field
    // required"}]}.
    const QJsonObject item{{QStringLiteral("loc"), QJsonArray{QStringLiteral("body"), field}},
                           {QStringLiteral("msg"), QStringLiteral("field required")}};
    return jsonAnswer(422, {{QStringLiteral("detail"), QJsonArray{item}}});
}

std::optional<QString> stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // An empty string counts as absent, like a missing or non-string member, so "email": "" is
    // reported missing.
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

// "application/x-www-form-urlencoded": "+" is a space, everything else percent-decoded.
QHash<QString, QString> parseForm(const QByteArray &body)
{
    const auto decode = [](QByteArray part) {
        // "+" is replaced before decoding, so an encoded plus survives: "a+b%2Bc" becomes "a b+c".
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
    };
    QHash<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // Pairs without "=" are skipped; a repeated key keeps its last value, since insert
        // replaces.
        if (equals >= 0)
            fields.insert(decode(pair.left(equals)), decode(pair.mid(equals + 1)));
    }
    return fields;
}

// The text parts of the conversation's last message.
QString lastInputText(const QJsonArray &input)
{
    QString text;
    // Callers pass a non-empty array (chat() checks first); parts without "text" add nothing.
    for (const QJsonValue &part : input.last().toObject().value(QStringLiteral("content")).toArray())
        text += part.toObject().value(QStringLiteral("text")).toString();
    return text;
}

ScriptedResponse withAuthenticate(ScriptedResponse response, const QByteArray &value)
{
    response.headers.append({"WWW-Authenticate", value});
    return response;
}

} // namespace

FakeHostedService::FakeHostedService(const QString &prefix, QObject *parent) : QObject(parent), m_prefix(prefix)
{
    // Routes fixed on server() with route() are answered before this handler is asked.
    m_server.setHandler([this](const RecordedRequest &request) { return handle(request); });
}

QUrl FakeHostedService::baseURL() const
{
    // The trailing slash lets relative routes resolve under the prefix, e.g. "/api/".
    return m_server.url(m_prefix + QLatin1Char('/'));
}

QString FakeHostedService::path(const QString &route) const
{
    return m_prefix + QLatin1Char('/') + route;
}

QList<RecordedRequest> FakeHostedService::requestsTo(const QString &route) const
{
    return m_server.requestsTo(path(route));
}

void FakeHostedService::addUser(const QString &email, const QString &password, bool active)
{
    // Adding an existing address replaces its password and active flag.
    m_users.insert(email, {password, active});
}

bool FakeHostedService::hasUser(const QString &email) const
{
    return m_users.contains(email);
}

std::optional<QString> FakeHostedService::passwordOf(const QString &email) const
{
    const auto it = m_users.constFind(email);
    return it == m_users.cend() ? std::nullopt : std::optional(it->password);
}

FakeHostedService::Tokens FakeHostedService::issueTokens(const QString &subject)
{
    // The count is taken first, so the first pair is "access-1"/"refresh-1" and no pair repeats.
    ++m_issued;
    const Tokens tokens{QStringLiteral("access-%1").arg(m_issued), QStringLiteral("refresh-%1").arg(m_issued)};
    acceptTokens(subject, tokens);
    return tokens;
}

void FakeHostedService::acceptTokens(const QString &subject, const Tokens &tokens)
{
    // A pair accepted after expireAccessTokens() starts unexpired, since that call marks only the
    // tokens present then.
    m_access.insert(tokens.accessToken, {subject, false});
    m_refresh.insert(tokens.refreshToken, subject);
}

std::optional<QString> FakeHostedService::subjectOf(const QString &accessToken) const
{
    const auto it = m_access.constFind(accessToken);
    return it == m_access.cend() ? std::nullopt : std::optional(it->subject);
}

void FakeHostedService::expireAccessTokens(ExpiredSignal signal)
{
    // The signal is kept for every expired token, including those expired by an earlier call.
    m_expiredSignal = signal;
    for (Access &access : m_access)
        access.expired = true;
}

void FakeHostedService::revokeRefreshTokens()
{
    // Issued access tokens stay valid, and pairs issued later are refreshable again.
    m_refresh.clear();
}

void FakeHostedService::scriptNext(const QString &route, ScriptedResponse response)
{
    m_scripted[route].append(std::move(response));
}

void FakeHostedService::dropConnections(const QString &route, bool drop)
{
    if (drop)
        m_dropping.insert(route);
    else
        m_dropping.remove(route);
}

void FakeHostedService::setDelay(const QString &route, int delayMs)
{
    m_delays.insert(route, delayMs);
}

ScriptedResponse FakeHostedService::handle(const RecordedRequest &request)
{
    // The slash keeps "/apix/..." from matching the prefix "/api".
    if (!request.path.startsWith(m_prefix + QLatin1Char('/')))
        return {404, {}, "not found"};
    const QString route = request.path.mid(m_prefix.size() + 1);
    // Dropping comes before scripted answers, so those wait until dropping ends; it applies to any
    // method.
    if (m_dropping.contains(route)) {
        ScriptedResponse dropped;
        dropped.drop = true;
        return dropped;
    }
    // Scripted answers serve any method and skip the route's delay; operator[] also leaves an
    // empty list for each route seen.
    if (QList<ScriptedResponse> &scripted = m_scripted[route]; !scripted.isEmpty())
        return scripted.takeFirst();
    // Non-POST requests get 405; the delay, 0 when unset, applies to the service's own answers
    // only.
    ScriptedResponse response = request.method == "POST" ? answer(route, request) : ScriptedResponse{405, {}, {}};
    response.delayMs = m_delays.value(route);
    return response;
}

ScriptedResponse FakeHostedService::answer(const QString &route, const RecordedRequest &request)
{
    // Login is handled before the JSON check because its body is a form.
    if (route == QLatin1String("auth/jwt/login"))
        return login(request);
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    // Content-Type must equal "application/json" exactly, so a value with "; charset=utf-8" gets
    // 400.
    if (!document.isObject() || request.header("Content-Type") != "application/json")
        return detail(400, QStringLiteral("Expected a JSON object."));
    const QJsonObject body = document.object();
    if (route == QLatin1String("auth/register"))
        return registerUser(body);
    if (route == QLatin1String("auth/forgot-password"))
        return stringMember(body, QStringLiteral("email")) ? ScriptedResponse{202, {}, "null"} : missingField(QStringLiteral("email"));
    if (route == QLatin1String("auth/guest"))
        return guest(body);
    if (route == QLatin1String("auth/jwt/refresh"))
        return refresh(body);
    if (route == QLatin1String("auth/upgrade") || route == QLatin1String("v1/responses")) {
        // Both bearer routes are authorised before their bodies are checked.
        const std::variant<QString, ScriptedResponse> subject = authorise(request);
        if (const auto *refused = std::get_if<ScriptedResponse>(&subject))
            return *refused;
        // chat() answers without the subject; upgrade() needs it to tell a guest apart.
        return route == QLatin1String("v1/responses") ? chat(body) : upgrade(std::get<QString>(subject), body);
    }
    return {404, {}, "not found"};
}

ScriptedResponse FakeHostedService::login(const RecordedRequest &request)
{
    if (request.header("Content-Type") != "application/x-www-form-urlencoded")
        return detail(400, QStringLiteral("Expected a form."));
    const QHash<QString, QString> form = parseForm(request.body);
    // With both fields absent, "username" is reported, being checked first; empty values pass
    // here, unlike the JSON routes.
    for (const QString &field : {QStringLiteral("username"), QStringLiteral("password")}) {
        if (!form.contains(field))
            return missingField(field);
    }
    const auto user = m_users.constFind(form.value(QStringLiteral("username")));
    // An unknown address and a wrong password give the same code.
    if (user == m_users.cend() || user->password != form.value(QStringLiteral("password")))
        return detail(400, QStringLiteral("LOGIN_BAD_CREDENTIALS"));
    // An inactive account is refused only after its password matched, with "detail" as an object
    // holding "code".
    if (!user->active)
        return jsonAnswer(400, {{QStringLiteral("detail"),
                                 QJsonObject{{QStringLiteral("code"), QStringLiteral("LOGIN_USER_INACTIVE")}}}});
    return tokenPair(user.key());
}

ScriptedResponse FakeHostedService::registerUser(const QJsonObject &body)
{
    const std::variant<QString, ScriptedResponse> added = addUserFrom(body, QStringLiteral("REGISTER_USER_ALREADY_EXISTS"));
    if (const auto *refused = std::get_if<ScriptedResponse>(&added))
        return *refused;
    // The id is the count of accounts after the insert, so with one account added by addUser() the
    // first registration gets id 2.
    return jsonAnswer(201, {{QStringLiteral("id"), int(m_users.size())}, {QStringLiteral("email"), std::get<QString>(added)}});
}

std::variant<QString, ScriptedResponse> FakeHostedService::addUserFrom(const QJsonObject &body, const QString &takenCode)
{
    const std::optional<QString> email = stringMember(body, QStringLiteral("email"));
    const std::optional<QString> password = stringMember(body, QStringLiteral("password"));
    if (!email || !password)
        return missingField(email ? QStringLiteral("password") : QStringLiteral("email"));
    // The taken code lets registration and upgrade refuse with their own codes.
    if (m_users.contains(*email))
        return detail(400, takenCode);
    addUser(*email, *password);
    return *email;
}

ScriptedResponse FakeHostedService::guest(const QJsonObject &body)
{
    const std::optional<QString> identifier = stringMember(body, QStringLiteral("guest_identifier"));
    if (!identifier)
        return missingField(QStringLiteral("guest_identifier"));
    // device_id must be present but is not kept; the same identifier always yields the same
    // subject "guest:<identifier>".
    if (!stringMember(body, QStringLiteral("device_id")))
        return missingField(QStringLiteral("device_id"));
    return tokenPair(QStringLiteral("guest:") + *identifier);
}

// Every refresh spends its refresh token and issues a new pair.
ScriptedResponse FakeHostedService::refresh(const QJsonObject &body)
{
    // A missing or non-string refresh_token reads as an empty string and is looked up like any
    // other token.
    const auto it = m_refresh.constFind(body.value(QStringLiteral("refresh_token")).toString());
    if (it == m_refresh.cend())
        return errorEnvelope(401, QStringLiteral("invalid_grant"), QStringLiteral("The refresh token is not valid."));
    const QString subject = *it;
    // Erased before the new pair is issued, so a second use of the same token gets 401; the old
    // access token stays valid.
    m_refresh.erase(it);
    return tokenPair(subject);
}

ScriptedResponse FakeHostedService::upgrade(const QString &subject, const QJsonObject &body)
{
    // Only subjects from guest() start with "guest:"; the guest's own tokens remain valid after an
    // upgrade.
    if (!subject.startsWith(QLatin1String("guest:")))
        return errorEnvelope(400, QStringLiteral("not_a_guest"), QStringLiteral("Only a guest account can be upgraded."));
    const std::variant<QString, ScriptedResponse> added = addUserFrom(body, QStringLiteral("UPGRADE_USER_ALREADY_EXISTS"));
    if (const auto *refused = std::get_if<ScriptedResponse>(&added))
        return *refused;
    return tokenPair(std::get<QString>(added));
}

ScriptedResponse FakeHostedService::chat(const QJsonObject &body)
{
    const QJsonArray input = body.value(QStringLiteral("input")).toArray();
    // Any of these failures, including a missing or non-string "model", is reported as a missing
    // "input".
    if (!body.value(QStringLiteral("model")).isString() || input.isEmpty())
        return missingField(QStringLiteral("input"));
    const QJsonObject part{{QStringLiteral("type"), QStringLiteral("output_text")},
                           {QStringLiteral("text"), QStringLiteral("echo: ") + lastInputText(input)}};
    const QJsonObject item{{QStringLiteral("type"), QStringLiteral("message")},
                           {QStringLiteral("role"), QStringLiteral("assistant")},
                           {QStringLiteral("content"), QJsonArray{part}}};
    return jsonAnswer(200, {{QStringLiteral("output"), QJsonArray{item}}});
}

std::variant<QString, ScriptedResponse> FakeHostedService::authorise(const RecordedRequest &request) const
{
    const QByteArray header = request.header("Authorization");
    // Only the exact prefix "Bearer " (7 characters) is read; any other header counts as no token.
    const auto access =
        header.startsWith("Bearer ") ? m_access.constFind(QString::fromUtf8(header.mid(7))) : m_access.cend();
    if (access == m_access.cend())
        return withAuthenticate(detail(401, QStringLiteral("Unauthorized")), "Bearer");
    if (!access->expired)
        return access->subject;
    // envelopeTokenExpired breaks out to the envelope answer below.
    switch (m_expiredSignal) {
    case ExpiredSignal::headerInvalidToken:
        return withAuthenticate(detail(401, QStringLiteral("Unauthorized")), R"(Bearer error="invalid_token")");
    case ExpiredSignal::headerExpired:
        return withAuthenticate(detail(401, QStringLiteral("Unauthorized")),
                                R"(Bearer realm="tallowick", error_description="Token Expired")");
    case ExpiredSignal::envelopeTokenExpired:
        break;
    }
    return errorEnvelope(401, QStringLiteral("token_expired"), QStringLiteral("The access token has expired."));
}

ScriptedResponse FakeHostedService::tokenPair(const QString &subject)
{
    // Every successful login, guest sign-in, refresh and upgrade mints a fresh pair.
    const Tokens tokens = issueTokens(subject);
    return jsonAnswer(200, {{QStringLiteral("access_token"), tokens.accessToken},
                            {QStringLiteral("refresh_token"), tokens.refreshToken},
                            {QStringLiteral("token_type"), QStringLiteral("bearer")}});
}

} // namespace tallowick::test
