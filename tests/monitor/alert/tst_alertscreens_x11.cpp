// The alert on an X desktop with two screens (Xvfb split into two RandR monitors, openbox,
// xcompmgr; see with-x-desktop.sh --two-screens): which screen it covers, one window per
// screen for "All Displays", and where the keyboard goes once it is answered. Another
// program (xmessage) stands for the window the user works in.
#include "alert/AlertModule.h"
#include "monitor/AlertManager.h"
#include "monitor/AlertWindow.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/X11Windows.h"

#include "XTools.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <atomic>
#include <memory>

using namespace tellwick;
using namespace xtools;

namespace {

// Each test puts windows on the X desktop, lets an AlertManager open its alert over them, and then
// looks up frame, stacking and focus by window id. QtTest runs init() and cleanup() around every
// data row, so each row gets its own clock, shell, QML engine and manager; open() shows the alert
// and collects the answers in m_actions. The window manager works asynchronously, so a state is
// awaited with the QTRY macros before a step that depends on it. The two rectangles must match the
// desktop's monitors in position, size and order, or initTestCase() fails and no test runs.
const QRect kLeft(0, 0, 1280, 800);
// Starts at x = 1280, where the left screen ends, and is smaller, so an alert moved here with the
// left screen's size fails the comparison too.
const QRect kRight(1280, 0, 1024, 768);

// Another program's window, placed by the user (openbox keeps a user position) and focused.
class OtherProgram {
public:
    // Blocks until the window exists, but not until it has the focus: tests wait for
    // activeWindow() to equal id() before they go on.
    explicit OtherProgram(const QPoint& at)
    {
        // The number keeps the search below from finding the window of an earlier instance.
        const QString title = QStringLiteral("other program %1").arg(++s_count);
        // The position is in desktop coordinates and so picks the screen: (1500, 200) becomes
        // "300x100+1500+200", which is 220 pixels into the right screen.
        m_process.start("xmessage",
                        {"-title", title, "-geometry",
                         QStringLiteral("300x100+%1+%2").arg(at.x()).arg(at.y()), "typing here"});
        // With --sync xdotool waits for a match, as the window appears some time after the process
        // has started.
        const QString found = run("xdotool", {"search", "--sync", "--name", title}).trimmed();
        // xdotool prints decimal ids, one to a line; the first is brought to the hex form that
        // activeWindow() is compared with.
        m_id = hexId(found.section(u'\n', 0, 0).toULongLong());
    }
    ~OtherProgram()
    {
        m_process.kill();
        // Without the wait, QProcess would be destroyed with its program still running.
        m_process.waitForFinished(kSlowServiceWaitMs);
    }
    const QString& id() const { return m_id; }
    // Gives it the keyboard, as a click into it would.
    void activate() const
    {
        // Back from the hex text to the decimal form that xdotool printed.
        run("xdotool", {"windowactivate", QString::number(m_id.toULongLong(nullptr, 16))});
    }

private:
    static inline int s_count = 0;
    QProcess m_process;
    QString m_id;
};

CalendarEvent makeEvent()
{
    CalendarEvent event;
    event.id = "EventKit_screens";
    event.title = "Design review";
    // Three minutes after the 10:27 that init() sets on the clock, so the meeting is still ahead
    // when the alert opens.
    event.startDate = QDateTime(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);
    event.endDate = event.startDate.addSecs(1800);
    event.calendarName = "Work";
    event.meetingURL = QUrl("https://meet.google.com/abc-defg-hij");
    event.meetingType = MeetingType::googleMeet;
    return event;
}

} // namespace

