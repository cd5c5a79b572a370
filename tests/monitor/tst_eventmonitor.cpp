#include "model/CalendarProviderError.h"
#include "monitor/EventMonitor.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "../platform/StdoutCapture.h"

#include <qcoro/qcorosignal.h>

#include <coroutine>
#include <cstdio>
#include <unistd.h>

using namespace tellwick;

namespace {

// Holds a fetch open until the test lets it finish.
class Gate {
public:
    // Awaited through a small handle: with QCoro 0.8 and g++ 12, co_await on an
    // awaitable lvalue works on a copy of it.
    struct Wait {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };
    Wait wait() { return Wait{this}; }
    bool isWaiting() const { return bool(m_waiter); }
    void open()
    {
        m_open = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

// A calendar source that answers with a scripted list or a scripted error.
class ScriptedProvider final : public CalendarProvider {
public:
    ScriptedProvider(const Clock& clock, QString name)
        : CalendarProvider(clock), m_name(std::move(name))
    {
    }

    QString providerID() const override { return m_name.toLower(); }
    QString displayName() const override { return m_name; }
    QCoro::Task<bool> isAuthorized() override { co_return true; }

    QCoro::Task<EventsResult> fetchUpcomingEvents() override
    {
        fetchTimes << clock().now();
        if (sharedFetch)
            co_return co_await CalendarProvider::fetchUpcomingEvents();
        if (gate)
            co_await gate->wait();
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        co_return EventsResult(answer);
    }
    QCoro::Task<EventsResult> fetchEvents(QDateTime from, QDateTime to) override
    {
        windows << qMakePair(from, to);
        co_return EventsResult(answer);
    }
    QCoro::Task<Result<bool>> requestAccess() override { co_return true; }
    QCoro::Task<Result<QList<QPair<QString, QString>>>> availableCalendars() override
    {
        co_return QList<QPair<QString, QString>>{};
    }

    EventsResult answer = QList<CalendarEvent>{};
    Gate* gate = nullptr;
    bool sharedFetch = false; // go through the interface's own upcoming fetch
    QList<QDateTime> fetchTimes;
    QList<QPair<QDateTime, QDateTime>> windows;

private:
    QString m_name;
};

struct Fired {
    QString id;
    double at; // seconds after the fixture's start
    friend bool operator==(const Fired&, const Fired&) = default;
};

char* toString(const Fired& f)
{
    return QTest::toString(QStringLiteral("%1@%2").arg(f.id).arg(f.at));
}

// A monitor over a real settings file, driven by a manual clock. The clock is
// declared first so it outlives the monitor's timers.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock;
    QDateTime t0 = clock.now();
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    LinuxDesktopShell shell;
    PreferencesManager preferences{defaults, shell};
    std::unique_ptr<EventMonitor> monitor = std::make_unique<EventMonitor>(preferences, clock);
    QList<Fired> fired;

    explicit Fixture(int leadMinutes = 5)
    {
        preferences.setAlertMinutesBefore(leadMinutes);
        monitor->setOnEventApproaching([this](const CalendarEvent& e) {
            fired << Fired{e.id, seconds(clock.now())};
        });
    }

    std::shared_ptr<ScriptedProvider> source(const QString& name, QList<CalendarEvent> events = {})
    {
        auto provider = std::make_shared<ScriptedProvider>(clock, name);
        provider->answer = std::move(events);
        return provider;
    }

    // An event of `source` starting `startIn` seconds after t0.
    CalendarEvent event(const QString& id, double startIn, double minutes = 30,
                        bool allDay = false) const
    {
        CalendarEvent e;
        e.id = QStringLiteral("src_") + id;
        e.providerID = QStringLiteral("src");
        e.originalID = id;
        e.title = id;
        e.startDate = t0.addMSecs(qint64(startIn * 1000));
        e.endDate = e.startDate.addMSecs(qint64(minutes * 60 * 1000));
        e.isAllDay = allDay;
        return e;
    }

    void start(EventMonitor::Providers providers)
    {
        monitor->startMonitoring(std::move(providers));
        clock.advance(0); // the poll loop starts as a queued main-thread task
    }

    void advanceTo(double secondsAfterStart) { clock.advanceTo(at(secondsAfterStart)); }
    QDateTime at(double secondsAfterStart) const
    {
        return t0.addMSecs(qint64(secondsAfterStart * 1000));
    }
    double seconds(const QDateTime& instant) const { return t0.msecsTo(instant) / 1000.0; }

    QStringList upcomingIDs() const
    {
        QStringList ids;
        for (const auto& e : monitor->upcomingEvents())
            ids << e.id;
        return ids;
    }
};

} // namespace

class TestEventMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firesOnceInsideTheWindow_data();
    void firesOnceInsideTheWindow();
    void sameStartFiresInListOrderInOnePass();
    void dismissedStaysQuietUntilPruned();
    void snoozeBringsTheAlertBack_data();
    void snoozeBringsTheAlertBack();
    void snoozeDueBeforeLeadTimeWaitsForLeadTime();
    void failingSourceIsReportedEachPoll();
    void leadTimeChangeReschedules();
    void endedEventsAreDropped();
    void pollingIntervalAppliesAfterCurrentSleep();
    void pollingIntervalIsLimited_data();
    void pollingIntervalIsLimited();
    void secondStartOnlySwapsSources();
    void ticksOnlyWhileObserved();
    void awaitsTheSharedUpcomingFetch();
    void destructionEndsTheLoop_data();
    void destructionEndsTheLoop();
    void aLateSourceIsReportedAndItsAnswerTaken();
};

