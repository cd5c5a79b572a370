#pragma once

// For tests of code that must not block on a named pipe: when it does anyway, the test
// is to fail, not hang. A reader blocked on a pipe returns once a writer has come and
// gone; a regular file then takes the pipe's place, so that the code, reading again,
// does not block anew.
#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <unistd.h>

// Ends a blocked read of each pipe and puts an empty file in its place.
inline void releasePipes(const QStringList& pipes)
{
    for (const QString& pipe : pipes) {
        const QByteArray path = QFile::encodeName(pipe);
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK); // none waits: fails
        const QByteArray file = path + ".released";
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            ::close(fd);
        std::rename(file.constData(), path.constData());
        if (writer >= 0)
            ::close(writer);
    }
}

// Releases the pipes when the test's scope ends, so a call still blocked lets go.
class PipeRelease {
public:
    explicit PipeRelease(QStringList pipes) : m_pipes(std::move(pipes)) {}
    ~PipeRelease() { releasePipes(m_pipes); }
    PipeRelease(const PipeRelease&) = delete;
    PipeRelease& operator=(const PipeRelease&) = delete;

private:
    QStringList m_pipes;
};

// `work()` on a thread of its own; none when it has not returned within 30 seconds (a
// bound for a failure: the work reads a few bytes), in which case the pipes are released
// so that the thread ends.
template <typename T>
std::optional<T> callBounded(std::function<T()> work, const QStringList& pipes)
{
    std::packaged_task<T()> task(std::move(work));
    std::future<T> result = task.get_future();
    std::thread thread(std::move(task));
    const bool done = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!done)
        releasePipes(pipes);
    thread.join();
    if (!done)
        return std::nullopt;
    return result.get();
}
