#pragma once

#include "EventStore.h"
#include "IcalTime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

#include <libical/ical.h>

// One calendar file read into compact records: what the store needs of each event, with
// its texts, times and recurrence as small values. No libical tree is kept but the file's
// time zones (one per TZID), which the times refer to.
namespace tellwick::ics {

// A date or date-time as the file wrote it. `zone` indexes the file's zones.
struct WallTime {
    qint16 year = 0;
    qint8 month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool isDate = false;
    quint16 zone = 0;

    static WallTime of(const icaltimetype& value, quint16 zone);
    icaltimetype toIcal() const;
    QDate date() const { return QDate(year, month, day); }
};

// One RDATE: a date, a date-time, or a period with its own end or duration.
struct RecurrenceDate {
    WallTime time;
    WallTime periodEnd;       // when `hasPeriodEnd`
    qint32 periodSeconds = 0; // when `hasPeriodDuration`
    bool isPeriod = false;
    bool hasPeriodEnd = false;
    bool hasPeriodDuration = false;
};

// What a series adds to its event. Rules stay text (libical's rule value is several KB):
// the iterator is built from it when the series is expanded.
struct Recurrence {
    // The RRULE values, one a line; an empty line for one that does not parse. Files repeat
    // a few rules: equal texts are one copy.
    QByteArray rules;
    QList<RecurrenceDate> dates;
    QList<WallTime> exclusions; // EXDATE values that can be read
};

// What few events carry: kept apart, so that the others do not pay for it.
struct EventLinks {
    std::optional<QUrl> url;
    std::optional<QUrl> conferenceURL;
    QList<StoreAttendeeResponse> responses;
};

struct EventRecord {
    QString uid;
    QString title, notes, location;         // empty when the event has none
    std::unique_ptr<EventLinks> links;      // none for an event without URL, link or answers
    std::unique_ptr<Recurrence> recurrence; // none for an event without RRULE, RDATE, EXDATE

    WallTime start;
    WallTime end;               // when `endKind == byEnd`
    WallTime recurrenceId;      // when `isOverride && recurrenceIdReadable`
    qint32 durationSeconds = 0; // when `endKind == byDuration`
    enum EndKind : quint8 { none, byEnd, byDuration } endKind = none;
    bool timesReadable = false; // one DTSTART, and an end that can be read
    bool isOverride = false;    // has a RECURRENCE-ID
    bool recurrenceIdReadable = false;
    bool cancelled = false;
    bool firstOfSeries = false; // the records of one UID follow each other
    bool hasRules = false;      // RRULE or RDATE
};

// The span of one event: start and end in UTC, from its own start and end or duration.
struct Span {
    icaltimetype startWall;
    ical::Zone zone;
    bool allDay = false;
    QDateTime start;
    qint64 seconds = 0; // timed events
    qint64 days = 1;    // all-day events
};

// A file's events and what they refer to.
class CalendarFile {
public:
    CalendarFile() = default;
    CalendarFile(CalendarFile&&) noexcept;
    CalendarFile& operator=(CalendarFile&&) noexcept;
    CalendarFile(const CalendarFile&) = delete;
    CalendarFile& operator=(const CalendarFile&) = delete;
    ~CalendarFile();

    // Each series' records together, in the order each UID first appears: its first
    // event without RECURRENCE-ID (when there is one) and then its overridden instances.
    std::vector<EventRecord> events;
    std::optional<QString> calendarName;
    std::optional<QString> color;
    std::optional<QString> problem; // why the file gave no events, shown to the user
    QStringList lines;              // what reading it found to say, in order
    bool hasRules = false;

    const ical::Zone& zone(quint16 index) const { return m_zones[index]; }
    std::optional<Span> spanOf(const EventRecord& event) const;

    // Reads a calendar file's bytes (UTF-8, or Latin-1 from older exporters) one component
    // at a time, so that no tree of the whole file is ever built.
    static CalendarFile read(const QString& path, QByteArray bytes);

private:
    friend class Reader;
    QList<ical::Zone> m_zones;               // 0 floating, 1 UTC, then those the events name
    icalcomponent* m_zoneCalendar = nullptr; // the file's VTIMEZONEs, referred to by m_zones
};

} // namespace tellwick::ics
