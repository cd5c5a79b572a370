// Suspend and wall-clock changes on the real system clock. The process cannot set
// CLOCK_REALTIME, so the clock's wall time is shifted by an offset and the clock is told
// what the kernel's cancel-on-set notification tells it (handleClockChange).
#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/SystemClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace tellwick;

namespace {

class QuietShell : public LinuxDesktopShell {
public:
    using LinuxDesktopShell::LinuxDesktopShell;
    void openUrl(const QUrl&) override {}
    void activate() override {}
    void showSettingsWindow() override {}
};

QString icsTime(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// The application over a temporary calendar folder on a system clock whose wall time
// the test moves.
struct Fixture {
    QTemporaryDir dir;
    qint64 offsetMs = 0;
    SystemClock clock{nullptr, [this] { return offsetMs; }};
    QuietShell shell{QStringLiteral("tellwick-test")};
    std::unique_ptr<UserDefaults> defaults;
    QQmlEngine engine;
    std::unique_ptr<AppState> app;
    QDateTime meetingStart;

    // One meeting `minutes` from now (lead time 3 minutes).
    void start(int minutes)
    {
        prepareAlertModule(engine);
        const QString folder = dir.filePath(QStringLiteral("calendars"));
        QDir().mkpath(folder);
        meetingStart = clock.now().addSecs(minutes * 60);
        meetingStart.setTime(QTime(meetingStart.time().hour(), meetingStart.time().minute(),
                                   meetingStart.time().second()));
        QFile f(folder + QStringLiteral("/work.ics"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                               "BEGIN:VEVENT\r\nUID:m1\r\nDTSTAMP:20260101T000000Z\r\n"
                               "DTSTART:%1\r\nDTEND:%2\r\nSUMMARY:Planning\r\nEND:VEVENT\r\n"
                               "END:VCALENDAR\r\n")
                    .arg(icsTime(meetingStart), icsTime(meetingStart.addSecs(1800)))
                    .toUtf8());
        f.close();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        AppServices services{clock, shell, *defaults,
                             [folder]() -> std::shared_ptr<EventStore> {
                                 return SystemEventStore::create(folder, false);
                             },
                             AlertViewSource{[this] { return &engine; }, fullscreenAlertViewUrl()}};
        app = std::make_unique<AppState>(std::move(services));
        QTRY_VERIFY(app->hasStarted());
        QTRY_VERIFY(app->eventMonitor().lastFetchTime().isValid() &&
                    !app->eventMonitor().isPolling());
        QCOMPARE(app->eventMonitor().upcomingEvents().size(), 1);
        QCOMPARE(app->eventMonitor().nextAlertTime(), meetingStart.addSecs(-3 * 60));
        QVERIFY(!app->activeAlert());
    }

    // The wall clock moves by `seconds` (a suspend or a clock set) and the kernel says so.
    void shiftWallClock(qint64 seconds)
    {
        offsetMs += seconds * 1000;
        clock.handleClockChange();
    }

    // Runs what the clock change queued (a passed timer fires from the event loop).
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

} // namespace

class TestClockChanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void passedAlertInstant_data()
    {
        QTest::addColumn<int>("shift");
        QTest::addColumn<bool>("alertsAtOnce");
        // The meeting starts 10 minutes after start-up; its alert is due 3 minutes before.
        QTest::newRow("suspended past the alert instant") << 8 * 60 << true;
        QTest::newRow("clock set forward past the alert instant") << 9 * 60 << true;
        QTest::newRow("resumed 30 s after the start") << 10 * 60 + 30 << true;
        QTest::newRow("resumed 90 s after the start") << 10 * 60 + 90 << false;
        QTest::newRow("moved forward short of the alert instant") << 5 * 60 << false;
    }
    void passedAlertInstant()
    {
        QFETCH(int, shift);
        QFETCH(bool, alertsAtOnce);
        Fixture f;
        f.start(10);
        f.shiftWallClock(shift);
        if (alertsAtOnce) {
            QTRY_VERIFY(f.app->activeAlert());
            QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Planning"));
            QVERIFY(f.app->alertManager().isShowingAlert());
            return;
        }
        Fixture::settle();
        QVERIFY(!f.app->activeAlert());
        // Still listed; a meeting running 60 s or more is not alerted any more.
        QCOMPARE(f.app->eventMonitor().upcomingEvents().size(), 1);
        if (shift < 7 * 60) {
            QCOMPARE(f.app->eventMonitor().nextAlertTime(), f.meetingStart.addSecs(-3 * 60));
            // Reaching the instant later still brings the alert.
            f.shiftWallClock(7 * 60 - shift);
            QTRY_VERIFY(f.app->activeAlert());
        }
    }

    void clockSetBackKeepsTheAlertAtItsInstant()
    {
        Fixture f;
        f.start(10);
        f.shiftWallClock(-3600);
        Fixture::settle();
        QVERIFY(!f.app->activeAlert());
        QCOMPARE(f.app->eventMonitor().nextAlertTime(), f.meetingStart.addSecs(-3 * 60));
        // An hour and 6 minutes later on the new clock: one minute early, nothing yet.
        f.shiftWallClock(3600 + 6 * 60);
        Fixture::settle();
        QVERIFY(!f.app->activeAlert());
        f.shiftWallClock(60);
        QTRY_VERIFY(f.app->activeAlert());
    }

    // A delay (the poll loop's sleep) is elapsed time: a clock set back an hour must not
    // hold the next poll for an hour, and one set forward must not end it early.
    void delaysIgnoreClockSets_data()
    {
        QTest::addColumn<int>("shift");
        QTest::newRow("set back an hour") << -3600;
        QTest::newRow("set forward an hour") << 3600;
    }
    void delaysIgnoreClockSets()
    {
        QFETCH(int, shift);
        qint64 offsetMs = 0;
        SystemClock clock(nullptr, [&offsetMs] { return offsetMs; });
        bool shortFired = false;
        bool longFired = false;
        auto shortDelay = clock.singleShot(0.05, [&] { shortFired = true; });
        auto longDelay = clock.singleShot(1800, [&] { longFired = true; });
        offsetMs += qint64(shift) * 1000;
        clock.handleClockChange();
        QTRY_VERIFY(shortFired);
        Fixture::settle();
        QVERIFY(!longFired);
        QVERIFY(longDelay->isActive());
    }
};

QTEST_MAIN(TestClockChanges)
#include "tst_clockchanges.moc"
