/*
 * Drives an AlertManager with a clock moved by hand and checks the windows, sessions and answers
 * that come of it. A typical test shows an event with a Recorder's handler, answers through the
 * AlertSession as a button would, then reads what the Recorder noted and which windows Qt still
 * lists. Shell subclasses script the screens and the active window where a test needs more than
 * the real shell can offer. The clock, the shell and the manager are built anew for a test and
 * torn down with the manager first. After an answer, the closed window and its session linger
 * until posted deletions are delivered, so tests that expect them gone deliver those first.
 */
#include "monitor/AlertManager.h"
#include "monitor/AlertWindow.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "../../platform/StdoutCapture.h"

#include <cstdio>
#include <unistd.h>

using namespace tellwick;

namespace {

// The fixed instant the tests count from: the events start here, and the clock is set relative to
// it, so the limit of six minutes falls at 10:36:00 whatever the machine's own time.
const QDateTime kStart(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);

// Fills in only what the tests need in common: a meeting of 1800 seconds, 10:30 to 11:00.
// Location, notes, meeting link and colour stay unset, which sessionPublishesTheEvent() relies on
// for its row of required fields.
CalendarEvent makeEvent(const QString& id, const QString& title = QStringLiteral("Standup"))
{
    CalendarEvent e;
    e.id = id;
    e.title = title;
    e.startDate = kStart;
    e.endDate = kStart.addSecs(1800);
    e.calendarName = QStringLiteral("Work");
    return e;
}

// Asks Qt for the windows rather than the manager, so a window the manager has let go of but left
// on screen is still counted. The visibility check leaves out alerts built ahead and closed ones
// that wait for their deletion.
QList<AlertWindow*> openAlertWindows()
{
    QList<AlertWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* alert = qobject_cast<AlertWindow*>(w); alert && alert->isVisible())
            windows << alert;
    return windows;
}

// Shown or not.
QList<AlertWindow*> builtAlertWindows()
{
    // Closed windows count here too until their posted deletion is delivered, so a test that
    // expects one built window has to start with none left over.
    QList<AlertWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* alert = qobject_cast<AlertWindow*>(w))
            windows << alert;
    return windows;
}

// The real shell on a machine whose only screen has gone away.
class ScreenlessShell : public LinuxDesktopShell {
public:
    // Only the main screen is withheld; screens() still answers as in the real shell.
    std::optional<ScreenInfo> mainScreen() const override { return std::nullopt; }
};

// The real shell with the screens and the desktop's active window scripted: a second
// physical screen and another program's window cannot be had offscreen.
class ScreensShell : public LinuxDesktopShell {
public:
    // `main` is an index into `list` and must stay in range: a test that shortens the list has to
    // move it as well.
    std::optional<ScreenInfo> mainScreen() const override { return list.at(main); }
    QList<ScreenInfo> screens() const override { return list; }
    std::optional<quint64> activeWindow() const override { return active; }
    // Only notes the request, so a test can check which window was to get the keyboard back and
    // how often.
    void restoreActiveWindow(quint64 window) override { restored << window; }
    void activate() override {}

    // The frames lie side by side, starting at x = 0, 1280 and 3200. Their sizes all differ, so
    // the size of a view is enough to tell which screen it was built for.
    QList<ScreenInfo> list{{QStringLiteral("Built-in"), QRect(0, 0, 1280, 800), 0},
                           {QStringLiteral("DELL"), QRect(1280, 0, 1920, 1080), 1},
                           {QStringLiteral("LG"), QRect(3200, 0, 1024, 768), 2}};
    // The main screen is the last in the list, so putting it first gives the order 2, 0, 1, which
    // can't be mistaken for the list's own order.
    int main = 2;
    // The window that has the keyboard before an alert, and so the one expected in `restored`.
    // Tests change it while an alert is up, or clear it to stand for no known window.
    std::optional<quint64> active = 0x4a00007;
    QList<quint64> restored;
};

// The size of the view in `window` (offscreen, the window itself keeps the one screen's).
QSizeF viewSize(AlertWindow* window)
{
    // Finds the view by way of its session, whose parent is the view's root item. Without a
    // session, or with a parent that is no item, the result is an invalid size (-1 by -1), which
    // matches no screen and fails the comparison.
    auto* session = window->findChild<AlertSession*>();
    auto* item = session ? qobject_cast<QQuickItem*>(session->parent()) : nullptr;
    return item ? item->size() : QSizeF();
}

// Notes each answer together with the state at that moment. The three lists grow together, so the
// same index in each belongs to the same call.
struct Recorder {
    QList<AlertAction> actions;
    QList<bool> showingWhenCalled;
    QList<bool> windowOpenWhenCalled;
    // The handler keeps a pointer to this recorder and a reference to the manager, so both must
    // still exist whenever it is called.
    AlertManager::ActionHandler handler(AlertManager& manager)
    {
        return [this, &manager](AlertAction action) {
            actions << action;
            // Counts as showing if either sign of an alert is left, so `false` means that the
            // manager has cleared both before reporting.
            showingWhenCalled << (manager.isShowingAlert() || manager.currentEvent().has_value());
            // Looks at all visible alert windows, not just the answered one: with several screens,
            // `false` means that the last of them is closed.
            windowOpenWhenCalled << !openAlertWindows().isEmpty();
        };
    }
};

} // namespace

