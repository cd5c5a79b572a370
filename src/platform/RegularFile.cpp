/*
 * Reads a whole file into memory under a size limit, and reports each refusal or system error as
 * text in the result instead of throwing. The type and size are checked by path before opening,
 * then again on the open descriptor, and the read loop enforces the limit a third time on the
 * bytes that really arrive. Once the file is open, all outcomes meet at the single close at the
 * end.
 */
#include "RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tellwick {

namespace {

FileRead failure(QString problem, bool missing = false)
{
    FileRead result;
    result.problem = std::move(problem);
    result.missing = missing;
    return result;
}

FileRead notRegular()
{
    return failure(QStringLiteral("not a regular file"));
}

FileRead tooLarge(qint64 maxBytes)
{
    return failure(QStringLiteral("larger than ") + sizeText(maxBytes));
}

} // namespace

QString sizeText(qint64 bytes)
{
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = 1024 * kb;
    // Only exact multiples get a larger unit, so nothing is rounded: 4096 gives "4 KB", 1536 gives
    // "1536 bytes".
    if (bytes >= mb && bytes % mb == 0)
        return QString::number(bytes / mb) + QStringLiteral(" MB");
    if (bytes >= kb && bytes % kb == 0)
        return QString::number(bytes / kb) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

FileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return failure(qt_error_string(errno), errno == ENOENT);
    if (!S_ISREG(st.st_mode))
        return notRegular();
    if (st.st_size > maxBytes)
        return tooLarge(maxBytes);
    // Without blocking: a pipe put here since the check would wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // The file can vanish between the check and the open, so this too can report it as missing.
    if (fd < 0)
        return failure(qt_error_string(errno), errno == ENOENT);
    FileRead result;
    if (::fstat(fd, &st) != 0) {
        result = failure(qt_error_string(errno));
    } else if (!S_ISREG(st.st_mode)) {
        result = notRegular();
    } else if (st.st_size > maxBytes) {
        result = tooLarge(maxBytes);
    } else {
        // One byte past the limit tells a file that grew since fstat.
        result.bytes.resize(qsizetype(std::min<qint64>(st.st_size, maxBytes) + 1));
        qsizetype total = 0;
        while (true) {
            // The buffer is full but the end has not been seen, so it grows, never beyond maxBytes
            // + 1. With a limit of 100 and a file of 10 bytes that is growing, it goes from 11 to
            // 101 bytes; filling those proves the file too large.
            if (total == result.bytes.size()) {
                if (total > maxBytes)
                    break;
                result.bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, 2 * total + 4096)));
            }
            const ssize_t n =
                ::read(fd, result.bytes.data() + total, size_t(result.bytes.size() - total));
            // A signal interrupted the call before any data came; reading simply starts again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = failure(qt_error_string(errno));
                break;
            }
            if (n == 0)
                break;
            total += n;
        }
        // A read error has already replaced the result, bytes included. Otherwise the unused tail
        // of the buffer is cut off here.
        if (result.ok()) {
            if (total > maxBytes)
                result = tooLarge(maxBytes);
            else
                result.bytes.resize(total);
        }
    }
    ::close(fd);
    return result;
}

} // namespace tellwick