// Lead time 5 minutes throughout; each row is one event and the instants (seconds
// after the first poll) at which it fires within the next 20 minutes.
void TestEventMonitor::firesOnceInsideTheWindow_data()
{
    QTest::addColumn<double>("startIn");
    QTest::addColumn<bool>("allDay");
    QTest::addColumn<QList<double>>("firesAt");

    QTest::newRow("starts in 4 min: at once") << 240.0 << false << QList<double>{0};
    QTest::newRow("starts in 10 min: 5 min later") << 600.0 << false << QList<double>{300};
    QTest::newRow("started 30 s ago: at once") << -30.0 << false << QList<double>{0};
    QTest::newRow("started 59 s ago: at once") << -59.0 << false << QList<double>{0};
    QTest::newRow("started 90 s ago: never") << -90.0 << false << QList<double>{};
    QTest::newRow("all-day in 4 min: never") << 240.0 << true << QList<double>{};
    QTest::newRow("all-day in 10 min: never") << 600.0 << true << QList<double>{};
}

void TestEventMonitor::firesOnceInsideTheWindow()
{
    QFETCH(double, startIn);
    QFETCH(bool, allDay);
    QFETCH(QList<double>, firesAt);

    Fixture f;
    const CalendarEvent e = f.event(QStringLiteral("a"), startIn, 30, allDay);
    f.start({f.source(QStringLiteral("Cal"), {e})});

    QCOMPARE(f.upcomingIDs(), QStringList{e.id});
    // The only armed alert timer is the one for a future alert instant.
    if (!allDay && startIn - 300 > 0)
        QCOMPARE(f.monitor->nextAlertTime(), f.at(startIn - 300));
    else
        QVERIFY(!f.monitor->nextAlertTime().isValid());

    f.advanceTo(20 * 60); // forty polls re-list the event; it stays alerted
    QList<Fired> expected;
    for (double t : firesAt)
        expected << Fired{e.id, t};
    QCOMPARE(f.fired, expected);
}

void TestEventMonitor::sameStartFiresInListOrderInOnePass()
{
    Fixture f;
    const auto x = f.event(QStringLiteral("x"), 600);
    const auto later = f.event(QStringLiteral("later"), 1200);
    const auto y = f.event(QStringLiteral("y"), 600);
    const auto z = f.event(QStringLiteral("z"), 600);
    f.start({f.source(QStringLiteral("One"), {later, x}), f.source(QStringLiteral("Two"), {y, z})});

    // Stable by start: equal starts keep source order, then each source's order.
    QCOMPARE(f.upcomingIDs(), (QStringList{x.id, y.id, z.id, later.id}));
    f.advanceTo(20 * 60);
    // The same instant: one timer firing ran all three (another timer would be ≥ 0.1 s on).
    QCOMPARE(f.fired, (QList<Fired>{{x.id, 300}, {y.id, 300}, {z.id, 300}, {later.id, 900}}));
}