// Qt Test runs the private slots as tests, once per row where a slot with the same name and
// `_data` supplies rows. init() and cleanup() run around each row, while m_engine is shared by the
// whole class.
class AlertManagerTest : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    // The manager is handed references to the clock and the shell. Members are destroyed in
    // reverse order, so declaring it after them makes it go first; keep this order.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<LinuxDesktopShell> m_shell;
    std::unique_ptr<AlertManager> m_manager;

    // The engine is given as a function, to be asked for when a view is built, rather than as a
    // fixed pointer; alertsAfterTheEngineWentAway() depends on this. TELLWICK_SOURCE_DIR has to be
    // a string literal, as it is joined to the path at compile time.
    AlertViewSource viewSource()
    {
        return {[this] { return &m_engine; },
                QUrl::fromLocalFile(
                    QStringLiteral(TELLWICK_SOURCE_DIR "/tests/monitor/alert/StubAlertView.qml"))};
    }
    // Takes over the given shell, or uses the real one if there is none. init() has already made a
    // manager with the real shell, so a test that wants a scripted one calls this again before it
    // shows anything, and keeps a raw pointer if it means to change the script later.
    void makeManager(std::unique_ptr<LinuxDesktopShell> shell = nullptr)
    {
        m_shell = shell ? std::move(shell) : std::make_unique<LinuxDesktopShell>();
        m_manager = std::make_unique<AlertManager>(*m_clock, *m_shell, viewSource());
    }
    QQuickItem* view() { return m_manager->alertView(); }
    AlertSession* session() { return m_manager->alertSession(); }
    // What the view's buttons do.
    static void answer(AlertSession* session, const AlertAction& action)
    {
        // A failed QVERIFY leaves only this helper, not the test that called it: the test is
        // marked as failed but goes on with its next line.
        QVERIFY(session);
        switch (action.kind()) {
        case AlertAction::Kind::snooze:
            session->snooze(action.minutes());
            break;
        case AlertAction::Kind::dismiss:
            session->dismiss();
            break;
        case AlertAction::Kind::joinMeeting:
            session->join();
            break;
        }
    }
    // Looks up the session at the moment of the call. When one answer makes a waiting alert open,
    // the next call therefore answers that one.
    void answer(const AlertAction& action) { answer(session(), action); }

