#pragma once

#include <QByteArray>
#include <QString>

namespace tellwick {

// What reading a file gave: its bytes, or why there are none.
struct FileRead {
    QByteArray bytes;
    QString problem; // empty when the bytes were read
    bool missing = false;

    bool ok() const { return problem.isEmpty(); }
};

// Reads `path` only when it is a regular file (a link to one is followed) of at most
// `maxBytes`. A named pipe, a device or a socket in its place is refused without waiting
// on it: the check is made again on what was opened, so a swap in between is caught too.
FileRead readRegularFile(const QString& path, qint64 maxBytes);

// "4 KB", "1 MB": a size limit as the lines about it say it.
QString sizeText(qint64 bytes);

} // namespace tellwick