void TestEventMonitor::dismissedStaysQuietUntilPruned()
{
    Fixture f;
    auto e = f.event(QStringLiteral("a"), 240, 10); // ends at 14 min
    auto cal = f.source(QStringLiteral("Cal"), {e});
    f.start({cal});
    QCOMPARE(f.fired, (QList<Fired>{{e.id, 0}}));

    f.monitor->markDismissed(e.id);
    f.monitor->scheduleNextAlert();
    f.advanceTo(13 * 60);
    QCOMPARE(f.fired.size(), 1);
    QVERIFY(f.monitor->isDismissed(e.id));

    f.advanceTo(15 * 60); // the poll after its end drops it and forgets the marks
    QVERIFY(f.upcomingIDs().isEmpty());
    QVERIFY(!f.monitor->isDismissed(e.id));
    QVERIFY(!f.monitor->isAlerted(e.id));

    // Listed again (moved to later), the same id is alerted anew.
    e.startDate = f.at(25 * 60);
    e.endDate = f.at(30 * 60);
    cal->answer = QList<CalendarEvent>{e};
    f.advanceTo(21 * 60);
    QCOMPARE(f.fired, (QList<Fired>{{e.id, 0}, {e.id, 20 * 60}}));
}

void TestEventMonitor::snoozeBringsTheAlertBack_data()
{
    QTest::addColumn<double>("startIn");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<double>("length"); // the meeting's, in minutes
    QTest::addColumn<QList<double>>("firesAt");

    // First alert at the lead instant (300 s, or at once), snoozed right then.
    QTest::newRow("5 min: back 5 min later") << 600.0 << 5 << 30.0 << QList<double>{300, 600};
    QTest::newRow("0 min: back 30 s before start") << 600.0 << 0 << 30.0 << QList<double>{300, 570};
    QTest::newRow("5 min, started 30 s before: back")
        << 270.0 << 5 << 30.0 << QList<double>{0, 300};
    // However late the snooze runs out, the meeting still on gets its alert.
    QTest::newRow("5 min, 60 s after start: back") << 240.0 << 5 << 30.0 << QList<double>{0, 300};
    QTest::newRow("15 min, 10 min after start: back")
        << 300.0 << 15 << 30.0 << QList<double>{0, 900};
    QTest::newRow("15 min, a minute before the end: back")
        << 300.0 << 15 << 11.0 << QList<double>{0, 900};
    QTest::newRow("15 min, the meeting over: never") << 300.0 << 15 << 10.0 << QList<double>{0};
    QTest::newRow("10 min, the meeting over earlier: never")
        << 240.0 << 10 << 5.0 << QList<double>{0};
}

void TestEventMonitor::snoozeBringsTheAlertBack()
{
    QFETCH(double, startIn);
    QFETCH(int, minutes);
    QFETCH(double, length);
    QFETCH(QList<double>, firesAt);

    Fixture f;
    const auto e = f.event(QStringLiteral("a"), startIn, length);
    f.monitor->setOnEventApproaching([&](const CalendarEvent& ev) {
        f.fired << Fired{ev.id, f.seconds(f.clock.now())};
        if (f.fired.size() == 1) // the user answers the first alert with a snooze
            QMetaObject::invokeMethod(
                f.monitor.get(), [&f, ev, minutes] { f.monitor->snooze(ev, minutes); },
                Qt::QueuedConnection);
    });
    f.start({f.source(QStringLiteral("Cal"), {e})});
    f.advanceTo(20 * 60);

    QList<Fired> expected;
    for (double t : firesAt)
        expected << Fired{e.id, t};
    QCOMPARE(f.fired, expected);
    // Gone once its alert is handed over, or by the first poll after the meeting ended.
    QVERIFY(f.monitor->snoozedEvents().isEmpty());
}

