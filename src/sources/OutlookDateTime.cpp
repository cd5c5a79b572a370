#include "OutlookDateTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tellwick::OutlookDateTime {

QString format(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> parse(const QString& text, Fraction fraction)
{
    // [0-9], not \d: \d also takes digits of other scripts.
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})"
                       "(?:\\.([0-9]+))?(Z|([+-])([0-9]{2}):([0-9]{2}))$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const bool hasFraction = m.capturedLength(7) > 0;
    if (hasFraction != (fraction == Fraction::required))
        return std::nullopt;

    const auto number = [&m](int group) { return m.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const int millis = hasFraction ? m.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
    const QTime time(number(4), number(5), number(6), millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    int offsetSeconds = 0;
    if (m.capturedView(8) != u"Z") {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (m.capturedView(9) == u"-" ? -1 : 1);
    }
    const QDateTime instant = QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
    if (!instant.isValid())
        return std::nullopt;
    return instant;
}

std::optional<QDateTime> parseGraph(const QString& text)
{
    if (auto instant = parse(text, Fraction::required))
        return instant;
    return parse(text, Fraction::forbidden);
}

} // namespace tellwick::OutlookDateTime
