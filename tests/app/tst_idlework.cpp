// What wakes the application while nothing is on screen: the poll, the next alert and
// its build a minute ahead, on the manual clock over the real store; the alert built
// ahead is the one that opens at the instant; and the views' engine, gone while nothing
// is on screen, comes back for the next alert.
#include "AppFixture.h"
#include "entry/ViewEngine.h"
#include "menubar/MenuBarModule.h"
#include "monitor/AlertWindow.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>

using namespace apptest;
using namespace tellwick;

namespace {

// Off the poll's 30-second beat, so that each timer fires at an instant of its own.
const QDateTime kMeeting = kStart.addSecs(20 * 60 + 10);
const QDateTime kAlertOpens = kMeeting.addSecs(-3 * 60);
const QDateTime kWarmUp = kAlertOpens.addSecs(-AppState::alertWarmUpSeconds);

QList<AlertWindow*> alertWindows()
{
    QList<AlertWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* alert = qobject_cast<AlertWindow*>(w))
            windows << alert;
    return windows;
}

// Fires what falls due up to `until`, one timer at a time; the instants they fired at.
QList<QDateTime> runUntil(Fixture& f, const QDateTime& until)
{
    QList<QDateTime> fired;
    for (QDateTime due = f.clock.nextDue(); due.isValid() && due <= until;
         due = f.clock.nextDue()) {
        f.clock.advanceTo(due);
        f.settlePoll();
        fired << due;
    }
    return fired;
}

// The timers armed on this thread's event loop, Qt's own included (those of objects a test
// cannot reach), by id: the dispatcher answers for every id it holds.
QSet<int> loopTimers()
{
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    QSet<int> ids;
    for (int id = 1; id < 65536; ++id) {
        if (loop->remainingTime(id) >= 0)
            ids.insert(id);
    }
    return ids;
}

} // namespace

class TestIdleWork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // First: Qt's timers armed by views an earlier case made would hide those of this one.
    void answeredAlertLeavesNoTimer();
    void onlyThePollTheAlertAndItsBuildFire_data();
    void onlyThePollTheAlertAndItsBuildFire();
    void alertBuiltAheadOpensAtItsInstant();
    void nextAlertIsBuiltOnceTheShownIsAnswered();
    void changeAfterTheBuildIsShown_data();
    void changeAfterTheBuildIsShown();
    void viewsGoOnceAnsweredAndComeBackForTheNext_data();
    void viewsGoOnceAnsweredAndComeBackForTheNext();
    void unchangedPollsPublishNothing();
    void unchangedPollIsDoneAsItsTimerFires();
};

// Until the alert, nothing fires but the poll every 30 s and, a minute before the
// alert, its build; a panel opened once and hidden again adds nothing.
void TestIdleWork::onlyThePollTheAlertAndItsBuildFire_data()
{
    QTest::addColumn<bool>("panelOpenedOnce");
    QTest::newRow("no view made") << false;
    QTest::newRow("panel hidden") << true;
}

void TestIdleWork::onlyThePollTheAlertAndItsBuildFire()
{
    QFETCH(bool, panelOpenedOnce);
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting}});
    f.start();
    std::unique_ptr<QQuickWindow> panel;
    if (panelOpenedOnce) {
        prepareMenuBarModule(f.engine);
        panel =
            Fixture::createWindow(f.engine, "qrc:/Tellwick/MenuBar/MenuBarPanel.qml",
                                  {{QStringLiteral("appState"), QVariant::fromValue(f.app.get())}});
        QVERIFY(panel);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        f.advance(5);
        panel->hide();
        ManualClock::drainQueuedCalls();
    }
    // The poll's sleep, the alert and its build: nothing else is armed.
    QCOMPARE(f.clock.pendingTimers(), 3);

    const QList<QDateTime> fired = runUntil(f, kAlertOpens);
    QList<QDateTime> expected{kWarmUp, kAlertOpens};
    for (QDateTime poll = kStart.addSecs(30); poll < kAlertOpens; poll = poll.addSecs(30))
        expected << poll;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(fired, expected);
    QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Weekly sync"));
}

