#pragma once

#include <QByteArray>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tellwick::test {

// Collects what the code under test writes to standard output while it lives.
class CaptureStdout {
public:
    CaptureStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        if (::pipe(m_pipe) == 0) {
            ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
            ::dup2(m_pipe[1], STDOUT_FILENO);
        }
    }
    ~CaptureStdout() { text(); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

    // Ends the capture and returns everything written.
    QByteArray text()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            ::close(m_pipe[1]);
            m_saved = -1;
            char buf[4096];
            for (ssize_t n; (n = ::read(m_pipe[0], buf, sizeof buf)) > 0;)
                m_text.append(buf, n);
            ::close(m_pipe[0]);
        }
        return m_text;
    }

private:
    int m_saved = -1;
    int m_pipe[2] = {-1, -1};
    QByteArray m_text;
};

} // namespace tellwick::test
