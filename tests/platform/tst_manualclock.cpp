// The test clock every time-dependent component is driven by: what fires, when, in
// which order, and with which now().
#include "platform/ManualClock.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

using tellwick::ManualClock;
using tellwick::Timer;

namespace {

// Every clock in these tests starts here. UTC has no daylight-saving change, so adding seconds to
// it always moves the shown time by the same amount.
const QDateTime kStart(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);

// One run of an action: its name and the clock reading taken inside it, so order and now() are
// checked from the same record.
struct Firing {
    QString name;
    QDateTime at;
};

} // namespace

class TestManualClock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firesInOrderOfInstantWithNowAtEach();
    void tiesFireInArmingOrder();
    void nothingFiresBeforeItsInstant();
    void pastInstantFiresAtNextAdvance();
    void cancelAndDropStopATimer();
    void timerMayDestroyItsOwnHandle();
    void repeatingFiresEveryInterval();
    void timerArmedByAnActionFiresInTheSameAdvance();
    void queuedCallsRunAfterEachFiring();
    void sleepResumesAfterItsTime();
    void wallClockJumpFiresOnNextAdvance();
};

void TestManualClock::firesInOrderOfInstantWithNowAtEach()
{
    ManualClock clock(kStart);
    std::vector<Firing> fired;
    // The returned action copies the name pointer, because the parameter is gone by the time a
    // timer fires. The list and the clock are held by reference and must outlive the timers.
    auto record = [&](const char* name) {
        return [&fired, &clock, name] { fired.push_back({QLatin1String(name), clock.now()}); };
    };
    // Armed with the latest first, so arming order (300, 60, 120.5 s) differs from due order and
    // cannot pass for it.
    auto late = clock.singleShot(300, record("late"));
    auto early = clock.singleShotAt(kStart.addSecs(60), record("early"));
    auto middle = clock.singleShot(120.5, record("middle"));

    QCOMPARE(clock.pendingTimers(), 3);
    QCOMPARE(clock.nextDue(), kStart.addSecs(60));

    clock.advance(600);

    QCOMPARE(fired.size(), size_t(3));
    QCOMPARE(fired[0].name, QStringLiteral("early"));
    QCOMPARE(fired[0].at, kStart.addSecs(60));
    QCOMPARE(fired[1].name, QStringLiteral("middle"));
    QCOMPARE(fired[1].at, kStart.addMSecs(120500));
    QCOMPARE(fired[2].name, QStringLiteral("late"));
    QCOMPARE(fired[2].at, kStart.addSecs(300));
    // The clock goes on to the full 600 s after its last firing at 300 s.
    QCOMPARE(clock.now(), kStart.addSecs(600));
    QCOMPARE(clock.pendingTimers(), 0);
    QVERIFY(!clock.nextDue().isValid());
    QVERIFY(!early->isActive());
}

void TestManualClock::tiesFireInArmingOrder()
{
    ManualClock clock(kStart);
    QStringList order;
    const QDateTime at = kStart.addSecs(30);
    // All three share one instant. The names are out of alphabetical order, so neither sorting nor
    // reversing them gives the expected b, a, c.
    auto b = clock.singleShotAt(at, [&] { order << QStringLiteral("b"); });
    auto a = clock.singleShotAt(at, [&] { order << QStringLiteral("a"); });
    auto c = clock.singleShotAt(at, [&] { order << QStringLiteral("c"); });
    clock.advance(30);
    QCOMPARE(order, (QStringList{"b", "a", "c"}));
}

void TestManualClock::nothingFiresBeforeItsInstant()
{
    ManualClock clock(kStart);
    int fired = 0;
    auto timer = clock.singleShot(10, [&] { ++fired; });
    // 9.999 s and 0.001 s add up to exactly 10 s: the timer must fire on reaching its instant, not
    // only after passing it.
    clock.advance(9.999);
    QCOMPARE(fired, 0);
    QVERIFY(timer->isActive());
    clock.advance(0.001);
    QCOMPARE(fired, 1);
    QVERIFY(!timer->isActive());
    clock.advance(100);
    QCOMPARE(fired, 1);
}

void TestManualClock::pastInstantFiresAtNextAdvance()
{
    ManualClock clock(kStart);
    QDateTime firedAt;
    auto timer = clock.singleShotAt(kStart.addSecs(-120), [&] { firedAt = clock.now(); });
    QVERIFY(!firedAt.isValid()); // never from inside the arming call
    // Advancing by zero still fires what is already due, and now() stays at kStart rather than
    // going back 120 s to the timer's instant.
    clock.advance(0);
    QCOMPARE(firedAt, kStart);
}

