#pragma once

// Catches what the code under test writes to standard output (its diagnostic lines) by
// pointing file descriptor 1 at a temporary file for the capture's lifetime. Meanwhile
// the program's log handler is installed, as main() installs it, so the lines are the
// program's own; outside a capture Qt Test reports them with the test's output.
#include "platform/Logging.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

class StdoutCapture {
public:
    StdoutCapture()
    {
        m_file.open();
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
        m_previousHandler = tellwick::installLogHandler();
    }
    ~StdoutCapture()
    {
        if (m_saved < 0)
            return;
        restore();
        // A check that failed inside the capture wrote its message here: show it.
        if (QTest::currentTestFailed()) {
            QFile in(m_file.fileName());
            if (in.open(QIODevice::ReadOnly))
                std::fwrite(in.readAll().constData(), 1, size_t(in.size()), stderr);
        }
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Ends the capture and gives the bytes written.
    QByteArray take()
    {
        restore();
        QFile in(m_file.fileName());
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }

    // Ends the capture and gives the lines written, without their line ends.
    QStringList lines()
    {
        const QString text = QString::fromUtf8(take());
        QStringList result = text.split(u'\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        qInstallMessageHandler(m_previousHandler);
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
    QtMessageHandler m_previousHandler = nullptr;
};
