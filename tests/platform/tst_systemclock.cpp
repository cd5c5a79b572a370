// The real clock: wall-clock timers on a CLOCK_REALTIME timerfd, driven by the event
// loop. Waits are QTRY_ waits for the event to happen, never a figure for its speed.
#include "platform/SystemClock.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

using tellwick::SystemClock;
using tellwick::Timer;

// Runs each slot against its own SystemClock: a timer is armed, the Qt event loop is driven by a
// QTRY_ wait, and counters captured by reference show what fired. That something does not fire is
// shown by arming a later marker timer and looking at the counter once the marker has run. The
// returned handle owns the timer, so it has to stay in a local variable for as long as the
// callback is wanted.
class TestSystemClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nowIsUtcWallClock();
    void firesAtItsInstantNeverBefore();
    void pastInstantFiresFromTheEventLoop();
    void cancelledOrDroppedNeverFires();
    void timerMayDestroyItsOwnHandle();
    void clockChangeKeepsFutureTimers();
    void clockChangeFiresPassedTimersOnce();
    void clockChangeLeavesCancelledTimersAlone();
    void repeatingTicksUntilCancelled();
    void sleepResumesAfterItsTime();
    void withoutDescriptorsStillWaitsForTheInstant();
};

void TestSystemClock::nowIsUtcWallClock()
{
    SystemClock clock;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = clock.now();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QCOMPARE(now.timeSpec(), Qt::UTC);
    QVERIFY(before <= now && now <= after);
}

void TestSystemClock::firesAtItsInstantNeverBefore()
{
    SystemClock clock;
    const QDateTime due = clock.now().addMSecs(50);
    int fired = 0;
    QDateTime firedAt;
    // The handle is declared after the variables its callback captures, so it is destroyed before
    // them.
    auto timer = clock.singleShotAt(due, [&] {
        ++fired;
        firedAt = clock.now();
    });
    QVERIFY(timer->isActive());
    QCOMPARE(fired, 0);
    QTRY_COMPARE(fired, 1);
    QVERIFY2(firedAt >= due, qPrintable(firedAt.toString(Qt::ISODateWithMs)));
    QVERIFY(!timer->isActive());
}

void TestSystemClock::pastInstantFiresFromTheEventLoop()
{
    SystemClock clock;
    int fired = 0;
    auto timer = clock.singleShotAt(clock.now().addSecs(-30), [&] { ++fired; });
    QCOMPARE(fired, 0); // not from inside the arming call
    QTRY_COMPARE(fired, 1);
}

void TestSystemClock::cancelledOrDroppedNeverFires()
{
    SystemClock clock;
    int cancelled = 0;
    int dropped = 0;
    int later = 0;
    const QDateTime now = clock.now();
    auto a = clock.singleShotAt(now.addMSecs(20), [&] { ++cancelled; });
    auto b = clock.singleShotAt(now.addMSecs(20), [&] { ++dropped; });
    // Due 40 ms after the other two, so its firing proves that their instant has passed.
    auto c = clock.singleShotAt(now.addMSecs(60), [&] { ++later; });
    a->cancel();
    QVERIFY(!a->isActive());
    b.reset();
    // Once the later timer fired, the earlier ones would have too.
    QTRY_COMPARE(later, 1);
    QCOMPARE(cancelled, 0);
    QCOMPARE(dropped, 0);
}

void TestSystemClock::timerMayDestroyItsOwnHandle()
{
    SystemClock clock;
    std::unique_ptr<Timer> self;
    bool fired = false;
    // The callback sets fired before it calls reset(), because reset() destroys the timer while
    // its callback is still running and the captures may go with it.
    self = clock.singleShotAt(clock.now().addMSecs(20), [&] {
        fired = true;
        self.reset();
    });
    QTRY_VERIFY(fired);
    QVERIFY(!self);
    // The event loop goes on normally afterwards.
    int next = 0;
    auto other = clock.singleShotAt(clock.now().addMSecs(20), [&] { ++next; });
    QTRY_COMPARE(next, 1);
}

void TestSystemClock::clockChangeKeepsFutureTimers()
{
    SystemClock clock;
    QSignalSpy changed(&clock, &SystemClock::clockChanged);
    const QDateTime due = clock.now().addMSecs(50);
    int near = 0;
    int far = 0;
    QDateTime nearAt;
    auto nearTimer = clock.singleShotAt(due, [&] {
        ++near;
        nearAt = clock.now();
    });
    // An hour ahead, so it cannot come due during the test; only its active state shows that it
    // survived the re-arming.
    auto farTimer = clock.singleShotAt(clock.now().addSecs(3600), [&] { ++far; });

    // Called directly, with the real clock left alone, so due is still ahead and an immediate fire
    // would be early.
    clock.handleClockChange();

    QCOMPARE(changed.count(), 1);
    QCOMPARE(near, 0); // re-armed, not fired early
    QTRY_COMPARE(near, 1);
    QVERIFY(nearAt >= due);
    QCOMPARE(far, 0);
    QVERIFY(farTimer->isActive());
}

