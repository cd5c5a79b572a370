/*
 * Serves prepared HTTP answers to the code under test, driven by socket signals, so the event loop
 * must run while a test waits. accept() ties each new socket to read(), which collects bytes until
 * headers and body are complete, logs the request, asks the handler, emits requestReceived() and
 * then writes the reply and closes the connection. A held request stops after the signal and
 * leaves its socket open for the test to use.
 */
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers
// each with what the handler returns (or holds the connection open without answering).
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray requestLine;                // "GET /path?query HTTP/1.1"
        QByteArray target;                     // "/path?query"
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;                       // as long as its Content-Length says
    };
    struct Reply {
        int status = 200;
        QByteArray body = {};
        bool withContentLength = true; // else the body ends when the connection closes
        bool hold = false;             // never answer
        QByteArray extraHeaders = {};  // "Name: value\r\n" lines
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr) : QObject(parent)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
        // No port is given, so the system picks a free one; baseURL() and port() report which.
        m_server.listen(QHostAddress::LocalHost);
    }

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void reply(Reply canned)
    {
        m_handler = [canned](const Request&) { return canned; };
    }

    QString baseURL() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    quint16 port() const { return m_server.serverPort(); }
    const QList<Request>& requests() const { return m_requests; }
    // The connection of the last request answered with `hold`, to answer by hand.
    QTcpSocket* heldConnection() const { return m_held; }

Q_SIGNALS:
    void requestReceived();

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting sockets, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A request may arrive in pieces. Until the blank line has come, its bytes stay in
        // m_buffers and the next readyRead continues from there.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        qsizetype length = 0;
        // 15 is the length of "content-length:". Without that header the length stays 0 and the
        // request ends at the blank line.
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        // The 4 covers the two CRLF pairs found above: with end at 100 and a length of 20, the
        // request is complete at 124 bytes.
        if (buffer.size() < end + 4 + length)
            return;
        const QByteArray body = buffer.mid(end + 4, length);
        // buffer refers into this hash and must not be used after the removal; lines and body are
        // copies.
        m_buffers.remove(socket);

        Request request;
        request.requestLine = lines.value(0).trimmed();
        request.target = request.requestLine.split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(),
                                       line.mid(colon + 1).trimmed());
        }
        request.body = body;
        m_requests.append(request);
        const Reply canned = m_handler ? m_handler(request) : Reply{};
        // Comes after the handler has run but before the reply is written or m_held is set, so a
        // directly connected slot does not yet see this request's held socket.
        Q_EMIT requestReceived();
        if (canned.hold) {
            m_held = socket;
            return;
        }

        QByteArray head = "HTTP/1.1 " + QByteArray::number(canned.status) + ' ' +
                          reason(canned.status) + "\r\nContent-Type: application/json\r\n";
        if (canned.withContentLength)
            head += "Content-Length: " + QByteArray::number(canned.body.size()) + "\r\n";
        if (canned.status == 401)
            head += "WWW-Authenticate: Bearer\r\n";
        head += canned.extraHeaders + "Connection: close\r\n\r\n";
        socket->write(head);
        socket->write(canned.body);
        // Closes only after the bytes written above have gone out.
        socket->disconnectFromHost();
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 302:
            return "Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    // Becomes null by itself once the socket is deleted after a disconnect.
    QPointer<QTcpSocket> m_held;
};

Q_DECLARE_METATYPE(LoopbackHttpServer::Reply)
