#include "IcsFolderBackend.h"

#include "IcalTime.h"
#include "IcsCalendarFile.h"
#include "platform/Logging.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>
#include <QThread>
#include <QTimeZone>

#include <libical/ical.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <span>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tellwick {

namespace {

const char* const slowReason = "Cannot be read: its repeating events take too long to expand";

// A vdir side file holds one short line; a calendar file is bounded so that one file
// cannot take the memory every calendar needs.
constexpr qint64 maxSideFileBytes = 4 * 1024;
constexpr qint64 maxCalendarFileBytes = 20 * 1024 * 1024;

// `problem` gets why a side file that is there could not be read.
std::optional<QString> firstLine(const QString& path, QString& problem)
{
    const FileRead read = readRegularFile(path, maxSideFileBytes);
    if (!read.ok() && !read.missing)
        problem = read.problem;
    const qsizetype end = read.bytes.indexOf('\n');
    const QString line = QString::fromUtf8(end < 0 ? read.bytes : read.bytes.left(end)).trimmed();
    return line.isEmpty() ? std::nullopt : std::optional<QString>(line);
}

} // namespace

struct IcsFolderBackend::ParsedFile {
    QString path;
    QDateTime modified;
    qint64 size = -1;
    ics::CalendarFile content; // its events as compact records

    // The file's instances over a window wider than the last one asked for: the next
    // polls' windows fall inside it and are answered without expanding the series again.
    // Guarded by the backend's mutex.
    struct Expansion {
        QDateTime from, to;
        QString idPrefix;
        QByteArray zone;             // floating and all-day times depend on the local zone
        QList<StoreEvent> instances; // in expansion order, calendar not set
    };
    mutable std::optional<Expansion> expansion;
    // Why the file is left out of every answer until it changes (its expansion took too
    // long or failed). Guarded by the backend's mutex.
    mutable std::optional<QString> leftOut;

    // Held while the file's series are expanded; a thread stuck in libical keeps it, and
    // the file with it, until it returns.
    mutable std::mutex expanding;
    mutable QSet<QString> skippedSeries; // UIDs over their bounds; guarded by `expanding`
    mutable QSet<QString> toldSeries;    // UIDs with a rule that can never occur; likewise
    mutable bool toldFull = false;       // over its instances in a window; likewise

    ParsedFile() = default;
    ParsedFile(const ParsedFile&) = delete;
    ParsedFile& operator=(const ParsedFile&) = delete;
};

namespace {

// A file small enough to be read beside others; a bigger one is read alone, so that the
// memory one read takes stays that of one file.
constexpr qint64 maxParallelFileBytes = 2 * 1024 * 1024;

// Reads and converts one file; safe on any thread, says nothing (its lines are kept).
std::shared_ptr<IcsFolderBackend::ParsedFile> parseFile(const QString& path,
                                                        const QDateTime& modified, qint64 size)
{
    auto parsed = std::make_shared<IcsFolderBackend::ParsedFile>();
    parsed->path = path;
    parsed->modified = modified;
    parsed->size = size;
    FileRead read = readRegularFile(path, maxCalendarFileBytes);
    if (!read.ok()) {
        parsed->content.lines.append(
            QStringLiteral("Skipping calendar file %1: %2").arg(path, read.problem));
        parsed->content.problem = QStringLiteral("Cannot be read: ") + read.problem;
        return parsed;
    }
    try {
        parsed->content = ics::CalendarFile::read(path, std::move(read.bytes));
    } catch (const std::bad_alloc&) {
        parsed->content = {};
        parsed->content.problem = QStringLiteral("Cannot be read: not enough memory");
        parsed->content.lines.append(
            QStringLiteral("Skipping calendar file %1: not enough memory").arg(path));
    }
    return parsed;
}

} // namespace
IcsFolderBackend::IcsFolderBackend(QString folder, Limits limits)
    : m_folder(QDir::cleanPath(folder)), m_limits(limits)
{
    icalerror_set_errors_are_fatal(0);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Reading is bound by the processor; more readers would only hold more files at once.
    m_readers.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
}

IcsFolderBackend::~IcsFolderBackend()
{
    if (m_inotify >= 0)
        ::close(m_inotify);
}

EventAuthorizationStatus IcsFolderBackend::accessStatus() const
{
    // Nothing reported since a look that opened the folder: it is still there and readable.
    int pending = 0;
    if (m_readable && ::ioctl(m_inotify, FIONREAD, &pending) == 0 && pending == 0)
        return EventAuthorizationStatus::fullAccess;
    counted();
    const QFileInfo info(m_folder);
    if (!info.exists())
        return EventAuthorizationStatus::notDetermined;
    return info.isDir() && info.isReadable() && info.isExecutable()
               ? EventAuthorizationStatus::fullAccess
               : EventAuthorizationStatus::denied;
}

Error IcsFolderBackend::requestAccess()
{
    if (!QDir().mkpath(m_folder))
        return GenericError(
            QStringLiteral("The calendar folder %1 could not be created").arg(m_folder));
    if (accessStatus() != EventAuthorizationStatus::fullAccess)
        return GenericError(QStringLiteral("The calendar folder %1 cannot be read").arg(m_folder));
    return {};
}

bool IcsFolderBackend::needsReading(const QString& path)
{
    counted();
    const QFileInfo info(path);
    const auto cached = m_cache.value(path);
    // A file rewritten within one tick of its clock keeps its time (and maybe its size):
    // a reported change is read again.
    return !cached || cached->modified != info.lastModified() || cached->size != info.size() ||
           m_touchedUnknown || m_touched.contains(path);
}

