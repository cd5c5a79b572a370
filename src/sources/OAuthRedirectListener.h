#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

namespace tellwick {

// The loopback end of a browser sign-in: listens on 127.0.0.1 on a port the system
// picks, takes the first complete request, answers it with a short page and stops
// listening. Connections that send nothing (a browser's preconnect) do not count.
class OAuthRedirectListener : public QObject {
    Q_OBJECT
public:
    // A redirect carries a code and a state; anything longer is not one.
    static constexpr qsizetype maximumRequestBytes = 16 * 1024;

    explicit OAuthRedirectListener(QObject* parent = nullptr);
    ~OAuthRedirectListener() override;

    // False when no port could be had.
    bool listen();
    quint16 port() const { return m_port; }
    bool isListening() const { return m_server.isListening(); }
    // The first request's target ("/?code=...&state=..."); none when closed without one.
    const std::optional<QByteArray>& target() const { return m_target; }
    // Stops listening and drops every connection; finished() follows unless it was sent.
    void close();

Q_SIGNALS:
    // Sent once, queued (the receiver may delete the listener): after the first
    // request or close().
    void finished();

private:
    void accept();
    void read(QTcpSocket* socket);
    void finish();

    QTcpServer m_server;
    quint16 m_port = 0;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::optional<QByteArray> m_target;
    bool m_finished = false;
};

} // namespace tellwick
