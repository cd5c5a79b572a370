/*
 * Converts between date-time text and QDateTime instants in UTC. Both readers, parse and
 * readGraph, split the text with fieldsOf, which matches one pattern and checks the ranges. parse
 * insists on a zone designator, while readGraph can take the zone from a separate name through
 * zoneNamed. Failures come back as an empty optional or a GraphTime problem.
 */
#include "OutlookDateTime.h"

#include "platform/eventstore/WindowsZoneNames.h"

#include <QRegularExpression>

namespace tellwick::OutlookDateTime {

namespace {

// [0-9], not \d: \d also takes digits of other scripts.
const QRegularExpression& dateTimeForm()
{
    // Groups 1 to 6 hold date and time, 7 the fraction digits, 8 a Z, and 9 to 11 an offset's
    // sign, hours and minutes. fieldsOf reads them by number, so another capturing group would
    // shift them.
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})"
                       "(?:\\.([0-9]+))?(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))?$"));
    return form;
}

struct Fields {
    QDate date;
    QTime time;
    bool hasFraction = false;
    bool hasDesignator = false;
    int offsetSeconds = 0; // east of UTC, with a designator
};

std::optional<Fields> fieldsOf(const QString& text)
{
    const QRegularExpressionMatch m = dateTimeForm().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    Fields f;
    // Further digits are cut, not rounded, and short fractions are padded: "1234567" gives 123 ms,
    // "5" gives 500 ms.
    f.hasFraction = m.capturedLength(7) > 0;
    // Graph sends 7 digits (100 ns ticks); instants are kept to the millisecond.
    const int millis = f.hasFraction ? m.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
    f.date = QDate(number(1), number(2), number(3));
    f.time = QTime(number(4), number(5), number(6), millis);
    // The pattern checks digits only; this turns away 2024-02-30, 25:00:00 and a seconds value of
    // 60.
    if (!f.date.isValid() || !f.time.isValid())
        return std::nullopt;
    f.hasDesignator = m.capturedLength(8) > 0 || m.capturedLength(9) > 0;
    if (m.capturedLength(9) > 0) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // For example, -07:30 becomes -(7 * 60 + 30) * 60 = -27000.
        f.offsetSeconds = (hours * 60 + minutes) * 60 * (m.capturedView(9) == u"-" ? -1 : 1);
    }
    return f;
}

std::optional<QTimeZone> systemZone(const QByteArray& id)
{
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id))
        return std::nullopt;
    QTimeZone zone(id);
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

} // namespace

QString format(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parse(const QString& text, Fraction fraction)
{
    const std::optional<Fields> f = fieldsOf(text);
    if (!f || !f->hasDesignator || f->hasFraction != (fraction == Fraction::required))
        return std::nullopt;
    // The fields are read as if in UTC, then the offset is taken off: 10:00+02:00 becomes 08:00Z.
    const QDateTime instant =
        QDateTime(f->date, f->time, QTimeZone::utc()).addSecs(-f->offsetSeconds);
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

std::optional<QTimeZone> zoneNamed(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0)
        return QTimeZone::utc();
    const QByteArray id = trimmed.toUtf8();
    // The name is tried as an IANA ID, then as a Windows ID, then as a Windows display name; the
    // first zone the system knows wins.
    if (auto zone = systemZone(id))
        return zone;
    if (auto zone = systemZone(QTimeZone::windowsIdToDefaultIanaId(id)))
        return zone;
    return systemZone(QTimeZone::windowsIdToDefaultIanaId(ical::windowsIdOfDisplayName(trimmed)));
}

GraphTime readGraph(const QString& dateTime, const std::optional<QString>& timeZone)
{
    const std::optional<Fields> f = fieldsOf(dateTime);
    if (!f)
        return {GraphTime::unreadableText, {}};
    QDateTime instant;
    if (f->hasDesignator) {
        instant = QDateTime(f->date, f->time, QTimeZone::utc()).addSecs(-f->offsetSeconds);
    } else {
        // A missing or unknown zone is a problem only for text without a designator.
        if (!timeZone)
            return {GraphTime::missingZone, {}};
        const std::optional<QTimeZone> zone = zoneNamed(*timeZone);
        if (!zone)
            return {GraphTime::unknownZone, {}};
        instant = QDateTime(f->date, f->time, *zone).toUTC();
    }
    if (!instant.isValid())
        return {GraphTime::unreadableText, {}};
    return {GraphTime::none, instant.toUTC()};
}

} // namespace tellwick::OutlookDateTime