void IcsFolderBackend::readFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    struct Job {
        QString path;
        QDateTime modified;
        qint64 size = 0;
        std::shared_ptr<ParsedFile> parsed;
    };
    QList<Job> together, alone;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        counted(); // the read
        Job job{path, info.lastModified(), info.size(), nullptr};
        (info.size() <= maxParallelFileBytes ? together : alone).append(std::move(job));
    }
    auto run = [](Job& job) { job.parsed = parseFile(job.path, job.modified, job.size); };
    if (together.size() > 1)
        QtConcurrent::blockingMap(&m_readers, together, run);
    else
        std::for_each(together.begin(), together.end(), run);
    // What each read found to say, in the order of the files.
    QHash<QString, std::shared_ptr<ParsedFile>> read;
    for (Job& job : together)
        read.insert(job.path, std::move(job.parsed));
    for (Job& job : alone) {
        run(job);
        read.insert(job.path, std::move(job.parsed));
    }
    for (const QString& path : paths) {
        auto parsed = read.value(path);
        for (const QString& line : std::as_const(parsed->content.lines))
            qCWarning(lcStore, "%s", qUtf8Printable(line));
        parsed->content.lines = {};
        m_cache.insert(path, std::move(parsed));
    }
}

QList<IcsFolderBackend::CalendarEntry> IcsFolderBackend::scan(QList<StoreProblem>* problems)
{
    QList<CalendarEntry> entries;
    QSet<QString> seen;
    // Each folder is watched before it is listed: what changes after the listing is reported.
    watch(m_folder);
    counted();
    // QDir lists an unreadable folder as an empty one: ask the system why it cannot be read.
    if (DIR* handle = ::opendir(QFile::encodeName(m_folder).constData())) {
        ::closedir(handle);
    } else {
        const QString why = qt_error_string(errno);
        if (problems)
            problems->append({QString(), QStringLiteral("Calendar folder"), m_folder,
                              QStringLiteral("Cannot be read: ") + why});
        m_cache.clear();
        return entries;
    }
    const QDir dir(m_folder);
    const auto infos =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    counted(1 + int(infos.size()));
    QHash<QString, QString> sideProblems;
    QStringList toRead;
    QList<qsizetype> fileEntries; // calendars that are one file: named by it
    const QString inside = QFileInfo(m_folder).canonicalFilePath() + u'/';
    for (const QFileInfo& info : infos) {
        if (info.isSymLink() && (info.canonicalFilePath() + u'/').startsWith(inside)) {
            // The calendar it points to is read under its own name (or is this folder).
            sideProblems.insert(info.absoluteFilePath(),
                                QStringLiteral("Skipping %1: a link to %2, inside the calendar "
                                               "folder")
                                    .arg(info.absoluteFilePath(), info.canonicalFilePath()));
            continue;
        }
        if (info.isFile() &&
            info.suffix().compare(QLatin1String("ics"), Qt::CaseInsensitive) == 0) {
            CalendarEntry entry;
            entry.files = {info.absoluteFilePath()};
            // Its own watch too: a change through a link or another name of it is told there.
            watch(info.absoluteFilePath());
            if (needsReading(info.absoluteFilePath()))
                toRead.append(info.absoluteFilePath());
            seen.insert(info.absoluteFilePath());
            entry.calendar.identifier = info.fileName();
            fileEntries.append(entries.size());
            entries.append(std::move(entry));
        } else if (info.isDir()) {
            const QDir sub(info.absoluteFilePath());
            watch(info.absoluteFilePath());
            CalendarEntry entry;
            entry.calendar.identifier = info.fileName() + QLatin1Char('/');
            for (const QString& name : {QStringLiteral("displayname"), QStringLiteral("color")}) {
                const QString path = sub.filePath(name);
                QString problem;
                counted();
                const auto line = firstLine(path, problem);
                if (name == u"color")
                    entry.calendar.color = line;
                else
                    entry.calendar.title = line.value_or(info.fileName());
                if (!problem.isEmpty())
                    sideProblems.insert(path, QStringLiteral("Skipping calendar %1 file %2: %3")
                                                  .arg(name, path, problem));
            }
            const auto files =
                sub.entryInfoList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
            counted(1 + int(files.size()));
            for (const QFileInfo& f : files) {
                if (f.isSymLink() && f.canonicalFilePath().startsWith(inside) &&
                    !f.canonicalFilePath().startsWith(info.canonicalFilePath() + u'/')) {
                    sideProblems.insert(f.absoluteFilePath(),
                                        QStringLiteral("Skipping %1: a link to %2, inside the "
                                                       "calendar folder")
                                            .arg(f.absoluteFilePath(), f.canonicalFilePath()));
                    continue;
                }
                entry.files.append(f.absoluteFilePath());
                seen.insert(f.absoluteFilePath());
                watch(f.absoluteFilePath());
                if (needsReading(f.absoluteFilePath()))
                    toRead.append(f.absoluteFilePath());
            }
            entries.append(std::move(entry));
        }
    }
    toRead.removeDuplicates();
    readFiles(toRead);
    for (const qsizetype index : std::as_const(fileEntries)) {
        CalendarEntry& entry = entries[index];
        const QString& path = entry.files.first();
        const auto parsed = m_cache.value(path);
        entry.calendar.title =
            parsed->content.calendarName.value_or(QFileInfo(path).completeBaseName());
        entry.calendar.color = parsed->content.color;
        if (problems && (parsed->content.problem || parsed->leftOut))
            problems->append(
                {entry.calendar.identifier, entry.calendar.title, path,
                 parsed->content.problem.value_or(parsed->leftOut.value_or(QString()))});
    }
    // Each such line once, while the skip stays as it is.
    for (auto it = sideProblems.cbegin(); it != sideProblems.cend(); ++it) {
        if (m_reportedSkips.value(it.key()) != it.value())
            qCWarning(lcStore, "%s", qUtf8Printable(it.value()));
    }
    m_reportedSkips = std::move(sideProblems);
    // Forget files that are gone.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = m_cache.erase(it);
    }
    return entries;
}

