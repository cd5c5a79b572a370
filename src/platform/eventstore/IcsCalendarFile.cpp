/*
 * Turns the text of one iCalendar file into compact event records that no longer need the text.
 * The text is first made UTF-8 and scanned for the byte ranges of its events and time zones, and
 * libical then parses those ranges one by one, so that the whole file never stands in memory as a
 * component tree. Zones are read before events, because an event's times refer to them by index.
 * The records are finally grouped by UID, and their spans are worked out later on request. The
 * zones point into a calendar component that the result owns, so the two move and die together.
 */
#include "IcsCalendarFile.h"

#include "IcalEventFields.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <malloc.h>

namespace tellwick::ics {

// Narrows libical's ints to the small fields of a record. Clamping keeps an absurd value from
// wrapping into a plausible one: a year of 70000 becomes 32767, where a plain cast would give
// 4464. The zone is an index into the file's zone table.
WallTime WallTime::of(const icaltimetype& value, quint16 zone)
{
    WallTime w;
    w.year = qint16(std::clamp(value.year, 0, 32767));
    w.month = qint8(std::clamp(value.month, -1, 127));
    w.day = qint8(std::clamp(value.day, -1, 127));
    w.hour = qint8(std::clamp(value.hour, -1, 127));
    w.minute = qint8(std::clamp(value.minute, -1, 127));
    w.second = qint8(std::clamp(value.second, -1, 127));
    w.isDate = value.is_date;
    w.zone = zone;
    return w;
}

icaltimetype WallTime::toIcal() const
{
    icaltimetype t = icaltime_null_time();
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.is_date = isDate;
    // Index 1 is UTC in every zone table. Other zones are not put into the value; the caller
    // passes them beside it, as spanOf does.
    if (zone == 1)
        t.zone = icaltimezone_get_utc_timezone();
    return t;
}

// The calendar pointer is taken out of the source, whose destructor would otherwise free the
// component that the moved zones still point into.
CalendarFile::CalendarFile(CalendarFile&& other) noexcept
    : events(std::move(other.events)), calendarName(std::move(other.calendarName)),
      color(std::move(other.color)), problem(std::move(other.problem)),
      lines(std::move(other.lines)), hasRules(other.hasRules), m_zones(std::move(other.m_zones)),
      m_zoneCalendar(std::exchange(other.m_zoneCalendar, nullptr))
{
}

CalendarFile& CalendarFile::operator=(CalendarFile&& other) noexcept
{
    if (this != &other) {
        // Takes over the old contents and frees them at the end of this block. Without it, the
        // assignment to m_zoneCalendar below would leak the calendar held so far.
        CalendarFile gone(std::move(*this));
        events = std::move(other.events);
        calendarName = std::move(other.calendarName);
        color = std::move(other.color);
        problem = std::move(other.problem);
        lines = std::move(other.lines);
        hasRules = other.hasRules;
        m_zones = std::move(other.m_zones);
        m_zoneCalendar = std::exchange(other.m_zoneCalendar, nullptr);
    }
    return *this;
}

CalendarFile::~CalendarFile()
{
    m_zones.clear(); // they point into the calendar
    if (m_zoneCalendar)
        icalcomponent_free(m_zoneCalendar);
}

// Works out an event's start and length from its stored wall times. There is no result when the
// times were not readable or name no real instant, which is also how recordOf finds the events to
// report.
std::optional<Span> CalendarFile::spanOf(const EventRecord& ev) const
{
    if (!ev.timesReadable)
        return std::nullopt;
    Span span;
    span.startWall = ev.start.toIcal();
    span.allDay = ev.start.isDate;
    // Zone indexes hold for this file's own table only; a record cannot be read against another
    // file's zones.
    span.zone = zone(ev.start.zone);
    span.start = ical::toUtc(span.startWall, span.zone);
    if (!span.start.isValid())
        return std::nullopt;
    switch (ev.endKind) {
    case EventRecord::byEnd:
        if (span.allDay) {
            // An all-day end is exclusive and counted in dates: from 3 June to 5 June is 2 days.
            // An end equal to or before the start still gives 1 day.
            span.days = std::max<qint64>(1, ev.start.date().daysTo(ev.end.date()));
        } else {
            // The end may be in another zone than the start, so the length is taken between
            // instants. From 10:00 at UTC+2 to 10:00 at UTC+1 is 3600 seconds. An end before the
            // start gives 0.
            const QDateTime end = ical::toUtc(ev.end.toIcal(), zone(ev.end.zone));
            if (!end.isValid())
                return std::nullopt;
            span.seconds = std::max<qint64>(0, span.start.secsTo(end));
        }
        break;
    case EventRecord::byDuration: {
        // A negative duration counts as none. For an all-day event whole days count: 90000 seconds
        // is 1 day, and so is half a day, because of the lower bound.
        const qint64 secs = std::max(0, ev.durationSeconds);
        if (span.allDay)
            span.days = std::max<qint64>(1, secs / 86400);
        else
            span.seconds = secs;
        break;
    }
    case EventRecord::none:
        break;
    }
    return span;
}

namespace {

QString textOf(const char* value)
{
    // An absent property and an empty one both become a null string, so callers need a single
    // test.
    return value && *value ? QString::fromUtf8(value) : QString();
}

bool readable(const icaltimetype& t)
{
    return !icaltime_is_null_time(t) && icaltime_is_valid_time(t);
}

// Where the components of a file are in its text.
struct Piece {
    // A half-open byte range: `to` is just past the line end of the component's END line.
    qsizetype from = 0, to = 0;
    bool inCalendar = false; // an event outside every calendar sees none of its zones
};

struct Layout {
    std::vector<Piece> events;         // VEVENTs inside calendars (or at the top)
    std::vector<Piece> zones;          // VTIMEZONEs of calendars
    QList<QByteArray> calendarLines;   // the first calendar's name and colour properties
    int topLevel = 0;                  // components at the top
    bool topIsCalendarOrEvent = false; // the first of them
};

enum class Kind : quint8 { calendar, event, timezone, other };

Kind kindNamed(QByteArrayView name)
{
    if (name.compare("VCALENDAR", Qt::CaseInsensitive) == 0)
        return Kind::calendar;
    if (name.compare("VEVENT", Qt::CaseInsensitive) == 0)
        return Kind::event;
    if (name.compare("VTIMEZONE", Qt::CaseInsensitive) == 0)
        return Kind::timezone;
    // Other components still have to be tracked, since an event nested in one of them is not taken
    // up.
    return Kind::other;
}

// The calendar's own properties the store shows; the first of each counts.
const char* const calendarProperties[] = {"X-WR-CALNAME", "X-APPLE-CALENDAR-COLOR", "COLOR"};

// Finds the components as libical's parser would: lines end at LF, a line starting with a
// space or a tab continues the one before, names are read without regard to case, an END
// closes the innermost open component whatever it names, and a component still open at
// the end of the text is dropped with all it holds.
Layout layoutOf(QByteArrayView text)
{
    Layout layout;
    // The kinds of the components open at this point, outermost first. BEGIN pushes and END pops,
    // so its size is the current depth.
    QVarLengthArray<Kind, 16> open;
    int pieceDepth = -1; // the depth the open piece started at
    bool pieceIsEvent = false;
    Piece piece;
    // What the open top-level component holds: kept when it closes.
    std::vector<Piece> events, zones;
    QList<QByteArray> calendarLines;
    bool taken[std::size(calendarProperties)] = {};
    bool calendarRead = false; // the first complete calendar's properties are in
    const qsizetype n = text.size();
    QByteArray line;
    for (qsizetype pos = 0; pos < n;) {
        const qsizetype start = pos;
        qsizetype end = text.indexOf('\n', pos);
        // The end includes the LF, and the loop below extends it over the continuation lines. A
        // last line without an LF ends with the text.
        end = end < 0 ? n : end + 1;
        while (end < n && (text[end] == ' ' || text[end] == '\t')) {
            const qsizetype next = text.indexOf('\n', end);
            end = next < 0 ? n : next + 1;
        }
        pos = end;
        // The line's start is enough to tell what it is: a long line (a description) is
        // not unfolded whole.
        constexpr qsizetype enough = 256;
        line.clear();
        // Set when more text follows than was copied, so the value in `line` is incomplete.
        bool cut = false;
        for (qsizetype i = start; i < end; ++i) {
            const char c = text[i];
            if (c == '\n') {
                // For "SUM", CR, LF, space, "MARY" the CR is passed over below, this step jumps
                // over the space, and the copy reads "SUMMARY".
                ++i; // and the space or tab that continues the line
                continue;
            }
            if (c == '\r' && i + 1 < end && text[i + 1] == '\n')
                continue;
            if (line.size() == enough) {
                cut = true;
                break;
            }
            line.append(c);
        }
        while (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Without a colon in the part that was copied, the line can be neither a BEGIN or END nor
        // a property looked for here.
        if (colon < 0)
            continue;
        // Parameters are not part of the name: "COLOR;X=1:red" is named COLOR. A semicolon behind
        // the colon belongs to the value.
        const qsizetype semicolon = line.indexOf(';');
        const QByteArrayView name =
            QByteArrayView(line).first(semicolon >= 0 && semicolon < colon ? semicolon : colon);
        // A cut value must not be taken for a component name. The question mark matches none, so
        // such a BEGIN counts as an unknown kind but still opens a level.
        const QByteArrayView value =
            cut ? QByteArrayView("?") : QByteArrayView(line).sliced(colon + 1);
        if (name.compare("BEGIN", Qt::CaseInsensitive) == 0) {
            const Kind kind = kindNamed(value);
            // A new piece starts only while none is open; what is nested in an event, such as an
            // alarm, stays part of that event's range.
            if (pieceDepth < 0 && (kind == Kind::event || kind == Kind::timezone)) {
                const bool inCalendars = std::all_of(open.cbegin(), open.cend(),
                                                     [](Kind k) { return k == Kind::calendar; });
                // Each enclosing component has to be a calendar. An event may also stand at the
                // top, where nothing encloses it, but a time zone may not.
                if (inCalendars && (kind == Kind::event || !open.isEmpty())) {
                    pieceDepth = int(open.size());
                    pieceIsEvent = kind == Kind::event;
                    piece.from = start;
                    piece.inCalendar = !open.isEmpty();
                }
            }
            // Pushed whatever its kind, or the next END would close the wrong component.
            open.append(kind);
            continue;
        }
        if (name.compare("END", Qt::CaseInsensitive) == 0) {
            if (open.isEmpty())
                continue; // libical ignores an END before any BEGIN
            const Kind closed = open.last();
            open.removeLast();
            // True when the component just closed is the piece itself. An event in a calendar
            // starts at depth 1; its alarm's END brings the depth from 3 to 2, which does not
            // match, and its own END brings it to 1.
            if (pieceDepth == int(open.size())) {
                piece.to = end;
                (pieceIsEvent ? events : zones).push_back(piece);
                pieceDepth = -1;
            }
            // The top-level component is complete, so what was gathered in it is handed to the
            // layout. One that never closes does not get here, and its events and zones are lost
            // with it.
            if (open.isEmpty()) {
                if (layout.topLevel++ == 0)
                    layout.topIsCalendarOrEvent = closed == Kind::calendar || closed == Kind::event;
                layout.events.insert(layout.events.end(), events.cbegin(), events.cend());
                layout.zones.insert(layout.zones.end(), zones.cbegin(), zones.cend());
                events.clear();
                zones.clear();
                // The properties come from the first calendar that closes. Another kind of
                // component before it does not use up the chance.
                if (closed == Kind::calendar && !calendarRead) {
                    calendarRead = true;
                    layout.calendarLines = std::move(calendarLines);
                }
                calendarLines.clear();
                std::fill(std::begin(taken), std::end(taken), false);
            }
            continue;
        }
        // Only lines directly inside a top-level calendar count: depth 1, with no event or zone
        // open. An event's own COLOR is therefore not taken for the calendar's.
        if (pieceDepth >= 0 || open.size() != 1 || open.first() != Kind::calendar || calendarRead)
            continue;
        for (std::size_t i = 0; i < std::size(calendarProperties); ++i) {
            if (!taken[i] && name.compare(calendarProperties[i], Qt::CaseInsensitive) == 0) {
                taken[i] = true;
                // Kept as raw bytes, with folds and parameters, because libical parses these lines
                // again in readZones. The copy also avoids the limit on the unfolded start.
                calendarLines.append(text.sliced(start, end - start).toByteArray());
            }
        }
    }
    return layout;
}

// A file's VTIMEZONEs beyond these are left to the zone database by name: real files hold
// a few of a few KB each.
constexpr qsizetype maxZoneBytes = 256 * 1024;
constexpr qsizetype maxZonesBytes = 2 * 1024 * 1024;

// iCalendar is UTF-8; older exporters wrote Latin-1, which is kept readable. Checked and
// converted in pieces: a decoded copy of a large file would cost twice its size at once.
QByteArray asUtf8(QByteArray bytes)
{
    // The mark would otherwise become part of the first line's name, and its BEGIN would not be
    // recognised.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The decoder keeps its state between calls, so a character whose bytes lie on both sides of a
    // piece border is not an error.
    QStringDecoder utf8(QStringDecoder::Utf8);
    constexpr qsizetype piece = 1 << 16;
    for (qsizetype at = 0; at < bytes.size() && !utf8.hasError(); at += piece)
        (void)QString(
            utf8(QByteArrayView(bytes.constData() + at, std::min(piece, bytes.size() - at))));
    // One invalid sequence makes the whole text Latin-1; the two are not mixed. Each byte is then
    // a character of its own, so the pieces can be cut anywhere. Bytes from 0x80 up take two in
    // UTF-8, hence the extra eighth reserved.
    if (utf8.hasError()) {
        QByteArray converted;
        converted.reserve(bytes.size() + bytes.size() / 8);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            converted += QString::fromLatin1(QByteArrayView(bytes.constData() + at,
                                                            std::min(piece, bytes.size() - at)))
                             .toUtf8();
        bytes = std::move(converted);
    }
    // libical reads text up to its first NUL.
    const qsizetype nul = bytes.indexOf('\0');
    // Cut here too, so that the scan finds no component behind the NUL which the parser would not
    // see.
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

} // namespace

// Whether libical can work out the zone's changes in bounded time and memory: it lists
// every change of every observance from its start on (up to the years asked for), so a
// rule of seconds, or one listing thousands of times a year, would take it without end.
// Real zones change their offset a few times a year.
bool expandsInBounds(icalcomponent* vtimezone)
{
    constexpr qint64 maxChanges = 200000;
    qint64 changes = 0;
    int observances = 0;
    for (icalcomponent* c = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        // The number of observances is limited as well, since each costs work even without a rule.
        if (++observances > 1000)
            return false;
        int startYear = 1970;
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
            startYear = icalproperty_get_dtstart(p).year;
        // The years left until 2100, at least one: a start in 1970 gives 130. A missing or zero
        // start year cannot give a negative or empty range.
        const qint64 years = std::max(1, 2100 - std::max(1, startYear));
        // The extra one is the change at the observance's own start.
        changes += icalcomponent_count_properties(c, ICAL_RDATE_PROPERTY) + 1;
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (rule.freq == ICAL_NO_RECURRENCE)
                continue;
            if (rule.freq != ICAL_YEARLY_RECURRENCE && rule.freq != ICAL_MONTHLY_RECURRENCE)
                return false;
            // Counts the values of one rule part up to libical's end marker. A part that is absent
            // counts as 1, so that it leaves the product below unchanged.
            auto size = [](const short* values, int max) {
                int n = 0;
                while (n < max && values[n] != ICAL_RECURRENCE_ARRAY_MAX)
                    ++n;
                return qint64(std::max(1, n));
            };
            if (size(rule.by_second, ICAL_BY_SECOND_SIZE) > 1 ||
                size(rule.by_minute, ICAL_BY_MINUTE_SIZE) > 1 ||
                size(rule.by_hour, ICAL_BY_HOUR_SIZE) > 1)
                return false;
            // A weekday can fall five times in a month, hence the factor. For the last Sunday of
            // March, yearly from 1970, this is 1 * max(5, 1, 1) = 5, and 130 years add 650
            // changes, far below the limit.
            const qint64 perPeriod = size(rule.by_month, ICAL_BY_MONTH_SIZE) *
                                     std::max({size(rule.by_day, ICAL_BY_DAY_SIZE) * 5,
                                               size(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE),
                                               size(rule.by_year_day, ICAL_BY_YEARDAY_SIZE)});
            changes += years * (rule.freq == ICAL_MONTHLY_RECURRENCE ? 12 : 1) * perPeriod;
        }
        // The sum runs over all observances, so many moderate ones are refused just as a single
        // dense one is.
        if (changes > maxChanges)
            return false;
    }
    return true;
}

// Turns the file's components into records, one at a time.
class Reader {
public:
    // Gives the zone table its two fixed entries: index 0 is floating time and index 1 is UTC.
    // zoneOf returns these numbers directly. The path and the file are held by reference and must
    // outlive the reader.
    Reader(const QString& path, CalendarFile& file) : m_path(path), m_file(file)
    {
        m_file.m_zones = {ical::Zone{}, ical::Zone{ical::Zone::utc, nullptr, {}}};
    }