void TestSystemClock::clockChangeFiresPassedTimersOnce()
{
    SystemClock clock;
    int passed = 0;
    // Already due when armed, and two clock changes follow before the loop runs. That gives three
    // occasions to queue the callback, of which one may count.
    auto timer = clock.singleShotAt(clock.now().addSecs(-5), [&] { ++passed; });
    clock.handleClockChange();
    clock.handleClockChange();
    QTRY_COMPARE(passed, 1);
    // Anything still queued for it would have run before this later timer.
    int marker = 0;
    auto later = clock.singleShotAt(clock.now().addMSecs(20), [&] { ++marker; });
    QTRY_COMPARE(marker, 1);
    QCOMPARE(passed, 1);
}

void TestSystemClock::clockChangeLeavesCancelledTimersAlone()
{
    SystemClock clock;
    int cancelled = 0;
    int marker = 0;
    const QDateTime now = clock.now();
    // One timer already due and one still ahead, so the clock change meets both kinds after
    // cancellation.
    auto a = clock.singleShotAt(now.addMSecs(-10), [&] { ++cancelled; });
    auto b = clock.singleShotAt(now.addMSecs(20), [&] { ++cancelled; });
    a->cancel();
    b->cancel();
    clock.handleClockChange();
    QVERIFY(!a->isActive());
    QVERIFY(!b->isActive());
    auto c = clock.singleShotAt(now.addMSecs(60), [&] { ++marker; });
    QTRY_COMPARE(marker, 1);
    QCOMPARE(cancelled, 0);
}

void TestSystemClock::repeatingTicksUntilCancelled()
{
    SystemClock clock;
    int ticks = 0;
    // The interval is in seconds: 0.02 is 20 ms.
    auto tick = clock.repeating(0.02, [&] { ++ticks; });
    QVERIFY(tick->isActive());
    QTRY_VERIFY(ticks >= 3);
    tick->cancel();
    QVERIFY(!tick->isActive());
    const int atCancel = ticks;
    int marker = 0;
    // The marker's 100 ms would leave room for about five more 20 ms ticks if cancelling had not
    // worked.
    auto later = clock.singleShotAt(clock.now().addMSecs(100), [&] { ++marker; });
    QTRY_COMPARE(marker, 1);
    QCOMPARE(ticks, atCancel);
}

void TestSystemClock::sleepResumesAfterItsTime()
{
    SystemClock clock;
    const QDateTime start = clock.now();
    QDateTime woke;
    // Takes the clock and the result as parameters, since a coroutine frame keeps its parameters
    // but not a lambda's captures. Both referents outlive the task.
    auto sleeper = [](SystemClock& c, QDateTime& out) -> QCoro::Task<> {
        co_await c.sleep(0.05);
        out = c.now();
    };
    QCoro::Task<> task = sleeper(clock, woke);
    // The task has run up to its co_await and is suspended there, so nothing is written yet.
    QVERIFY(!woke.isValid());
    QTRY_VERIFY(task.isReady());
    QVERIFY(woke >= start.addMSecs(50));
}

void TestSystemClock::withoutDescriptorsStillWaitsForTheInstant()
{
    SystemClock clock;
    const QDateTime due = clock.now().addMSecs(50);
    int fired = 0;
    QDateTime firedAt;
    // Declared outside the block so that it outlives the shortage of descriptors.
    std::unique_ptr<Timer> timer;
    {
        // Use up every file descriptor, so the timer gets no timerfd.
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit tight = saved;
        // Lowers the soft limit only, so the process may raise it again, and keeps the dup loop
        // short.
        tight.rlim_cur = 256;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        std::vector<int> fillers;
        for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;)
            fillers.push_back(fd);
        // Armed while no descriptor is free; the fillers are closed only afterwards.
        timer = clock.singleShotAt(due, [&] {
            ++fired;
            firedAt = clock.now();
        });
        for (int fd : fillers)
            ::close(fd);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    }
    // One pass of the loop gives a timer that wrongly fires at once the chance to show itself.
    QCoreApplication::processEvents();
    // A loaded machine may already be past the instant here; only then may it have fired.
    if (clock.now() < due)
        QCOMPARE(fired, 0);
    QTRY_COMPARE(fired, 1);
    QVERIFY2(firedAt >= due, qPrintable(firedAt.toString(Qt::ISODateWithMs)));
}

QTEST_GUILESS_MAIN(TestSystemClock)
#include "tst_systemclock.moc"
