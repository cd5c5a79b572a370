#include "IcsFolderBackend.h"

#include "IcalEventFields.h"
#include "IcalTime.h"
#include "platform/Logging.h"
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimeZone>

#include <libical/ical.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tellwick {

namespace {

const char* const slowReason = "Cannot be read: its repeating events take too long to expand";

std::optional<QString> text(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

std::optional<QString> xProperty(icalcomponent* comp, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(comp, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(comp, ICAL_X_PROPERTY)) {
        const char* xname = icalproperty_get_x_name(p);
        if (xname && qstricmp(xname, name) == 0)
            return text(icalproperty_get_x(p));
    }
    return std::nullopt;
}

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

void collectEvents(icalcomponent* comp, QList<icalcomponent*>& out)
{
    const icalcomponent_kind kind = icalcomponent_isa(comp);
    if (kind == ICAL_VEVENT_COMPONENT) {
        out.append(comp);
        return;
    }
    if (kind != ICAL_VCALENDAR_COMPONENT && kind != ICAL_XROOT_COMPONENT)
        return;
    // Collect the children first: recursing would reset this component's iterator.
    QList<icalcomponent*> children;
    for (icalcomponent* c = icalcomponent_get_first_component(comp, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(comp, ICAL_ANY_COMPONENT))
        children.append(c);
    for (icalcomponent* c : children)
        collectEvents(c, out);
}

icalcomponent* firstCalendar(icalcomponent* root)
{
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
        return root;
    if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT)
        return icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    return nullptr;
}

// A component's properties of one kind. libical walks them with one cursor per component
// that any other property lookup resets, so take them all before using any.
QList<icalproperty*> properties(icalcomponent* comp, icalproperty_kind kind)
{
    QList<icalproperty*> list;
    for (icalproperty* p = icalcomponent_get_first_property(comp, kind); p;
         p = icalcomponent_get_next_property(comp, kind))
        list.append(p);
    return list;
}

// Says which of a file's events are left out because their times cannot be read.
void reportUnreadable(const QString& path, const QList<icalcomponent*>& vevents);

} // namespace

struct IcsFolderBackend::ParsedFile {
    QString path;
    QDateTime modified;
    qint64 size = -1;
    icalcomponent* root = nullptr;
    QList<icalcomponent*> vevents;
    std::optional<QString> calendarName;
    std::optional<QString> color;
    std::optional<QString> problem; // why the file gave no events, shown to the user
    bool hasRules = false;          // expanded on a thread of its own: libical may not return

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

    // Held while the file's components are walked; a thread stuck in libical keeps it,
    // and the file with it, until it returns.
    mutable std::mutex expanding;
    mutable QSet<QString> skippedSeries; // UIDs over their bounds; guarded by `expanding`
    mutable QSet<QString> toldSeries;    // UIDs with a rule that can never occur; likewise
    mutable bool toldFull = false;       // over its instances in a window; likewise