    // Builds the calendar that holds the file's zones and takes its name and colour from it. It
    // has to run before readEvents, whose zone lookups search that calendar.
    void readZones(QByteArrayView text, const Layout& layout)
    {
        QByteArray head = "BEGIN:VCALENDAR\r\n";
        for (const QByteArray& line : layout.calendarLines)
            head += line;
        head += "END:VCALENDAR\r\n";
        m_file.m_zoneCalendar = icalparser_parse_string(head.constData());
        if (!m_file.m_zoneCalendar ||
            icalcomponent_isa(m_file.m_zoneCalendar) != ICAL_VCALENDAR_COMPONENT) {
            if (m_file.m_zoneCalendar)
                icalcomponent_free(m_file.m_zoneCalendar);
            // Falls back to an empty calendar when the properties do not parse, so that the steps
            // below have one to work on.
            m_file.m_zoneCalendar = icalcomponent_new_vcalendar();
        }
        qsizetype total = 0;
        bool toldSize = false;
        QSet<QByteArray> tzids;
        for (const Piece& piece : layout.zones) {
            const qsizetype size = piece.to - piece.from;
            // A zone that is passed over does not count towards the total, so a smaller one after
            // it can still fit.
            if (size > maxZoneBytes || total + size > maxZonesBytes) {
                if (!toldSize)
                    m_file.lines.append(
                        QStringLiteral("Skipping time zones of calendar file %1: they are too "
                                       "large; their names are looked up instead")
                            .arg(m_path));
                // One line for the file is enough, however many zones are too large.
                toldSize = true;
                continue;
            }
            total += size;
            // The copy ends the piece with a NUL; the text itself runs on into the next component.
            icalcomponent* zone = icalparser_parse_string(
                QByteArray(text.constData() + piece.from, size).constData());
            if (!zone)
                continue;
            icalproperty* tzid = icalcomponent_isa(zone) == ICAL_VTIMEZONE_COMPONENT
                                     ? icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY)
                                     : nullptr;
            const char* id = tzid ? icalproperty_get_tzid(tzid) : nullptr;
            if (!id || tzids.contains(id)) { // one per name: the first
                icalcomponent_free(zone);
                continue;
            }
            if (!expandsInBounds(zone)) {
                m_file.lines.append(QStringLiteral("Skipping time zone %1 in calendar file %2: "
                                                   "its offsets change too often; the name is "
                                                   "looked up instead")
                                        .arg(QString::fromUtf8(id), m_path));
                // The name is remembered although its zone is refused, so a later zone of the same
                // name does not take its place.
                tzids.insert(id);
                icalcomponent_free(zone);
                continue;
            }
            tzids.insert(id);
            // The calendar owns the zone from here on, so it is not freed in this loop.
            icalcomponent_add_component(m_file.m_zoneCalendar, zone);
        }
        // libical sorts the zones at the first lookup, moving them: made here, before any
        // zone is referred to.
        (void)icalcomponent_get_timezone(m_file.m_zoneCalendar, "");