void TestManualClock::cancelAndDropStopATimer()
{
    ManualClock clock(kStart);
    int cancelled = 0;
    int dropped = 0;
    int kept = 0;
    auto a = clock.singleShot(5, [&] { ++cancelled; });
    auto b = clock.singleShot(5, [&] { ++dropped; });
    auto c = clock.singleShot(5, [&] { ++kept; });
    a->cancel();
    QVERIFY(!a->isActive());
    // Destroying the handle disarms the timer, so whoever arms one has to keep the handle for as
    // long as it should fire.
    b.reset();
    QCOMPARE(clock.pendingTimers(), 1);
    clock.advance(10);
    QCOMPARE(cancelled, 0);
    QCOMPARE(dropped, 0);
    QCOMPARE(kept, 1);
    a->cancel(); // cancelling twice is harmless
}

void TestManualClock::timerMayDestroyItsOwnHandle()
{
    ManualClock clock(kStart);
    int ticks = 0;
    // Declared before it is assigned so that the action can capture the variable and reset it. The
    // timer is thus destroyed while its own action runs, and the clock has to survive that.
    std::unique_ptr<Timer> once;
    once = clock.singleShot(1, [&] { once.reset(); });
    std::unique_ptr<Timer> repeating;
    repeating = clock.repeating(1, [&] {
        if (++ticks == 3)
            repeating.reset();
    });
    // Ten seconds leave room for ten ticks; the reset in the third ends them.
    clock.advance(10);
    QVERIFY(!once);
    QVERIFY(!repeating);
    QCOMPARE(ticks, 3);
    QCOMPARE(clock.pendingTimers(), 0);
}

void TestManualClock::repeatingFiresEveryInterval()
{
    ManualClock clock(kStart);
    QList<QDateTime> ticks;
    auto tick = clock.repeating(1, [&] { ticks << clock.now(); });
    // Ticks fall at 1, 2 and 3 s. The half second left over counts towards the next, so another
    // 0.5 s reaches the fourth.
    clock.advance(3.5);
    QCOMPARE(ticks, (QList<QDateTime>{kStart.addSecs(1), kStart.addSecs(2), kStart.addSecs(3)}));
    clock.advance(0.5);
    QCOMPARE(ticks.size(), 4);
    tick->cancel();
    clock.advance(10);
    QCOMPARE(ticks.size(), 4);
}

void TestManualClock::timerArmedByAnActionFiresInTheSameAdvance()
{
    ManualClock clock(kStart);
    std::unique_ptr<Timer> first;
    std::unique_ptr<Timer> second;
    QDateTime secondAt;
    first = clock.singleShot(
        10, [&] { second = clock.singleShot(5, [&] { secondAt = clock.now(); }); });
    // The inner timer counts from the firing at 10 s, which makes it due at 15 s. Counted from the
    // target of 20 s it would be due at 25 s and not fire here.
    clock.advance(20);
    QCOMPARE(secondAt, kStart.addSecs(15));
    QCOMPARE(clock.now(), kStart.addSecs(20));
}

void TestManualClock::queuedCallsRunAfterEachFiring()
{
    ManualClock clock(kStart);
    QObject context;
    QStringList order;
    auto a = clock.singleShot(1, [&] {
        order << QStringLiteral("timer a");
        QMetaObject::invokeMethod(
            &context, [&] { order << QStringLiteral("queued from a"); }, Qt::QueuedConnection);
    });
    auto b = clock.singleShot(2, [&] { order << QStringLiteral("timer b"); });
    // The test never returns to an event loop, so the queued call runs only if advance() delivers
    // events itself, and before it moves on to timer b.
    clock.advance(5);
    QCOMPARE(order, (QStringList{"timer a", "queued from a", "timer b"}));
}

void TestManualClock::sleepResumesAfterItsTime()
{
    ManualClock clock(kStart);
    QDateTime woke;
    // The clock and the result are parameters, not captures: a coroutine keeps its parameters in
    // its own frame, while captures stay in the closure object. Both referred objects must outlive
    // the task.
    auto sleeper = [](ManualClock& c, QDateTime& out) -> QCoro::Task<> {
        co_await c.sleep(300);
        out = c.now();
    };
    // A QCoro task starts running when called, so the sleep is already armed at kStart before the
    // first advance.
    QCoro::Task<> task = sleeper(clock, woke);
    clock.advance(299);
    QVERIFY(!woke.isValid());
    clock.advance(1);
    QCOMPARE(woke, kStart.addSecs(300));
    QVERIFY(task.isReady());
}

void TestManualClock::wallClockJumpFiresOnNextAdvance()
{
    ManualClock clock(kStart);
    QDateTime firedAt;
    auto timer = clock.singleShot(60, [&] { firedAt = clock.now(); });
    // setNow() moves the time without firing anything. The timer due at 60 s is then 3540 s late,
    // and its action sees the new time, not the due one.
    clock.setNow(kStart.addSecs(3600)); // the machine slept for an hour
    QVERIFY(!firedAt.isValid());
    clock.advance(0);
    QCOMPARE(firedAt, kStart.addSecs(3600));
}

QTEST_GUILESS_MAIN(TestManualClock)
#include "tst_manualclock.moc"