    ParsedFile() = default;
    ParsedFile(const ParsedFile&) = delete;
    ParsedFile& operator=(const ParsedFile&) = delete;
    ~ParsedFile()
    {
        if (root)
            icalcomponent_free(root);
    }
};

IcsFolderBackend::IcsFolderBackend(QString folder, Limits limits)
    : m_folder(QDir::cleanPath(folder)), m_limits(limits)
{
    icalerror_set_errors_are_fatal(0);
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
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

std::shared_ptr<const IcsFolderBackend::ParsedFile> IcsFolderBackend::load(const QString& path)
{
    counted();
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    auto cached = m_cache.value(path);
    // A file rewritten within one tick of its clock keeps its time (and maybe its size):
    // a reported change is read again.
    if (cached && cached->modified == modified && cached->size == info.size() &&
        !m_touchedUnknown && !m_touched.contains(path))
        return cached;
    counted(); // the read

    auto parsed = std::make_shared<ParsedFile>();
    parsed->path = path;
    parsed->modified = modified;
    parsed->size = info.size();
    m_cache.insert(path, parsed);

    FileRead read = readRegularFile(path, maxCalendarFileBytes);
    if (!read.ok()) {
        qCWarning(lcStore, "Skipping calendar file %s: %s", qUtf8Printable(path),
                  qUtf8Printable(read.problem));
        parsed->problem = QStringLiteral("Cannot be read: ") + read.problem;
        return parsed;
    }
    QByteArray bytes = std::move(read.bytes);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // iCalendar is UTF-8; older exporters wrote Latin-1, which is kept readable. Checked
    // in pieces: a decoded copy of a large file would cost twice its size at once.
    QStringDecoder utf8(QStringDecoder::Utf8);
    constexpr qsizetype piece = 1 << 16;
    for (qsizetype at = 0; at < bytes.size() && !utf8.hasError(); at += piece)
        (void)QString(
            utf8(QByteArrayView(bytes.constData() + at, std::min(piece, bytes.size() - at))));
    if (utf8.hasError())
        bytes = QString::fromLatin1(bytes).toUtf8();
    else if (bytes.contains('\0'))
        bytes = QString::fromUtf8(bytes).toUtf8();

    icalcomponent* root = icalparser_parse_string(bytes.constData());
    if (root) {
        collectEvents(root, parsed->vevents);
        const icalcomponent_kind kind = icalcomponent_isa(root);
        if (kind != ICAL_VCALENDAR_COMPONENT && kind != ICAL_XROOT_COMPONENT &&
            kind != ICAL_VEVENT_COMPONENT) {
            icalcomponent_free(root);
            root = nullptr;
            parsed->vevents.clear();
        }
    }
    if (!root) {
        qCWarning(lcStore, "Skipping calendar file %s: not an iCalendar file",
                  qUtf8Printable(path));
        parsed->problem = QStringLiteral("Cannot be read: not an iCalendar file");
        return parsed;
    }
    parsed->root = root;
    for (icalcomponent* ev : std::as_const(parsed->vevents)) {
        if (icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY))
            parsed->hasRules = true;
    }
    reportUnreadable(path, parsed->vevents);
    if (icalcomponent* cal = firstCalendar(root)) {
        parsed->calendarName = xProperty(cal, "X-WR-CALNAME");
        parsed->color = xProperty(cal, "X-APPLE-CALENDAR-COLOR");
        if (!parsed->color) {
            if (icalproperty* p = icalcomponent_get_first_property(cal, ICAL_COLOR_PROPERTY))
                parsed->color = text(icalproperty_get_color(p));
        }
    }
    return parsed;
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
            auto parsed = load(info.absoluteFilePath());
            seen.insert(info.absoluteFilePath());
            entry.calendar.identifier = info.fileName();
            entry.calendar.title = parsed->calendarName.value_or(info.completeBaseName());
            entry.calendar.color = parsed->color;
            if (problems && (parsed->problem || parsed->leftOut))
                problems->append({entry.calendar.identifier, entry.calendar.title,
                                  info.absoluteFilePath(),
                                  parsed->problem.value_or(parsed->leftOut.value_or(QString()))});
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
                load(f.absoluteFilePath());
            }
            entries.append(std::move(entry));
        }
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
        if (problems) {
            for (const CalendarEntry& entry : std::as_const(m_entries)) {
                for (const QString& path : entry.files) {
                    const auto parsed = m_cache.value(path);
                    if (parsed && (parsed->problem || parsed->leftOut))
                        problems->append(
                            {entry.calendar.identifier, entry.calendar.title, path,
                             parsed->problem.value_or(parsed->leftOut.value_or(QString()))});
                }
            }
        }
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
    StoreListing listing;
    for (auto& entry : current(&listing.problems))
        listing.calendars.append(std::move(entry.calendar));
    return listing;
}