class AlertScreensX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<LinuxDesktopShell> m_shell;
    std::unique_ptr<QQmlEngine> m_engine;
    // Works on *m_clock and *m_shell and fetches the engine through a lambda, so it is declared
    // last and is the first to go.
    std::unique_ptr<AlertManager> m_manager;
    // Every answer the manager reports, in order. Tests compare the whole list, so a second report
    // of the same answer fails as well.
    QList<AlertAction> m_actions;

    // The screen is chosen before showAlert(), which opens the windows. Takes a screen number or
    // AlertManager::allScreens.
    void open(int screenToUse)
    {
        m_manager->setScreenToUse(screenToUse);
        m_manager->showAlert(makeEvent(), [this](AlertAction a) { m_actions << a; });
    }
    // Every window of the alert is up, drawn and stacked by the window manager.
    static bool isUp(const QList<AlertWindow*>& windows)
    {
        // One snapshot serves all the windows. Being exposed is Qt's view; being in this list
        // shows that the window manager has taken the window on.
        const QStringList order = stacking();
        for (AlertWindow* window : windows)
            if (!window->isExposed() || !order.contains(hexId(*window)))
                return false;
        // An empty list counts as not up, so a wait can't succeed with no window at all.
        return !windows.isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The other Qt platforms give no X windows that the tools could look up.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QList<QRect> screens;
        for (QScreen* s : QGuiApplication::screens())
            screens << s->geometry();
        // The order counts too: Qt lists the primary screen first, and the stored screen number 1
        // is expected to mean the right one.
        QCOMPARE(screens, (QList<QRect>{kLeft, kRight}));
    }
    void init()
    {
        m_clock =
            std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(10, 27), Qt::UTC));
        m_shell = std::make_unique<LinuxDesktopShell>();
        m_engine = std::make_unique<QQmlEngine>();
        prepareAlertModule(*m_engine);
        m_manager = std::make_unique<AlertManager>(
            *m_clock, *m_shell,
            AlertViewSource{[this] { return m_engine.get(); }, fullscreenAlertViewUrl()});
        m_actions.clear();
    }
    void cleanup()
    {
        // The manager goes first because it uses the other three.
        m_manager.reset();
        // Objects left to deleteLater() are destroyed here, while the engine still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_engine.reset();
        m_shell.reset();
        m_clock.reset();
    }

    void mainDisplayHoldsTheActiveWindow_data()
    {
        QTest::addColumn<QPoint>("otherAt"); // none: no other program, the pointer decides
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");
        // Window and pointer are on different screens in the first two rows, so the result shows
        // which of them decided.
        QTest::newRow("focused window on the second screen, pointer on the first")
            << QPoint(1500, 200) << QPoint(100, 100) << kRight;
        QTest::newRow("focused window on the first screen, pointer on the second")
            << QPoint(200, 300) << QPoint(1600, 300) << kLeft;
        // QPoint() is (0, 0), which isNull() takes as "no other program"; a real window can't be
        // asked for at exactly that point.
        QTest::newRow("no active window: the pointer's second screen")
            << QPoint() << QPoint(1600, 300) << kRight;
        QTest::newRow("no active window: the pointer's first screen")
            << QPoint() << QPoint(600, 500) << kLeft;
    }
    void mainDisplayHoldsTheActiveWindow()
    {
        QFETCH(QPoint, otherAt);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        // The pointer has to be in place before the alert opens, since it decides the screen when
        // no window is active.
        run("xdotool", {"mousemove", QString::number(pointer.x()), QString::number(pointer.y())});
        std::unique_ptr<OtherProgram> other;
        if (!otherAt.isNull()) {
            other = std::make_unique<OtherProgram>(otherAt);
            QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other->id(), kSlowServiceWaitMs);
        }

        open(0);
        AlertWindow* window = m_manager->alertWindow();
        QVERIFY(window);
        QCOMPARE(m_manager->alertWindows().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(isUp({window}), kSlowServiceWaitMs);
        const QString alertId = hexId(*window);
        // Awaited, as the window manager may still be moving or resizing a window that is already
        // exposed.
        QTRY_COMPARE_WITH_TIMEOUT(frame(alertId), expected, kSlowServiceWaitMs);
        QCOMPARE(window->screen()->geometry(), expected);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), alertId, kSlowServiceWaitMs);
        QCOMPARE(topmost(), alertId);

        m_manager->alertSession()->dismiss();
        // The next row starts with a new program or with no active window, so this alert has to be
        // off the desktop first.
        QTRY_VERIFY_WITH_TIMEOUT(!stacking().contains(alertId), kSlowServiceWaitMs);
    }

    void storedScreenNumbersKeepTheirMeaning_data()
    {
        QTest::addColumn<int>("screenToUse");
        QTest::addColumn<QRect>("expected");
        // The user works on the first screen.
        QTest::newRow("0: the main display") << 0 << kLeft;
        // Leaves the screen the user works on, so the number, not the focus, must have decided.
        QTest::newRow("1: the screen after the first") << 1 << kRight;
        // Two screens exist, so 2 names none of them and the result is that of row 0.
        QTest::newRow("2: gone, the main display") << 2 << kLeft;
    }
    void storedScreenNumbersKeepTheirMeaning()
    {
        QFETCH(int, screenToUse);
        QFETCH(QRect, expected);
        // x = 300 lies on the left screen, which makes that one the main display in every row.
        OtherProgram other(QPoint(300, 400));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id(), kSlowServiceWaitMs);
        open(screenToUse);
        AlertWindow* window = m_manager->alertWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(isUp({window}), kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(frame(hexId(*window)), expected, kSlowServiceWaitMs);
        m_manager->alertSession()->dismiss();
    }

    void allDisplaysAnsweredOnceForAll_data()
    {
        QTest::addColumn<bool>("onMainDisplay"); // which window's button answers
        QTest::newRow("answered on the main display") << true;
        QTest::newRow("answered on the other display") << false;
    }
    void allDisplaysAnsweredOnceForAll()
    {
        QFETCH(bool, onMainDisplay);
        // On the right screen, so the main display is not the first in Qt's list and the two can't
        // be mistaken for each other.
        OtherProgram other(QPoint(1500, 300));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id(), kSlowServiceWaitMs);

        open(AlertManager::allScreens);
        // The main display's window is expected first; the frames compared below confirm it.
        const QList<AlertWindow*> windows = m_manager->alertWindows();
        QCOMPARE(windows.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(isUp(windows), kSlowServiceWaitMs);
        // The ids are kept as text because the windows may no longer exist when the stacking is
        // checked after the answer.
        const QString mainId = hexId(*windows.at(0));
        const QString otherScreenId = hexId(*windows.at(1));
        // One window covering each screen; the keyboard with the main display's (the one
        // holding the focused program).
        QTRY_COMPARE_WITH_TIMEOUT(frame(mainId), kRight, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(frame(otherScreenId), kLeft, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), mainId, kSlowServiceWaitMs);
        // Both above the program.
        const QStringList order = stacking();
        // A larger index is higher up in the stack.
        QVERIFY2(order.indexOf(mainId) > order.indexOf(other.id()), qPrintable(order.join(' ')));
        QVERIFY2(order.indexOf(otherScreenId) > order.indexOf(other.id()),
                 qPrintable(order.join(' ')));

        // Each window has a session of its own, so the answer is given through the chosen window's
        // and not through the manager's.
        AlertSession* answering = windows.at(onMainDisplay ? 0 : 1)->findChild<AlertSession*>();
        QVERIFY(answering);
        answering->snooze(5);
        QCOMPARE(m_actions, QList<AlertAction>{AlertAction::snooze(5)});
        // The manager's own state is clear as soon as snooze() returns; the X windows take longer,
        // hence the wait below.
        QVERIFY(!m_manager->isShowingAlert());
        QVERIFY(m_manager->alertWindows().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!stacking().contains(mainId) &&
                                     !stacking().contains(otherScreenId),
                                 kSlowServiceWaitMs);
        // Counted again once both windows are gone: closing the unanswered one must not add an
        // answer.
        QCOMPARE(m_actions.size(), 1);
    }

    // openbox maps the alert inside its frame first and the frame after; Qt takes the first
    // map for exposure. Nothing is drawn before the server exposes the window (such a frame
    // is lost, and the next one waits for the server to finish with it), and the first
    // frame shown is one drawn after that.
    void drawsFromTheServersExpose()
    {
        struct Exposes : QAbstractNativeEventFilter {
            std::atomic<xcb_window_t> watched{XCB_WINDOW_NONE};
            std::atomic_bool seen{false};
            bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
            {
                if (x11::isExpose(type, message) &&
                    static_cast<xcb_expose_event_t*>(message)->window == watched)
                    seen = true;
                return false;
            }
        } exposes;
        QCoreApplication::instance()->installNativeEventFilter(&exposes);
        // Built ahead, as before an alert's instant: the map is then all that is left.
        m_manager->setScreenToUse(0);
        m_manager->warmUp(makeEvent());
        QVERIFY(m_manager->hasPreparedAlert());
        // Told once, with the event, whoever listens from before the alert opened.
        QSignalSpy told(m_manager.get(), &AlertManager::firstFrameShown);
        open(0);
        AlertWindow* window = m_manager->alertWindows().first();
        exposes.watched = xcb_window_t(window->winId());
        std::atomic_int early{0}, shown{0}, shownEarly{0};
        connect(
            window, &QQuickWindow::frameSwapped, window,
            [&] {
                if (!exposes.seen)
                    ++early;
            },
            Qt::DirectConnection);
        connect(
            window, &AlertWindow::firstFrameShown, window,
            [&] {
                ++shown;
                if (!exposes.seen)
                    ++shownEarly;
            },
            Qt::DirectConnection);
        QTRY_VERIFY_WITH_TIMEOUT(isUp({window}), kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(shown.load(), 1, kSlowServiceWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), hexId(*window), kSlowServiceWaitMs);
        QCoreApplication::instance()->removeNativeEventFilter(&exposes);
        QCOMPARE(early.load(), 0);
        QCOMPARE(shownEarly.load(), 0);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().first().toString(), makeEvent().id);
        m_manager->alertSession()->dismiss();
    }

    // The Settings window opened from the panel: shown, and the application activated at
    // once, before the window is on screen, while another program has the keyboard.
    void activatingTakesAWindowStillBeingMapped()
    {
        OtherProgram other(QPoint(1500, 300));
        other.activate();
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id(), kSlowServiceWaitMs);
        QQuickWindow settings;
        settings.setTitle("Settings");
        settings.setColor(Qt::darkGray);
        settings.setGeometry(100, 100, 600, 400);
        settings.show();
        QVERIFY(!settings.isExposed());
        m_shell->activate();
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), hexId(settings), kSlowServiceWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(settings.isActive(), kSlowServiceWaitMs);
        // Asked again once it is up, it stays where it is.
        m_shell->activate();
        QCoreApplication::processEvents();
        QCOMPARE(activeWindow(), hexId(settings));
    }

    void keyboardGoesBackAfterTheAnswer_data()
    {
        QTest::addColumn<int>("screenToUse");
        QTest::addColumn<AlertAction>("answer");
        QTest::newRow("dismissed") << 0 << AlertAction::dismiss();
        QTest::newRow("snoozed") << 0 << AlertAction::snooze(5);
        QTest::newRow("all displays, dismissed")
            << AlertManager::allScreens << AlertAction::dismiss();
    }
    void keyboardGoesBackAfterTheAnswer()
    {
        QFETCH(int, screenToUse);
        QFETCH(AlertAction, answer);
        // The application's Settings window is open, behind the program the user types in.
        QQuickWindow settings;
        settings.setTitle("Settings");
        settings.setColor(Qt::darkGray);
        // Covers x 1350 to 1950 and y 100 to 500, so the program placed at (1500, 300) lies within
        // it and on the same screen.
        settings.setGeometry(1350, 100, 600, 400);
        settings.show();
        settings.requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(&settings, kSlowServiceWaitMs));
        // Settings must really have had the focus, or it would be no rival for the keyboard later.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), hexId(settings), kSlowServiceWaitMs);
        OtherProgram other(QPoint(1500, 300));
        // A new window need not get the focus while another is active, so it is asked for.
        other.activate();
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id(), kSlowServiceWaitMs);

        open(screenToUse);
        const QList<AlertWindow*> windows = m_manager->alertWindows();
        QTRY_VERIFY_WITH_TIMEOUT(isUp(windows), kSlowServiceWaitMs);
        // With all displays it is the first window, the main display's, that is expected to hold
        // the keyboard.
        const QString alertId = hexId(*windows.first());
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), alertId, kSlowServiceWaitMs);

        AlertSession* session = m_manager->alertSession();
        if (answer.kind() == AlertAction::Kind::dismiss)
            session->dismiss();
        else
            session->snooze(answer.minutes());
        QCOMPARE(m_actions, QList<AlertAction>{answer});
        QTRY_VERIFY_WITH_TIMEOUT(!stacking().contains(alertId), kSlowServiceWaitMs);
        // The program has the keyboard again, and keeps it: not the Settings window.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), other.id(), kSlowServiceWaitMs);
        // Gives the application a turn in which a late activation of its own window would show.
        QCoreApplication::processEvents();
        QCOMPARE(activeWindow(), other.id());
        // The focus must not have come back merely because Settings was hidden.
        QVERIFY(settings.isVisible());
    }
};

QTEST_MAIN(AlertScreensX11Test)
#include "tst_alertscreens_x11.moc"