QList<IcsFolderBackend::CalendarEntry> IcsFolderBackend::current(QList<StoreProblem>* problems)
{
    const bool wasReadable = m_readable.exchange(false); // until this look is done
    if (!takeChanges() && m_upToDate) {
        m_readable = wasReadable;
        if (problems)
            keptProblems(*problems);
        return m_entries;
    }
    m_upToDate = false;
    m_watchFailed = m_inotify < 0;
    m_watchedNext.clear();
    QList<StoreProblem> found;
    m_entries = scan(&found);
    m_touched.clear();
    m_touchedUnknown = false;
    // Watches of what is no longer there (or no longer under that name) go.
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it) {
        if (!m_watchedNext.contains(it.key()))
            ::inotify_rm_watch(m_inotify, it.key());
    }
    m_watched = std::move(m_watchedNext);
    m_watchedNext.clear();
    const bool opened = std::none_of(found.cbegin(), found.cend(), [](const StoreProblem& p) {
        return p.calendarIdentifier.isEmpty();
    });
    m_upToDate = !m_watchFailed;
    m_readable = m_upToDate && opened;
    if (problems)
        *problems = std::move(found);
    return m_entries;
}

void IcsFolderBackend::keptProblems(QList<StoreProblem>& problems) const
{
    for (const CalendarEntry& entry : std::as_const(m_entries)) {
        for (const QString& path : entry.files) {
            const auto parsed = m_cache.value(path);
            if (parsed && (parsed->content.problem || parsed->leftOut))
                problems.append(
                    {entry.calendar.identifier, entry.calendar.title, path,
                     parsed->content.problem.value_or(parsed->leftOut.value_or(QString()))});
        }
    }
}

bool IcsFolderBackend::unchanged() const
{
    int pending = 0;
    return m_upToDate && m_inotify >= 0 && ::ioctl(m_inotify, FIONREAD, &pending) == 0 &&
           pending == 0;
}

void IcsFolderBackend::watch(const QString& path)
{
    if (m_watchFailed)
        return;
    if (m_watchedNext.size() >= m_limits.watches) {
        m_watchFailed = true;
        return;
    }
    const int wd =
        ::inotify_add_watch(m_inotify, QFile::encodeName(path).constData(),
                            IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF);
    if (wd < 0) {
        m_watchFailed = true; // looked at again at every call
        return;
    }
    m_watchedNext[wd].append(path);
}

bool IcsFolderBackend::takeChanges()
{
    if (m_inotify < 0)
        return true;
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno != EAGAIN) {
                changed = true; // the watches cannot be read: look
                m_touchedUnknown = true;
            }
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                m_touchedUnknown = true;
                continue;
            }
            const auto paths = m_watched.constFind(event->wd);
            if (paths == m_watched.cend())
                continue; // a watch taken away (or its last word)
            changed = true;
            for (const QString& path : *paths)
                m_touched.insert(event->len > 0 ? path + u'/' + QFile::decodeName(event->name)
                                                : path);
        }
    }
    return changed;
}

StoreListing IcsFolderBackend::listing()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    StoreListing listing;
    for (auto& entry : current(&listing.problems))
        listing.calendars.append(std::move(entry.calendar));
    return listing;
}

std::optional<quint64> IcsFolderBackend::cachedGeneration()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock || !unchanged())
        return std::nullopt;
    return m_generation;
}

std::optional<StoreListing> IcsFolderBackend::cachedListing()
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock || !unchanged())
        return std::nullopt;
    StoreListing listing;
    for (const CalendarEntry& entry : std::as_const(m_entries))
        listing.calendars.append(entry.calendar);
    keptProblems(listing.problems);
    return listing;
}

namespace {

using ics::EventRecord;
using ics::Span;

QString recurrenceKey(const QDateTime& utc, bool allDay, const QDate& date)
{
    // Formatted by hand: QDateTime::toString goes through the locale's calendar, and
    // this runs for every occurrence of every series.
    char buffer[32];
    int length = 0;
    if (allDay) {
        length = std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", date.year(), date.month(),
                               date.day());
    } else {
        const QDate d = utc.date();
        const QTime t = utc.time();
        length = std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02dZ", d.year(),
                               d.month(), d.day(), t.hour(), t.minute(), t.second());
    }
    return QString::fromLatin1(buffer, std::max(0, std::min(length, int(sizeof buffer) - 1)));
}

bool overlaps(const QDateTime& s, const QDateTime& e, const QDateTime& from, const QDateTime& to)
{
    if (s >= to)
        return false;
    return e > from || (s == e && s >= from);
}

// Start and end of an instance starting at `startWall` (in the span's zone or date).
std::pair<QDateTime, QDateTime> instanceTimes(const Span& span, const QDateTime& utcStart,
                                              const QDate& date)
{
    if (span.allDay)
        return {ical::localMidnight(date), ical::localMidnight(date.addDays(span.days))};
    return {utcStart, utcStart.addSecs(span.seconds)};
}

// Where one file's instances go: those overlapping [from, to). The instances of one
// event share its texts (a long description is held once, not once per instance).
struct InstanceSink {
    const QDateTime& from;
    const QDateTime& to;
    QList<StoreEvent>& out;
    // What an event's instances share, made at its first instance. Short texts are copied
    // here, next to the instances that hold them: every poll touches them, and the record's
    // own copies lie wherever reading the file left them.
    mutable QHash<const EventRecord*, StoreEvent> shared;

    void add(const EventRecord& ev, const QString& id, const QDateTime& s, const QDateTime& e,
             bool allDay) const
    {
        if (!overlaps(s, e, from, to))
            return;
        auto found = shared.constFind(&ev);
        if (found == shared.cend()) {
            StoreEvent se;
            auto optional = [](const QString& t) -> std::optional<QString> {
                if (t.isEmpty())
                    return std::nullopt;
                return t.size() <= 256 ? QString(t.constData(), t.size()) : t;
            };
            se.title = optional(ev.title);
            se.notes = optional(ev.notes);
            se.location = optional(ev.location);
            if (ev.links) {
                se.url = ev.links->url;
                se.conferenceURL = ev.links->conferenceURL;
                se.responses = ev.links->responses;
            }
            found = shared.insert(&ev, std::move(se));
        }
        StoreEvent se = *found;
        se.identifier = id;
        se.start = s;
        se.end = e;
        se.allDay = allDay;
        out.append(std::move(se));
    }
};

