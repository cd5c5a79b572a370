#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tellwick::fuzz {

// The code under test prints its diagnostics on standard output; libFuzzer reports on
// standard error. Silence the former once so a run's log stays readable.
inline void silenceStdout()
{
    static const bool done = [] {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
        return true;
    }();
    (void)done;
}

// One scratch folder for the whole run, emptied before each input.
inline QDir scratch()
{
    static QTemporaryDir dir;
    QDir d(dir.path());
    for (const QString& name :
         d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString path = d.filePath(name);
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    return d;
}

inline void writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
}

} // namespace tellwick::fuzz
