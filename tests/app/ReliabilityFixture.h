#pragma once

// The application over a temporary calendar folder on the manual clock, for the fault
// and time-zone tests.
#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/eventstore/SystemEventStore.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

namespace tellwick::testing {

// Links and activation are recorded instead of reaching the desktop.
class RecordingShell : public LinuxDesktopShell {
public:
    using LinuxDesktopShell::LinuxDesktopShell;
    void openUrl(const QUrl& url) override { opened << url; }
    void activate() override {}
    void showSettingsWindow() override {}
    QList<QUrl> opened;
};

inline QString icsUtc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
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

struct AppFixture {
    QTemporaryDir dir;
    ManualClock clock;
    RecordingShell shell{QStringLiteral("tellwick-test")};
    std::unique_ptr<UserDefaults> defaults;
    QQmlEngine engine;
    std::unique_ptr<AppState> app;

    explicit AppFixture(const QDateTime& start) : clock(start)
    {
        prepareAlertModule(engine);
        QDir().mkpath(calendars());
    }

    QString calendars() const { return dir.filePath(QStringLiteral("calendars")); }

    void start()
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        const QString folder = calendars();
        AppServices services{clock, shell, *defaults,
                             [folder]() -> std::shared_ptr<EventStore> {
                                 return SystemEventStore::create(folder, false);
                             },
                             AlertViewSource{[this] { return &engine; }, fullscreenAlertViewUrl()}};
        app = std::make_unique<AppState>(std::move(services));
        QTRY_VERIFY(app->hasStarted());
        settlePoll();
    }

    // Waits for the poll in flight (the store answers on a worker thread).
    void settlePoll()
    {
        QTRY_VERIFY(app->eventMonitor().lastFetchTime().isValid() &&
                    !app->eventMonitor().isPolling());
        ManualClock::drainQueuedCalls();
    }

    // Moves time in steps shorter than the poll interval, letting each poll finish.
    void advance(double seconds, double maxStep = 10.0)
    {
        while (seconds > 0) {
            const double step = std::min(seconds, maxStep);
            clock.advance(step);
            seconds -= step;
            settlePoll();
        }
    }

    QStringList upcomingTitles() const
    {
        QStringList titles;
        for (const CalendarEvent& e : app->eventMonitor().upcomingEvents())
            titles << e.title;
        return titles;
    }
};

} // namespace tellwick::testing
