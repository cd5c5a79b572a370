#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

namespace tellwick {

namespace {

QByteArray wireName(SingleInstance::Request request)
{
    return request == SingleInstance::Request::showSettings ? QByteArrayLiteral("show-settings\n")
                                                            : QByteArrayLiteral("show-panel\n");
}

QString defaultRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    // No session runtime folder: a private one per user in the temp folder.
    const QString dir = QDir::tempPath() + QStringLiteral("/tellwick-") + QString::number(getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

} // namespace

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent), m_dir(runtimeDir.isEmpty() ? defaultRuntimeDir() : std::move(runtimeDir))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    m_lock->setStaleLockTime(0); // held for the whole run: staleness is judged by the PID
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // We hold the lock: a socket left by a crashed instance is ours to replace.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    // Without the socket the program still runs; a second start then only fails to reach it.
    m_server->listen(socketPath());
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            while (guard->canReadLine()) {
                const QByteArray line = guard->readLine(64);
                if (line == wireName(Request::showPanel))
                    Q_EMIT requested(Request::showPanel);
                else if (line == wireName(Request::showSettings))
                    Q_EMIT requested(Request::showSettings);
                // Anything else is ignored: only the two requests are understood.
            }
            if (guard->bytesAvailable() > 64)
                guard->abort();
        });
    }
}

bool SingleInstance::sendToPrimary(Request request, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(wireName(request));
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

} // namespace tellwick
