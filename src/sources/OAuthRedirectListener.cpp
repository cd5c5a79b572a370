/*
 * Serves a single HTTP request on a loopback port and keeps its target. accept() gives each
 * connection a buffer in m_buffers, read() fills it until the header is complete, stores the
 * target, answers and calls close(), and finish() queues finished() once. A socket belongs to the
 * listener as long as it has an entry in m_buffers.
 */
#include "OAuthRedirectListener.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace tellwick {

namespace {

const QByteArray kPage = QByteArrayLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tellwick</title></head>"
    "<body><p>You can close this window and return to Tellwick.</p></body></html>");

} // namespace

OAuthRedirectListener::OAuthRedirectListener(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &OAuthRedirectListener::accept);
}

OAuthRedirectListener::~OAuthRedirectListener()
{
    // Set before close(), so that finish() queues no signal from an object being destroyed.
    m_finished = true;
    close();
}

bool OAuthRedirectListener::listen()
{
    // The loopback interface only: nothing off this machine may reach the listener.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server.serverPort();
    return true;
}

void OAuthRedirectListener::close()
{
    m_server.close();
    const QList<QTcpSocket*> sockets = m_buffers.keys();
    // Emptied before the sockets are aborted: abort() emits disconnected at once, and the handler
    // from accept() must find no entry and leave the deletion to this loop.
    m_buffers.clear();
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        socket->deleteLater();
    }
    finish();
}

void OAuthRedirectListener::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_finished) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Answered sockets are no longer ours; this one closed before its request.
            if (m_buffers.remove(socket))
                socket->deleteLater();
        });
    }
}

void OAuthRedirectListener::read(QTcpSocket* socket)
{
    const auto it = m_buffers.find(socket);
    if (it == m_buffers.end() || m_finished)
        return;
    *it += socket->read(maximumRequestBytes + 1 - it->size());
    // At most one byte beyond the limit is read, so an overlong request shows as a size above
    // maximumRequestBytes. Its head then counts as empty.
    const qsizetype end = it->indexOf("\r\n\r\n");
    if (end < 0 && it->size() <= maximumRequestBytes)
        return;
    const QByteArray head = it->left(qMax<qsizetype>(end, 0));
    m_buffers.erase(it);

    // "GET /?code=...&state=... HTTP/1.1"; anything else is a request without a code.
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    // An unusable request gives an empty target that is still set, unlike the unset one after
    // close().
    m_target = parts.size() == 3 && parts[0] == "GET" ? parts[1] : QByteArray();

    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                             "Content-Length: " +
                             QByteArray::number(kPage.size()) +
                             "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + kPage;
    // The page outlives the listener: the answer is sent even when it is gone at once.
    socket->setParent(nullptr);
    disconnect(socket, nullptr, this, nullptr);
    socket->write(reply);
    socket->disconnectFromHost();
    // If the socket is already unconnected, disconnected has been emitted and a handler connected
    // now would never run.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Drops the other connections; the answered socket left m_buffers above and is not touched.
    close();
}

void OAuthRedirectListener::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    QMetaObject::invokeMethod(this, &OAuthRedirectListener::finished, Qt::QueuedConnection);
}

} // namespace tellwick
