#pragma once

// The application over a temporary calendar folder on the manual clock, for the fault
// and time-zone tests.
#include "AppFixture.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

namespace tellwick::testing {

inline QString icsUtc(const QDateTime& t)
{
    return apptest::icsTime(t);
}

// A VCALENDAR around `body` (VEVENTs and VTIMEZONEs, lines ending in \r\n).
inline QByteArray icsCalendar(const QString& body)
{
    return (QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n") +
            body + QStringLiteral("END:VCALENDAR\r\n"))
        .toUtf8();
}

// A 30-minute event at `start` (UTC).
inline QString icsEvent(const QString& uid, const QString& title, const QDateTime& start,
                        const QString& extra = {})
{
    return QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:%2\r\n"
                          "DTEND:%3\r\nSUMMARY:%4\r\n%5END:VEVENT\r\n")
        .arg(uid, icsUtc(start), icsUtc(start.addSecs(1800)), title, extra);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// The application fixture of the end-to-end tests, started at a chosen instant.
struct AppFixture : apptest::Fixture {
    using Fixture::Fixture;
    QStringList upcomingTitles() const { return polledTitles(); }
};

} // namespace tellwick::testing
