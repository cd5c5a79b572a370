/*
 * On Linux, turns /proc/self/smaps into a list of mapped ranges with their resident and anonymous
 * sizes, then passes the eligible ones to madvise; elsewhere it does nothing and returns 0.
 * Separately it keeps a set of canonical paths, filled by rememberProgramFiles and queried by
 * isProgramFile, whose signature fits the `which` parameter. No lock guards that set, so filling
 * it must be over before another thread asks.
 */
#include "ResidentPages.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#ifdef Q_OS_LINUX
#include <link.h>
#include <sys/mman.h>
#endif

namespace tellwick {

qint64 dropCleanFilePages(const std::function<bool(QByteArrayView path)>& which)
{
#ifdef Q_OS_LINUX
    // Read whole first: dropping while reading would change what is read.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = smaps.readAll();
    struct Range {
        quintptr start = 0, end = 0;
        bool wanted = false;
        // Both in kilobytes, as smaps gives them. The -1 means no Anonymous line was read, so a
        // range with an unknown figure fails the test for 0 below and is left alone.
        qint64 rss = 0, anonymous = -1;
    };
    QList<Range> ranges;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        // A mapping's line, "start-end perms offset dev inode path", starts with a hex digit;
        // the lines of its figures ("Rss:   12 kB") with a capital letter.
        const char first = line.front();
        if ((first >= '0' && first <= '9') || (first >= 'a' && first <= 'f')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            const QList<QByteArray> span = fields.value(0).split('-');
            const QByteArray perms = fields.value(1);
            // The sixth field is where the path starts, but the path is cut from the raw line,
            // since simplified() and split() would break one containing spaces. Anonymous memory
            // has no sixth field and gets an empty path.
            const QByteArray path = fields.size() > 5 ? line.sliced(line.indexOf(fields[5])) : "";
            Range r;
            bool ok1 = false, ok2 = false;
            r.start = span.value(0).toULongLong(&ok1, 16);
            r.end = span.value(1).toULongLong(&ok2, 16);
            // Private, never writable, and a file of the set.
            r.wanted = ok1 && ok2 && r.end > r.start && perms.size() == 4 && perms[1] != 'w' &&
                       perms[3] == 'p' && path.startsWith('/') && which(path);
            ranges << r;
            continue;
        }
        // A figure belongs to the mapping line last seen, hence ranges.last().
        const qsizetype colon = line.indexOf(':');
        if (ranges.isEmpty() || colon < 0)
            continue;
        const QByteArray name = line.first(colon);
        if (name == "Rss" || name == "Anonymous") {
            bool ok = false;
            const qint64 kb =
                line.sliced(colon + 1).simplified().split(' ').value(0).toLongLong(&ok);
            if (ok)
                (name == "Rss" ? ranges.last().rss : ranges.last().anonymous) = kb;
        }
    }
    qint64 dropped = 0;
    for (const Range& r : std::as_const(ranges)) {
        // A page once written (a copy of its own) would be lost: such ranges are skipped.
        if (!r.wanted || r.anonymous != 0 || r.rss == 0)
            continue;
        // The total adds up the sizes read earlier from smaps, and only for calls that succeeded.
        if (::madvise(reinterpret_cast<void*>(r.start), r.end - r.start, MADV_DONTNEED) == 0)
            dropped += r.rss;
    }
    return dropped;
#else
    Q_UNUSED(which);
    return 0;
#endif
}

namespace {

QSet<QByteArray>& programFiles()
{
    static QSet<QByteArray> files;
    return files;
}

} // namespace

void rememberProgramFiles()
{
    QSet<QByteArray>& files = programFiles();
    const auto add = [&files](const QString& path) {
        // The mappings carry resolved paths, so a library loaded through a symbolic link would not
        // match by its link name. A name with no file behind it, like the kernel's vdso, resolves
        // to an empty string and is skipped.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            files.insert(QFile::encodeName(canonical));
    };
    // Added by hand because the loader reports the main program with an empty name, which the
    // callback below passes over.
    add(QStringLiteral("/proc/self/exe"));
#ifdef Q_OS_LINUX
    QStringList names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* list) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<QStringList*>(list)->append(QFile::decodeName(info->dlpi_name));
            // Zero tells dl_iterate_phdr to go on; any other value would end the walk.
            return 0;
        },
        &names);
    for (const QString& name : std::as_const(names))
        add(name);
#endif
}

bool isProgramFile(QByteArrayView path)
{
    return programFiles().contains(path.toByteArray());
}

} // namespace tellwick
