// The alert on a real X desktop (Xvfb, openbox, xcompmgr; see with-x-desktop.sh), checked
// with the X tools rather than by asking Qt what it believes.
#include "alert/AlertModule.h"
#include "monitor/AlertManager.h"
#include "monitor/AlertWindow.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace tellwick;

namespace {

// Runs an X tool to its end and returns what it printed. A tool that can't start, runs too long or
// exits non-zero gives a "<xprop failed: ...>" text instead, so the checks that search the output
// fail and those that print it show the reason. The wait doesn't run this process's event loop; Qt
// handles its window events in the QTRY waits between calls.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kSlowServiceWaitMs) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Lower-case hex without leading zeros, the same spelling stacking() and activeWindow() produce,
// so ids can be compared as plain strings.
QString hexId(WId id)
{
    return QStringLiteral("0x%1").arg(quint64(id), 0, 16);
}

// Client windows from bottom to top, as the window manager stacks them.
QStringList stacking()
{
    const QString out = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QStringList ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-f]+"));
    // The ids follow the '#' in the property's output; with no '#', as in a failure text without
    // one, the section is empty and so is the list. Each id goes through a number and back to drop
    // any padding: 0x01e00007 becomes 0x1e00007, which is how hexId() writes it.
    for (auto it = hex.globalMatch(out.section(u'#', 1)); it.hasNext();)
        ids << QString::number(it.next().captured().toULongLong(nullptr, 16), 16).prepend("0x");
    return ids;
}

QString topmost()
{
    const QStringList ids = stacking();
    return ids.isEmpty() ? QString() : ids.last();
}

// The first hex number in the property's output, spelled as hexId() does. Without a match the
// result is an empty string, which equals no window's id, so a waiting comparison simply tries
// again.
QString activeWindow()
{
    const QString out = run("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-f]+"));
    const auto m = hex.match(out);
    return m.hasMatch() ? QString::number(m.captured().toULongLong(nullptr, 16), 16).prepend("0x")
                        : QString();
}

// Reads one "key: number" line of xwininfo's output: "Depth: 32" gives 32 for "Depth". The match
// is case-sensitive, so "Width" doesn't pick up "Border width". A missing key gives -99999, which
// no size, depth or position checked here equals, so the comparison fails instead of passing by
// chance.
int infoValue(const QString& xwininfo, const QString& key)
{
    const QRegularExpression re(QRegularExpression::escape(key) + QStringLiteral(":\\s+(-?\\d+)"));
    const auto m = re.match(xwininfo);
    return m.hasMatch() ? m.captured(1).toInt() : -99999;
}

} // namespace

