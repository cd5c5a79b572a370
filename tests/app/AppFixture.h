#pragma once

// One application over iCalendar files in a temporary folder, on the manual clock,
// with the desktop recorded and scripted at the platform boundary: links, activation,
// the Settings route, sounds and the screen list; optionally a store the user refused.
#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "platform/eventstore/DeniedEventStore.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace apptest {

inline const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

struct IcsEvent {
    QString uid;
    QString title;
    QDateTime start;
    int minutes = 30;
    QString description = {};
    bool allDay = false;
};

inline QString icsTime(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

inline void writeCalendar(const QString& path, const QString& name, const QList<IcsEvent>& events)
{
    QString text =
        QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n"
                       "X-WR-CALNAME:%1\r\n")
            .arg(name);
    for (const IcsEvent& e : events) {
        text +=
            QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%2\r\n")
                .arg(e.uid, e.title);
        if (e.allDay)
            text += QStringLiteral("DTSTART;VALUE=DATE:%1\r\nDTEND;VALUE=DATE:%2\r\n")
                        .arg(e.start.date().toString(QStringLiteral("yyyyMMdd")),
                             e.start.date().addDays(1).toString(QStringLiteral("yyyyMMdd")));
        else
            text += QStringLiteral("DTSTART:%1\r\nDTEND:%2\r\n")
                        .arg(icsTime(e.start), icsTime(e.start.addSecs(e.minutes * 60)));
        if (!e.description.isEmpty())
            text += QStringLiteral("DESCRIPTION:%1\r\n").arg(e.description);
        text += QStringLiteral("END:VEVENT\r\n");
    }
    text += QStringLiteral("END:VCALENDAR\r\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The real Linux shell, except what must not reach this desktop (links, activation)
// and what cannot be had here (a second screen, hearing a sound): recorded or scripted.
class ScriptedShell : public tellwick::LinuxDesktopShell {
public:
    using LinuxDesktopShell::LinuxDesktopShell;
    void openUrl(const QUrl& url) override { opened << url; }
    void activate() override { ++activations; }
    void showSettingsWindow() override { ++settingsRequests; }
    void playSound(const QString& name) override { played << name; }
    std::optional<tellwick::ScreenInfo> mainScreen() const override
    {
        if (!scriptedScreens)
            return LinuxDesktopShell::mainScreen();
        if (scriptedScreens->isEmpty())
            return std::nullopt;
        return scriptedScreens->at(scriptedMain);
    }
    QList<tellwick::ScreenInfo> screens() const override
    {
        return scriptedScreens ? *scriptedScreens : LinuxDesktopShell::screens();
    }

    QList<QUrl> opened;
    int activations = 0;
    int settingsRequests = 0;
    QStringList played;
    std::optional<QList<tellwick::ScreenInfo>> scriptedScreens;
    int scriptedMain = 0;
};

struct Fixture {
    QTemporaryDir dir;
    tellwick::ManualClock clock;
    ScriptedShell shell{QStringLiteral("tellwick-test")};
    std::unique_ptr<tellwick::UserDefaults> defaults;
    QQmlEngine engine;
    std::unique_ptr<tellwick::AppState> app;
    QString graphBaseURL;
    bool refuse = false;

    explicit Fixture(const QDateTime& start = kStart) : clock(start)
    {
        tellwick::prepareAlertModule(engine);
        QDir().mkpath(calendars());
    }

    QString calendars() const { return dir.filePath(QStringLiteral("calendars")); }
    QString calendar(const QString& file) const { return calendars() + u'/' + file; }

    // The settings file as the user left it before this start.
    tellwick::UserDefaults& storedSettings()
    {
        if (!defaults)
            defaults = std::make_unique<tellwick::UserDefaults>(
                dir.filePath(QStringLiteral("settings.json")));
        return *defaults;
    }

    void start()
    {
        storedSettings();
        const QString folder = calendars();
        const bool refusing = refuse;
        tellwick::AppServices services{
            clock, shell, *defaults,
            [folder, refusing]() -> std::shared_ptr<tellwick::EventStore> {
                if (refusing)
                    return std::make_shared<tellwick::DeniedEventStore>();
                return tellwick::SystemEventStore::create(folder, false);
            },
            tellwick::AlertViewSource{[this] { return &engine; },
                                      tellwick::fullscreenAlertViewUrl()}};
        if (!graphBaseURL.isEmpty())
            services.outlookGraphBaseURL = graphBaseURL;
        app = std::make_unique<tellwick::AppState>(std::move(services));
        QTRY_VERIFY(app->hasStarted());
        settlePoll();
    }

    // Waits for the poll in flight (the sources answer off the main thread).
    void settlePoll()
    {
        QTRY_VERIFY(app->eventMonitor().lastFetchTime().isValid() &&
                    !app->eventMonitor().isPolling());
        tellwick::ManualClock::drainQueuedCalls();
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

    // Lets the next poll run and complete.
    void nextPoll()
    {
        const QDateTime before = app->eventMonitor().lastFetchTime();
        while (app->eventMonitor().lastFetchTime() == before)
            advance(10);
    }

    QStringList polledTitles() const
    {
        QStringList titles;
        for (const tellwick::CalendarEvent& e : app->eventMonitor().upcomingEvents())
            titles << e.title;
        return titles;
    }

    QStringList refreshedTitles()
    {
        bool done = false;
        [](tellwick::AppState* state, bool* flag) -> QCoro::Task<> {
            co_await state->refreshEvents();
            *flag = true;
        }(app.get(), &done);
        [&] { QTRY_VERIFY(done); }();
        QStringList titles;
        for (const tellwick::CalendarEvent& e : app->upcomingEvents())
            titles << e.title;
        return titles;
    }

    QQuickItem* view() const { return app->alertManager().alertView(); }
    tellwick::AlertSession* session() const { return app->alertManager().alertSession(); }

    static QQuickItem* findItem(QQuickItem* root, const QString& name)
    {
        if (!root || root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = findItem(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* viewItem(const char* name) const { return findItem(view(), QLatin1String(name)); }
};

} // namespace apptest