namespace {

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

// The span of one event: start and end in UTC, from its own DTSTART and DTEND or DURATION.
struct Span {
    icaltimetype startWall;
    ical::Zone zone;
    bool allDay = false;
    QDateTime start;
    qint64 seconds = 0; // timed events
    qint64 days = 1;    // all-day events
};

std::optional<Span> spanOf(icalcomponent* ev)
{
    if (icalcomponent_count_properties(ev, ICAL_DTSTART_PROPERTY) != 1)
        return std::nullopt; // none, or two: the event is broken
    icalproperty* dtstart = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    const icaltimetype st = icalproperty_get_dtstart(dtstart);
    if (icaltime_is_null_time(st) || !icaltime_is_valid_time(st))
        return std::nullopt;
    Span span;
    span.startWall = st;
    span.allDay = st.is_date;
    span.zone = ical::zoneOf(dtstart, st);
    span.start = ical::toUtc(st, span.zone);
    if (!span.start.isValid())
        return std::nullopt;

    if (icalproperty* dtend = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
        const icaltimetype et = icalproperty_get_dtend(dtend);
        if (icaltime_is_null_time(et) || !icaltime_is_valid_time(et))
            return std::nullopt;
        if (span.allDay) {
            span.days = std::max<qint64>(1, ical::dateOf(st).daysTo(ical::dateOf(et)));
        } else {
            const QDateTime end = ical::toUtc(et, ical::zoneOf(dtend, et));
            if (!end.isValid())
                return std::nullopt;
            span.seconds = std::max<qint64>(0, span.start.secsTo(end));
        }
    } else if (icalproperty* dur = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(dur);
        if (icaldurationtype_is_bad_duration(d))
            return std::nullopt;
        const qint64 secs = std::max(0, icaldurationtype_as_int(d));
        if (span.allDay)
            span.days = std::max<qint64>(1, secs / 86400);
        else
            span.seconds = secs;
    }
    return span;
}

void reportUnreadable(const QString& path, const QList<icalcomponent*>& vevents)
{
    for (icalcomponent* ev : vevents) {
        icalproperty* rp = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
        const icaltimetype rt = rp ? icalproperty_get_recurrenceid(rp) : icaltime_null_time();
        const bool recurrenceIdReadable =
            !rp || (!icaltime_is_null_time(rt) && icaltime_is_valid_time(rt));
        if (recurrenceIdReadable && spanOf(ev))
            continue;
        const auto uid = text(icalcomponent_get_uid(ev));
        qCWarning(lcStore, "Skipping event %s in calendar file %s: its times cannot be read",
                  qUtf8Printable(uid ? *uid : QStringLiteral("without UID")), qUtf8Printable(path));
    }
}

// Start and end of an instance starting at `startWall` (in the span's zone or date).
std::pair<QDateTime, QDateTime> instanceTimes(const Span& span, const QDateTime& utcStart,
                                              const QDate& date)
{
    if (span.allDay)
        return {ical::localMidnight(date), ical::localMidnight(date.addDays(span.days))};
    return {utcStart, utcStart.addSecs(span.seconds)};
}

// What an event's instances have in common, read from its component once.
StoreEvent recordOf(icalcomponent* ev)
{
    StoreEvent se;
    se.title = text(icalcomponent_get_summary(ev));
    se.notes = text(icalcomponent_get_description(ev));
    se.location = text(icalcomponent_get_location(ev));
    if (icalproperty* url = icalcomponent_get_first_property(ev, ICAL_URL_PROPERTY)) {
        if (auto u = text(icalproperty_get_url(url)))
            se.url = QUrl(*u);
    }
    se.conferenceURL = ical::declaredJoinLink(ev);
    se.responses = ical::attendeeResponses(ev);
    return se;
}

// Where one file's instances go: those overlapping [from, to). The instances of one
// component share its texts (a long description is held once, not once per instance).
struct InstanceSink {
    const QDateTime& from;
    const QDateTime& to;
    QList<StoreEvent>& out;
    mutable QHash<icalcomponent*, StoreEvent> records;