        // Gives the first X- property of that name. If its value is empty the search ends without
        // a result, and a later one of the same name is not tried.
        auto x = [this](const char* name) -> std::optional<QString> {
            for (icalproperty* p =
                     icalcomponent_get_first_property(m_file.m_zoneCalendar, ICAL_X_PROPERTY);
                 p; p = icalcomponent_get_next_property(m_file.m_zoneCalendar, ICAL_X_PROPERTY)) {
                const char* xname = icalproperty_get_x_name(p);
                if (xname && qstricmp(xname, name) == 0) {
                    const QString value = textOf(icalproperty_get_x(p));
                    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
                }
            }
            return std::nullopt;
        };
        m_file.calendarName = x("X-WR-CALNAME");
        m_file.color = x("X-APPLE-CALENDAR-COLOR");
        // COLOR is a standard property and not an X- one, so it needs a lookup of its own. It is
        // used only when the X- colour is missing or empty.
        if (!m_file.color) {
            if (icalproperty* p =
                    icalcomponent_get_first_property(m_file.m_zoneCalendar, ICAL_COLOR_PROPERTY)) {
                const QString value = textOf(icalproperty_get_color(p));
                if (!value.isEmpty())
                    m_file.color = value;
            }
        }
    }

    // Parses, copies and frees one event at a time, so the cost in memory is one component beside
    // the records. A piece that does not parse to an event is left out.
    void readEvents(QByteArrayView text, const Layout& layout)
    {
        std::vector<EventRecord> read;
        read.reserve(layout.events.size());
        for (const Piece& piece : layout.events) {
            icalcomponent* ev = icalparser_parse_string(
                QByteArray(text.constData() + piece.from, piece.to - piece.from).constData());
            if (!ev)
                continue;
            // Set before recordOf, because zoneOf reads it for each time of this event.
            m_zonesApply = piece.inCalendar;
            if (icalcomponent_isa(ev) == ICAL_VEVENT_COMPONENT)
                read.push_back(recordOf(ev));
            icalcomponent_free(ev);
        }
        group(read);
        // Room was reserved for every piece, and group may drop some. With 800 of 1000 left, 200
        // spare places exceed 100 and are given back; with 900 left, 100 do not exceed 112 and
        // stay.
        if (read.capacity() - read.size() > read.size() / 8)
            read.shrink_to_fit();
        m_file.events = std::move(read);
    }

private:
    // The zone of a DATE-TIME value: UTC, its TZID (the file's VTIMEZONE first, then the
    // zone database), or floating when none resolves. Kept once per zone.
    quint16 zoneOf(icalproperty* property, const icaltimetype& value)
    {
        if (icaltime_is_utc(value))
            return 1;
        icalparameter* param = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
        const char* tzid = param ? icalparameter_get_tzid(param) : nullptr;
        // A time without a TZID is floating, and so is a plain date.
        if (!tzid)
            return 0;
        const QByteArray name(tzid);
        // The same name can mean the file's own zone inside a calendar and a database zone
        // outside, so the two answers are cached apart.
        QHash<QByteArray, quint16>& byName = m_zonesApply ? m_byName : m_byNameOutside;
        if (const auto known = byName.constFind(name); known != byName.cend())
            return *known;
        const ical::Zone zone = ical::zoneNamed(QString::fromUtf8(name),
                                                m_zonesApply ? m_file.m_zoneCalendar : nullptr);
        quint16 index = 0;
        if (zone.kind != ical::Zone::floating) {
            // Two names for one zone share an index. The search is linear, but runs only for names
            // not yet in the cache.
            const auto same = std::find_if(
                m_file.m_zones.cbegin(), m_file.m_zones.cend(), [&](const ical::Zone& z) {
                    return z.kind == zone.kind && z.vtz == zone.vtz && z.tz == zone.tz;
                });
            if (same != m_file.m_zones.cend()) {
                index = quint16(same - m_file.m_zones.cbegin());
            } else if (m_file.m_zones.size() < 0xffff) {
                // Indexes are 16 bits wide. Once the table is full, a further zone keeps index 0
                // and is read as floating.
                index = quint16(m_file.m_zones.size());
                m_file.m_zones.append(zone);
            }
        }
        if (byName.size() < 4096) // names beyond are looked up again (and found in the cache)
            byName.insert(name, index);
        return index;
    }

