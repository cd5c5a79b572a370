// Each button of the real alert view, pressed over the real application state: a meeting
// in an iCalendar file comes due on the manual clock, the alert opens, one button is
// clicked, and the answer has to reach the monitor or the desktop. QML may not warn
// at any point, from start-up to teardown.
#include "AppFixture.h"
#include "monitor/AlertWindow.h"

#include <QMutex>
#include <QMutexLocker>

using namespace apptest;
using namespace tellwick;

namespace {

// The meeting starts 20 minutes after start-up; with the default lead of 3 minutes its
// alert opens at 17 minutes.
const QDateTime kMeeting = kStart.addSecs(20 * 60);
const QDateTime kAlertOpens = kMeeting.addSecs(-3 * 60);
const QString kLink = QStringLiteral("https://acme.zoom.us/j/123456789");

QMutex gWarningsLock;
QStringList gQmlWarnings;
QtMessageHandler gPreviousHandler = nullptr;

bool isFromQml(const QMessageLogContext& context, const QString& message)
{
    const QLatin1String category(context.category ? context.category : "");
    return category == QLatin1String("qml") || category == QLatin1String("js") ||
           message.contains(QLatin1String(".qml"));
}

void recordQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && isFromQml(context, message)) {
        QMutexLocker lock(&gWarningsLock);
        gQmlWarnings << message;
    }
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

QStringList takeQmlWarnings()
{
    QMutexLocker lock(&gWarningsLock);
    return std::exchange(gQmlWarnings, {});
}

} // namespace

class TestAlertButtons : public QObject {
    Q_OBJECT

    static void click(AlertWindow* window, QQuickItem* button)
    {
        QVERIFY(button);
        QVERIFY2(button->isVisible(), qPrintable(button->objectName()));
        const QPointF centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase() { gPreviousHandler = qInstallMessageHandler(recordQmlWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(gPreviousHandler); }
    // The fixture has gone by now: its teardown counts too.
    void cleanup()
    {
        const QStringList warnings = takeQmlWarnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    void eachButtonReachesTheApplication_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("button");
        // Seconds after the alert opened when it comes back; -1: never.
        QTest::addColumn<int>("returnsAfter");
        QTest::addColumn<bool>("joined");
        QTest::newRow("Join Meeting") << false << "joinButton" << -1 << true;
        QTest::newRow("Remind me in 2 min") << false << "snoozeOption_2" << 2 * 60 << false;
        // Two minutes before the start is one minute from now.
        QTest::newRow("Remind me at 2 minutes before") << true << "snoozeOption_1" << 60 << false;
        // Thirty seconds before the start.
        QTest::newRow("Remind me when meeting starts")
            << false << "remindAtStartButton" << 150 << false;
        QTest::newRow("Dismiss") << false << "dismissButton" << -1 << false;
    }
    void eachButtonReachesTheApplication()
    {
        QFETCH(bool, absolute);
        QFETCH(QString, button);
        QFETCH(int, returnsAfter);
        QFETCH(bool, joined);

        Fixture f;
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("sync"), QStringLiteral("Weekly sync"), kMeeting, 30,
                        QStringLiteral("Join: ") + kLink + QStringLiteral(" (Zoom)")}});
        f.start();
        f.app->preferences().setSnoozeStyle(absolute ? SnoozeStyle::absolute
                                                     : SnoozeStyle::relative);
        f.advance(kStart.secsTo(kAlertOpens));
        QVERIFY(f.app->activeAlert());
        const QString id = f.app->activeAlert()->id;

        AlertManager& manager = f.app->alertManager();
        AlertWindow* window = manager.alertWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(f.view());
        QCOMPARE(f.viewItem("titleText")->property("text").toString(),
                 QStringLiteral("Weekly sync"));
        click(window, f.viewItem(button.toLatin1().constData()));
        ManualClock::drainQueuedCalls();

        QVERIFY(!manager.isShowingAlert());
        QVERIFY(!manager.alertWindow());
        QVERIFY(!f.app->activeAlert());
        QCOMPARE(f.shell.opened, joined ? QList<QUrl>{QUrl(kLink)} : QList<QUrl>{});
        const EventMonitor& monitor = f.app->eventMonitor();
        if (returnsAfter < 0) {
            QVERIFY(monitor.isDismissed(id));
            QVERIFY(monitor.snoozedEvents().isEmpty());
            f.advance(10 * 60);
            QVERIFY(!f.app->activeAlert());
        } else {
            QVERIFY(!monitor.isDismissed(id));
            QCOMPARE(monitor.snoozedEvents().value(id), kAlertOpens.addSecs(returnsAfter));
            f.advance(returnsAfter - 1);
            QVERIFY(!f.app->activeAlert());
            f.advance(1);
            QVERIFY(f.app->activeAlert());
            QCOMPARE(f.app->activeAlert()->id, id);
            QVERIFY(manager.alertWindow());
        }
        const QStringList warnings = takeQmlWarnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }
};

QTEST_MAIN(TestAlertButtons)
#include "tst_alertbuttons.moc"
