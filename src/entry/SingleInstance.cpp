#include "SingleInstance.h"

#include "platform/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tellwick {

namespace {

using Request = SingleInstance::Request;

constexpr std::pair<Request, const char*> kWireNames[] = {
    {Request::showPanel, "show-panel\n"},
    {Request::showSettings, "show-settings\n"},
    {Request::next, "next\n"},
    {Request::nextJson, "next-json\n"},
    {Request::joinNext, "join-next\n"},
};

QByteArray wireName(Request request)
{
    for (const auto& [r, name] : kWireNames)
        if (r == request)
            return QByteArray(name);
    return {};
}

std::optional<Request> fromWire(const QByteArray& line)
{
    for (const auto& [r, name] : kWireNames)
        if (line == name)
            return r;
    return std::nullopt;
}

// An answer travels as "<exit code> <text>\n".
QByteArray encodeAnswer(const SingleInstance::Answer& answer)
{
    QByteArray text = answer.text;
    text.replace('\n', ' ');
    return QByteArray::number(answer.exitCode) + ' ' + text + '\n';
}

std::optional<SingleInstance::Answer> decodeAnswer(const QByteArray& line)
{
    if (line.size() < 3 || !line.endsWith('\n') || line.at(1) != ' ' || line.at(0) < '0' ||
        line.at(0) > '9')
        return std::nullopt;
    return SingleInstance::Answer{line.at(0) - '0', line.mid(2, line.size() - 3)};
}

// The longest answer a client takes: a status line for a bar, with room to spare.
constexpr qint64 kMaxAnswer = 64 * 1024;

// Only this user may enter: a real folder (not a link) owned by us, mode 0700.
bool isPrivateFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Makes `path` a private folder: created 0700, or an existing one of ours narrowed to
// 0700. A link, or a folder of another user, is refused.
bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return isPrivateFolder(path);
}

// Where the lock and the socket live: `base` itself when only we can enter it, else our
// own private folder inside it. When even that cannot be had (someone else owns the
// name), a fresh private folder: this start then cannot be found by the next one.
QString privateRuntimeDir(const QString& base)
{
    if (isPrivateFolder(base))
        return base;
    const QString own = base + QStringLiteral("/tellwick-") + QString::number(::geteuid());
    if (makePrivateFolder(own))
        return own;
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/tellwick-XXXXXX"));
    const char* fresh = ::mkdtemp(pattern.data());
    const QString dir = fresh ? QFile::decodeName(fresh) : own;
    qCWarning(lcApp, "Runtime folder %s is not private; using %s", qUtf8Printable(own),
              qUtf8Printable(dir));
    return dir;
}

// Why no lock file can be made in `dir`, in the system's words where it has some.
QString whyNotWritable(const QString& dir)
{
    QByteArray probe = QFile::encodeName(dir + QStringLiteral("/.tellwick-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return QStringLiteral("Runtime folder %1 cannot be written (%2)")
            .arg(dir, qt_error_string(errno));
    ::close(fd);
    ::unlink(probe.constData());
    return QStringLiteral("No lock file can be made in the runtime folder %1").arg(dir);
}

QString defaultRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // No session runtime folder: our own folder in the temp folder.
    return privateRuntimeDir(!runtime.isEmpty() && QDir(runtime).exists() ? runtime
                                                                          : QDir::tempPath());
}

} // namespace

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent),
      m_dir(runtimeDir.isEmpty() ? defaultRuntimeDir() : privateRuntimeDir(runtimeDir))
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
        if (m_lock->error() != QLockFile::LockFailedError)
            m_problem = whyNotWritable(m_dir);
        m_lock.reset();
        return false;
    }
    // We hold the lock: a socket left by a crashed instance is ours to replace.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    // Without the socket the program still runs; a second start then only fails to reach it.
    if (!m_server->listen(socketPath()))
        qCWarning(lcApp, "Could not listen on %s (%s): a second start will not find this one",
                  qUtf8Printable(socketPath()), qUtf8Printable(m_server->errorString()));
    return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_open >= maxConnections) {
            // Closed at once: idle clients cannot pile up descriptors until none are left.
            if (m_refused++ == 0)
                qCWarning(lcApp, "Refusing connections to %s: %d are open already",
                          qUtf8Printable(socketPath()), maxConnections);
            ++m_refusedTotal;
            socket->abort();
            delete socket;
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, &SingleInstance::onClosed);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        // A request is one short line: a client that has not sent it by then never will.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, guard] {
            if (!guard)
                return;
            ++m_timedOut;
            guard->abort();
            guard->deleteLater();
        });
        deadline->start(m_timeout);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, deadline] {
            if (!guard)
                return;
            // One question per connection; what follows it is not read.
            if (guard->property("asked").toBool())
                return;
            while (guard->canReadLine()) {
                const QByteArray line = guard->readLine(64);
                if (!line.endsWith('\n')) {
                    // Longer than any request: its tail must not be taken for one.
                    guard->abort();
                    return;
                }
                const std::optional<Request> request = fromWire(line);
                // Anything else is ignored: only the known requests are understood.
                if (!request)
                    continue;
                if (!isQuestion(*request)) {
                    Q_EMIT requested(*request);
                    continue;
                }
                if (!m_answerer)
                    continue;
                guard->setProperty("asked", true);
                deadline->start(m_answerTimeout);
                QPointer<QLocalSocket> asker = guard;
                m_answerer(*request, [asker](Answer answer) {
                    if (!asker || asker->state() != QLocalSocket::ConnectedState)
                        return;
                    asker->write(encodeAnswer(answer));
                    // Closes once the answer is written.
                    asker->disconnectFromServer();
                });
                return;
            }
            if (guard->bytesAvailable() > 64)
                guard->abort();
        });
    }
}

void SingleInstance::onClosed()
{
    --m_open;
    if (m_open == 0 && m_refused > 0) {
        qCWarning(lcApp, "Refused %lld connections to %s in all", static_cast<long long>(m_refused),
                  qUtf8Printable(socketPath()));
        m_refused = 0;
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

std::optional<SingleInstance::Answer> SingleInstance::ask(Request question, int connectTimeoutMs,
                                                          int answerTimeoutMs)
{
    if (!isQuestion(question))
        return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return std::nullopt;
    socket.write(wireName(question));
    if (!socket.waitForBytesWritten(connectTimeoutMs))
        return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    // An instance that does not know the question (an older version) closes unanswered.
    while (!socket.canReadLine() && socket.bytesAvailable() < kMaxAnswer) {
        const qint64 left = answerTimeoutMs - waited.elapsed();
        if (left <= 0 || socket.state() != QLocalSocket::ConnectedState ||
            !socket.waitForReadyRead(int(left)))
            break;
    }
    if (!socket.canReadLine())
        return std::nullopt;
    return decodeAnswer(socket.readLine(kMaxAnswer + 1));
}

} // namespace tellwick