    WallTime wall(icalproperty* property, const icaltimetype& value)
    {
        return WallTime::of(value, zoneOf(property, value));
    }

    // The event's UID; without one, a name from its content, stable while the file is
    // unchanged.
    static QString uidOf(icalcomponent* ev)
    {
        const QString uid = textOf(icalcomponent_get_uid(ev));
        if (!uid.isEmpty())
            return uid;
        // Sixteen hex digits of the hash of the event's text. Two identical events without a UID
        // therefore get the same name, and group keeps the first unless they carry a
        // RECURRENCE-ID.
        const char* s = icalcomponent_as_ical_string(ev);
        return QStringLiteral("nouid-") +
               QString::fromLatin1(
                   QCryptographicHash::hash(QByteArray(s ? s : ""), QCryptographicHash::Sha1)
                       .toHex()
                       .left(16));
    }

    // Copies what the store needs out of the component, which readEvents frees right after. An
    // event with unreadable times is reported but still returned; its flags tell users of the
    // record to pass over it.
    EventRecord recordOf(icalcomponent* ev)
    {
        EventRecord r;
        r.uid = uidOf(ev);
        r.title = textOf(icalcomponent_get_summary(ev));
        r.notes = textOf(icalcomponent_get_description(ev));
        r.location = textOf(icalcomponent_get_location(ev));
        auto links = std::make_unique<EventLinks>();
        if (icalproperty* url = icalcomponent_get_first_property(ev, ICAL_URL_PROPERTY)) {
            const QString u = textOf(icalproperty_get_url(url));
            if (!u.isEmpty())
                links->url = QUrl(u);
        }
        links->conferenceURL = ical::declaredJoinLink(ev);
        links->responses = ical::attendeeResponses(ev);
        // The block is kept only when it holds something, so an event without links or answers
        // costs one null pointer.
        if (links->url || links->conferenceURL || !links->responses.isEmpty())
            r.links = std::move(links);
        r.cancelled = icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED;
        readTimes(ev, r);
        if (icalproperty* rp = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY)) {
            // Set even when the value proves unreadable; otherwise group would take a broken
            // override for the series event.
            r.isOverride = true;
            const icaltimetype rt = icalproperty_get_recurrenceid(rp);
            r.recurrenceIdReadable = readable(rt);
            if (r.recurrenceIdReadable)
                r.recurrenceId = wall(rp, rt);
        }
        readRecurrence(ev, r);
        // One report at most for an event. The check comes after readTimes has filled the times
        // and their zones are in the table, as spanOf needs both.
        if (!r.recurrenceIdReadable && r.isOverride)
            unreadable(r.uid);
        else if (!m_file.spanOf(r))
            unreadable(r.uid);
        return r;
    }

