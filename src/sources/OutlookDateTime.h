#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tellwick::OutlookDateTime {

// RFC 3339 internet date-time in UTC without fractional seconds: 2024-05-01T08:00:00Z.
QString format(const QDateTime& instant);

enum class Fraction { forbidden, required };

// RFC 3339 internet date-time (zone designator Z or ±hh:mm required); with
// Fraction::required the seconds carry a fraction, otherwise they must not.
std::optional<QDateTime> parse(const QString& text, Fraction fraction);

// A Graph date-time member: with fractional seconds, else without; nothing otherwise.
std::optional<QDateTime> parseGraph(const QString& text);

} // namespace tellwick::OutlookDateTime