// A snooze that runs out while the start is still further away than a lead time that
// was lowered meanwhile: the alert waits for start minus the new lead time.
void TestEventMonitor::snoozeDueBeforeLeadTimeWaitsForLeadTime()
{
    Fixture f;
    const auto e = f.event(QStringLiteral("a"), 600);
    f.start({f.source(QStringLiteral("Cal"), {e})});
    f.advanceTo(300);
    QCOMPARE(f.fired, (QList<Fired>{{e.id, 300}}));

    f.monitor->snooze(e, 3); // back at 480 s
    f.advanceTo(360);
    f.preferences.setAlertMinutesBefore(1); // lead instant now 540 s
    f.advanceTo(480);
    QCOMPARE(f.fired.size(), 1);
    QCOMPARE(f.monitor->nextAlertTime(), f.at(540));
    // A direct pass over the due snooze terminates too.
    f.monitor->checkUpcomingEvents();
    f.monitor->scheduleNextAlert();
    QCOMPARE(f.fired.size(), 1);

    f.advanceTo(20 * 60);
    QCOMPARE(f.fired, (QList<Fired>{{e.id, 300}, {e.id, 540}}));
}

void TestEventMonitor::failingSourceIsReportedEachPoll()
{
    Fixture f;
    const auto good = f.event(QStringLiteral("good"), 600);
    const auto gone = f.event(QStringLiteral("gone"), 900);
    auto broken = f.source(QStringLiteral("Flaky"), {gone});
    const CalendarProviderError failure = CalendarProviderError::makeNetworkError(
        GenericError(QStringLiteral("offline"), QStringLiteral("connection refused")));

    QStringList errorStates; // lastError at each change
    QObject::connect(f.monitor.get(), &EventMonitor::lastErrorChanged, f.monitor.get(), [&] {
        errorStates << (f.monitor->lastError() ? f.monitor->lastErrorDescription()
                                               : QStringLiteral("absent"));
    });

    StdoutCapture out;
    f.start({broken, f.source(QStringLiteral("Work"), {good})});
    QCOMPARE(f.upcomingIDs(), (QStringList{good.id, gone.id}));

    broken->answer = Error(failure);
    f.advanceTo(30);
    // Its events stay as last fetched, so their alerts still come.
    QCOMPARE(f.upcomingIDs(), (QStringList{good.id, gone.id}));
    QVERIFY(!f.monitor->lastError());
    QCOMPARE(f.monitor->lastFetchTime(), f.at(30));
    f.advanceTo(20 * 60);
    const QStringList lines = out.lines();

    const QString line = QStringLiteral("Error fetching from Flaky: ") + failure.debugDescription();
    QCOMPARE(lines.size(), 40); // polls at 30 s .. 20 min
    for (const QString& l : lines)
        QCOMPARE(l, line);
    QCOMPARE(errorStates.size(), 80);
    QCOMPARE(errorStates.mid(0, 2), (QStringList{failure.description(), QStringLiteral("absent")}));
    QVERIFY(!f.monitor->lastError());
    QCOMPARE(f.fired, (QList<Fired>{{good.id, 300}, {gone.id, 600}}));
}

void TestEventMonitor::leadTimeChangeReschedules()
{
    Fixture f;
    const auto e = f.event(QStringLiteral("a"), 480);
    f.start({f.source(QStringLiteral("Cal"), {e})});
    QCOMPARE(f.monitor->nextAlertTime(), f.at(180));

    f.advanceTo(10);
    f.preferences.setAlertMinutesBefore(10); // 7 min 50 s away: within the new lead time
    QVERIFY(f.fired.isEmpty());              // the pass is queued after the assignment
    f.clock.advance(0);
    QCOMPARE(f.fired, (QList<Fired>{{e.id, 10}}));
    QVERIFY(!f.monitor->nextAlertTime().isValid());
}