// Built a minute ahead, unmapped and ticking nothing; opened at the instant as it was
// built; answered, the next meeting's alert is built ahead in turn.
void TestIdleWork::alertBuiltAheadOpensAtItsInstant()
{
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting},
                   {QStringLiteral("review"), QStringLiteral("Review"), kMeeting.addSecs(3600)}});
    f.start();
    f.advance(kStart.secsTo(kWarmUp) - 1);
    QVERIFY(alertWindows().isEmpty());
    f.advance(1);
    QVERIFY(f.app->alertManager().hasPreparedAlert());
    QCOMPARE(alertWindows().size(), 1);
    QPointer<AlertWindow> built = alertWindows().first();
    QVERIFY(!built->isVisible());
    QVERIFY(!f.app->activeAlert());

    f.advance(AppState::alertWarmUpSeconds - 1);
    QVERIFY(!built->isVisible());
    f.advance(1);
    QVERIFY(f.app->activeAlert());
    QCOMPARE(f.app->alertManager().alertWindow(), built.data());
    QVERIFY(built->isVisible());
    QCOMPARE(f.session()->title(), QStringLiteral("Weekly sync"));
    QCOMPARE(f.session()->currentTime(), kAlertOpens);

    const QString id = f.app->activeAlert()->id;
    f.session()->dismiss();
    // The answer is handled from the event loop.
    QTRY_VERIFY(f.app->eventMonitor().isDismissed(id));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!built);
    QVERIFY(!f.app->alertManager().hasPreparedAlert());

    const QDateTime second = kAlertOpens.addSecs(3600);
    f.advance(kAlertOpens.secsTo(second) - AppState::alertWarmUpSeconds);
    QVERIFY(f.app->alertManager().hasPreparedAlert());
    f.advance(AppState::alertWarmUpSeconds);
    QCOMPARE(f.session()->title(), QStringLiteral("Review"));
    QCOMPARE(alertWindows().size(), 1);
}

// Two meetings half a minute apart: the second is not built while the first is on
// screen (it would hold up the first's drawing), but as soon as that is answered.
void TestIdleWork::nextAlertIsBuiltOnceTheShownIsAnswered()
{
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting},
                   {QStringLiteral("review"), QStringLiteral("Review"), kMeeting.addSecs(30)}});
    f.start();
    f.advance(kStart.secsTo(kAlertOpens));
    QCOMPARE(f.session()->title(), QStringLiteral("Weekly sync"));
    f.advance(5);
    QVERIFY(!f.app->alertManager().hasPreparedAlert());
    QCOMPARE(alertWindows().size(), 1);

    f.session()->dismiss();
    QTRY_VERIFY(f.app->alertManager().hasPreparedAlert());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(alertWindows().size(), 1);
    QPointer<AlertWindow> built = alertWindows().first();
    QVERIFY(!built->isVisible());
    f.advance(25);
    QCOMPARE(f.session()->title(), QStringLiteral("Review"));
    QCOMPARE(f.app->alertManager().alertWindow(), built.data());
}

// The meeting renamed or the appearance changed after the build: the alert shows what
// holds at its instant.
void TestIdleWork::changeAfterTheBuildIsShown_data()
{
    QTest::addColumn<bool>("rename");
    QTest::newRow("meeting renamed") << true;
    QTest::newRow("opacity changed") << false;
}

void TestIdleWork::changeAfterTheBuildIsShown()
{
    QFETCH(bool, rename);
    Fixture f;
    const QString path = f.calendar(QStringLiteral("work.ics"));
    writeCalendar(path, QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting}});
    f.start();
    f.advance(kStart.secsTo(kWarmUp) + 5);
    QVERIFY(f.app->alertManager().hasPreparedAlert());
    if (rename) {
        const QDateTime before = QFileInfo(path).lastModified();
        writeCalendar(path, QStringLiteral("Work"),
                      {{QStringLiteral("sync"), QStringLiteral("Sync, room 4"), kMeeting}});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(before.addSecs(5), QFileDevice::FileModificationTime));
    } else {
        f.app->preferences().setAlertOpacity(0.6);
    }
    f.advance(f.clock.now().secsTo(kAlertOpens));
    QVERIFY(f.session());
    QCOMPARE(f.session()->title(),
             rename ? QStringLiteral("Sync, room 4") : QStringLiteral("Weekly sync"));
    QCOMPARE(f.session()->backgroundOpacity(), rename ? 0.95 : 0.6);
    QCOMPARE(alertWindows().size(), 1);
}

namespace {

// The release delay, counted from the last poll at the latest.
constexpr double kDelayAfterAPoll = 30 + ViewEngine::releaseDelaySeconds;

QList<QQuickWindow*> quickWindows()
{
    QList<QQuickWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w))
            windows << quick;
    return windows;
}

} // namespace

// A panel opened and hidden, then an alert answered: once the delay has passed (counted
// again from a poll that changed what is next) the engine goes with every window and
// item made on it, unless the next alert is about to be built; and the next alert is
// built on a new engine and answers as the first did.
void TestIdleWork::viewsGoOnceAnsweredAndComeBackForTheNext_data()
{
    QTest::addColumn<int>("gapSeconds");
    QTest::addColumn<bool>("goesInBetween");
    QTest::newRow("next an hour later") << 3600 << true;
    QTest::newRow("next three minutes later") << 180 << true;
    // Due 45 s after the release is tried: the engine stays for its build.
    QTest::newRow("next 75 s later") << 75 << false;
}

