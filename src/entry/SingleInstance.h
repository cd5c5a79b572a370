#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace tellwick {

// One instance per user session. The first start takes a lock file in the user's
// runtime folder and listens on a local socket beside it; a later start finds the
// lock held, sends its request over the socket and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The last three are questions: the running instance answers each with one line.
    enum class Request { showPanel, showSettings, next, nextJson, joinNext };
    static bool isQuestion(Request request) { return request >= Request::next; }

    // A question's answer: the exit code for the asking start and what it prints.
    struct Answer {
        int exitCode = 1;
        QByteArray text; // one line, without its newline; may be empty
    };
    using Reply = std::function<void(Answer)>;
    // Answers a question now or later through `reply`; a reply after the connection
    // has gone is dropped.
    using Answerer = std::function<void(Request, Reply)>;

    // `runtimeDir` empty: $XDG_RUNTIME_DIR (else the temp dir). A folder other users may
    // enter is not used as it is: the files go into our own 0700 folder inside it.
    explicit SingleInstance(QString runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the primary instance and now listens for requests.
    // False also when the lock cannot be made at all: then problem() says why, and the
    // program runs on its own.
    bool claim();
    QString problem() const { return m_problem; }
    // From a secondary instance: hands the request to the running one. False when no
    // running instance answered.
    bool sendToPrimary(Request request, int timeoutMs = 2000);
    // From a secondary instance: asks the running one a question. None when no instance
    // runs here, or it gave no answer within `answerTimeoutMs`.
    std::optional<Answer> ask(Request question, int connectTimeoutMs = 2000,
                              int answerTimeoutMs = 30000);
    // Who answers questions in the primary instance; without one, questions are
    // ignored like any unknown line.
    void setAnswerer(Answerer answerer) { m_answerer = std::move(answerer); }

    QString socketPath() const { return m_dir + QStringLiteral("/tellwick.socket"); }
    QString lockPath() const { return m_dir + QStringLiteral("/tellwick.lock"); }

    // A client gets this long to send its request; then it is closed.
    void setConnectionTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // A client that asked a question waits this long at most for its answer; then it
    // is closed unanswered.
    void setAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout = timeout; }
    // Connections served at once; more are closed as they come.
    static constexpr int maxConnections = 4;
    int openConnections() const { return m_open; }
    qint64 refusedConnections() const { return m_refusedTotal; }
    qint64 timedOutConnections() const { return m_timedOut; }

Q_SIGNALS:
    void requested(tellwick::SingleInstance::Request request);

private:
    void onConnection();

    void onClosed();

    QString m_dir;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    std::chrono::milliseconds m_timeout{1000};
    std::chrono::milliseconds m_answerTimeout{30000};
    Answerer m_answerer;
    int m_open = 0;
    qint64 m_refused = 0; // in the current run of refusals
    qint64 m_refusedTotal = 0;
    qint64 m_timedOut = 0;
};

} // namespace tellwick
