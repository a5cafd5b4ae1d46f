#pragma once

#include "support/FakeHttpServer.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace tallowick::test {

// The hosted service on 127.0.0.1 under a path prefix: accounts with e-mail and password, guest
// sessions that can be upgraded, token pairs that rotate on every refresh, and the chat endpoint
// in the Responses format. Bearer routes ("v1/responses", "auth/upgrade") check the access token.
// Tests can expire access tokens, script answers ahead of the service's own and slow routes down.
// Routes are named without the prefix: "auth/jwt/login", "v1/responses".
class FakeHostedService : public QObject {
    Q_OBJECT
public:
    // How an expired access token is reported: 401 with a WWW-Authenticate header that says
    // invalid_token, one that says the token expired, or an error envelope of type token_expired.
    enum class ExpiredSignal { headerInvalidToken, headerExpired, envelopeTokenExpired };

    struct Tokens {
        QString accessToken;
        QString refreshToken;
    };

    explicit FakeHostedService(const QString &prefix = QStringLiteral("/api"), QObject *parent = nullptr);

    // http://127.0.0.1:<port><prefix>/
    QUrl baseURL() const;
    QString path(const QString &route) const;
    FakeHttpServer &server() { return m_server; }
    QList<RecordedRequest> requestsTo(const QString &route) const;

    void addUser(const QString &email, const QString &password, bool active = true);
    bool hasUser(const QString &email) const;
    std::optional<QString> passwordOf(const QString &email) const;
    // A pair for a subject (a user's e-mail address), as a sign-in would issue it.
    Tokens issueTokens(const QString &subject);
    // Takes a pair made elsewhere (a scripted answer's) as issued for the subject.
    void acceptTokens(const QString &subject, const Tokens &tokens);
    // Whom the token belongs to ("guest:<identifier>" for a guest); nothing for an unknown token.
    std::optional<QString> subjectOf(const QString &accessToken) const;

    // Every access token issued so far is expired from now on.
    void expireAccessTokens(ExpiredSignal signal);
    // Every refresh token issued so far is refused from now on.
    void revokeRefreshTokens();

    // The next answer of a route, ahead of the service's own; scripted answers are used once each,
    // in order.
    void scriptNext(const QString &route, ScriptedResponse response);
    // Closes every connection on the route without an answer until told otherwise. (Qt sends a
    // resendable request again when its connection drops, so a single dropped answer would not
    // do for one.)
    void dropConnections(const QString &route, bool drop = true);
    // The service's own answers on the route arrive after this delay.
    void setDelay(const QString &route, int delayMs);

private:
    struct User {
        QString password;
        bool active = true;
    };
    struct Access {
        QString subject;
        bool expired = false;
    };

    ScriptedResponse handle(const RecordedRequest &request);
    ScriptedResponse answer(const QString &route, const RecordedRequest &request);
    ScriptedResponse login(const RecordedRequest &request);
    ScriptedResponse registerUser(const QJsonObject &body);
    ScriptedResponse guest(const QJsonObject &body);
    ScriptedResponse refresh(const QJsonObject &body);
    ScriptedResponse upgrade(const QString &subject, const QJsonObject &body);
    ScriptedResponse chat(const QJsonObject &body);
    // The e-mail address of the account made from "email" and "password", or the refusal.
    std::variant<QString, ScriptedResponse> addUserFrom(const QJsonObject &body, const QString &takenCode);
    // The subject of a valid bearer token, or the 401 answer to give.
    std::variant<QString, ScriptedResponse> authorise(const RecordedRequest &request) const;
    ScriptedResponse tokenPair(const QString &subject);

    FakeHttpServer m_server;
    const QString m_prefix;
    QHash<QString, User> m_users;
    QHash<QString, Access> m_access;
    QHash<QString, QString> m_refresh; // refresh token -> subject
    QHash<QString, QList<ScriptedResponse>> m_scripted;
    QHash<QString, int> m_delays;
    QSet<QString> m_dropping;
    ExpiredSignal m_expiredSignal = ExpiredSignal::headerInvalidToken;
    int m_issued = 0;
};

} // namespace tallowick::test
