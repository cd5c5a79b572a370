#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tellwick {

// A clock time as the user reads it: the instant in local time, hours and minutes in the
// locale's short time form (12- or 24-hour), no date and no seconds. The default locale is
// the system's (LC_ALL, else LC_TIME, else LANG), unless the program set another.
QString shortClockTime(const QDateTime& instant, const QLocale& locale = QLocale());

} // namespace tellwick