// The records of one UID: the series (none when the file holds only overridden
// instances) and its overridden instances, those with a RECURRENCE-ID.
struct Series {
    const QString& uid;
    const EventRecord* master = nullptr;
    std::span<const EventRecord> overrides;
};

// The overridden instances, keyed as the series keys its occurrences; of two with one
// key the later counts.
QHash<QString, const EventRecord*> overridesByKey(const ics::CalendarFile& file,
                                                  const Series& series, bool allDaySeries)
{
    QHash<QString, const EventRecord*> byKey;
    for (const EventRecord& ov : series.overrides) {
        if (!ov.recurrenceIdReadable)
            continue;
        const icaltimetype rt = ov.recurrenceId.toIcal();
        const bool dateKey = series.master ? allDaySeries : bool(rt.is_date);
        const QDateTime rUtc = ical::toUtc(rt, file.zone(ov.recurrenceId.zone));
        byKey.insert(recurrenceKey(rUtc, dateKey, ov.recurrenceId.date()), &ov);
    }
    return byKey;
}

// Each overridden instance that is not cancelled, at its own times, in file order.
void addOverrides(const ics::CalendarFile& file, const InstanceSink& sink, const QString& seriesId,
                  const QHash<QString, const EventRecord*>& overrides)
{
    if (overrides.isEmpty())
        return;
    // Walked in the file's order: the answer is the same at every run.
    QList<std::pair<const EventRecord*, QString>> ordered;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        ordered.append({it.value(), it.key()});
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [ov, key] : ordered) {
        if (ov->cancelled)
            continue;
        const auto os = file.spanOf(*ov);
        if (!os)
            continue;
        const auto [s, e] = instanceTimes(*os, os->start, ical::dateOf(os->startWall));
        sink.add(*ov, seriesId + QLatin1Char('/') + key, s, e, os->allDay);
    }
}

// The keys of the series' EXDATEs; a date also excludes the whole day of a timed series.
QSet<QString> excludedKeys(const ics::CalendarFile& file, const EventRecord& master,
                           bool allDaySeries)
{
    QSet<QString> excluded;
    if (!master.recurrence)
        return excluded;
    for (const ics::WallTime& x : std::as_const(master.recurrence->exclusions)) {
        if (allDaySeries || x.isDate)
            excluded.insert(recurrenceKey({}, true, x.date()));
        if (!x.isDate)
            excluded.insert(recurrenceKey(ical::toUtc(x.toIcal(), file.zone(x.zone)), false, {}));
    }
    return excluded;
}

// The occurrences of a recurring series, less the excluded and the overridden ones.
struct SeriesOccurrences {
    const InstanceSink& sink;
    const ics::CalendarFile& file;
    const EventRecord& master;
    const QString& seriesId;
    const Span& span;
    const QSet<QString>& excluded;
    const QHash<QString, const EventRecord*>& overrides;

    void consider(const QDateTime& utcStart, const QDate& date, const QDateTime& ownEnd = {}) const
    {
        const QString key = recurrenceKey(utcStart, span.allDay, date);
        if (excluded.contains(key) || overrides.contains(key))
            return;
        if (!span.allDay && excluded.contains(recurrenceKey({}, true, date)))
            return; // a date excludes the whole day of a timed series
        const auto [s, e] = instanceTimes(span, utcStart, date);
        sink.add(master, seriesId + QLatin1Char('/') + key, s,
                 ownEnd.isValid() && ownEnd >= s ? ownEnd : e, span.allDay);
    }
};

// How one series' expansion ends.
enum class SeriesEnd {
    done,
    tooMany,   // over the bounds of occurrences walked or instances kept: skipped
    outOfTime, // the file's expansion ran out of time
};

// Bounds of one file's expansion: processor time of the expanding thread (the machine's
// load does not count against the file), and whether the waiting side gave up.
struct Budget {
    const IcsFolderBackend::Limits& limits;
    const std::atomic<bool>* abandoned = nullptr;
    qint64 cpuEndNs = 0;
    qsizetype seriesFirst = 0; // where the current series' instances begin

    static qint64 cpuNowNs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    explicit Budget(const IcsFolderBackend::Limits& l, const std::atomic<bool>* gaveUp)
        : limits(l), abandoned(gaveUp),
          cpuEndNs(cpuNowNs() +
                   std::chrono::duration_cast<std::chrono::nanoseconds>(l.fileCpu).count())
    {
    }
    bool expired() const
    {
        return (abandoned && abandoned->load(std::memory_order_relaxed)) || cpuNowNs() > cpuEndNs;
    }
};

