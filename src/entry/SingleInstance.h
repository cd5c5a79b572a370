#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tellwick {

// One instance per user session. The first start takes a lock file in the user's
// runtime folder and listens on a local socket beside it; a later start finds the
// lock held, sends its request over the socket and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Request { showPanel, showSettings };

    // `runtimeDir` empty: $XDG_RUNTIME_DIR (else the temp dir). A folder other users may
    // enter is not used as it is: the files go into our own 0700 folder inside it.
    explicit SingleInstance(QString runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the primary instance and now listens for requests.
    bool claim();
    // From a secondary instance: hands the request to the running one. False when no
    // running instance answered.
    bool sendToPrimary(Request request, int timeoutMs = 2000);

    QString socketPath() const { return m_dir + QStringLiteral("/tellwick.socket"); }
    QString lockPath() const { return m_dir + QStringLiteral("/tellwick.lock"); }

Q_SIGNALS:
    void requested(tellwick::SingleInstance::Request request);

private:
    void onConnection();

    QString m_dir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace tellwick