class AlertWindowX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The ids handed to xprop, xwininfo and xdotool must be X window ids, which winId() returns
    // only on the xcb platform.
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void coversTheScreenAboveAnOrdinaryWindow()
    {
        // An ordinary application window, in front and focused.
        QQuickWindow ordinary;
        ordinary.setColor(Qt::darkGray);
        ordinary.setTitle("ordinary");
        ordinary.resize(500, 400);
        ordinary.show();
        ordinary.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&ordinary, kSlowServiceWaitMs));
        const QString ordinaryId = hexId(ordinary.winId());
        // The ordinary window must be on top before the alert exists; otherwise finding the alert
        // topmost later would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(topmost(), ordinaryId, kSlowServiceWaitMs);

        ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 27), Qt::UTC));
        LinuxDesktopShell shell;
        QQmlEngine engine;
        prepareAlertModule(engine);
        // The manager gets the engine through a callback and is declared after the clock, shell
        // and engine, so it is destroyed before them.
        AlertManager manager(clock, shell, {[&] { return &engine; }, fullscreenAlertViewUrl()});

        CalendarEvent event;
        event.id = "EventKit_x11";
        event.title = "Design review";
        event.startDate = QDateTime(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);
        event.endDate = event.startDate.addSecs(1800);
        event.calendarName = "Work";
        event.meetingURL = QUrl("https://meet.google.com/abc-defg-hij");
        event.meetingType = MeetingType::googleMeet;
        QList<AlertAction> actions;
        manager.showAlert(event, [&](AlertAction a) { actions << a; });

        AlertWindow* window = manager.alertWindow();
        QVERIFY(window);
        // Being exposed doesn't mean anything has been drawn, so the test also waits for a first
        // swapped frame before it asks the X server about the window.
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        QVERIFY(QTest::qWaitForWindowExposed(window, kSlowServiceWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, kSlowServiceWaitMs);
        const QString alertId = hexId(window->winId());

        // Covers the whole screen.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The window manager may apply the geometry a little after the window appears, so the
        // width is polled. Once it is right, the other values are read from one fresh snapshot.
        QTRY_COMPARE_WITH_TIMEOUT(infoValue(run("xwininfo", {"-id", alertId}), "Width"),
                                  screen.width(), kSlowServiceWaitMs);
        const QString info = run("xwininfo", {"-id", alertId});
        QCOMPARE(infoValue(info, "Absolute upper-left X"), screen.x());
        QCOMPARE(infoValue(info, "Absolute upper-left Y"), screen.y());
        QCOMPARE(infoValue(info, "Height"), screen.height());
        QCOMPARE(infoValue(info, "Depth"), 32); // an alpha channel, so the desktop shows through
        QVERIFY2(info.contains("IsViewable"), qPrintable(info));

        // Topmost, with the keyboard.
        QTRY_COMPARE_WITH_TIMEOUT(topmost(), alertId, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), alertId, kSlowServiceWaitMs);
        const QString state = run("xprop", {"-id", alertId, "_NET_WM_STATE"});
        QVERIFY2(state.contains("_NET_WM_STATE_ABOVE"), qPrintable(state));

        // On every workspace: still shown after switching to the second one.
        const QString desktop = run("xprop", {"-id", alertId, "_NET_WM_DESKTOP"});
        // 4294967295 is 0xFFFFFFFF, the value the window manager specification gives to a window
        // shown on all desktops.
        QVERIFY2(desktop.contains("4294967295"), qPrintable(desktop));
        run("xdotool", {"set_num_desktops", "2"});
        // Desktops count from 0, so "1" is the second one.
        run("xdotool", {"set_desktop", "1"});
        // The switch is asynchronous. Without this wait the viewable check below could still be
        // looking at the first desktop and pass for nothing.
        QTRY_VERIFY_WITH_TIMEOUT(
            run("xprop", {"-root", "_NET_CURRENT_DESKTOP"}).trimmed().endsWith("= 1"),
            kSlowServiceWaitMs);
        QVERIFY(run("xwininfo", {"-id", alertId}).contains("IsViewable"));
        run("xdotool", {"set_desktop", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(
            run("xprop", {"-root", "_NET_CURRENT_DESKTOP"}).trimmed().endsWith("= 0"),
            kSlowServiceWaitMs);

        // Raising and activating the ordinary window again: once openbox has given it the
        // focus, the alert takes the top and the keyboard back.
        bool ordinaryWasActive = false;
        // The ordinary window may hold the focus only briefly before the alert takes it back, too
        // short for polling to catch. The handler records it, and is connected before xdotool acts
        // so that no change is missed.
        connect(&ordinary, &QWindow::activeChanged, this,
                [&] { ordinaryWasActive = ordinaryWasActive || ordinary.isActive(); });
        run("xdotool", {"windowraise", QString::number(ordinary.winId())});
        run("xdotool", {"windowactivate", QString::number(ordinary.winId())});
        // The alert was already active before the switch, so without this wait the next comparison
        // could succeed before anything had happened.
        QTRY_VERIFY_WITH_TIMEOUT(ordinaryWasActive, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), alertId, kSlowServiceWaitMs);
        const QStringList order = stacking();
        // Shows that the alert is above a window that is still there, not merely last in a list
        // the ordinary window has left.
        QVERIFY2(order.contains(ordinaryId), qPrintable(order.join(' ')));
        QCOMPARE(topmost(), alertId);
        QVERIFY(window->isVisible());

        // The window manager's close request is refused; a button closes it.
        run("xdotool", {"windowclose", QString::number(window->winId())});
        QCoreApplication::processEvents();
        QVERIFY(window->isVisible());
        QVERIFY(manager.alertSession());
        manager.alertSession()->dismiss();
        // The handler has run by the time dismiss() returns, and exactly once. Only the window's
        // removal from the window manager's list needs waiting for.
        QCOMPARE(actions, QList<AlertAction>{AlertAction::dismiss()});
        QTRY_VERIFY_WITH_TIMEOUT(!stacking().contains(alertId), kSlowServiceWaitMs);
    }

    // Built ahead for its instant, the alert opens on the frame drawn then, whenever in
    // the second after the instant it opens: the first frame on screen needs no drawing.
    void opensOnTheFrameDrawnAhead_data()
    {
        QTest::addColumn<int>("lateMs");
        QTest::newRow("1 ms after its instant") << 1;
        QTest::newRow("25 ms after") << 25;
        QTest::newRow("999 ms after") << 999;
    }
    // Takes a picture of the prepared window while it is hidden, moves the clock past the instant,
    // shows the alert and takes a second picture. The two must match pixel for pixel.
    void opensOnTheFrameDrawnAhead()
    {
        QFETCH(int, lateMs);
        // Nothing under the pointer: a button it hovers would be drawn anew.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        const QDateTime due(QDate(2026, 3, 2), QTime(10, 27), Qt::UTC);
        ManualClock clock(due.addSecs(-40));
        LinuxDesktopShell shell;
        QQmlEngine engine;
        prepareAlertModule(engine);
        AlertManager manager(clock, shell, {[&] { return &engine; }, fullscreenAlertViewUrl()});
        CalendarEvent event;
        event.id = "EventKit_x11_ahead";
        event.title = "Design review";
        event.startDate = due.addSecs(180);
        event.endDate = event.startDate.addSecs(1800);
        event.calendarName = "Work";
        manager.warmUp(event, due);
        QVERIFY(manager.hasPreparedAlert());
        AlertWindow* built = nullptr;
        // The prepared window isn't on screen yet, so it is looked up among the application's
        // top-level windows as an AlertWindow that is hidden.
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (auto* alert = qobject_cast<AlertWindow*>(w); alert && !alert->isVisible())
                built = alert;
        QVERIFY(built);
        // value(0) yields null for an empty list, which the check below reports, where indexing
        // would be out of range.
        QQuickItem* view = built->contentItem()->childItems().value(0);
        QVERIFY(view);
        // Still: the bell's pulse would make any two frames differ.
        view->setProperty("animationsEnabled", false);
        // Has to come before the clock moves, so that the picture holds what was drawn ahead of
        // the instant.
        const QImage ahead = built->grabWindow();

        clock.advanceTo(due.addMSecs(lateMs));
        manager.showAlert(event, [](AlertAction) {});
        // The same window object, not one built anew: otherwise equal pictures wouldn't show that
        // the prepared one was used.
        QCOMPARE(manager.alertWindow(), built);
        QSignalSpy frames(built, &QQuickWindow::frameSwapped);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, kSlowServiceWaitMs);
        // Taken the same way as the first picture, through Qt and not from the screen, so the
        // desktop behind the translucent window plays no part.
        const QImage shown = built->grabWindow();
        QCOMPARE(shown.size(), ahead.size());
        QVERIFY2(shown == ahead, "the view changed as it opened");
        manager.alertSession()->dismiss();
    }

    void takesBackTheTopFromAFullscreenWindowSwitchedTo()
    {
        // A fullscreen window, focused: openbox stacks a focused fullscreen window above
        // the windows kept above.
        QQuickWindow fullscreen;
        fullscreen.setColor(Qt::darkGreen);
        fullscreen.setTitle("fullscreen");
        fullscreen.showFullScreen();
        fullscreen.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&fullscreen, kSlowServiceWaitMs));
        const QString fullscreenId = hexId(fullscreen.winId());
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), fullscreenId, kSlowServiceWaitMs);

        ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 27), Qt::UTC));
        LinuxDesktopShell shell;
        QQmlEngine engine;
        prepareAlertModule(engine);
        AlertManager manager(clock, shell, {[&] { return &engine; }, fullscreenAlertViewUrl()});
        CalendarEvent event;
        event.id = "EventKit_x11_fullscreen";
        event.title = "Planning";
        event.startDate = QDateTime(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);
        event.endDate = event.startDate.addSecs(1800);
        event.calendarName = "Work";
        manager.showAlert(event, [](AlertAction) {});
        AlertWindow* window = manager.alertWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, kSlowServiceWaitMs));
        const QString alertId = hexId(window->winId());
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), alertId, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(topmost(), alertId, kSlowServiceWaitMs);

        // Alt+Tab to the fullscreen window: once it had the focus, the alert is back on
        // top with the keyboard.
        bool switchedTo = false;
        connect(&fullscreen, &QWindow::activeChanged, this,
                [&] { switchedTo = switchedTo || fullscreen.isActive(); });
        // Goes through the window manager's own key binding, as a user's switch would, unlike the
        // windowactivate request in the first test.
        run("xdotool", {"key", "alt+Tab"});
        // As with the ordinary window, the alert already had the focus, so the checks below count
        // only after the fullscreen window has been active.
        QTRY_VERIFY_WITH_TIMEOUT(switchedTo, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), alertId, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(topmost(), alertId, kSlowServiceWaitMs);
        // Qt learns of the focus from its own events, which may arrive after the root window's
        // property has changed, so its view is polled as well.
        QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), kSlowServiceWaitMs);
        manager.alertSession()->dismiss();
    }
};

// Creates the application object before the tests run; platformName() and primaryScreen() depend
// on it. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file.
QTEST_MAIN(AlertWindowX11Test)
#include "tst_alertwindow_x11.moc"
