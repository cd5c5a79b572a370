#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace tellwick::OutlookDateTime {

// RFC 3339 internet date-time in UTC without fractional seconds: 2024-05-01T08:00:00Z.
QString format(const QDateTime& instant);

enum class Fraction { forbidden, required };

// RFC 3339 internet date-time (zone designator Z or ±hh:mm required); with
// Fraction::required the seconds carry a fraction, otherwise they must not.
std::optional<QDateTime> parse(const QString& text, Fraction fraction);

// The zone a Graph `timeZone` member names: "UTC", an IANA name, a Windows zone ID
// ("Pacific Standard Time") or a Windows display name ("(UTC-08:00) Pacific Time (US &
// Canada)"); nothing when it names none of these.
std::optional<QTimeZone> zoneNamed(const QString& name);

// A Graph dateTimeTimeZone value: `dateTime` with 0 to 7 fraction digits, read in the
// zone `timeZone` names unless the text carries its own designator, which then wins.
struct GraphTime {
    enum Problem { none, unreadableText, missingZone, unknownZone };
    Problem problem = none;
    QDateTime instant; // in UTC, when problem is none
};
GraphTime readGraph(const QString& dateTime, const std::optional<QString>& timeZone);

} // namespace tellwick::OutlookDateTime