    void unreadable(const QString& uid)
    {
        m_file.lines.append(
            QStringLiteral("Skipping event %1 in calendar file %2: its times cannot be read")
                .arg(uid.isEmpty() ? QStringLiteral("without UID") : uid, m_path));
    }

    // Every early return leaves timesReadable unset, which makes spanOf refuse the event even if
    // its start was already stored.
    void readTimes(icalcomponent* ev, EventRecord& r)
    {
        if (icalcomponent_count_properties(ev, ICAL_DTSTART_PROPERTY) != 1)
            return; // none, or two: the event is broken
        icalproperty* dtstart = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
        const icaltimetype st = icalproperty_get_dtstart(dtstart);
        if (!readable(st))
            return;
        r.start = wall(dtstart, st);
        // DTEND wins when a DURATION is given too. An unreadable DTEND spoils the event instead of
        // leaving it without an end.
        if (icalproperty* dtend = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
            const icaltimetype et = icalproperty_get_dtend(dtend);
            if (!readable(et))
                return;
            r.end = wall(dtend, et);
            r.endKind = EventRecord::byEnd;
        } else if (icalproperty* dur =
                       icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype d = icalproperty_get_duration(dur);
            if (icaldurationtype_is_bad_duration(d))
                return;
            // The duration as seconds: one hour and thirty minutes is 5400.
            r.durationSeconds = icaldurationtype_as_int(d);
            r.endKind = EventRecord::byDuration;
        }
        // An event with neither DTEND nor DURATION is readable too and keeps the default endKind.
        r.timesReadable = true;
    }