    void add(icalcomponent* ev, const QString& id, const QDateTime& s, const QDateTime& e,
             bool allDay) const
    {
        if (!overlaps(s, e, from, to))
            return;
        auto record = records.constFind(ev);
        if (record == records.cend())
            record = records.insert(ev, recordOf(ev));
        StoreEvent se = *record;
        se.identifier = id;
        se.start = s;
        se.end = e;
        se.allDay = allDay;
        out.append(std::move(se));
    }
};

// The event's UID; without one, a name from its content, stable while the file is
// unchanged.
QString seriesUid(icalcomponent* ev)
{
    if (auto uid = text(icalcomponent_get_uid(ev)))
        return *uid;
    const char* s = icalcomponent_as_ical_string(ev);
    return QStringLiteral("nouid-") +
           QString::fromLatin1(
               QCryptographicHash::hash(QByteArray(s ? s : ""), QCryptographicHash::Sha1)
                   .toHex()
                   .left(16));
}

// The events of one UID: the series (none when the file holds only overridden
// instances) and its overridden instances, those with a RECURRENCE-ID.
struct Series {
    QString uid;
    icalcomponent* master = nullptr;
    QList<icalcomponent*> overrides;
};

// In the order each UID first appears; of two series events with one UID the first counts.
QList<Series> groupBySeries(const QList<icalcomponent*>& vevents)
{
    QList<Series> list;
    QHash<QString, qsizetype> indexOf;
    for (icalcomponent* ev : vevents) {
        const QString uid = seriesUid(ev);
        auto found = indexOf.constFind(uid);
        if (found == indexOf.cend()) {
            found = indexOf.insert(uid, list.size());
            list.append(Series{uid, nullptr, {}});
        }
        Series& series = list[*found];
        if (icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
            series.overrides.append(ev);
        else if (!series.master)
            series.master = ev;
    }
    return list;
}

// The overridden instances, keyed as the series keys its occurrences.
QHash<QString, icalcomponent*> overridesByKey(const Series& series, bool allDaySeries)
{
    QHash<QString, icalcomponent*> byKey;
    for (icalcomponent* ov : series.overrides) {
        icalproperty* rp = icalcomponent_get_first_property(ov, ICAL_RECURRENCEID_PROPERTY);
        const icaltimetype rt = icalproperty_get_recurrenceid(rp);
        if (icaltime_is_null_time(rt) || !icaltime_is_valid_time(rt))
            continue;
        const bool dateKey = series.master ? allDaySeries : bool(rt.is_date);
        const QDateTime rUtc = ical::toUtc(rt, ical::zoneOf(rp, rt));
        byKey.insert(recurrenceKey(rUtc, dateKey, ical::dateOf(rt)), ov);
    }
    return byKey;
}

// Each overridden instance that is not cancelled, at its own times.
void addOverrides(const InstanceSink& sink, const QString& seriesId,
                  const QHash<QString, icalcomponent*>& overrides)
{
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        icalcomponent* ov = it.value();
        if (icalcomponent_get_status(ov) == ICAL_STATUS_CANCELLED)
            continue;
        const auto os = spanOf(ov);
        if (!os)
            continue;
        const auto [s, e] = instanceTimes(*os, os->start, ical::dateOf(os->startWall));
        sink.add(ov, seriesId + QLatin1Char('/') + it.key(), s, e, os->allDay);
    }
}

// The keys of the series' EXDATEs; a date also excludes the whole day of a timed series.
QSet<QString> excludedKeys(icalcomponent* master, bool allDaySeries)
{
    QSet<QString> excluded;
    for (icalproperty* p : properties(master, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype xt = icalproperty_get_exdate(p);
        if (icaltime_is_null_time(xt) || !icaltime_is_valid_time(xt))
            continue;
        if (allDaySeries || xt.is_date)
            excluded.insert(recurrenceKey({}, true, ical::dateOf(xt)));
        if (!xt.is_date)
            excluded.insert(recurrenceKey(ical::toUtc(xt, ical::zoneOf(p, xt)), false, {}));
    }
    return excluded;
}

// The occurrences of a recurring series, less the excluded and the overridden ones.
struct SeriesOccurrences {
    const InstanceSink& sink;
    icalcomponent* master;
    const QString& seriesId;
    const Span& span;
    const QSet<QString>& excluded;
    const QHash<QString, icalcomponent*>& overrides;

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
void addRecurrenceDate(icalproperty* p, const SeriesOccurrences& occurrences)
{
    const icaldatetimeperiodtype rd = icalproperty_get_rdate(p);
    const icaltimetype t = icaltime_is_null_time(rd.time) ? rd.period.start : rd.time;
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return;
    const QDateTime utc = ical::toUtc(t, t.is_date ? occurrences.span.zone : ical::zoneOf(p, t));
    QDateTime periodEnd;
    if (icaltime_is_null_time(rd.time) && !t.is_date) {
        if (!icaltime_is_null_time(rd.period.end))
            periodEnd = ical::toUtc(rd.period.end, ical::zoneOf(p, rd.period.end));
        else if (!icaldurationtype_is_null_duration(rd.period.duration))
            periodEnd = utc.addSecs(icaldurationtype_as_int(rd.period.duration));
    }
    if (utc.isValid())
        occurrences.consider(utc, ical::dateOf(t), periodEnd);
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
    for (icalproperty* p : properties(occurrences.master, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (!canOccur(rule)) {
            impossible = true;
            continue;
        }
        if (const SeriesEnd end = addRuleOccurrences(rule, earliest, occurrences, budget);
            end != SeriesEnd::done)
            return end;
    }
    for (icalproperty* p : properties(occurrences.master, ICAL_RDATE_PROPERTY))
        addRecurrenceDate(p, occurrences);
    return SeriesEnd::done;
}

// One file's expansion: its instances, or why the file is left out.
struct Outcome {
    QList<StoreEvent> instances; // in expansion order, calendar not set
    std::optional<QString> failure;
};

void reportSeries(const IcsFolderBackend::ParsedFile& file, const QString& uid, const char* why)
{
    qCWarning(lcStore, "Skipping event %s in calendar file %s: %s", qUtf8Printable(uid),
              qUtf8Printable(file.path), why);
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
    for (const Series& series : groupBySeries(file.vevents)) {
        if (budget.expired()) {
            outcome.failure = QString::fromLatin1(slowReason);
            return outcome;
        }
        if (file.skippedSeries.contains(series.uid))
            continue;
        budget.seriesFirst = out.size();
        const QString seriesId = idPrefix + series.uid;
        const auto span = series.master ? spanOf(series.master) : std::nullopt;
        const QHash<QString, icalcomponent*> overrides =
            overridesByKey(series, span && span->allDay);
        addOverrides(sink, seriesId, overrides);

        if (!span || icalcomponent_get_status(series.master) == ICAL_STATUS_CANCELLED)
            continue;
        const bool hasRule = icalcomponent_get_first_property(series.master, ICAL_RRULE_PROPERTY) ||
                             icalcomponent_get_first_property(series.master, ICAL_RDATE_PROPERTY);
        if (!hasRule && overrides.isEmpty()) {
            const auto [s, e] = instanceTimes(*span, span->start, ical::dateOf(span->startWall));
            sink.add(series.master, seriesId, s, e, span->allDay);
            continue;
        }
        const QSet<QString> excluded = excludedKeys(series.master, span->allDay);
        const SeriesOccurrences occurrences{sink,  series.master, seriesId,
                                            *span, excluded,      overrides};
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
                qCWarning(lcStore,
                          "Skipping events of calendar file %s from %s on: it holds too many "
                          "instances",
                          qUtf8Printable(file.path), qUtf8Printable(series.uid));
            }
            break;
        }
        if (end == SeriesEnd::tooMany) {
            out.resize(budget.seriesFirst);
            file.skippedSeries.insert(series.uid);
            reportSeries(file, series.uid, "it repeats too often");
        } else if (impossible && !file.toldSeries.contains(series.uid)) {
            // Said once per change of the file: the rest of the series stays.
            file.toldSeries.insert(series.uid);
            reportSeries(file, series.uid, "its recurrence rule can never occur");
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

// The file's expansion, waited for until `deadline`; none when it is not back by then.
std::optional<Outcome> expandBefore(std::shared_ptr<const IcsFolderBackend::ParsedFile> file,
                                    const QString& idPrefix, const QDateTime& from,
                                    const QDateTime& to, const IcsFolderBackend::Limits& limits,
                                    std::chrono::steady_clock::time_point deadline)
{
    if (!file->hasRules) // nothing that could call into libical without end
        return guardedExpansion(*file, idPrefix, from, to, limits, nullptr);
    auto pending = std::make_shared<PendingExpansion>();
    try {
        // Holds the file and its own copies: it may outlive this call and the backend.
        std::thread([file, idPrefix, from, to, limits, pending] {
            Outcome outcome =
                guardedExpansion(*file, idPrefix, from, to, limits, &pending->abandoned);
            std::lock_guard lock(pending->mutex);
            pending->outcome = std::move(outcome);
            pending->ready.notify_all();
        }).detach();
    } catch (const std::system_error&) { // no thread to be had: expand here
        return guardedExpansion(*file, idPrefix, from, to, limits, nullptr);
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->ready.wait_until(lock, deadline, [&] { return pending->outcome.has_value(); })) {
        pending->abandoned = true;
        return std::nullopt;
    }
    return std::move(pending->outcome);
}

} // namespace

QList<StoreEvent> IcsFolderBackend::events(const QDateTime& from, const QDateTime& to,
                                           const QSet<QString>& calendarIDs)
{
    std::lock_guard lock(m_mutex);
    QList<StoreEvent> out;
    QSet<QString> emitted;
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const auto answerDeadline = std::chrono::steady_clock::now() + m_limits.answerWait;
    int late = 0; // files not expanded before the answer's deadline

    for (const CalendarEntry& entry : current()) {
        if (!calendarIDs.contains(entry.calendar.identifier))
            continue;
        const QString idPrefix =
            entry.calendar.identifier + (entry.calendar.identifier.endsWith(QLatin1Char('/'))
                                             ? QString()
                                             : QStringLiteral("/"));
        for (const QString& path : entry.files) {
            auto parsed = m_cache.value(path); // looked at by `current`
            if (!parsed || parsed->leftOut)
                continue;
            const auto& cached = parsed->expansion;
            const bool covered = cached && cached->idPrefix == idPrefix && cached->zone == zone &&
                                 cached->from <= from && to <= cached->to;
            QList<StoreEvent> fresh;
            if (!covered) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= answerDeadline) {
                    ++late;
                    continue;
                }
                // Twice the window (at least a day more): the polls that follow fit in it.
                const QDateTime coverTo = to.addSecs(std::max<qint64>(86400, from.secsTo(to)));
                const auto ownDeadline = now + m_limits.fileWait;
                auto outcome = expandBefore(parsed, idPrefix, from, coverTo, m_limits,
                                            std::min(ownDeadline, answerDeadline));
                if (!outcome && std::chrono::steady_clock::now() < ownDeadline) {
                    ++late; // the answer's time ran out, not the file's: asked again next time
                    continue;
                }
                if (!outcome || outcome->failure) {
                    parsed->leftOut = outcome ? *outcome->failure : QString::fromLatin1(slowReason);
                    qCWarning(lcStore, "Leaving out calendar file %s: %s", qUtf8Printable(path),
                              qUtf8Printable(*parsed->leftOut));
                    continue;
                }
                fresh = std::move(outcome->instances);
                parsed->expansion = ParsedFile::Expansion{from, coverTo, idPrefix, zone, fresh};
            }
            // An identifier seen before (a series listed twice) keeps its first instance.
            for (const StoreEvent& instance : covered ? cached->instances : fresh) {
                if (!overlaps(instance.start, instance.end, from, to) ||
                    emitted.contains(instance.identifier))
                    continue;
                emitted.insert(instance.identifier);
                out.append(instance);
                out.last().calendar = entry.calendar;
            }
        }
    }
    if (late > 0)
        qCWarning(lcStore, "Calendar folder answered late: %d calendar files left out this time",
                  late);
    return out;
}

} // namespace tellwick
