#pragma once

// For tests of code that must not block on a named pipe: when it does anyway, the test
// is to fail, not hang. A reader blocked on a pipe returns once a writer has come and
// gone, so the test opens and closes each pipe's write end before it ends.
#include <QFile>
#include <QStringList>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <unistd.h>

// Ends a blocked read of each pipe (does nothing where no reader waits).
inline void releasePipes(const QStringList& pipes)
{
    for (const QString& pipe : pipes) {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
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
