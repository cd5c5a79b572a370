// The alert's course over the real application state: iCalendar files in a temporary
// folder read by the real store, the manual clock, the real alert view.
#include "AppFixture.h"
#include "monitor/AlertWindow.h"

#include <QFileInfo>
#include <QtQuickTest/quicktest.h>

using namespace apptest;
using namespace tellwick;

namespace {

// Meetings start 20 minutes after start-up; with the default lead of 3 minutes their
// alerts open at 17 minutes.
const QDateTime kMeeting = kStart.addSecs(20 * 60);
// Holds only while a test keeps the default lead. The test that sets its own lead works out its
// opening time itself instead of using this constant.
const QDateTime kAlertOpens = kMeeting.addSecs(-3 * 60);
// Events carry this after the text "Join: ", and the join tests expect exactly this URL in
// f.shell.opened, so the same constant serves as input and as expected result.
const QString kLink = QStringLiteral("https://acme.zoom.us/j/123456789");

// Rewrites a calendar so that the store sees a change even when the size stays.
void rewriteCalendar(const QString& path, const QList<IcsEvent>& events)
{
    // Read before the write, because writing the file replaces its modification time.
    const QDateTime before = QFileInfo(path).lastModified();
    writeCalendar(path, QStringLiteral("Work"), events);
    QFile file(path);
    // ReadWrite keeps the content just written, where WriteOnly would empty the file; setFileTime
    // needs an open file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Two writes close together could leave equal time stamps, so the new time is set five seconds
    // past the old one and is sure to differ.
    QVERIFY(file.setFileTime(before.addSecs(5), QFileDevice::FileModificationTime));
}

// Keeps the order of the events, so comparing the result with a list checks the order of the queue
// as well as its content.
QStringList titlesOf(const QList<CalendarEvent>& events)
{
    QStringList titles;
    for (const CalendarEvent& e : events)
        titles << e.title;
    return titles;
}

} // namespace

// Each test builds its own Fixture, writes work.ics, calls start() and only then sets preferences,
// before advancing the clock to the alert. No state passes from one row to the next. Each _data
// slot supplies the rows for the slot of the same name, and their expected times are counted from
// kMeeting or kAlertOpens.
class TestAlertFlow : public QObject {
    Q_OBJECT

