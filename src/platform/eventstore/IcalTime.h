#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <libical/ical.h>

// Turning iCalendar times into instants (libical values; no parsing by hand).
namespace tellwick::ical {

struct Zone {
    enum Kind { floating, utc, vtimezone, system } kind = floating;
    icaltimezone* vtz = nullptr; // owned by the calendar component
    QTimeZone tz;
};

// The zone a TZID names: the calendar's VTIMEZONE first, then the system's zone database;
// floating (local time) when none resolves.
Zone zoneNamed(const QString& tzid, icalcomponent* calendar);

// Invalid for values that name no real instant. A local time in a daylight-saving gap
// moves on by the gap; one in an overlap is the first of the two.
QDateTime toUtc(const icaltimetype& value, const Zone& zone);
QDate dateOf(const icaltimetype& value);
// Takes a UTC UNTIL out of `rule` and gives its instant: libical compares UNTIL with the
// series' wall times, which drops the last instance in zones east of UTC. The caller stops
// after that instant itself. Invalid (and the rule unchanged) for any other UNTIL.
QDateTime takeUtcUntil(icalrecurrencetype& rule);
// All-day events begin and end at local midnight.
QDateTime localMidnight(const QDate& date);

} // namespace tellwick::ical
