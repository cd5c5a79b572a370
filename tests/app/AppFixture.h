#pragma once

// One application over iCalendar files in a temporary folder, on the manual clock,
// with the desktop recorded and scripted at the platform boundary: links, activation,
// the Settings route, sounds and the screen list; optionally a store the user refused,
// or one whose access prompt is not answered yet.
#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "platform/eventstore/DeniedEventStore.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace apptest {

inline const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

struct IcsEvent {
    QString uid;
    QString title;
    QDateTime start;
    int minutes = 30;
    QString description = {};
    bool allDay = false;
    QString location = {};
};

inline QString icsTime(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// `color` as calendar programs write it ("#rrggbb", "#rrggbbaa"); none when empty.
inline void writeCalendar(const QString& path, const QString& name, const QList<IcsEvent>& events,
                          const QString& color = {})
{
    QString text =
        QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n"
                       "X-WR-CALNAME:%1\r\n")
            .arg(name);
    if (!color.isEmpty())
        text += QStringLiteral("X-APPLE-CALENDAR-COLOR:%1\r\n").arg(color);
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
        if (!e.location.isEmpty())
            text += QStringLiteral("LOCATION:%1\r\n").arg(e.location);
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
    bool hasOnlineAccountsSettings() const override { return onlineAccounts; }
    bool openOnlineAccountsSettings() override
    {
        ++onlineAccountsOpened;
        return onlineAccounts;
    }
    // Recorded; sent to the session bus only when a test serves the notifications.
    void showNotification(const QString& summary, const QString& body) override
    {
        notified << summary + QStringLiteral(" | ") + body;
        if (sendNotifications)
            LinuxDesktopShell::showNotification(summary, body);
    }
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
    // The desktop's online-accounts settings: there, and how often opened.
    bool onlineAccounts = true;
    int onlineAccountsOpened = 0;
    QStringList played;
    QStringList notified;
    bool sendNotifications = false;
    std::optional<QList<tellwick::ScreenInfo>> scriptedScreens;
    int scriptedMain = 0;
};

// The real store, with the access prompt held open until answer(): the desktop has
// asked the user, who has not yet replied.
class HeldAccessStore : public tellwick::EventStore {
public:
    explicit HeldAccessStore(std::shared_ptr<tellwick::EventStore> inner)
        : m_inner(std::move(inner))
    {
    }
    tellwick::EventAuthorizationStatus authorizationStatus() const override
    {
        const std::lock_guard lock(m_mutex);
        return m_granted ? m_inner->authorizationStatus()
                         : tellwick::EventAuthorizationStatus::notDetermined;
    }
    // Runs on the background executor; the answer may come before or after it.
    void requestFullAccess(AccessCompletion completion) override
    {
        std::unique_lock lock(m_mutex);
        m_asked = true;
        if (!m_answered) {
            m_pending = std::move(completion);
            return;
        }
        lock.unlock();
        finish(std::move(completion));
    }
    QList<tellwick::StoreCalendar> calendars() override { return m_inner->calendars(); }
    tellwick::StoreListing listing() override { return m_inner->listing(); }
    QList<tellwick::StoreEvent> events(const QDateTime& start, const QDateTime& end,
                                       const QList<tellwick::StoreCalendar>& calendars) override
    {
        return m_inner->events(start, end, calendars);
    }
    bool asked() const
    {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }
    void answer(bool granted)
    {
        AccessCompletion pending;
        {
            const std::lock_guard lock(m_mutex);
            m_answered = true;
            m_granted = granted;
            pending = std::exchange(m_pending, nullptr);
        }
        if (pending)
            finish(std::move(pending));
    }

private:
    void finish(AccessCompletion completion)
    {
        if (m_granted)
            m_inner->requestFullAccess(std::move(completion));
        else
            completion(false, {});
    }

    std::shared_ptr<tellwick::EventStore> m_inner;
    mutable std::mutex m_mutex;
    bool m_asked = false;
    bool m_answered = false;
    bool m_granted = false;
    AccessCompletion m_pending;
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
    // The store asks the session bus for Evolution Data Server too.
    bool withEds = false;
    // start() returns once access was asked for; answerAccess() replies.
    bool holdAccess = false;
    std::shared_ptr<HeldAccessStore> heldStore;
    // Where the alerts are built; empty: on `engine`.
    std::function<QQmlEngine*()> alertEngine;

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

    // `settle`: waits for the start-up and its first poll; else returns once the state
    // exists, its start-up still running.
    void start(bool settle = true)
    {
        storedSettings();
        const QString folder = calendars();
        const bool refusing = refuse;
        const bool eds = withEds;
        if (holdAccess)
            heldStore = std::make_shared<HeldAccessStore>(
                tellwick::SystemEventStore::create(folder, false));
        const std::shared_ptr<HeldAccessStore> held = heldStore;
        tellwick::AppServices services{
            clock, shell, *defaults,
            [folder, refusing, held, eds]() -> std::shared_ptr<tellwick::EventStore> {
                if (refusing)
                    return std::make_shared<tellwick::DeniedEventStore>();
                if (held)
                    return held;
                return tellwick::SystemEventStore::create(folder, eds);
            },
            tellwick::AlertViewSource{
                alertEngine ? alertEngine
                            : std::function<QQmlEngine*()>([this] { return &engine; }),
                tellwick::fullscreenAlertViewUrl()}};
        if (!graphBaseURL.isEmpty())
            services.outlookGraphBaseURL = graphBaseURL;
        services.calendarsFolder = folder;
        app = std::make_unique<tellwick::AppState>(std::move(services));
        if (!settle)
            return;
        if (held) {
            QTRY_VERIFY(held->asked());
            return;
        }
        QTRY_VERIFY(app->hasStarted());
        settlePoll();
    }

    // Replies to the access prompt held open by holdAccess and lets start-up finish.
    void answerAccess(bool granted)
    {
        QVERIFY(heldStore);
        heldStore->answer(granted);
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

    // The panel over this state, shown, exposed and kept open when it loses the focus; null
    // (the reason printed) when it does not load or show.
    std::unique_ptr<QQuickWindow> showPanel()
    {
        std::unique_ptr<QQuickWindow> panel =
            createWindow(engine, "qrc:/Tellwick/MenuBar/MenuBarPanel.qml",
                         {{QStringLiteral("appState"), QVariant::fromValue(app.get())}});
        if (!panel)
            return nullptr;
        panel->setProperty("hideOnDeactivate", false);
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel.get())) {
            qWarning("the panel was not exposed");
            return nullptr;
        }
        return panel;
    }

    // The Settings window over this state and `controller`, shown and exposed; null (the
    // reason printed) when it does not load or show.
    template <typename Controller>
    std::unique_ptr<QQuickWindow> showSettings(Controller& controller)
    {
        std::unique_ptr<QQuickWindow> window =
            createWindow(engine, "qrc:/Tellwick/Settings/SettingsWindow.qml",
                         {{QStringLiteral("appState"), QVariant::fromValue(app.get())},
                          {QStringLiteral("controller"), QVariant::fromValue(&controller)}});
        if (!window)
            return nullptr;
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            qWarning("the Settings window was not exposed");
            return nullptr;
        }
        return window;
    }

    // A view's window made from its QML over the given required properties; null (and the
    // component's errors printed) when it does not load.
    static std::unique_ptr<QQuickWindow> createWindow(QQmlEngine& engine, const char* url,
                                                      const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl(QLatin1String(url)));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (!object)
            qWarning("%s", qPrintable(component.errorString()));
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (window)
            object.release();
        return std::unique_ptr<QQuickWindow>(window);
    }
};

} // namespace apptest