void TestEventMonitor::endedEventsAreDropped()
{
    Fixture f;
    const auto ended = f.event(QStringLiteral("ended"), -600, 9);
    const auto endsNow = f.event(QStringLiteral("endsNow"), -600, 10);
    const auto running = f.event(QStringLiteral("running"), -600, 11);
    const auto coming = f.event(QStringLiteral("coming"), 3600);
    f.start({f.source(QStringLiteral("Cal"), {coming, ended, endsNow, running})});

    QCOMPARE(f.upcomingIDs(), (QStringList{running.id, coming.id}));
    QCOMPARE(f.monitor->lastFetchTime(), f.t0);
    QVERIFY(f.fired.isEmpty()); // running for 10 min: too late to alert
}

void TestEventMonitor::pollingIntervalAppliesAfterCurrentSleep()
{
    Fixture f;
    auto cal = f.source(QStringLiteral("Cal"));
    f.start({cal});
    f.advanceTo(40);
    f.preferences.setPollingIntervalSeconds(60);
    f.advanceTo(200);
    QCOMPARE(cal->fetchTimes,
             (QList<QDateTime>{f.at(0), f.at(30), f.at(60), f.at(120), f.at(180)}));
}

void TestEventMonitor::pollingIntervalIsLimited_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<double>("interval");
    QTest::newRow("5 s: 10 s") << 5 << 10.0;
    QTest::newRow("0 s: 10 s") << 0 << 10.0;
    QTest::newRow("-30 s: 10 s") << -30 << 10.0;
    QTest::newRow("300 s kept") << 300 << 300.0;
    QTest::newRow("1000 s: 300 s") << 1000 << 300.0;
}

void TestEventMonitor::pollingIntervalIsLimited()
{
    QFETCH(int, setting);
    QFETCH(double, interval);

    Fixture f;
    f.preferences.setPollingIntervalSeconds(setting); // published as assigned
    auto cal = f.source(QStringLiteral("Cal"));
    f.start({cal});
    f.advanceTo(interval * 2.5);
    QCOMPARE(cal->fetchTimes, (QList<QDateTime>{f.at(0), f.at(interval), f.at(2 * interval)}));
}

void TestEventMonitor::secondStartOnlySwapsSources()
{
    Fixture f;
    QSignalSpy ticks(f.monitor.get(), &EventMonitor::tick);
    QVERIFY(!f.monitor->isRunning());
    auto first = f.source(QStringLiteral("First"));
    auto second = f.source(QStringLiteral("Second"));
    f.start({first});
    QVERIFY(f.monitor->isRunning());

    f.advanceTo(10);
    f.start({second}); // no second loop, no immediate poll
    QCOMPARE(second->fetchTimes.size(), 0);
    f.advanceTo(65);
    QCOMPARE(first->fetchTimes, QList<QDateTime>{f.at(0)});
    QCOMPARE(second->fetchTimes, (QList<QDateTime>{f.at(30), f.at(60)}));
    QCOMPARE(ticks.size(), 65); // one tick a second, from one timer
}

// Nobody watching the countdown: no timer wakes the process every second.
void TestEventMonitor::ticksOnlyWhileObserved()
{
    Fixture f;
    auto cal = f.source(QStringLiteral("Cal"));
    f.start({cal});
    f.advanceTo(5);
    const int idleTimers = f.clock.pendingTimers(); // the poll's sleep
    {
        QSignalSpy ticks(f.monitor.get(), &EventMonitor::tick);
        QCOMPARE(f.clock.pendingTimers(), idleTimers + 1);
        f.advanceTo(8);
        QCOMPARE(ticks.size(), 3);
    } // the spy goes, and its connection with it
    f.clock.advance(0);
    QCOMPARE(f.clock.pendingTimers(), idleTimers);
    int ticked = 0;
    auto connection = QObject::connect(f.monitor.get(), &EventMonitor::tick, [&] { ++ticked; });
    f.advanceTo(10);
    QCOMPARE(ticked, 2);
    QObject::disconnect(connection);
    f.clock.advance(0);
    QCOMPARE(f.clock.pendingTimers(), idleTimers);
}

