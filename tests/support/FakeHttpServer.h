#pragma once

#include "support/TestDeadline.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>

namespace tallowick::test {

// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QString path;
    QString query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// A scripted answer.
struct ScriptedResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    // Close the connection without answering.
    bool drop = false;
    // With drop: end the connection with a reset (RST) in place of an orderly close.
    bool reset = false;
    // Sent after the body again and again, without end and without a Content-Length: every
    // chunkIntervalMs, or as fast as the client takes it when that is 0.
    QByteArray endlessChunk;
    int chunkIntervalMs = 0;

    static ScriptedResponse json(int status, const QByteArray &body);
    static ScriptedResponse redirect(int status, const QByteArray &location);
};

// An address on 127.0.0.1 where nothing listens: a port that was just given back.
QUrl closedPortURL();

// An HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers from a
// per-route queue (method and path), from a handler, or with 404.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    QUrl url(const QString &path = QStringLiteral("/")) const;
    quint16 port() const;

    // Answers for one route, used in order; the last one repeats.
    void route(const QByteArray &method, const QString &path, QList<ScriptedResponse> responses);
    void route(const QByteArray &method, const QString &path, ScriptedResponse response);
    // Ends each connection after its answer without saying so in a "Connection: close" header, as
    // a server may when the client asked for the close; the client learns it only on its next write.
    void setClosesWithoutNotice(bool silent) { m_closesWithoutNotice = silent; }
    // Consulted for requests without a route.
    void setHandler(std::function<ScriptedResponse(const RecordedRequest &)> handler);

    const QList<RecordedRequest> &requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }
    // Connections not yet closed by either side; one the client aborted leaves soon after.
    int openConnections() const;
    // The answers written so far; a delayed one whose connection the client closed first is not.
    int answersWritten() const { return m_answersWritten; }
    // Spins the event loop until n requests arrived in all; false on time-out.
    bool waitForRequests(int n, int timeoutMs = testDeadlineMs());

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();
    void tryParse(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);

    QTcpServer m_server;
    QMap<QString, QList<ScriptedResponse>> m_routes;
    std::function<ScriptedResponse(const RecordedRequest &)> m_handler;
    QList<RecordedRequest> m_requests;
    int m_answersWritten = 0;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    bool m_closesWithoutNotice = false;
};

} // namespace tallowick::test
