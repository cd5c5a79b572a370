#include "ClockTime.h"

#include <QRegularExpression>

namespace tellwick {

QString shortClockTime(const QDateTime& instant, const QLocale& locale)
{
    // Some locales (C among them) put seconds into their short form; a clock time shown
    // here is hours and minutes.
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(instant.toLocalTime().time(), format);
}

} // namespace tellwick
