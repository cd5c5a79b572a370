#include "IcalTime.h"

#include <QHash>
#include <QRegularExpression>

#include <mutex>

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
    // Looking a name up in the zone database is slow: remember every answer.
    static std::mutex mutex;
    static QHash<QString, Zone> known;
    std::lock_guard lock(mutex);
    auto it = known.constFind(tzid);
    if (it == known.constEnd())
        it = known.insert(tzid, systemZoneNamed(tzid));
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
        const int sign = m.captured(1) == QLatin1String("-") ? -1 : 1;
        const int offset = sign * (m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60);
        const QByteArray windowsId =
            QTimeZone::windowsIdToDefaultIanaId(tzid.mid(m.capturedLength()).trimmed().toUtf8());
        if (trySystem(windowsId))
            return zone;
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

Zone zoneOf(icalproperty* property, const icaltimetype& value)
{
    if (icaltime_is_utc(value))
        return Zone{Zone::utc, nullptr, {}};
    icalparameter* param = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = param ? icalparameter_get_tzid(param) : nullptr;
    if (!tzid)
        return Zone{};
    icalcomponent* calendar = icalproperty_get_parent(property);
    while (calendar && icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT)
        calendar = icalcomponent_get_parent(calendar);
    return zoneNamed(QString::fromUtf8(tzid), calendar);
}

QDate dateOf(const icaltimetype& value)
{
    return QDate(value.year, value.month, value.day);
}

QDateTime localMidnight(const QDate& date)
{
    return date.startOfDay(Qt::LocalTime).toUTC();
}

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
    switch (zone.kind) {
    case Zone::utc:
        return QDateTime(date, time, Qt::UTC);
    case Zone::vtimezone: {
        icaltimetype wall = value;
        wall.zone = nullptr;
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(wall, zone.vtz), Qt::UTC);
    }
    case Zone::system:
        return QDateTime(date, time, zone.tz).toUTC();
    case Zone::floating:
        break;
    }
    return QDateTime(date, time, Qt::LocalTime).toUTC();
}

} // namespace tellwick::ical