    static void click(AlertWindow* window, QQuickItem* button)
    {
        // A failed QVERIFY in this helper records the failure and returns from the helper only;
        // the calling test carries on with its next line.
        QVERIFY(window);
        QVERIFY(button);
        QVERIFY2(button->isVisible(), qPrintable(button->objectName()));
        // The button's own coordinates start at its top left corner, while mouseClick wants window
        // coordinates. A button 100 by 40 is hit at its local point (50, 20), wherever the layout
        // has put it.
        const QPointF centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        // Callers check the application state right after the click, so calls it queued have to
        // run first.
        ManualClock::drainQueuedCalls();
    }
    // Gives an empty string when no alert is active, so a comparison with a title fails with a
    // readable message instead of reading an empty optional.
    static QString shownTitle(Fixture& f)
    {
        return f.app->activeAlert() ? f.app->activeAlert()->title : QString();
    }

private Q_SLOTS:
    // Meetings due at once alert one after another, each shown until answered, the
    // first telling who waits.
    void meetingsDueAtOnceAlertInTurn_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("waitingText");
        // With one meeting waiting the banner names it; with more it gives only their number.
        // Three titles mean one shown and two waiting.
        QTest::newRow("two") << QStringList{"Weekly sync", "Budget review"}
                             << "1 more meeting starting: Budget review";
        QTest::newRow("three") << QStringList{"Weekly sync", "Budget review", "Hiring"}
                               << "2 more meetings starting";
    }
    void meetingsDueAtOnceAlertInTurn()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, waitingText);
        Fixture f;
        // All the meetings share one start, so the expected order is that of the file, which the
        // UIDs m0, m1, m2 follow too. The titles are not in alphabetical order, so a queue sorted
        // by title would fail.
        QList<IcsEvent> events;
        for (int i = 0; i < titles.size(); ++i)
            events.append({QStringLiteral("m%1").arg(i), titles.at(i), kMeeting});
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), events);
        f.start();
        f.advance(kStart.secsTo(kAlertOpens));
        QCOMPARE(shownTitle(f), titles.first());
        QCOMPARE(titlesOf(f.app->alertManager().waitingEvents()), titles.mid(1));
        QVERIFY(QTest::qWaitForWindowExposed(f.app->alertManager().alertWindow()));
        QVERIFY(f.viewItem("waitingBanner")->isVisible());
        QCOMPARE(f.viewItem("waitingText")->property("text").toString(), waitingText);

        // Each stays while unanswered, then the next follows at once.
        QStringList answered;
        for (int i = 0; i < titles.size(); ++i) {
            // Three rounds of 30 seconds end 90 seconds after the alert opened, still before the
            // start at 180 seconds, so neither the start nor auto-dismiss can be what closes an
            // alert here.
            f.advance(30);
            QCOMPARE(shownTitle(f), titles.at(i));
            QCOMPARE(f.session()->title(), titles.at(i));
            // With three titles the banner shows in rounds 0 and 1 and is hidden in round 2, when
            // nobody waits any more.
            QCOMPARE(f.viewItem("waitingBanner")->isVisible(), i + 1 < titles.size());
            // Taken before the click, because afterwards activeAlert() is already the next meeting
            // or empty.
            const QString id = f.app->activeAlert()->id;
            click(f.app->alertManager().alertWindow(), f.viewItem("dismissButton"));
            // The answer is the shown meeting's.
            QVERIFY(f.app->eventMonitor().isDismissed(id));
            // Every earlier answer is checked again after each new one, so a later dismissal may
            // not undo an earlier one.
            answered << id;
            for (const QString& earlier : std::as_const(answered))
                QVERIFY(f.app->eventMonitor().isDismissed(earlier));
        }
        QVERIFY(!f.app->activeAlert());
        // Ten more minutes carry the clock past the common start, where a meeting whose answer was
        // lost would alert again.
        f.advance(10 * 60);
        QVERIFY(!f.app->activeAlert());
    }

    // A waiting alert snoozed elsewhere, or whose meeting ends first, never opens.
    void waitingAlertDroppedWhenAnsweredOrOver_data()
    {
        QTest::addColumn<bool>("snoozedElsewhere");
        QTest::newRow("snoozed elsewhere") << true;
        QTest::newRow("over before its turn") << false;
    }
    void waitingAlertDroppedWhenAnsweredOrOver()
    {
        QFETCH(bool, snoozedElsewhere);
        Fixture f;
        // Both start together, but the second ends 10 minutes after the start and the first 60, so
        // the waiting meeting can be over while the shown one is still running.
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("Weekly sync"), kMeeting, 60},
                       {QStringLiteral("b"), QStringLiteral("Quick check"), kMeeting, 10}});
        f.start();
        // The second row waits until ten minutes past the start. With auto-dismiss off, the shown
        // alert cannot close by itself in that time and give the waiting one its turn.
        f.app->preferences().setAutoDismissAfterStart(false);
        f.advance(kStart.secsTo(kAlertOpens));
        QCOMPARE(shownTitle(f), QStringLiteral("Weekly sync"));
        QCOMPARE(titlesOf(f.app->alertManager().waitingEvents()), QStringList{"Quick check"});
        // A copy, since its id and end are still needed after the queue has been emptied.
        const CalendarEvent waiting = f.app->alertManager().waitingEvents().first();
        if (snoozedElsewhere) {
            // The snooze goes straight to the monitor for one minute, past the alert on screen.
            // The following poll is where the queue has to take notice.
            f.app->eventMonitor().snooze(waiting, 1);
            f.nextPoll();
        } else {
            // From the opening to the start is 180 seconds and the meeting lasts 600, so this
            // advances 781 seconds, one past its end.
            f.advance(kAlertOpens.secsTo(waiting.endDate) + 1);
        }
        ManualClock::drainQueuedCalls();
        QVERIFY(f.app->alertManager().waitingEvents().isEmpty());
        QVERIFY(f.session()->waitingTitles().isEmpty());
        QCOMPARE(shownTitle(f), QStringLiteral("Weekly sync"));
        click(f.app->alertManager().alertWindow(), f.viewItem("dismissButton"));
        QVERIFY(!f.app->activeAlert());
        // Leaving the queue is no answer: the meeting must not be marked dismissed, neither by
        // being dropped nor by the dismissal of the other one.
        QVERIFY(!f.app->eventMonitor().isDismissed(waiting.id));
        if (snoozedElsewhere) {
            // Its own snooze brings it back.
            QTRY_VERIFY(f.app->eventMonitor().snoozedEvents().contains(waiting.id));
            // The due time is read from the monitor and the wait counted from the present clock,
            // as the clock may have moved since the snooze was set.
            const QDateTime due = f.app->eventMonitor().snoozedEvents().value(waiting.id);
            f.advance(f.clock.now().secsTo(due));
            QCOMPARE(shownTitle(f), QStringLiteral("Quick check"));
        } else {
            f.advance(10 * 60);
            QVERIFY(!f.app->activeAlert());
        }
    }

    // A meeting deleted or moved while its alert is on screen or waiting: the alert goes
    // at the next poll, unanswered; a moved one alerts again at its new time.
    void changedMeetingClosesItsAlert_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("movedBy"); // minutes; 0: deleted
        QTest::newRow("shown, deleted") << false << 0;
        QTest::newRow("shown, moved later") << false << 30;
        // The new start is 18 minutes after start-up, so its alert was due at 15. The clock
        // already stands at 17, which makes this the row that reopens without waiting.
        QTest::newRow("shown, moved earlier") << false << -2;
        QTest::newRow("waiting, deleted") << true << 0;
        QTest::newRow("waiting, moved later") << true << 30;
    }
    void changedMeetingClosesItsAlert()
    {
        QFETCH(bool, waiting);
        QFETCH(int, movedBy);
        Fixture f;
        // Written only in the waiting rows, where it takes the screen and stays unchanged, so that
        // the second meeting has to queue behind it.
        const IcsEvent first{QStringLiteral("a"), QStringLiteral("Weekly sync"), kMeeting, 30,
                             QStringLiteral("Join: ") + kLink};
        IcsEvent changed{QStringLiteral("b"), QStringLiteral("Budget review"), kMeeting};
        const QString path = f.calendar(QStringLiteral("work.ics"));
        writeCalendar(path, QStringLiteral("Work"),
                      waiting ? QList<IcsEvent>{first, changed} : QList<IcsEvent>{changed});
        f.start();
        f.advance(kStart.secsTo(kAlertOpens));
        QCOMPARE(shownTitle(f), waiting ? first.title : changed.title);
        QCOMPARE(f.app->alertManager().waitingEvents().size(), waiting ? 1 : 0);
        // Kept from before the change. A moved meeting has to come back under this same id, though
        // its start is different.
        const QString id =
            waiting ? f.app->alertManager().waitingEvents().first().id : f.app->activeAlert()->id;

        // Builds the calendar as it is after the change. A deleted meeting is simply left out, so
        // the "shown, deleted" row writes a calendar without events.
        QList<IcsEvent> now = waiting ? QList<IcsEvent>{first} : QList<IcsEvent>{};
        if (movedBy != 0) {
            // Only the start changes; the UID stays "b", which makes this a move and not a new
            // meeting.
            changed.start = kMeeting.addSecs(movedBy * 60);
            now.append(changed);
        }
        rewriteCalendar(path, now);
        f.nextPoll();
        ManualClock::drainQueuedCalls();

        QVERIFY(f.app->alertManager().waitingEvents().isEmpty());
        // The alert on screen must not suffer from the change behind it. It is then dismissed, so
        // that an alert seen further down can only be the moved meeting's.
        if (waiting) {
            QCOMPARE(shownTitle(f), first.title);
            QVERIFY(f.session()->waitingTitles().isEmpty());
            QVERIFY(!f.viewItem("waitingBanner")->isVisible());
            click(f.app->alertManager().alertWindow(), f.viewItem("dismissButton"));
        }
        // Closed as nobody's answer: no mark, no link, no snooze.
        const EventMonitor& monitor = f.app->eventMonitor();
        // A meeting moved earlier is already due and may have reopened by now, so an active alert
        // is accepted in that row alone.
        QVERIFY(!f.app->activeAlert() || movedBy < 0);
        QVERIFY(!monitor.isDismissed(id));
        QVERIFY(!monitor.snoozedEvents().contains(id));
        QVERIFY(f.shell.opened.isEmpty());
        if (movedBy == 0) {
            f.advance(10 * 60);
            QVERIFY(!f.app->activeAlert());
            return;
        }
        // Again three minutes before its new start (at once when that has passed).
        const QDateTime newStart = kMeeting.addSecs(movedBy * 60);
        // Moved 30 minutes later, the meeting starts at minute 50 and reopens at 47. Moved 2
        // minutes earlier, it was due at 15, so the present time wins and the wait below is
        // skipped.
        const QDateTime reopens = std::max(newStart.addSecs(-3 * 60), f.clock.now());
        if (reopens > f.clock.now()) {
            // Stopping one second short and then advancing one more pins the reopening to the
            // exact second, neither early nor late.
            f.advance(f.clock.now().secsTo(reopens) - 1);
            QVERIFY(!f.app->activeAlert());
            f.advance(1);
        }
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->id, id);
        QCOMPARE(f.app->activeAlert()->startDate, newStart);
        // The view's session is checked besides the application state, so it cannot go on counting
        // down to the old start.
        QCOMPARE(f.session()->startDate(), newStart);
    }

    // "Auto-dismiss after meeting starts" off keeps the alert until it is answered; on,
    // it closes "Dismiss after" minutes past the start, as a dismissal.
    void autoDismissFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("autoDismiss");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("closesAfterStart"); // seconds; -1: not within the hour
        QTest::newRow("off") << false << 10 << -1;
        QTest::newRow("on, 10 min") << true << 10 << 10 * 60;
        QTest::newRow("on, 1 min") << true << 1 << 60;
        QTest::newRow("on, 15 min") << true << 15 << 15 * 60;
    }
    void autoDismissFollowsTheSettings()
    {
        QFETCH(bool, autoDismiss);
        QFETCH(int, minutes);
        QFETCH(int, closesAfterStart);
        Fixture f;
        // The meeting lasts two hours, so in the "off" row, watched for one hour after the start,
        // its end cannot be what closes the alert.
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("Weekly sync"), kMeeting, 120}});
        f.start();
        f.app->preferences().setAutoDismissAfterStart(autoDismiss);
        // Set in the "off" row too, which shows that the minutes have no effect while auto-dismiss
        // is off.
        f.app->preferences().setAutoDismissMinutes(minutes);
        f.advance(kStart.secsTo(kAlertOpens));
        QVERIFY(f.app->activeAlert());
        const QString id = f.app->activeAlert()->id;

        // Counts from the start: an hour when the alert must stay, otherwise one second less than
        // the limit. For 10 minutes that is 599 seconds, and with the 180 of lead the clock
        // advances 779.
        const int shownUntil = closesAfterStart < 0 ? 60 * 60 : closesAfterStart - 1;
        f.advance(kAlertOpens.secsTo(kMeeting) + shownUntil);
        QVERIFY(f.app->activeAlert());
        QVERIFY(f.app->alertManager().alertWindow());
        QVERIFY(f.app->alertManager().alertWindow()->isVisible());
        QVERIFY(!f.app->eventMonitor().isDismissed(id));
        if (closesAfterStart < 0)
            return;
        f.advance(1);
        ManualClock::drainQueuedCalls();
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->alertManager().alertWindow());
        // Closing by time counts as dismissed, and that keeps the alert away in the ten minutes
        // that follow.
        QVERIFY(f.app->eventMonitor().isDismissed(id));
        f.advance(10 * 60);
        QVERIFY(!f.app->activeAlert());
    }

    // The "Default snooze" length is the emphasized choice (offered even when it passes
    // the start) and the one S takes; the meeting comes back when it runs out.
    void defaultSnoozeIsEmphasizedAndTaken_data()
    {
        QTest::addColumn<int>("defaultMinutes");
        QTest::addColumn<QList<int>>("choices");
        // At three minutes before the start only 1 and 2 minutes end before it.
        QTest::newRow("10 min") << 10 << QList<int>{1, 2, 10};
        // A default that already fits before the start adds no further choice, unlike 5 and 10,
        // which end 2 and 7 minutes after it.
        QTest::newRow("2 min") << 2 << QList<int>{1, 2};
        QTest::newRow("5 min") << 5 << QList<int>{1, 2, 5};
    }
    void defaultSnoozeIsEmphasizedAndTaken()
    {
        QFETCH(int, defaultMinutes);
        QFETCH(QList<int>, choices);
        Fixture f;
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("Weekly sync"), kMeeting, 30,
                        QStringLiteral("Join: ") + kLink}});
        f.start();
        f.app->preferences().setDefaultSnoozeDuration(defaultMinutes);
        f.advance(kStart.secsTo(kAlertOpens));
        QVERIFY(f.app->activeAlert());
        const QString id = f.app->activeAlert()->id;
        AlertWindow* window = f.app->alertManager().alertWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Lengths that are not expected are looked up too: viewItem gives null for them, so a
        // surplus choice fails as surely as a missing one. Among those found, only the default may
        // be emphasized.
        for (int m : {1, 2, 5, 10, 15}) {
            QQuickItem* choice = f.viewItem(qPrintable(QStringLiteral("snoozeOption_%1").arg(m)));
            QCOMPARE(choice != nullptr, choices.contains(m));
            if (choice)
                QCOMPARE(choice->property("emphasized").toBool(), m == defaultMinutes);
        }

        QTest::keyClick(window, Qt::Key_S);
        ManualClock::drainQueuedCalls();
        QVERIFY(!f.app->activeAlert());
        const EventMonitor& monitor = f.app->eventMonitor();
        QVERIFY(!monitor.isDismissed(id));
        QVERIFY(f.shell.opened.isEmpty());
        // With a default of 10 minutes the alert is due at minute 27, seven after the start. The
        // snooze keeps its full length and is not cut at the start.
        QCOMPARE(monitor.snoozedEvents().value(id), kAlertOpens.addSecs(defaultMinutes * 60));
        f.advance(defaultMinutes * 60 - 1);
        QVERIFY(!f.app->activeAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->id, id);
    }

    // Enter (or Return) joins while Join shows, S snoozes by the default, D dismisses;
    // each as the buttons would.
    void keysAnswerTheAlert_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("withLink");
        QTest::addColumn<QString>("answer"); // join, snooze, dismiss or none
        QTest::newRow("Enter joins") << int(Qt::Key_Enter) << true << "join";
        QTest::newRow("Return joins") << int(Qt::Key_Return) << true << "join";
        QTest::newRow("Enter without Join: nothing") << int(Qt::Key_Return) << false << "none";
        QTest::newRow("S snoozes") << int(Qt::Key_S) << true << "snooze";
        QTest::newRow("D dismisses") << int(Qt::Key_D) << true << "dismiss";
        QTest::newRow("D dismisses without a link") << int(Qt::Key_D) << false << "dismiss";
        QTest::newRow("another letter: nothing") << int(Qt::Key_X) << true << "none";
    }
    void keysAnswerTheAlert()
    {
        QFETCH(int, key);
        QFETCH(bool, withLink);
        QFETCH(QString, answer);
        Fixture f;
        // The link in the event's text is the only difference between the rows with and without
        // Join.
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("Weekly sync"), kMeeting, 30,
                        withLink ? QStringLiteral("Join: ") + kLink : QString()}});
        f.start();
        f.advance(kStart.secsTo(kAlertOpens));
        QVERIFY(f.app->activeAlert());
        const QString id = f.app->activeAlert()->id;
        AlertWindow* window = f.app->alertManager().alertWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(f.viewItem("joinButton")->isVisible(), withLink);

        QTest::keyClick(window, Qt::Key(key));
        ManualClock::drainQueuedCalls();

        const EventMonitor& monitor = f.app->eventMonitor();
        // The answers "join", "snooze" and "dismiss" all close the alert; only a key without
        // effect leaves it open.
        QCOMPARE(f.app->activeAlert().has_value(), answer == u"none");
        QCOMPARE(f.shell.opened, answer == u"join" ? QList<QUrl>{QUrl(kLink)} : QList<QUrl>{});
        // Joining marks the meeting as dismissed too, so it does not alert again after the link
        // has been opened.
        QCOMPARE(monitor.isDismissed(id), answer == u"join" || answer == u"dismiss");
        // value() gives an invalid QDateTime for an id that is not there, so one comparison covers
        // both cases. No snooze length is set in this test, so S uses the default of 5 minutes and
        // the alert is due at minute 22.
        QCOMPARE(monitor.snoozedEvents().value(id),
                 answer == u"snooze" ? kAlertOpens.addSecs(5 * 60) : QDateTime());
    }

    // As the countdown runs, snooze choices that would pass the start go, and at the
    // start the snooze row and "Remind me when meeting starts" go too: Join and
    // Dismiss stay exactly where they were.
    void buttonsHoldStillWhileChoicesExpire_data()
    {
        QTest::addColumn<int>("leadMinutes");
        QTest::addColumn<bool>("absolute");
        QTest::newRow("relative, 3 min ahead") << 3 << false;
        QTest::newRow("relative, 15 min ahead") << 15 << false;
        QTest::newRow("absolute, 15 min ahead") << 15 << true;
    }
    void buttonsHoldStillWhileChoicesExpire()
    {
        QFETCH(int, leadMinutes);
        QFETCH(bool, absolute);
        Fixture f;
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("Weekly sync"), kMeeting, 30,
                        QStringLiteral("Join: ") + kLink}});
        f.start();
        f.app->preferences().setAlertMinutesBefore(leadMinutes);
        f.app->preferences().setSnoozeStyle(absolute ? SnoozeStyle::absolute
                                                     : SnoozeStyle::relative);
        // Follows the row's own lead: with 15 minutes the alert opens 5 minutes after start-up,
        // with 3 minutes at 17.
        const QDateTime opens = kMeeting.addSecs(-leadMinutes * 60);
        f.advance(f.clock.now().secsTo(opens));
        QVERIFY(f.app->activeAlert());
        AlertWindow* window = f.app->alertManager().alertWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Where the buttons are drawn: after the layouts have settled.
        QVERIFY(QQuickTest::qWaitForPolish(window));

        // Rectangles are compared in scene coordinates, so a shift of a parent item shows up even
        // if the button keeps its place within that parent.
        const auto sceneRect = [](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        // Tries every minute from 1 to 15, so the count does not depend on which lengths a style
        // or lead offers.
        const auto choiceCount = [&f] {
            int count = 0;
            for (int m = 1; m <= 15; ++m)
                if (f.viewItem(qPrintable(QStringLiteral("snoozeOption_%1").arg(m))))
                    ++count;
            return count;
        };
        QQuickItem* join = f.viewItem("joinButton");
        QQuickItem* dismiss = f.viewItem("dismissButton");
        QVERIFY(join && dismiss);
        const QRectF joinAt = sceneRect(join);
        const QRectF dismissAt = sceneRect(dismiss);
        const int choicesAtOpen = choiceCount();
        QVERIFY(choicesAtOpen > 0);
        // Collects the different numbers of choices seen on the way, beginning with the number at
        // the opening.
        QSet<int> seenCounts{choicesAtOpen};
        // Runs in steps of 5 seconds to 30 seconds past the start, so the removal of the snooze
        // row at the start is covered as well. With a lead of 3 minutes that is 210 seconds, or 42
        // rounds.
        while (f.clock.now() < kMeeting.addSecs(30)) {
            f.advance(5);
            QVERIFY(f.app->activeAlert());
            // Layouts move items when the window is polished; without this wait the rectangles
            // could still be those from before the choices changed.
            QVERIFY(QQuickTest::qWaitForPolish(window));
            seenCounts.insert(choiceCount());
            QCOMPARE(sceneRect(join), joinAt);
            QCOMPARE(sceneRect(dismiss), dismissAt);
        }
        // The choices did go, down to none once the meeting started.
        QCOMPARE(choiceCount(), 0);
        QVERIFY(!f.viewItem("remindAtStartButton")->isVisible());
        // Two counts would be just the opening number and zero. A third proves that the choices
        // went in steps and that the buttons held still at each of them.
        QVERIFY(seenCounts.size() > 2);
    }

    // "Remind me when meeting starts" comes back 30 s before the start, or at the start
    // when pressed later than that; never at once.
    void remindAtStartNearTheStart_data()
    {
        QTest::addColumn<int>("pressedBefore"); // seconds before the start
        QTest::addColumn<int>("returnsBefore");
        QTest::newRow("60 s before: at start - 30 s") << 60 << 30;
        // Pressed one second before the 30 second mark, the alert comes back after just that
        // second: the last case that still uses the mark.
        QTest::newRow("31 s before: at start - 30 s") << 31 << 30;
        QTest::newRow("10 s before: at the start") << 10 << 0;
        QTest::newRow("1 s before: at the start") << 1 << 0;
    }
    void remindAtStartNearTheStart()
    {
        QFETCH(int, pressedBefore);
        QFETCH(int, returnsBefore);
        Fixture f;
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("Weekly sync"), kMeeting}});
        f.start();
        // The alert has been open since minute 17 and is left unanswered until the press. In the
        // 10 second row this advances 1190 seconds.
        f.advance(kStart.secsTo(kMeeting.addSecs(-pressedBefore)), 1);
        QVERIFY(f.app->activeAlert());
        const QString id = f.app->activeAlert()->id;
        AlertWindow* window = f.app->alertManager().alertWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        click(window, f.viewItem("remindAtStartButton"));
        QVERIFY(!f.app->activeAlert());
        // Pressed at 60 or 31 seconds before, the alert is due at 19:30 on the test's clock;
        // pressed at 10 or 1, at 20:00.
        const QDateTime returns = kMeeting.addSecs(-returnsBefore);
        QCOMPARE(f.app->eventMonitor().snoozedEvents().value(id), returns);

        // Checks half a second before the return, not a whole one, because two rows wait for one
        // second in all. Those advance 0.5 and then 0.5; the 60 second row advances 29.5 first.
        f.advance(f.clock.now().secsTo(returns) - 0.5, 0.5);
        QVERIFY(!f.app->activeAlert());
        f.advance(0.5);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->id, id);
        QVERIFY(f.app->alertManager().alertWindow());
    }
};

// Supplies main(), which creates the application object before any window is made. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestAlertFlow)
#include "tst_alertflow.moc"