    void readRecurrence(icalcomponent* ev, EventRecord& r)
    {
        // libical walks a component's properties with one cursor: each kind is taken whole
        // before the next is looked at.
        auto all = [ev](icalproperty_kind kind) {
            QList<icalproperty*> list;
            for (icalproperty* p = icalcomponent_get_first_property(ev, kind); p;
                 p = icalcomponent_get_next_property(ev, kind))
                list.append(p);
            return list;
        };
        auto recurrence = std::make_unique<Recurrence>();
        const QList<icalproperty*> rdates = all(ICAL_RDATE_PROPERTY);
        const QList<icalproperty*> rrules = all(ICAL_RRULE_PROPERTY);
        QByteArray rules;
        for (icalproperty* p : rrules) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            QByteArray value;
            // A rule libical could not read leaves an empty line, so the event still counts as one
            // with rules.
            if (rule.freq != ICAL_NO_RECURRENCE) {
                char* s = icalrecurrencetype_as_string_r(const_cast<icalrecurrencetype*>(&rule));
                value = QByteArray(s ? s : "");
                icalmemory_free_buffer(s);
            }
            // Tests the position as well as the text: if the first of two rules is empty, the
            // result is a line break and the second rule, and both keep their places.
            if (!rules.isEmpty() || p != rrules.first())
                rules += '\n';
            rules += value;
        }
        if (!rrules.isEmpty()) {
            // Events with the same rules share one copy of the text through QByteArray's implicit
            // sharing. The limit keeps the set small; beyond it an event holds its own copy.
            auto known = m_rules.constFind(rules);
            if (known == m_rules.cend() && m_rules.size() < 4096)
                known = m_rules.insert(rules);
            recurrence->rules = known != m_rules.cend() ? *known : rules;
        }
        for (icalproperty* p : rdates) {
            const icaldatetimeperiodtype rd = icalproperty_get_rdate(p);
            // An RDATE holds either a time or a period; a null time tells that it is a period,
            // whose start is then the occurrence.
            const bool isPeriod = icaltime_is_null_time(rd.time);
            const icaltimetype t = isPeriod ? rd.period.start : rd.time;
            if (!readable(t))
                continue;
            RecurrenceDate date;
            date.time = wall(p, t);
            date.isPeriod = isPeriod;
            if (isPeriod && !t.is_date) {
                // A period states its end or its duration. With neither, both flags stay unset and
                // the date carries no length of its own.
                if (!icaltime_is_null_time(rd.period.end)) {
                    date.periodEnd = wall(p, rd.period.end);
                    date.hasPeriodEnd = true;
                } else if (!icaldurationtype_is_null_duration(rd.period.duration)) {
                    date.periodSeconds = icaldurationtype_as_int(rd.period.duration);
                    date.hasPeriodDuration = true;
                }
            }
            recurrence->dates.append(date);
        }
        for (icalproperty* p : all(ICAL_EXDATE_PROPERTY)) {
            const icaltimetype xt = icalproperty_get_exdate(p);
            if (readable(xt))
                recurrence->exclusions.append(wall(p, xt));
        }
        // The record's flag covers RDATE as well, the file's flag only RRULE. Exclusions alone set
        // neither, yet they are kept below.
        r.hasRules = !rrules.isEmpty() || !rdates.isEmpty();
        m_file.hasRules = m_file.hasRules || !rrules.isEmpty();
        if (r.hasRules || !recurrence->exclusions.isEmpty()) {
            recurrence->dates.squeeze();
            recurrence->exclusions.squeeze();
            r.recurrence = std::move(recurrence);
        }
    }

    // Each UID's records together, in the order the UIDs first appear; of two events
    // without RECURRENCE-ID the first counts. Moved in place: a second list of a big
    // file's records would double what reading it takes.
    void group(std::vector<EventRecord>& read)
    {
        constexpr quint32 none = 0xffffffff;
        const auto count = quint32(read.size());
        // Chains of record indexes, one for each UID: next[i] is the record that follows i, or
        // none at the end. This orders the series without moving a record yet.
        std::vector<quint32> next(count, none);
        struct Chain {
            quint32 first, last;
        };
        std::vector<Chain> chains;
        std::vector<bool> dropped(count, false);
        bool inOrder = true; // every UID once: nothing moves
        {
            // Lives only in this block, so the lookup table is gone before the records are moved.
            QHash<QString, quint32> chainOf;
            chainOf.reserve(qsizetype(count));
            std::vector<bool> hasMaster;
            for (quint32 i = 0; i < count; ++i) {
                const auto it = chainOf.constFind(read[i].uid);
                if (it == chainOf.cend()) {
                    chainOf.insert(read[i].uid, quint32(chains.size()));
                    chains.push_back({i, i});
                    hasMaster.push_back(!read[i].isOverride);
                    continue;
                }
                inOrder = false;
                Chain& chain = chains[*it];
                read[i].uid = it.key(); // one copy of the text for the series
                if (!read[i].isOverride) {
                    if (hasMaster[*it]) {
                        // A dropped record joins no chain, but it still needs a place in the new
                        // order, behind those kept.
                        dropped[i] = true; // a second series event: left out
                        continue;
                    }
                    hasMaster[*it] = true;
                    next[i] = chain.first; // the series event goes first
                    chain.first = i;
                    continue;
                }
                // Overrides go to the end of the chain and so keep the order they have in the
                // file.
                next[chain.last] = i;
                chain.last = i;
            }
        }
        // Where each record goes: the chains in order, then the records left out.
        std::vector<quint32> to(count, none);
        // Gives every index a different target. For override A, event B, series event A and a
        // second series event A, the chains are 2, 0 and 1, so `to` becomes 1, 2, 0, 3 and three
        // records are kept.
        quint32 at = 0;
        for (const Chain& chain : chains) {
            bool first = true;
            for (quint32 i = chain.first; i != none; i = next[i]) {
                read[i].firstOfSeries = first;
                first = false;
                to[i] = at++;
            }
        }
        const quint32 kept = at;
        for (quint32 i = 0; i < count; ++i) {
            if (dropped[i])
                to[i] = at++;
        }
        if (!inOrder) {
            // Follows the cycles of the order. Each swap puts one record into its final place, so
            // there are fewer swaps than records. With 1, 2, 0 the first swap gives 2, 1, 0 and
            // the second 0, 1, 2.
            for (quint32 i = 0; i < count; ++i) {
                while (to[i] != i) {
                    const quint32 j = to[i];
                    std::swap(read[i], read[j]);
                    std::swap(to[i], to[j]);
                }
            }
        }
        // The dropped records now stand last. If nothing moved, nothing was dropped either, and
        // this range is empty.
        read.erase(read.begin() + kept, read.end());
    }

    const QString& m_path;
    CalendarFile& m_file;
    QHash<QByteArray, quint16> m_byName;
    QHash<QByteArray, quint16> m_byNameOutside;
    bool m_zonesApply = true; // the event being read is inside a calendar
    // Rule texts seen so far in this file, shared between its events.
    QSet<QByteArray> m_rules;
};

CalendarFile CalendarFile::read(const QString& path, QByteArray bytes)
{
    CalendarFile file;
    bytes = asUtf8(std::move(bytes));
    const Layout layout = layoutOf(bytes);
    // Refuses text without a complete component, and text whose single top-level component is
    // neither a calendar nor an event. With two or more at the top it reads on, whatever the first
    // one is.
    if (layout.topLevel == 0 || (layout.topLevel == 1 && !layout.topIsCalendarOrEvent)) {
        file.problem = QStringLiteral("Cannot be read: not an iCalendar file");
        file.lines.append(
            QStringLiteral("Skipping calendar file %1: not an iCalendar file").arg(path));
        return file;
    }
    Reader reader(path, file);
    reader.readZones(bytes, layout);
    reader.readEvents(bytes, layout);
    // What the big file's text and its pieces took goes back to the system.
    if (bytes.size() > 1024 * 1024) {
        // Only after both passes, since the pieces of the layout are offsets into these bytes. The
        // records hold copies and are not affected.
        bytes = {};
        malloc_trim(0);
    }
    return file;
}

} // namespace tellwick::ics