void TestIdleWork::viewsGoOnceAnsweredAndComeBackForTheNext()
{
    QFETCH(int, gapSeconds);
    QFETCH(bool, goesInBetween);
    Fixture f;
    ViewEngine views(f.clock, [](QQmlEngine& engine) {
        prepareAlertModule(engine);
        prepareMenuBarModule(engine);
    });
    QSignalSpy released(&views, &ViewEngine::released);
    f.alertEngine = [&views] { return &views.engine(); };
    const QDateTime second = kMeeting.addSecs(gapSeconds);
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting},
                   {QStringLiteral("review"), QStringLiteral("Review"), second}});
    f.start();
    views.follow(f.app->alertManager(), f.app->eventMonitor());
    QVERIFY(!views.hasEngine());

    // The panel: shown, hidden, gone with the engine once the delay has passed.
    QPointer<QQmlEngine> engine = &views.engine();
    QPointer<QQuickWindow> panel =
        Fixture::createWindow(*engine, "qrc:/Tellwick/MenuBar/MenuBarPanel.qml",
                              {{QStringLiteral("appState"), QVariant::fromValue(f.app.get())}})
            .release();
    QVERIFY(panel);
    views.adopt(panel);
    panel->setProperty("hideOnDeactivate", false);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.data()));
    f.advance(ViewEngine::releaseDelaySeconds + 5);
    QVERIFY(views.hasEngine()); // on screen
    panel->hide();
    f.advance(ViewEngine::releaseDelaySeconds - 1);
    QVERIFY(panel);
    f.advance(kDelayAfterAPoll - ViewEngine::releaseDelaySeconds + 1);
    QVERIFY(!panel);
    QVERIFY(!engine);
    QVERIFY(!views.hasEngine());
    QCOMPARE(released.size(), 1);

    // The first alert: built a minute ahead on a new engine, shown, answered.
    f.advance(f.clock.now().secsTo(kWarmUp));
    QVERIFY(views.hasEngine());
    engine = &views.engine();
    f.advance(AppState::alertWarmUpSeconds);
    QCOMPARE(f.session()->title(), QStringLiteral("Weekly sync"));
    QPointer<QQuickItem> view = f.view();
    QPointer<AlertSession> session = f.session();
    QPointer<AlertWindow> window = f.app->alertManager().alertWindow();
    f.advance(ViewEngine::releaseDelaySeconds * 2);
    QVERIFY(engine); // on screen
    const QString id = f.app->activeAlert()->id;
    f.session()->dismiss();
    QTRY_VERIFY(f.app->eventMonitor().isDismissed(id));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    f.advance(kDelayAfterAPoll);
    QCOMPARE(!engine, goesInBetween);
    QCOMPARE(views.hasEngine(), !goesInBetween);
    QCOMPARE(released.size(), goesInBetween ? 2 : 1);
    QVERIFY(!view);
    QVERIFY(!session);
    if (goesInBetween)
        QVERIFY(quickWindows().isEmpty());

    // The second: built on whichever engine there is, opened at its instant, answered.
    const QDateTime opens = second.addSecs(-3 * 60);
    f.advance(f.clock.now().secsTo(opens) - 1);
    QVERIFY(f.app->alertManager().hasPreparedAlert());
    QVERIFY(views.hasEngine());
    f.advance(1);
    QVERIFY(f.session());
    QCOMPARE(f.session()->title(), QStringLiteral("Review"));
    QCOMPARE(f.session()->currentTime(), opens);
    QCOMPARE(alertWindows().size(), 1);
    QVERIFY(f.app->alertManager().alertWindow()->isVisible());
    const QString secondId = f.app->activeAlert()->id;
    f.session()->dismiss();
    QTRY_VERIFY(f.app->eventMonitor().isDismissed(secondId));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    f.advance(kDelayAfterAPoll);
    QVERIFY(!views.hasEngine());
    QVERIFY(quickWindows().isEmpty());
}