bool listed(const short* values)
{
    return values[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// Whether some day of some year passes the rule's BYMONTH, BYMONTHDAY, BYYEARDAY and
// BYDAY as libical reads them: an occurrence must pass each, and for a rule that none
// passes libical searches, inside one call, for years or without end
// (FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30). Up to daily rules it matches no negative day
// and no BYDAY with a position.
bool canOccur(const icalrecurrencetype& rule)
{
    const bool upToDaily =
        rule.freq >= ICAL_SECONDLY_RECURRENCE && rule.freq <= ICAL_DAILY_RECURRENCE;
    auto values = [](const short* list, int size) {
        QList<int> out;
        for (int i = 0; i < size && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            out.append(list[i]);
        return out;
    };
    if (upToDaily && listed(rule.by_day)) {
        const QList<int> days = values(rule.by_day, ICAL_BY_DAY_SIZE);
        if (std::none_of(days.cbegin(), days.cend(),
                         [](int v) { return icalrecurrencetype_day_position(short(v)) == 0; }))
            return false;
    }
    if (!listed(rule.by_month_day) && !listed(rule.by_year_day))
        return true;
    const QList<int> monthDays = values(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const QList<int> yearDays = values(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
    QList<int> months;
    for (int v : values(rule.by_month, ICAL_BY_MONTH_SIZE))
        months.append(icalrecurrencetype_month_month(short(v)));
    auto passes = [upToDaily](const QList<int>& list, bool isListed, int n, int length) {
        if (!isListed)
            return true;
        for (int v : list) {
            if (v == n || (!upToDaily && v < 0 && length + 1 + v == n))
                return true;
        }
        return false;
    };
    for (const int year : {2024, 2025}) { // a leap year and a common one
        for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1)) {
            if ((months.isEmpty() || months.contains(d.month())) &&
                passes(monthDays, !monthDays.isEmpty(), d.day(), d.daysInMonth()) &&
                passes(yearDays, !yearDays.isEmpty(), d.dayOfYear(), d.daysInYear()))
                return true;
        }
    }
    return false;
}

// For a rule without BY parts, each period holds exactly one occurrence: the occurrences
// before `earliest`, which a COUNT rule walks through, are known without walking.
std::optional<qint64> occurrencesBefore(const icalrecurrencetype& rule, const QDate& first,
                                        const QDate& earliest)
{
    for (const short* values :
         {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
          rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos}) {
        if (listed(values))
            return std::nullopt;
    }
    qint64 period = 0;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        period = 1;
        break;
    case ICAL_MINUTELY_RECURRENCE:
        period = 60;
        break;
    case ICAL_HOURLY_RECURRENCE:
        period = 3600;
        break;
    case ICAL_DAILY_RECURRENCE:
        period = 86400;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        period = 7 * 86400;
        break;
    default:
        return std::nullopt; // months and years differ in length
    }
    // Whole days less one, for the time of day and the zone's offset.
    const qint64 seconds = std::max<qint64>(0, first.daysTo(earliest) - 1) * 86400;
    return seconds / (period * std::max<qint64>(1, rule.interval));
}

// The days an hourly, minutely or secondly rule may fall on, as libical filters them: its
// months, positive days of the month and of the year, and weekdays without a position.
struct DayFilter {
    QList<int> months, monthDays, yearDays, weekdays;

    explicit DayFilter(const icalrecurrencetype& rule)
    {
        for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX;
             ++i)
            months.append(icalrecurrencetype_month_month(rule.by_month[i]));
        for (int i = 0;
             i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            monthDays.append(rule.by_month_day[i]);
        for (int i = 0;
             i < ICAL_BY_YEARDAY_SIZE && rule.by_year_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            yearDays.append(rule.by_year_day[i]);
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            if (icalrecurrencetype_day_position(rule.by_day[i]) == 0) // Sunday is 1 in libical
                weekdays.append((int(icalrecurrencetype_day_day_of_week(rule.by_day[i])) + 5) % 7 +
                                1);
        }
    }
    bool passes(const QDate& d) const
    {
        return (months.isEmpty() || months.contains(d.month())) &&
               (monthDays.isEmpty() || monthDays.contains(d.day())) &&
               (yearDays.isEmpty() || yearDays.contains(d.dayOfYear())) &&
               (weekdays.isEmpty() || weekdays.contains(d.dayOfWeek()));
    }
};

// An endless rule of hours, minutes or seconds limited to some days: libical walks from one
// such day to the next step by step inside one call (to the next 31st of May second by
// second), so the days are found here, and the rule without its day parts walks each of
// them. Applies when each day repeats the same times (the period divides a day); none
// otherwise, and the rule is walked as it is.
std::optional<SeriesEnd> addSubDailyByDay(icalrecurrencetype rule, const QDateTime& until,
                                          const QDate& earliest,
                                          const SeriesOccurrences& occurrences,
                                          const Budget& budget)
{
    const qint64 unit = rule.freq == ICAL_SECONDLY_RECURRENCE   ? 1
                        : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                        : rule.freq == ICAL_HOURLY_RECURRENCE   ? 3600
                                                                : 0;
    const qint64 period = unit * std::max<qint64>(1, rule.interval);
    const bool byDays = listed(rule.by_month) || listed(rule.by_month_day) ||
                        listed(rule.by_year_day) || listed(rule.by_day);
    if (unit == 0 || !byDays || rule.count > 0 || listed(rule.by_set_pos) || 86400 % period != 0)
        return std::nullopt;
    const DayFilter filter(rule);
    for (short* list : {rule.by_month, rule.by_month_day, rule.by_year_day, rule.by_day})
        list[0] = ICAL_RECURRENCE_ARRAY_MAX;

    const Span& span = occurrences.span;
    const QDate startDate = ical::dateOf(span.startWall);
    const QDate lastDay = occurrences.sink.to.toUTC().date().addDays(2);
    const QList<StoreEvent>& out = occurrences.sink.out;
    int steps = 0;
    for (QDate day = std::max(earliest, startDate); day <= lastDay; day = day.addDays(1)) {
        if (!filter.passes(day))
            continue;
        icalrecur_iterator* iter = icalrecur_iterator_new(rule, span.startWall);
        if (!iter)
            return SeriesEnd::done;
        if (day > startDate) { // the day's first time on the series' grid
            const qint64 first =
                (span.startWall.hour * 3600 + span.startWall.minute * 60 + span.startWall.second) %
                period;
            icaltimetype jump = span.startWall;
            jump.year = day.year();
            jump.month = day.month();
            jump.day = day.day();
            jump.hour = int(first / 3600);
            jump.minute = int(first / 60 % 60);
            jump.second = int(first % 60);
            icalrecur_iterator_set_start(iter, jump);
        }
        std::optional<SeriesEnd> end;
        for (;;) {
            if (++steps > budget.limits.stepsPerRule ||
                out.size() - budget.seriesFirst > budget.limits.instancesPerSeries) {
                end = SeriesEnd::tooMany;
                break;
            }
            if (steps % 64 == 0 && budget.expired()) {
                end = SeriesEnd::outOfTime;
                break;
            }
            const icaltimetype o = icalrecur_iterator_next(iter);
            if (icaltime_is_null_time(o) || ical::dateOf(o) != day)
                break;
            const QDateTime utc = ical::toUtc(o, span.zone);
            if (!utc.isValid())
                continue;
            if (utc >= occurrences.sink.to || (until.isValid() && utc > until)) {
                end = SeriesEnd::done;
                break;
            }
            occurrences.consider(utc, day);
        }
        icalrecur_iterator_free(iter);
        if (end)
            return end;
    }
    return SeriesEnd::done;
}

// One RRULE's occurrences up to the end of the window.
SeriesEnd addRuleOccurrences(icalrecurrencetype rule, const QDate& earliest,
                             const SeriesOccurrences& occurrences, const Budget& budget)
{
    const Span& span = occurrences.span;
    if (rule.freq == ICAL_NO_RECURRENCE)
        return SeriesEnd::done; // a rule that does not parse: keep the first instance only
    const int steps = budget.limits.stepsPerRule;
    if (rule.count > steps) {
        const auto before = occurrencesBefore(rule, ical::dateOf(span.startWall), earliest);
        if (before && *before > steps)
            return SeriesEnd::tooMany; // counting up to the window would walk past the bound
    }
    const QDateTime until = ical::takeUtcUntil(rule);
    if (const auto end = addSubDailyByDay(rule, until, earliest, occurrences, budget))
        return *end;
    icalrecur_iterator* iter = icalrecur_iterator_new(rule, span.startWall);
    if (!iter)
        return SeriesEnd::done;
    // An endless rule started years ago: start right before the window.
    if (rule.count == 0 && ical::dateOf(span.startWall) < earliest) {
        icaltimetype jump = span.startWall;
        jump.year = earliest.year();
        jump.month = earliest.month();
        jump.day = earliest.day();
        icalrecur_iterator_set_start(iter, jump);
    }
    const QList<StoreEvent>& out = occurrences.sink.out;
    const qsizetype maxInstances = budget.limits.instancesPerSeries;
    SeriesEnd end = SeriesEnd::done;
    for (int n = 0;; ++n) {
        if (n == steps || out.size() - budget.seriesFirst > maxInstances) {
            end = SeriesEnd::tooMany;
            break;
        }
        if (n % 64 == 0 && budget.expired()) {
            end = SeriesEnd::outOfTime;
            break;
        }
        const icaltimetype o = icalrecur_iterator_next(iter);
        if (icaltime_is_null_time(o))
            break;
        // Far before the window: no need to convert (zone offsets stay within a day).
        if (ical::dateOf(o) < earliest)
            continue;
        const QDateTime utc = ical::toUtc(o, span.zone);
        if (!utc.isValid())
            continue;
        if (utc >= occurrences.sink.to || (until.isValid() && utc > until))
            break;
        occurrences.consider(utc, ical::dateOf(o));
    }
    icalrecur_iterator_free(iter);
    return end;
}

// One RDATE: a date, a date-time, or a period that brings its own end (or duration).
void addRecurrenceDate(const ics::RecurrenceDate& rd, const SeriesOccurrences& occurrences)
{
    const icaltimetype t = rd.time.toIcal();
    const ics::CalendarFile& file = occurrences.file;
    const QDateTime utc =
        ical::toUtc(t, t.is_date ? occurrences.span.zone : file.zone(rd.time.zone));
    QDateTime periodEnd;
    if (rd.hasPeriodEnd)
        periodEnd = ical::toUtc(rd.periodEnd.toIcal(), file.zone(rd.periodEnd.zone));
    else if (rd.hasPeriodDuration)
        periodEnd = utc.addSecs(rd.periodSeconds);
    if (utc.isValid())
        occurrences.consider(utc, rd.time.date(), periodEnd);
}

// The series' first instance, its rules' occurrences and its RDATEs. `impossible` gets
// whether a rule was left out because nothing can pass it.
SeriesEnd addOccurrences(const SeriesOccurrences& occurrences, const Budget& budget,
                         bool& impossible)
{
    const Span& span = occurrences.span;
    const QDate earliest = occurrences.sink.from.toUTC().date().addDays(
        -2 - (span.allDay ? span.days : span.seconds / 86400 + 1));
    occurrences.consider(span.start, ical::dateOf(span.startWall));
    const ics::Recurrence* recurrence = occurrences.master.recurrence.get();
    if (!recurrence)
        return SeriesEnd::done;
    const QList<QByteArray> rules = recurrence->rules.isEmpty() ? QList<QByteArray>()
                                    : !recurrence->rules.contains('\n')
                                        ? QList{recurrence->rules}
                                        : recurrence->rules.split('\n');
    for (const QByteArray& text : rules) {
        // The rule's value is built only now, and dropped once walked.
        icalrecurrencetype rule;
        if (text.isEmpty()) {
            icalrecurrencetype_clear(&rule);
        } else {
            rule = icalrecurrencetype_from_string(text.constData());
        }
        if (!canOccur(rule)) {
            impossible = true;
            continue;
        }
        if (const SeriesEnd end = addRuleOccurrences(rule, earliest, occurrences, budget);
            end != SeriesEnd::done)
            return end;
    }
    for (const ics::RecurrenceDate& rd : recurrence->dates)
        addRecurrenceDate(rd, occurrences);
    return SeriesEnd::done;
}

// One file's expansion: its instances, or why the file is left out.
struct Outcome {
    QList<StoreEvent> instances; // in expansion order, calendar not set
    std::optional<QString> failure;
    QStringList lines; // what it found to say: said by the waiting side, in file order
};

QString seriesLine(const IcsFolderBackend::ParsedFile& file, const QString& uid, const char* why)
{
    return QStringLiteral("Skipping event %1 in calendar file %2: %3")
        .arg(uid, file.path, QString::fromLatin1(why));
}

// Every instance of the file's events overlapping [from, to), in file order. A series over
// its bounds is skipped, and stays skipped until the file changes.
Outcome expandFile(const IcsFolderBackend::ParsedFile& file, const QString& idPrefix,
                   const QDateTime& from, const QDateTime& to,
                   const IcsFolderBackend::Limits& limits, const std::atomic<bool>* abandoned)
{
    std::lock_guard lock(file.expanding);
    Budget budget(limits, abandoned);
    Outcome outcome;
    QList<StoreEvent>& out = outcome.instances;
    const InstanceSink sink{from, to, out, {}};
    const ics::CalendarFile& content = file.content;
    const std::vector<EventRecord>& events = content.events;
    for (std::size_t at = 0, seriesCount = 0; at < events.size(); ++seriesCount) {
        // The records of one UID follow each other, the series event first.
        std::size_t next = at + 1;
        while (next < events.size() && !events[next].firstOfSeries)
            ++next;
        const EventRecord* master = events[at].isOverride ? nullptr : &events[at];
        const Series series{events[at].uid, master,
                            std::span<const EventRecord>(events.data() + at + (master ? 1 : 0),
                                                         events.data() + next)};
        at = next;
        if (seriesCount % 64 == 0 && budget.expired()) {
            outcome.failure = QString::fromLatin1(slowReason);
            return outcome;
        }
        if (file.skippedSeries.contains(series.uid))
            continue;
        budget.seriesFirst = out.size();
        const QString seriesId = idPrefix + series.uid;
        const auto span = series.master ? content.spanOf(*series.master) : std::nullopt;
        const QHash<QString, const EventRecord*> overrides =
            overridesByKey(content, series, span && span->allDay);
        addOverrides(content, sink, seriesId, overrides);

        if (!span || series.master->cancelled)
            continue;
        if (!series.master->hasRules && overrides.isEmpty()) {
            const auto [s, e] = instanceTimes(*span, span->start, ical::dateOf(span->startWall));
            sink.add(*series.master, seriesId, s, e, span->allDay);
            continue;
        }
        const QSet<QString> excluded = excludedKeys(content, *series.master, span->allDay);
        const SeriesOccurrences occurrences{sink,  content,  *series.master, seriesId,
                                            *span, excluded, overrides};
        bool impossible = false;
        SeriesEnd end = addOccurrences(occurrences, budget, impossible);
        if (end == SeriesEnd::outOfTime) {
            outcome.failure = QString::fromLatin1(slowReason);
            return outcome;
        }
        if (end == SeriesEnd::done && out.size() > limits.instancesPerFile) {
            // The file holds more than it may keep: what came before stays, the rest goes.
            out.resize(budget.seriesFirst);
            if (!file.toldFull) {
                file.toldFull = true;
                outcome.lines.append(QStringLiteral("Skipping events of calendar file %1 from %2 "
                                                    "on: it holds too many instances")
                                         .arg(file.path, series.uid));
            }
            break;
        }
        if (end == SeriesEnd::tooMany) {
            out.resize(budget.seriesFirst);
            file.skippedSeries.insert(series.uid);
            outcome.lines.append(seriesLine(file, series.uid, "it repeats too often"));
        } else if (impossible && !file.toldSeries.contains(series.uid)) {
            // Said once per change of the file: the rest of the series stays.
            file.toldSeries.insert(series.uid);
            outcome.lines.append(
                seriesLine(file, series.uid, "its recurrence rule can never occur"));
        }
    }
    return outcome;
}

} // namespace

namespace {

// One file's expansion on a thread of its own, and the answer it leaves for the waiting side.
struct PendingExpansion {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Outcome> outcome;
    std::atomic<bool> abandoned{false};
};

Outcome guardedExpansion(const IcsFolderBackend::ParsedFile& file, const QString& idPrefix,
                         const QDateTime& from, const QDateTime& to,
                         const IcsFolderBackend::Limits& limits, const std::atomic<bool>* abandoned)
{
    try {
        return expandFile(file, idPrefix, from, to, limits, abandoned);
    } catch (const std::exception& e) {
        Outcome failed;
        failed.failure = QStringLiteral("Cannot be read: ") + QString::fromLocal8Bit(e.what());
        return failed;
    }
}

// One file's expansion, started: on a thread of its own for a file with rules (libical may
// not return), else done at once.
std::shared_ptr<PendingExpansion>
startExpansion(std::shared_ptr<const IcsFolderBackend::ParsedFile> file, const QString& idPrefix,
               const QDateTime& from, const QDateTime& to, const IcsFolderBackend::Limits& limits)
{
    auto pending = std::make_shared<PendingExpansion>();
    if (file->content.hasRules) {
        try {
            // Holds the file and its own copies: it may outlive the call and the backend.
            std::thread([file, idPrefix, from, to, limits, pending] {
                Outcome outcome =
                    guardedExpansion(*file, idPrefix, from, to, limits, &pending->abandoned);
                std::lock_guard lock(pending->mutex);
                pending->outcome = std::move(outcome);
                pending->ready.notify_all();
            }).detach();
            return pending;
        } catch (const std::system_error&) { // no thread to be had: expand here
        }
    }
    pending->outcome = guardedExpansion(*file, idPrefix, from, to, limits, nullptr);
    return pending;
}

// The expansion's outcome, waited for until `deadline`; none when it is not back by then.
std::optional<Outcome> waitFor(PendingExpansion& pending,
                               std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(pending.mutex);
    if (!pending.ready.wait_until(lock, deadline, [&] { return pending.outcome.has_value(); })) {
        pending.abandoned = true;
        return std::nullopt;
    }
    return std::move(pending.outcome);
}

// Files expanded at once, each on its own thread: the first fetch's files side by side.
constexpr qsizetype expansionsAhead = 8;

} // namespace

namespace {

// The file's instances that overlap [from, to), in its calendar; an identifier seen before
// (a series listed twice) keeps its first instance.
void appendInstances(const QList<StoreEvent>& instances, const StoreCalendar& calendar,
                     const QDateTime& from, const QDateTime& to, QSet<QString>& emitted,
                     QList<StoreEvent>& out)
{
    for (const StoreEvent& instance : instances) {
        if (!overlaps(instance.start, instance.end, from, to) ||
            emitted.contains(instance.identifier))
            continue;
        emitted.insert(instance.identifier);
        out.append(instance);
        out.last().calendar = calendar;
    }
}

QString idPrefixOf(const StoreCalendar& calendar)
{
    return calendar.identifier +
           (calendar.identifier.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"));
}

} // namespace

// Only while nothing was reported since an up-to-date look and every file's kept instances
// cover the window: no stat, no read, no expansion.
std::optional<QList<StoreEvent>> IcsFolderBackend::cachedEvents(const QDateTime& from,
                                                                const QDateTime& to,
                                                                const QSet<QString>& calendarIDs)
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock || !unchanged())
        return std::nullopt;
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    struct Covered {
        const StoreCalendar* calendar;
        const QList<StoreEvent>* instances;
    };
    QList<Covered> covered;
    for (const CalendarEntry& entry : std::as_const(m_entries)) {
        if (!calendarIDs.contains(entry.calendar.identifier))
            continue;
        const QString idPrefix = idPrefixOf(entry.calendar);
        for (const QString& path : entry.files) {
            const ParsedFile* parsed = m_cache.value(path).get();
            if (!parsed)
                return std::nullopt;
            if (parsed->leftOut)
                continue;
            const auto& cached = parsed->expansion;
            if (!cached || cached->idPrefix != idPrefix || cached->zone != zone ||
                from < cached->from || cached->to < to)
                return std::nullopt;
            covered.append({&entry.calendar, &cached->instances});
        }
    }
    QList<StoreEvent> out;
    QSet<QString> emitted;
    for (const Covered& c : std::as_const(covered))
        appendInstances(*c.instances, *c.calendar, from, to, emitted, out);
    return out;
}

