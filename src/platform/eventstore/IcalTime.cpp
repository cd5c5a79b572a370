#include "IcalTime.h"

#include "WindowsZoneNames.h"

#include <QHash>
#include <QRegularExpression>

#include <mutex>
#include <optional>

namespace tellwick::ical {

namespace {

Zone systemZoneNamed(const QString& tzid);

} // namespace

Zone zoneNamed(const QString& rawTzid, icalcomponent* calendar)
{
    const QString tzid = rawTzid.trimmed();
    if (tzid.isEmpty())
        return Zone{};
    if (calendar) {
        if (icaltimezone* z = icalcomponent_get_timezone(calendar, tzid.toUtf8().constData()))
            return Zone{Zone::vtimezone, z, {}};
    }
    // Looking a name up in the zone database is slow: remember the answers, but not without
    // bound (a file may name any number of made-up zones).
    constexpr qsizetype maxKnownZones = 1024;
    static std::mutex mutex;
    static QHash<QString, Zone> known;
    std::lock_guard lock(mutex);
    auto it = known.constFind(tzid);
    if (it == known.constEnd()) {
        if (known.size() >= maxKnownZones)
            known.clear();
        it = known.insert(tzid, systemZoneNamed(tzid));
    }
    return *it;
}

namespace {

// Zone names become paths into the zone database (libical opens <zoneinfo>/<name> for a
// name it does not list): one that climbs out of it would read any file.
bool climbsOut(const QByteArray& id)
{
    return id.startsWith('/') || id.split('/').contains("..");
}

Zone systemZoneNamed(const QString& tzid)
{
    Zone zone;
    const QByteArray utf8 = tzid.toUtf8();
    auto trySystem = [&](const QByteArray& id) {
        if (id.isEmpty() || climbsOut(id) || !QTimeZone::isTimeZoneIdAvailable(id))
            return false;
        zone.kind = Zone::system;
        zone.tz = QTimeZone(id);
        return zone.tz.isValid();
    };
    if (trySystem(utf8))
        return zone;
    // Old exporters prefix the IANA name with their own path ("/mozilla.org/.../Europe/Berlin").
    const QStringList parts = tzid.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() > 2 &&
        trySystem((parts[parts.size() - 2] + QLatin1Char('/') + parts.last()).toUtf8()))
        return zone;
    // Outlook and Exchange write Windows zone names.
    if (trySystem(QTimeZone::windowsIdToDefaultIanaId(utf8)))
        return zone;
    // OWA writes display names such as "(UTC-05:00) Eastern Time (US & Canada)".
    static const QRegularExpression display(
        QStringLiteral(R"(^\((?:UTC|GMT)(?:([+-])(\d\d):(\d\d))?\))"));
    const auto m = display.match(tzid);
    if (m.hasMatch()) {
        if (trySystem(QTimeZone::windowsIdToDefaultIanaId(windowsIdOfDisplayName(tzid))))
            return zone;
        const int sign = m.captured(1) == QLatin1String("-") ? -1 : 1;
        const int offset = sign * (m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60);
        const QByteArray windowsId =
            QTimeZone::windowsIdToDefaultIanaId(tzid.mid(m.capturedLength()).trimmed().toUtf8());
        if (trySystem(windowsId))
            return zone;
        // A name we do not know: its offset, without daylight saving.
        zone.kind = Zone::system;
        zone.tz = QTimeZone(offset);
        return zone;
    }
    if (climbsOut(utf8))
        return Zone{};
    if (icaltimezone* z = icaltimezone_get_builtin_timezone(utf8.constData())) {
        zone.kind = Zone::vtimezone;
        zone.vtz = z;
        return zone;
    }
    return Zone{};
}

} // namespace

QDate dateOf(const icaltimetype& value)
{
    return QDate(value.year, value.month, value.day);
}

QDateTime localMidnight(const QDate& date)
{
    return date.startOfDay(Qt::LocalTime).toUTC();
}

namespace {

// A local time skipped when the clocks go forward is read with the offset before the change
// (so it moves on by the gap); one that occurs twice when they go back is the first of the
// two (RFC 5545, 3.3.5). `offsetAt` gives the zone's offset at a UTC instant.
template <typename OffsetAt> qint64 instantOfWallTime(qint64 wall, OffsetAt offsetAt)
{
    // Offsets stay within a day of UTC: these are the offsets before and after any change
    // near that wall time.
    const int before = offsetAt(wall - 86400);
    const int after = offsetAt(wall + 86400);
    std::optional<qint64> first;
    for (const int offset : {before, after}) {
        const qint64 instant = wall - offset;
        if (offsetAt(instant) == offset && (!first || instant < *first))
            first = instant;
        if (before == after)
            break;
    }
    return first.value_or(wall - before);
}

} // namespace

QDateTime toUtc(const icaltimetype& value, const Zone& zone)
{
    const QDate date = dateOf(value);
    if (!date.isValid())
        return {};
    if (value.is_date)
        return localMidnight(date);
    const QTime time(value.hour, value.minute, value.second);
    if (!time.isValid())
        return {};
    const QDateTime asUtc(date, time, Qt::UTC);
    if (zone.kind == Zone::utc)
        return asUtc;
    const qint64 wall = asUtc.toSecsSinceEpoch();
    qint64 instant = 0;
    switch (zone.kind) {
    case Zone::vtimezone:
        instant = instantOfWallTime(wall, [vtz = zone.vtz](qint64 t) {
            icaltimetype at =
                icaltime_from_timet_with_zone(time_t(t), 0, icaltimezone_get_utc_timezone());
            int daylight = 0;
            return icaltimezone_get_utc_offset_of_utc_time(vtz, &at, &daylight);
        });
        break;
    case Zone::system:
        instant = instantOfWallTime(wall, [&tz = zone.tz](qint64 t) {
            return tz.offsetFromUtc(QDateTime::fromSecsSinceEpoch(t, Qt::UTC));
        });
        break;
    case Zone::floating:
    case Zone::utc:
        instant = instantOfWallTime(wall, [](qint64 t) {
            return QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime).offsetFromUtc();
        });
        break;
    }
    return QDateTime::fromSecsSinceEpoch(instant, Qt::UTC);
}

QDateTime takeUtcUntil(icalrecurrencetype& rule)
{
    if (icaltime_is_null_time(rule.until) || rule.until.is_date || !icaltime_is_utc(rule.until))
        return {};
    const QDateTime until = toUtc(rule.until, Zone{Zone::utc, nullptr, {}});
    if (until.isValid())
        rule.until = icaltime_null_time();
    return until;
}

} // namespace tellwick::ical