// The interface's upcoming fetch computes its window on the thread pool; the poll waits
// for it while the main loop runs on.
void TestEventMonitor::awaitsTheSharedUpcomingFetch()
{
    Fixture f;
    const auto e = f.event(QStringLiteral("a"), 240);
    auto cal = f.source(QStringLiteral("Cal"), {e});
    cal->sharedFetch = true;
    QSignalSpy polls(f.monitor.get(), &EventMonitor::lastFetchTimeChanged);
    f.start({cal});
    if (polls.isEmpty())
        QCoro::waitFor(qCoro(f.monitor.get(), &EventMonitor::lastFetchTimeChanged));

    QCOMPARE(cal->windows, (QList<QPair<QDateTime, QDateTime>>{{f.t0, f.t0.addSecs(24 * 3600)}}));
    QCOMPARE(f.upcomingIDs(), QStringList{e.id});
    QCOMPARE(f.fired, (QList<Fired>{{e.id, 0}}));
}

void TestEventMonitor::destructionEndsTheLoop_data()
{
    QTest::addColumn<bool>("duringFetch");
    QTest::newRow("while a fetch is pending") << true;
    QTest::newRow("while sleeping") << false;
}

void TestEventMonitor::destructionEndsTheLoop()
{
    QFETCH(bool, duringFetch);

    Fixture f;
    Gate gate;
    const auto e = f.event(QStringLiteral("a"), 600);
    auto cal = f.source(QStringLiteral("Cal"), {e});
    if (duringFetch)
        cal->gate = &gate;
    f.start({cal});
    QCOMPARE(cal->fetchTimes, QList<QDateTime>{f.at(0)});
    QCOMPARE(f.upcomingIDs().isEmpty(), duringFetch);
    QCOMPARE(gate.isWaiting(), duringFetch);

    f.monitor.reset();
    QCOMPARE(f.clock.pendingTimers(), 0); // tick, alert and sleep timers went with it
    gate.open();                          // the fetch completes into a loop that just ends
    f.advanceTo(20 * 60);
    QCOMPARE(cal->fetchTimes, QList<QDateTime>{f.at(0)});
    QVERIFY(f.fired.isEmpty());
    QCOMPARE(cal.use_count(), 1); // the loop's copy of the source list is gone
}

// A source past its deadline is reported by name; the others' events are shown at once,
// and its answer, when it comes, is taken.
void TestEventMonitor::aLateSourceIsReportedAndItsAnswerTaken()
{
    Fixture f;
    Gate gate;
    const auto slow = f.event(QStringLiteral("slow"), 3600);
    const auto quick = f.event(QStringLiteral("quick"), 200);
    auto stalled = f.source(QStringLiteral("Stalled"), {slow});
    stalled->gate = &gate;
    QStringList reports;
    QObject::connect(f.monitor.get(), &EventMonitor::providerFetched, f.monitor.get(),
                     [&](const QString& id, bool ok, const QString& error) {
                         reports << id + (ok ? QStringLiteral(" ok") : u' ' + error);
                     });
    f.start({stalled, f.source(QStringLiteral("Quick"), {quick})});
    QCOMPARE(f.upcomingIDs(), QStringList{quick.id});
    QCOMPARE(f.fired, (QList<Fired>{{quick.id, 0}}));
    QVERIFY(f.monitor->isPolling());

    f.advanceTo(30);
    // At 30 s the deadline, then the next poll, which asks only the quick source.
    QCOMPARE(reports, (QStringList{"quick ok", "stalled The request timed out.", "quick ok"}));
    QVERIFY(!f.monitor->isPolling());
    f.advanceTo(65); // polled on time, the stalled source not asked again
    QCOMPARE(stalled->fetchTimes, QList<QDateTime>{f.at(0)});

    gate.open();
    QCOMPARE(f.upcomingIDs(), (QStringList{quick.id, slow.id}));
    f.advanceTo(95);
    QCOMPARE(stalled->fetchTimes, (QList<QDateTime>{f.at(0), f.at(90)}));
    QCOMPARE(f.upcomingIDs(), (QStringList{quick.id, slow.id}));
}

QTEST_MAIN(TestEventMonitor)
#include "tst_eventmonitor.moc"