private Q_SLOTS:
    void init()
    {
        // Three minutes before the start, 10:27:00, which leaves 540 seconds until an alert shown
        // now closes by itself.
        m_clock = std::make_unique<ManualClock>(kStart.addSecs(-180));
        makeManager();
    }
    void cleanup()
    {
        // The manager goes before the shell and the clock it was given.
        m_manager.reset();
        m_shell.reset();
        m_clock.reset();
        // Delivers the deletions that the test left posted, so that builtAlertWindows() finds no
        // leftovers in the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The plain case on the real shell: one window with the main screen's frame, frameless and on
    // top, filled by the view.
    void windowCoversTheMainScreen()
    {
        Recorder rec;
        m_manager->showAlert(makeEvent("EventKit_a"), rec.handler(*m_manager));
        QCOMPARE(openAlertWindows().size(), 1);
        AlertWindow* window = m_manager->alertWindow();
        QCOMPARE(window->geometry(), m_shell->mainScreen()->frame);
        QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(view()->size(), QSizeF(m_shell->mainScreen()->frame.size()));
        // The view has the alert's session, and the session the event and the time.
        QVERIFY(session());
        QCOMPARE(view()->property("session").value<QObject*>(), session());
        // viewSize() and the tests that watch a session's lifetime build on this parentage: the
        // session goes when its view does.
        QCOMPARE(session()->parent(), view());
        QCOMPARE(session()->currentTime(), m_clock->now());
        QCOMPARE(session()->event().id, "EventKit_a");
        QCOMPARE(session()->title(), "Standup");
        QCOMPARE(session()->calendarTitle(), "Work");
        QCOMPARE(session()->startDate(), kStart);
        // The session's clock ticks with the manager's clock.
        QSignalSpy ticks(session(), &AlertSession::currentTimeChanged);
        m_clock->advance(2);
        // The clock advances in seconds and the session ticks once for each, so two seconds must
        // give two signals and not one jump to the end.
        QCOMPARE(ticks.count(), 2);
        QCOMPARE(session()->currentTime(), m_clock->now());
    }

    void sessionPublishesTheEvent_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("every field") << true;
        QTest::newRow("only the required ones") << false;
    }
    // Checks that what the event lacks reaches the view as an empty string, an empty link or an
    // invalid colour, and that what it has arrives in the form the view needs.
    void sessionPublishesTheEvent()
    {
        QFETCH(bool, full);
        CalendarEvent e = makeEvent("EventKit_a");
        if (full) {
            e.location = QStringLiteral("Room 4");
            e.notes = QStringLiteral("Agenda");
            e.meetingURL = QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/1"));
            e.meetingType = MeetingType::teams;
            e.calendarColor = CalendarColor{1.0, 0.5, 0.0, 1.0};
        }
        // An empty handler is allowed; nothing is reported in this test anyway.
        m_manager->showAlert(e, {});
        QVERIFY(session());
        QCOMPARE(session()->endDate(), kStart.addSecs(1800));
        QCOMPARE(session()->location(), full ? "Room 4" : "");
        QCOMPARE(session()->notes(), full ? "Agenda" : "");
        QCOMPARE(session()->meetingLink(),
                 full ? QUrl("https://teams.microsoft.com/l/meetup-join/1") : QUrl());
        // The view gets a name it can display, derived from the meeting type; without a type the
        // name is empty.
        QCOMPARE(session()->meetingService(), full ? "Microsoft Teams" : "");
        // The four colour parts, from 0 to 1, become a QColor. A missing colour has to stay an
        // invalid QColor, which differs from black.
        QCOMPARE(session()->calendarColor(),
                 full ? QColor::fromRgbF(1.0f, 0.5f, 0.0f, 1.0f) : QColor());
    }

    // A second request with the id already on screen is ignored as a whole: the new title, the new
    // handler and the change signal are all left out.
    void sameIdKeepsTheFirstAlert()
    {
        Recorder first, second;
        QSignalSpy changes(m_manager.get(), &AlertManager::aboutToChange);
        m_manager->showAlert(makeEvent("EventKit_a", "First"), first.handler(*m_manager));
        AlertWindow* window = m_manager->alertWindow();
        // Taken after the first alert is up, so the test holds no matter how many changes opening
        // it announces.
        const int changesAfterFirst = changes.count();
        m_manager->showAlert(makeEvent("EventKit_a", "Renamed"), second.handler(*m_manager));
        QCOMPARE(changes.count(), changesAfterFirst);
        QCOMPARE(m_manager->alertWindow(), window);
        QCOMPARE(openAlertWindows().size(), 1);
        QCOMPARE(m_manager->currentEvent()->title, "First");
        answer(AlertAction::dismiss());
        QCOMPARE(first.actions, QList<AlertAction>{AlertAction::dismiss()});
        QVERIFY(second.actions.isEmpty());
    }

    // Follows a queue of two: the second event waits without a window of its own and opens from
    // within the call that answers the first.
    void anotherEventWaitsForTheFirst()
    {
        Recorder first, second;
        m_manager->showAlert(makeEvent("EventKit_a", "First"), first.handler(*m_manager));
        QPointer<AlertWindow> firstWindow = m_manager->alertWindow();
        // Made only once the first alert is up, so it counts changes to the queue alone.
        QSignalSpy waiting(m_manager.get(), &AlertManager::waitingEventsChanged);
        m_manager->showAlert(makeEvent("EventKit_b", "Second"), second.handler(*m_manager));
        m_manager->showAlert(makeEvent("EventKit_b", "Second"), second.handler(*m_manager));
        // The second event was asked for twice but queued once: a repeated id is dropped in the
        // queue as it is on screen.
        QCOMPARE(waiting.count(), 1);
        QCOMPARE(m_manager->alertWindow(), firstWindow.data());
        QCOMPARE(openAlertWindows().size(), 1);
        QCOMPARE(m_manager->currentEvent()->id, "EventKit_a");
        QCOMPARE(session()->waitingTitles(), QStringList{"Second"});
        answer(AlertAction::snooze(2));
        // The first's answer, reported with its window gone; then the second opens.
        QCOMPARE(first.actions, QList<AlertAction>{AlertAction::snooze(2)});
        // By the time answer() returns the second window is already open, so this can only hold if
        // the handler runs between closing the first and opening the second.
        QCOMPARE(first.windowOpenWhenCalled, QList<bool>{false});
        QVERIFY(second.actions.isEmpty());
        QCOMPARE(m_manager->currentEvent()->id, "EventKit_b");
        QVERIFY(session()->waitingTitles().isEmpty());
        QVERIFY(m_manager->waitingEvents().isEmpty());
        answer(AlertAction::dismiss());
        // Exactly one entry also shows that the repeated request did not leave a second handler
        // behind.
        QCOMPARE(second.actions, QList<AlertAction>{AlertAction::dismiss()});
        QVERIFY(!m_manager->isShowingAlert());
    }

    // Withdraws one waiting alert and then the one on screen. The queue goes from Second, Third to
    // Third alone, so taking away the first must open the third and skip the second, with no
    // handler called on the way.
    void withdrawnAlertsReportNothing()
    {
        Recorder first, second, third;
        m_manager->showAlert(makeEvent("EventKit_a", "First"), first.handler(*m_manager));
        m_manager->showAlert(makeEvent("EventKit_b", "Second"), second.handler(*m_manager));
        m_manager->showAlert(makeEvent("EventKit_c", "Third"), third.handler(*m_manager));
        QCOMPARE(session()->waitingTitles(), (QStringList{"Second", "Third"}));
        m_manager->withdrawAlert("EventKit_b");
        QCOMPARE(session()->waitingTitles(), QStringList{"Third"});
        m_manager->withdrawAlert("EventKit_a");
        QCOMPARE(m_manager->currentEvent()->id, "EventKit_c");
        QVERIFY(first.actions.isEmpty());
        QVERIFY(second.actions.isEmpty());
        QVERIFY(third.actions.isEmpty());
        // The withdrawn window may still await deletion, but it is hidden and so is not counted.
        QCOMPARE(openAlertWindows().size(), 1);
    }

    // `first` is the answer that counts, `second` a late tap on the same session, and `action` the
    // description of the only answer expected. Zero minutes is a valid snooze, meaning until the
    // start, and has to come through as 0.
    void answersCloseFirstThenReport_data()
    {
        QTest::addColumn<AlertAction>("first");
        QTest::addColumn<AlertAction>("second");
        QTest::addColumn<QString>("action");
        QTest::newRow("snooze 5, then dismiss")
            << AlertAction::snooze(5) << AlertAction::dismiss() << "snooze(minutes: 5)";
        QTest::newRow("until the start, then snooze 2")
            << AlertAction::snooze(0) << AlertAction::snooze(2) << "snooze(minutes: 0)";
        QTest::newRow("dismiss, then join")
            << AlertAction::dismiss() << AlertAction::joinMeeting() << "dismiss";
        QTest::newRow("join, then dismiss")
            << AlertAction::joinMeeting() << AlertAction::dismiss() << "joinMeeting";
    }
    void answersCloseFirstThenReport()
    {
        QFETCH(AlertAction, first);
        QFETCH(AlertAction, second);
        QFETCH(QString, action);
        Recorder rec;
        m_manager->showAlert(makeEvent("EventKit_a"), rec.handler(*m_manager));
        // The manager lets go of the session on the first answer, so the test needs its own
        // pointer for the late tap. A QPointer turns null when the session is deleted, which is
        // checked further down.
        QPointer<AlertSession> answered = session();
        answer(first);
        QCOMPARE(rec.actions.size(), 1);
        QCOMPARE(rec.actions.first().description(), action);
        // The manager must already be idle when the handler runs, so that a handler which asks for
        // its state, or shows another alert, doesn't meet the old one.
        QCOMPARE(rec.showingWhenCalled, QList<bool>{false});
        QCOMPARE(rec.windowOpenWhenCalled, QList<bool>{false});
        QVERIFY(!m_manager->alertWindow());
        QVERIFY(!session());
        // A second tap before the closed window is gone reports nothing more.
        QVERIFY(answered);
        // The session remembers that it was answered, although it still exists and could still be
        // tapped.
        QVERIFY(answered->isAnswered());
        answer(answered, second);
        QCOMPARE(rec.actions.size(), 1);
        // The session goes with its window, and no tick is left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!answered);
        m_clock->advance(400);
        QCOMPARE(rec.actions.size(), 1);
        // A timer still pending here would mean that the ticking had outlived the alert.
        QCOMPARE(m_clock->pendingTimers(), 0);
    }

    // Each row ends its quiet ticks short of the limit of 360 seconds and needs one more to close:
    // 358 + 1 = 359 and -10 + 369 = 359. The last row starts past the limit, at 420, yet the alert
    // must open and stay until its first tick, so a late alert is not swallowed.
    void closesSixMinutesAfterTheStart_data()
    {
        QTest::addColumn<int>("shownAt");      // seconds after the start
        QTest::addColumn<int>("ticksKeeping"); // ticks that leave it up
        QTest::newRow("5:59 stays, 6:00 closes") << 358 << 1;
        QTest::newRow("shown before the start") << -10 << 369;
        QTest::newRow("shown seven minutes late") << 420 << 0;
    }
    void closesSixMinutesAfterTheStart()
    {
        QFETCH(int, shownAt);
        QFETCH(int, ticksKeeping);
        m_clock->setNow(kStart.addSecs(shownAt));
        Recorder rec;
        m_manager->showAlert(makeEvent("EventKit_a"), rec.handler(*m_manager));
        QPointer<AlertSession> closed = session();
        // Goes second by second, up to the last tick that must leave the alert open.
        for (int i = 0; i < ticksKeeping; ++i)
            m_clock->advance(1);
        QVERIFY(m_manager->isShowingAlert());
        QVERIFY(rec.actions.isEmpty());
        m_clock->advance(1);
        QVERIFY(!m_manager->isShowingAlert());
        // Closing by itself is reported as an ordinary dismissal, so a handler needs no separate
        // case for it.
        QCOMPARE(rec.actions, QList<AlertAction>{AlertAction::dismiss()});
        QCOMPARE(rec.windowOpenWhenCalled, QList<bool>{false});
        // The session went with its window: nothing is left to answer.
        QVERIFY(!session());
        // No posted deletions are delivered by hand here, unlike after a button's answer: the
        // session has to be gone by the time advance() returns.
        QVERIFY(!closed);
    }

    void keysAndCloseRequestsLeaveItOpen_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    }
    // Tries three ways out of an alert: the shortcut override sent ahead of a key, the key press
    // itself, and a request to close the window. None of them may close it, quit the application
    // or report an answer.
    void keysAndCloseRequestsLeaveItOpen()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QSignalSpy aboutToQuit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        Recorder rec;
        m_manager->showAlert(makeEvent("EventKit_a"), rec.handler(*m_manager));
        AlertWindow* window = m_manager->alertWindow();

        // A shortcut override taken by the focused item keeps every application
        // shortcut (Quit in a tray menu) from seeing the key; an ordinary window leaves it.
        const auto overrideTaken = [&](QQuickWindow* w) {
            QKeyEvent event(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(modifiers));
            // An event starts out accepted. Without this the helper would return true even where
            // nobody had taken the key.
            event.ignore();
            QCoreApplication::sendEvent(w->focusObject() ? w->focusObject() : w, &event);
            return event.isAccepted();
        };
        QVERIFY(overrideTaken(window));
        // The counterpart that proves the helper can also say no, so the check on the alert window
        // means something.
        QQuickWindow ordinary;
        QVERIFY(!overrideTaken(&ordinary));

        QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        // close() returns false when the window refuses the close event; visibility is checked as
        // well, since the alert must stay on screen.
        QVERIFY(!window->close()); // what the window manager's close button asks
        QVERIFY(window->isVisible());
        QVERIFY(m_manager->isShowingAlert());
        // Catches a quit that is only requested by the key or the close, even if the test itself
        // keeps running.
        QCOMPARE(aboutToQuit.count(), 0);
        QVERIFY(rec.actions.isEmpty());
    }

    // Without a main screen there is no window and so no button to press, but the alert still
    // counts as showing. It must therefore end by itself: open at 359 seconds after the start,
    // dismissed at 360. Otherwise it would stay current for good and hold up the ones that wait.
    void noMainScreen()
    {
        makeManager(std::make_unique<ScreenlessShell>());
        Recorder rec;
        // Has to start before showAlert() for the message to be caught.
        StdoutCapture out;
        m_manager->showAlert(makeEvent("EventKit_a"), rec.handler(*m_manager));
        QVERIFY(!m_manager->alertWindow());
        QVERIFY(openAlertWindows().isEmpty());
        QVERIFY(m_manager->isShowingAlert());
        m_clock->advanceTo(kStart.addSecs(359));
        QVERIFY(rec.actions.isEmpty());
        m_clock->advanceTo(kStart.addSecs(360));
        // Compares the whole output, so the message must appear exactly once and not again with
        // the ticks.
        QCOMPARE(out.take(), QByteArray("No main screen available\n"));
        QCOMPARE(rec.actions, QList<AlertAction>{AlertAction::dismiss()});
        QVERIFY(!m_manager->isShowingAlert());
    }

    // The number is an index into alertWindows(), which has the main screen first, not into the
    // shell's list. So 0 is the main screen, LG, and 2 is DELL, which has index 1 in the shell.
    void allDisplaysAnsweredOnceForAll_data()
    {
        QTest::addColumn<int>("answering"); // which screen's window answers
        QTest::newRow("the main screen's") << 0;
        QTest::newRow("another screen's") << 2;
    }
    void allDisplaysAnsweredOnceForAll()
    {
        QFETCH(int, answering);
        auto owned = std::make_unique<ScreensShell>();
        // Ownership moves to m_shell; the raw pointer stays good as long as the fixture keeps this
        // shell.
        ScreensShell* shell = owned.get();
        makeManager(std::move(owned));
        m_manager->setScreenToUse(AlertManager::allScreens);
        Recorder first, second;
        m_manager->showAlert(makeEvent("EventKit_a", "First"), first.handler(*m_manager));
        const QList<AlertWindow*> windows = m_manager->alertWindows();
        QCOMPARE(openAlertWindows().size(), 3);
        QCOMPARE(windows.size(), 3);
        // The main screen's first, with the keyboard; then the others in the list's order.
        const QList<QRect> frames{shell->list.at(2).frame, shell->list.at(0).frame,
                                  shell->list.at(1).frame};
        QList<AlertSession*> sessions;
        for (qsizetype i = 0; i < windows.size(); ++i) {
            QCOMPARE(viewSize(windows.at(i)), QSizeF(frames.at(i).size()));
            // Only one window may take the keyboard, or the screens would compete for it.
            QCOMPARE(windows.at(i)->takesKeyboard(), i == 0);
            auto* session = windows.at(i)->findChild<AlertSession*>();
            QVERIFY(session);
            QCOMPARE(session->event().id, "EventKit_a");
            sessions << session;
        }
        QCOMPARE(m_manager->alertWindow(), windows.first());
        QCOMPARE(m_manager->alertSession(), sessions.first());
        QCOMPARE(m_manager->alertView()->size(), QSizeF(frames.first().size()));
        // Each view follows the clock and the waiting meetings.
        m_clock->advance(1);
        // The second alert only joins the queue, but its title has to reach the sessions on all
        // three screens, not just the main one.
        m_manager->showAlert(makeEvent("EventKit_b", "Second"), second.handler(*m_manager));
        for (AlertSession* session : sessions) {
            QCOMPARE(session->currentTime(), m_clock->now());
            QCOMPARE(session->waitingTitles(), QStringList{"Second"});
        }

        // The plain pointers in `sessions` go stale once the old windows are deleted. From the
        // flush on, only these guarded ones may be looked at.
        QList<QPointer<AlertSession>> answered(sessions.cbegin(), sessions.cend());
        answer(sessions.at(answering), AlertAction::snooze(2));
        // Three windows were open, but the handler is called once, and with all of them closed.
        QCOMPARE(first.actions, QList<AlertAction>{AlertAction::snooze(2)});
        QCOMPARE(first.windowOpenWhenCalled, QList<bool>{false});
        // Another screen's button, tapped before its window is gone, reports nothing.
        answer(answered.at(answering == 0 ? 1 : 0), AlertAction::dismiss());
        // The late tap came from a different window than the answer, so being answered has to hold
        // for the sessions of all screens together.
        QCOMPARE(first.actions.size(), 1);
        QVERIFY(second.actions.isEmpty());
        // The waiting one opens on every screen, and one answer closes it everywhere.
        QCOMPARE(m_manager->currentEvent()->id, "EventKit_b");
        QCOMPARE(m_manager->alertWindows().size(), 3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<AlertSession>& session : answered)
            QVERIFY(!session);
        // The old windows are deleted by now, so these three belong to the second alert alone.
        QCOMPARE(openAlertWindows().size(), 3);
        answer(AlertAction::dismiss());
        QCOMPARE(second.actions, QList<AlertAction>{AlertAction::dismiss()});
        QVERIFY(openAlertWindows().isEmpty());
        QVERIFY(m_manager->alertWindows().isEmpty());
    }

    // Choosing all screens must not give the main screen a second window when it is the only one.
    // The index moves to 0 along with the list, since 2 would lie outside it.
    void allDisplaysWithOneScreen()
    {
        auto owned = std::make_unique<ScreensShell>();
        owned->list = {owned->list.first()};
        owned->main = 0;
        makeManager(std::move(owned));
        m_manager->setScreenToUse(AlertManager::allScreens);
        m_manager->showAlert(makeEvent("EventKit_a"), {});
        QCOMPARE(openAlertWindows().size(), 1);
        QCOMPARE(viewSize(m_manager->alertWindow()), QSizeF(1280, 800));
    }

    // Joining is the one way out that gives nothing back: the keyboard is left to the meeting that
    // opens.
    void keyboardGoesBackOnceNoAlertIsLeft_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("givenBack");
        QTest::newRow("dismissed") << "dismiss" << true;
        QTest::newRow("snoozed") << "snooze" << true;
        QTest::newRow("closed by itself") << "auto" << true;
        QTest::newRow("withdrawn") << "withdraw" << true;
        QTest::newRow("joined: the meeting takes it") << "join" << false;
    }
    void keyboardGoesBackOnceNoAlertIsLeft()
    {
        QFETCH(QString, how);
        QFETCH(bool, givenBack);
        auto owned = std::make_unique<ScreensShell>();
        ScreensShell* shell = owned.get();
        makeManager(std::move(owned));
        // The active window, 0x4a00007, has to be remembered here, before the alert takes the
        // keyboard.
        m_manager->showAlert(makeEvent("EventKit_a"), {});
        // Whatever has the keyboard while the alert is up is not what it goes back to.
        shell->active = 0x5c00003;
        QVERIFY(shell->restored.isEmpty());
        // An unknown word falls through to the last branch, which waits until 361 seconds after
        // the start, one past the limit, so that the alert closes by itself.
        if (how == "dismiss")
            answer(AlertAction::dismiss());
        else if (how == "snooze")
            answer(AlertAction::snooze(5));
        else if (how == "join")
            answer(AlertAction::joinMeeting());
        else if (how == "withdraw")
            m_manager->withdrawAlert("EventKit_a");
        else
            m_clock->advanceTo(kStart.addSecs(361));
        QVERIFY(!m_manager->isShowingAlert());
        // Compares the whole list, so giving the keyboard back twice would fail as well.
        QCOMPARE(shell->restored, givenBack ? QList<quint64>{0x4a00007} : QList<quint64>{});
    }

    // What is remembered belongs to a whole run of alerts, not to a single one. It is taken when
    // the first opens and used once when the last closes, however the active window changes in
    // between.
    void aRunOfAlertsGivesBackToWhatCameBefore()
    {
        auto owned = std::make_unique<ScreensShell>();
        ScreensShell* shell = owned.get();
        makeManager(std::move(owned));
        m_manager->showAlert(makeEvent("EventKit_a", "First"), {});
        m_manager->showAlert(makeEvent("EventKit_b", "Second"), {});
        shell->active = 0x5c00003;
        answer(AlertAction::dismiss());
        // The second opened as the first went: nothing given back yet.
        QVERIFY(shell->restored.isEmpty());
        answer(AlertAction::dismiss());
        // The window from before the first alert, not 0x5c00003, which became active during the
        // run.
        QCOMPARE(shell->restored, QList<quint64>{0x4a00007});
        // The next alert remembers afresh; none known, none given back.
        shell->active.reset();
        // With no active window known, this run has nothing to give back. The second alert is
        // queued so that the run includes a change from one alert to the next.
        m_manager->showAlert(makeEvent("EventKit_c"), {});
        m_manager->showAlert(makeEvent("EventKit_d"), {});
        // Nor the closing alert, named active as the next one opens.
        shell->active = quint64(m_manager->alertWindow()->winId());
        answer(AlertAction::dismiss());
        answer(AlertAction::dismiss());
        // Still the single entry of the first run: the closing alert's own window was active when
        // the next one opened, and it must not be taken for the user's window.
        QCOMPARE(shell->restored, QList<quint64>{0x4a00007});
    }

    // The opacity shown is kept between 0.3 and 1.0, so a very low setting can't make the alert
    // too faint to see.
    void appearanceReachesTheView_data()
    {
        QTest::addColumn<double>("setting");
        QTest::addColumn<double>("shown");
        QTest::newRow("0.1 is raised to 0.3") << 0.1 << 0.3;
        QTest::newRow("0.5 stays") << 0.5 << 0.5;
        QTest::newRow("1.0 stays") << 1.0 << 1.0;
        QTest::newRow("1.5 is lowered to 1.0") << 1.5 << 1.0;
    }
    // Follows settings from the preferences through the manager into the session. Only the result
    // is compared, so it does not matter here which of them limits the opacity.
    void appearanceReachesTheView()
    {
        QFETCH(double, setting);
        QFETCH(double, shown);
        QTemporaryDir dir;
        // The settings file lives in a temporary directory that is removed with the test.
        UserDefaults defaults(dir.filePath("settings.json"));
        PreferencesManager preferences(defaults, *m_shell);
        preferences.setAlertOpacity(setting);
        preferences.setAlertColorScheme(AlertColorScheme::green);
        preferences.setSnoozeStyle(SnoozeStyle::absolute);
        preferences.setShowJoinButton(false);
        preferences.setShowEventNotes(true);
        // Has to come before showAlert(), because an alert takes its appearance when it is built.
        m_manager->applyAppearance(preferences);
        m_manager->showAlert(makeEvent("EventKit_a"), {});
        QVERIFY(session());
        QCOMPARE(session()->backgroundOpacity(), shown);
        QCOMPARE(session()->colorScheme(), AlertColorSchemeCases::Green);
        QCOMPARE(session()->snoozeStyle(), SnoozeStyleCases::Absolute);
        QCOMPARE(session()->showJoinButton(), false);
        QCOMPARE(session()->showEventNotes(), true);
        // Read only while the window is built.
        m_manager->setBackgroundOpacity(0.7);
        QCOMPARE(session()->backgroundOpacity(), shown);
        // Without a handler the alert still closes.
        answer(AlertAction::dismiss());
        QVERIFY(!m_manager->isShowingAlert());
    }

    // Built ahead, the alert waits unmapped and ticks nothing; at its instant that very
    // window is the one shown, with the time of the instant, and it answers as any other.
    void preparedAlertIsTheOneShown()
    {
        Recorder rec;
        const CalendarEvent event = makeEvent("EventKit_a");
        m_manager->warmUp(event);
        QVERIFY(m_manager->hasPreparedAlert());
        QVERIFY(openAlertWindows().isEmpty());
        QVERIFY(!m_manager->isShowingAlert());
        // No ticking before the alert is shown, so one built long ahead costs no wake-ups.
        QCOMPARE(m_clock->pendingTimers(), 0);
        // openAlertWindows() leaves hidden windows out, so the prepared one can only be found
        // among the built ones.
        QCOMPARE(builtAlertWindows().size(), 1);
        QPointer<AlertWindow> built = builtAlertWindows().first();
        QVERIFY(built->handle()); // the native window exists, unmapped
        // Warmed up again for the same alert: nothing is built twice.
        m_manager->warmUp(event);
        QCOMPARE(builtAlertWindows(), QList<AlertWindow*>{built.data()});

        m_clock->advance(60);
        m_manager->showAlert(event, rec.handler(*m_manager));
        QVERIFY(!m_manager->hasPreparedAlert());
        QCOMPARE(m_manager->alertWindow(), built.data());
        QCOMPARE(openAlertWindows(), QList<AlertWindow*>{built.data()});
        QCOMPARE(built->geometry(), m_shell->mainScreen()->frame);
        // The time is now 10:28:00. A session that kept the time at which it was built would still
        // say 10:27:00.
        QCOMPARE(session()->currentTime(), m_clock->now());
        QSignalSpy ticks(session(), &AlertSession::currentTimeChanged);
        m_clock->advance(2);
        // Ticking starts with the showing and runs once a second; two timers would give four
        // signals here.
        QCOMPARE(ticks.count(), 2);
        answer(AlertAction::snooze(5));
        QCOMPARE(rec.actions, QList<AlertAction>{AlertAction::snooze(5)});
        QVERIFY(openAlertWindows().isEmpty());
    }

    // An alert built for what is no longer asked for is dropped and built anew.
    void preparedAlertOfOtherwiseIsDropped_data()
    {
        // The rows name what changes between building and showing: the event itself, a detail of
        // it, or something the window was built with. Any one of them is enough to make the
        // prepared window unusable.
        QTest::addColumn<QString>("change");
        QTest::newRow("another event") << "event";
        QTest::newRow("renamed") << "title";
        QTest::newRow("moved") << "start";
        QTest::newRow("other opacity") << "opacity";
        QTest::newRow("other screen") << "screen";
    }
    void preparedAlertOfOtherwiseIsDropped()
    {
        QFETCH(QString, change);
        auto shell = std::make_unique<ScreensShell>();
        ScreensShell* screens = shell.get();
        makeManager(std::move(shell));
        CalendarEvent event = makeEvent("EventKit_a");
        m_manager->warmUp(event);
        QVERIFY(m_manager->hasPreparedAlert());
        QCOMPARE(builtAlertWindows().size(), 1);
        QPointer<AlertWindow> built = builtAlertWindows().first();

        // Each branch leaves the rest as it was when the alert was built. For the screen, the main
        // one moves from index 2 to 1, so the view shown has to be 1920 by 1080 and not 1024 by
        // 768.
        if (change == "event")
            event = makeEvent("EventKit_b", QStringLiteral("Review"));
        else if (change == "title")
            event.title = QStringLiteral("Standup (moved room)");
        else if (change == "start")
            event.startDate = event.startDate.addSecs(600);
        else if (change == "opacity")
            m_manager->setBackgroundOpacity(0.5);
        else if (change == "screen")
            screens->main = 1;
        Recorder rec;
        m_manager->showAlert(event, rec.handler(*m_manager));
        // The dropped window is deleted by a posted event; without delivering it, the pointer
        // checked next could still be set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!built);
        QVERIFY(!m_manager->hasPreparedAlert());
        QCOMPARE(openAlertWindows().size(), 1);
        QCOMPARE(session()->event().id, event.id);
        QCOMPARE(session()->title(), event.title);
        QCOMPARE(session()->startDate(), event.startDate);
        // Compared with the manager's current value, so in the opacity row a window built before
        // the change to 0.5 would fail.
        QCOMPARE(session()->backgroundOpacity(), m_manager->backgroundOpacity());
        QCOMPARE(viewSize(m_manager->alertWindow()),
                 QSizeF(screens->list.at(screens->main).frame.size()));
    }

    // The engine may go between alerts (its memory given back); the next alert, built
    // ahead or not, makes a new one.
    void alertsAfterTheEngineWentAway()
    {
        auto engine = std::make_unique<QQmlEngine>();
        int engines = 0;
        AlertViewSource source = viewSource();
        // Counts how often an engine is asked for. Because the engine is thrown away after each
        // round, that is also the number of engines made.
        source.engine = [&engine, &engines] {
            if (!engine)
                engine = std::make_unique<QQmlEngine>();
            ++engines;
            return engine.get();
        };
        AlertManager manager(*m_clock, *m_shell, source);
        for (const bool ahead : {false, true, false}) {
            // The count goes up by one a round, so the ids end in 0, 1 and 2 and no round repeats
            // an event.
            const CalendarEvent event = makeEvent(QStringLiteral("EventKit_%1").arg(engines));
            if (ahead)
                manager.warmUp(event);
            Recorder rec;
            manager.showAlert(event, rec.handler(manager));
            QVERIFY(manager.alertSession());
            QCOMPARE(openAlertWindows().size(), 1);
            answer(manager.alertSession(), AlertAction::dismiss());
            QCOMPARE(rec.actions, QList<AlertAction>{AlertAction::dismiss()});
            // The old window and its view must be gone before the engine that made the view is, so
            // the order of these two steps matters.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            engine.reset();
        }
        // Three rounds, three requests. In the round that builds ahead, warmUp() asks for the
        // engine and showAlert() must not ask again, or there would be four.
        QCOMPARE(engines, 3);
    }

    // Destroying the manager with an alert up takes the view along at once, calls no handler and
    // leaves no tick behind that would reach into the deleted manager.
    void managerGoneBeforeTheTick()
    {
        Recorder rec;
        m_manager->showAlert(makeEvent("EventKit_a"), rec.handler(*m_manager));
        QPointer<QQuickItem> item = view();
        m_manager.reset();
        m_clock->advance(3);
        QVERIFY(!item);
        QVERIFY(rec.actions.isEmpty());
    }
};

// Supplies main() with the application object that the windows need. The generated moc file is
// included below because a Q_OBJECT class defined in a .cpp file needs its meta-object code in the
// same unit.
QTEST_MAIN(AlertManagerTest)
#include "tst_alertmanager.moc"