QList<StoreEvent> IcsFolderBackend::events(const QDateTime& from, const QDateTime& to,
                                           const QSet<QString>& calendarIDs)
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    QList<StoreEvent> out;
    QSet<QString> emitted;
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const auto answerDeadline = std::chrono::steady_clock::now() + m_limits.answerWait;
    int late = 0; // files not expanded before the answer's deadline
    // Twice the window (at least a day more): the polls that follow fit in it.
    const QDateTime coverTo = to.addSecs(std::max<qint64>(86400, from.secsTo(to)));

    struct Work {
        const CalendarEntry* entry;
        QString path;
        QString idPrefix;
        std::shared_ptr<const ParsedFile> parsed;
        bool covered = false;
        std::shared_ptr<PendingExpansion> pending; // started, when not covered
        std::chrono::steady_clock::time_point ownDeadline;
        bool late = false;
    };
    const QList<CalendarEntry>& entries = current();
    std::vector<Work> work;
    for (const CalendarEntry& entry : entries) {
        if (!calendarIDs.contains(entry.calendar.identifier))
            continue;
        const QString idPrefix = idPrefixOf(entry.calendar);
        for (const QString& path : entry.files) {
            auto parsed = m_cache.value(path); // looked at by `current`
            if (!parsed || parsed->leftOut)
                continue;
            const auto& cached = parsed->expansion;
            const bool covered = cached && cached->idPrefix == idPrefix && cached->zone == zone &&
                                 cached->from <= from && to <= cached->to;
            work.push_back(
                {&entry, path, idPrefix, std::move(parsed), covered, nullptr, {}, false});
        }
    }
    // Expansions run ahead of the answer that takes them, in the order of the files.
    std::size_t started = 0;
    auto startUpTo = [&](std::size_t end) {
        for (; started < std::min(end, work.size()); ++started) {
            Work& w = work[started];
            if (w.covered)
                continue;
            const auto now = std::chrono::steady_clock::now();
            if (now >= answerDeadline) {
                w.late = true;
                continue;
            }
            w.ownDeadline = now + m_limits.fileWait;
            w.pending = startExpansion(w.parsed, w.idPrefix, from, coverTo, m_limits);
        }
    };
    for (std::size_t k = 0; k < work.size(); ++k) {
        startUpTo(k + expansionsAhead);
        Work& w = work[k];
        const ParsedFile& parsed = *w.parsed;
        QList<StoreEvent> fresh;
        if (!w.covered) {
            if (w.late) {
                ++late;
                continue;
            }
            auto outcome = waitFor(*w.pending, std::min(w.ownDeadline, answerDeadline));
            w.pending.reset();
            if (!outcome && std::chrono::steady_clock::now() < w.ownDeadline) {
                ++late; // the answer's time ran out, not the file's: asked again next time
                continue;
            }
            if (outcome) {
                for (const QString& line : std::as_const(outcome->lines))
                    qCWarning(lcStore, "%s", qUtf8Printable(line));
            }
            if (!outcome || outcome->failure) {
                parsed.leftOut = outcome ? *outcome->failure : QString::fromLatin1(slowReason);
                qCWarning(lcStore, "Leaving out calendar file %s: %s", qUtf8Printable(w.path),
                          qUtf8Printable(*parsed.leftOut));
                continue;
            }
            fresh = std::move(outcome->instances);
            parsed.expansion = ParsedFile::Expansion{from, coverTo, w.idPrefix, zone, fresh};
        }
        appendInstances(w.covered ? parsed.expansion->instances : fresh, w.entry->calendar, from,
                        to, emitted, out);
    }
    if (late > 0)
        qCWarning(lcStore, "Calendar folder answered late: %d calendar files left out this time",
                  late);
    return out;
}

} // namespace tellwick