// Once an alert has been answered and its window is gone, the event loop holds no timer it
// did not hold before: nothing of the view (the images it drew included) wakes the program.
void TestIdleWork::answeredAlertLeavesNoTimer()
{
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting}});
    f.start();
    f.advance(30);
    const QSet<int> idle = loopTimers();

    f.advance(f.clock.now().secsTo(kAlertOpens));
    QVERIFY(f.session());
    QPointer<AlertWindow> window = f.app->alertManager().alertWindow();
    QVERIFY(window);
    QTRY_VERIFY(window->isExposed());
    const QString id = f.app->activeAlert()->id;
    f.session()->dismiss();
    QTRY_VERIFY(f.app->eventMonitor().isDismissed(id));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
    ManualClock::drainQueuedCalls();

    const QSet<int> left = loopTimers() - idle;
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 timer(s) left").arg(left.size())));
}

// A poll whose sources answer as before publishes no list (the views and the alert's
// build rest); a changed meeting, a meeting that ends, and a new one are published.
void TestIdleWork::unchangedPollsPublishNothing()
{
    Fixture f;
    const QString work = f.calendar(QStringLiteral("work.ics"));
    // Under way when the program starts, too long ago to alert.
    const QDateTime shortOne = kStart.addSecs(-2 * 60);
    writeCalendar(work, QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting},
                   {QStringLiteral("brief"), QStringLiteral("Brief"), shortOne, 10}});
    f.start();
    QSignalSpy monitored(&f.app->eventMonitor(), &EventMonitor::upcomingEventsChanged);
    QSignalSpy shown(f.app.get(), &AppState::upcomingEventsChanged);
    f.nextPoll();
    f.nextPoll();
    QCOMPARE(monitored.size(), 0);
    QCOMPARE(shown.size(), 0);

    writeCalendar(work, QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync (moved room)"), kMeeting},
                   {QStringLiteral("brief"), QStringLiteral("Brief"), shortOne, 10}});
    QFile(work).setFileTime(QDateTime::currentDateTime().addSecs(10),
                            QFileDevice::FileModificationTime);
    f.nextPoll();
    QVERIFY(monitored.size() >= 1);
    QCOMPARE(f.polledTitles(),
             (QStringList{QStringLiteral("Brief"), QStringLiteral("Weekly sync (moved room)")}));

    // "Brief" ends at 8 minutes: the first poll after that drops it though no source
    // changed, and publishes once.
    const QDateTime briefEnds = shortOne.addSecs(10 * 60);
    const qsizetype beforeEnd = monitored.size();
    while (f.polledTitles().size() == 2 && f.clock.now() < briefEnds.addSecs(60))
        f.nextPoll();
    QCOMPARE(f.polledTitles(), QStringList{QStringLiteral("Weekly sync (moved room)")});
    QVERIFY(f.clock.now() >= briefEnds);
    QVERIFY(f.clock.now() < briefEnds.addSecs(31));
    QCOMPARE(monitored.size(), beforeEnd + 1);
    const qsizetype afterEnd = monitored.size();
    f.nextPoll();
    f.nextPoll();
    QCOMPARE(monitored.size(), afterEnd);
}

// A poll that finds nothing changed is done while its timer fires, on the main thread: no
// pool thread, and nothing published (the list, the next alert, and with them the views
// and the alert's build, stay as they are). A changed file is published at the next poll.
void TestIdleWork::unchangedPollIsDoneAsItsTimerFires()
{
    Fixture f;
    const QString work = f.calendar(QStringLiteral("work.ics"));
    writeCalendar(work, QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting}});
    f.start();
    EventMonitor& monitor = f.app->eventMonitor();
    // The first poll answered from what the store holds hands over its list once.
    f.nextPoll();
    QSignalSpy published(&monitor, &EventMonitor::upcomingEventsChanged);
    QSignalSpy next(&monitor, &EventMonitor::nextAlertChanged);
    for (int poll = 0; poll < 4; ++poll) {
        const quint64 polls = monitor.completedPolls();
        f.clock.advanceTo(f.clock.nextDue());
        QCOMPARE(monitor.completedPolls(), polls + 1);
        QVERIFY(!monitor.isPolling());
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        ManualClock::drainQueuedCalls();
    }
    QCOMPARE(published.count(), 0);
    QCOMPARE(next.count(), 0);
    QCOMPARE(f.polledTitles(), QStringList{QStringLiteral("Weekly sync")});

    writeCalendar(work, QStringLiteral("Work"),
                  {{QStringLiteral("sync"), QStringLiteral("Weekly sync moved"), kMeeting}});
    f.nextPoll();
    QVERIFY(published.count() > 0);
    QCOMPARE(f.polledTitles(), QStringList{QStringLiteral("Weekly sync moved")});
    QCOMPARE(runUntil(f, kAlertOpens).last(), kAlertOpens);
    QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Weekly sync moved"));
}

QTEST_MAIN(TestIdleWork)
#include "tst_idlework.moc"
