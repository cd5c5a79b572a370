/*
 * Runs the application state over iCalendar files in a temporary folder, with time moved by hand,
 * and checks when alerts open, wait, return and end. Most tests write a calendar first, then call
 * start(), which returns after the first poll, and then advance the clock to the second before and
 * the second of an expected change. Answers go through the alert session, and the results are read
 * from the application state, the event monitor and the recording shell. Each test builds its own
 * fixture, so times count from 09:00 UTC and nothing carries over unless a test copies it.
 */
#include "../platform/StdoutCapture.h"
#include "AppFixture.h"

#include <QSignalSpy>

using namespace apptest;
using namespace tellwick;

class TestAppState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpListsTheDayAndAlertsAtTheLeadTime()
    {
        Fixture f;
        // Planning starts 10 minutes after start-up and is listed; the event two days ahead is in
        // the same file but must stay out of the list.
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("m1"), QStringLiteral("Planning"), kStart.addSecs(600)},
                       {QStringLiteral("m2"), QStringLiteral("Tomorrow"), kStart.addDays(2)}});
        f.start();

        QCOMPARE(f.app->providerStatuses().value(QStringLiteral("EventKit")),
                 ProviderStatus(ProviderStatus::connected));
        QCOMPARE(f.app->upcomingEvents().size(), 1);
        QCOMPARE(f.app->upcomingEvents().first().title, QStringLiteral("Planning"));
        QCOMPARE(f.app->upcomingEvents().first().calendarName, QStringLiteral("Work"));

        // Lead time 3: the alert comes 7 minutes after start-up, not a second before.
        f.advance(7 * 60 - 1);
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->alertManager().isShowingAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Planning"));
        QVERIFY(f.app->alertManager().isShowingAlert());
        QVERIFY(f.view());
    }

    // On the clock: the meeting is at 20 minutes, the alert opens at 10, the five-minute snooze
    // ends at 15, and the dismissal holds until 25.
    void snoozeBringsTheAlertBackAndDismissEndsIt()
    {
        Fixture f;
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("m1"), QStringLiteral("Review"), kStart.addSecs(20 * 60)}});
        f.start();
        // Ten minutes' lead, so that a five-minute snooze still ends before the start.
        f.app->preferences().setAlertMinutesBefore(10);
        f.advance(10 * 60);
        QVERIFY(f.app->activeAlert());

        QVERIFY(f.session());
        f.session()->snooze(5);
        // Runs the calls the answer left queued before the state is read; the checks below do not
        // wait by themselves.
        ManualClock::drainQueuedCalls();
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->alertManager().isShowingAlert());

        f.advance(5 * 60 - 1);
        QVERIFY(!f.app->activeAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());

        QVERIFY(f.session());
        f.session()->dismiss();
        ManualClock::drainQueuedCalls();
        QVERIFY(!f.app->activeAlert());
        QVERIFY(f.app->eventMonitor().isDismissed(f.app->upcomingEvents()[0].id));
        // Goes on from 15 to 25 minutes, past the meeting's start at 20, so neither the lead time
        // nor the start itself may bring the alert back.
        for (int i = 0; i < 10; ++i)
            f.advance(60);
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->alertManager().isShowingAlert());
        QVERIFY(f.shell.opened.isEmpty());
    }

    void joinOpensExactlyTheMeetingLink()
    {
        Fixture f;
        // The query must survive, while the space and the bracketed word after the link in the
        // description must not become part of it.
        const QString link = QStringLiteral("https://acme.zoom.us/j/123456789?pwd=Ab1");
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("m1"), QStringLiteral("Sync"), kStart.addSecs(4 * 60), 30,
                        QStringLiteral("Join: ") + link + QStringLiteral(" (Zoom)")}});
        f.start();
        // Four minutes to the start less the lead of three leaves one minute.
        f.advance(60);
        QVERIFY(f.app->activeAlert());
        QVERIFY(f.session());
        f.session()->join();
        ManualClock::drainQueuedCalls();
        // Comparing the whole list also proves that the link was opened once and nothing else was.
        QCOMPARE(f.shell.opened, QList<QUrl>{QUrl(link)});
        QVERIFY(!f.app->activeAlert());
        const QString id = f.app->upcomingEvents()[0].id;
        QVERIFY(f.app->eventMonitor().isDismissed(id));
        QVERIFY(f.app->eventMonitor().isAlerted(id));
    }

    // With the lead of three minutes, First is due at 2 minutes and Second at 5, while First is
    // still unanswered.
    void aSecondAlertWaitsForTheFirst()
    {
        Fixture f;
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("First"), kStart.addSecs(5 * 60)},
                       {QStringLiteral("b"), QStringLiteral("Second"), kStart.addSecs(8 * 60)}});
        f.start();
        f.advance(2 * 60);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("First"));
        // Kept now, because after the dismissal activeAlert() is the second meeting.
        const QString firstId = f.app->activeAlert()->id;
        f.advance(3 * 60);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("First"));
        QCOMPARE(f.session()->waitingTitles(), QStringList{QStringLiteral("Second")});
        f.session()->dismiss();
        ManualClock::drainQueuedCalls();
        QVERIFY(f.app->eventMonitor().isDismissed(firstId));
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Second"));
        f.session()->dismiss();
        ManualClock::drainQueuedCalls();
        // Moves from 5 to 10 minutes, beyond both starts, to show that neither dismissed meeting
        // returns.
        for (int i = 0; i < 5; ++i)
            f.advance(60);
        QVERIFY(!f.app->activeAlert());
    }

    void settingsOpenOnlyAtTheFirstStart()
    {
        // Outlives both fixtures, whose own folders go at the end of each round, and so carries
        // the settings file from the first run to the second.
        QTemporaryDir keep;
        const QString settings = keep.filePath(QStringLiteral("settings.json"));
        for (int run = 0; run < 2; ++run) {
            Fixture f;
            QDir().mkpath(f.calendars());
            // The copy has to be in place before start(), which opens the settings. QFile::copy
            // does not overwrite, so it also relies on the new folder having no such file yet.
            if (run == 1)
                QVERIFY(QFile::copy(settings, f.dir.filePath(QStringLiteral("settings.json"))));
            f.start();
            QCOMPARE(f.shell.settingsRequests, run == 0 ? 1 : 0);
            QCOMPARE(f.shell.activations, run == 0 ? 1 : 0);
            QVERIFY(f.app->preferences().hasBeenLaunched());
            if (run == 0)
                QVERIFY(QFile::copy(f.dir.filePath(QStringLiteral("settings.json")), settings));
        }
    }

    void refusedAccessStillMonitorsAndLogsEachPoll()
    {
        // Declared ahead of the fixture, so it is there for the start-up poll and is destroyed
        // after the application.
        StdoutCapture out;
        Fixture f;
        f.refuse = true;
        f.start();
        QCOMPARE(f.app->providerStatuses().value(QStringLiteral("EventKit")),
                 ProviderStatus(ProviderStatus::permissionDenied));
        QVERIFY(f.app->upcomingEvents().isEmpty());
        QVERIFY(f.app->eventMonitor().isRunning());
        f.advance(30);
        f.advance(30);
        const QStringList lines = out.lines();
        // One line from the poll at start-up and two from the following 60 seconds: a refusal
        // neither stops the polling nor is reported only once.
        QCOMPARE(lines.filter(QStringLiteral("Error fetching from System Calendar: ")).size(), 3);
        QVERIFY(!f.app->lastError()); // no refresh ran
    }

    // The menu's list is the monitor's after every poll; Refresh asks for a poll at once.
    void theMenuListFollowsEveryPoll()
    {
        Fixture f;
        const QString path = f.calendars() + QStringLiteral("/work.ics");
        // Short runs from minute 1 to minute 3, so it is listed at start-up and over by the check
        // at minute 5.
        writeCalendar(path, QStringLiteral("Work"),
                      {{QStringLiteral("old"), QStringLiteral("Short"), kStart.addSecs(60), 2}});
        f.start();
        QCOMPARE(f.app->upcomingEvents().size(), 1);

        writeCalendar(
            path, QStringLiteral("Work"),
            {{QStringLiteral("old"), QStringLiteral("Short"), kStart.addSecs(60), 2},
             {QStringLiteral("new"), QStringLiteral("Added later"), kStart.addSecs(30 * 60)}});
        // The file's time stamp may not move within one second; make the change visible.
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(5),
                                QFileDevice::FileModificationTime);
        f.advance(5 * 60); // polls ran; the short meeting has ended
        // The file holds two events; one left means that the rewritten file was read and the ended
        // meeting dropped.
        QCOMPARE(f.app->eventMonitor().upcomingEvents().size(), 1);
        QCOMPARE(f.app->upcomingEvents().size(), 1);
        QCOMPARE(f.app->upcomingEvents().first().title, QStringLiteral("Added later"));

        // Refresh: the monitor polls now, not at its next interval, and the list follows.
        writeCalendar(
            path, QStringLiteral("Work"),
            {{QStringLiteral("new"), QStringLiteral("Added later"), kStart.addSecs(30 * 60)},
             {QStringLiteral("soon"), QStringLiteral("Soon"), kStart.addSecs(7 * 60)}});
        // Ten seconds ahead rather than five, so that the stamp also differs from the one set for
        // the previous rewrite.
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(10),
                                QFileDevice::FileModificationTime);
        const QDateTime before = f.app->eventMonitor().lastFetchTime();
        // Set up before the request so that it counts only this refresh. The fetch time cannot
        // show that the poll ran, as the manual clock does not move, so the signal has to.
        QSignalSpy changed(f.app.get(), &AppState::upcomingEventsChanged);
        f.app->requestRefresh();
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(f.app->eventMonitor().lastFetchTime(), before); // the clock stood still
        QCOMPARE(f.app->upcomingEvents().first().title, QStringLiteral("Soon"));
        QCOMPARE(f.app->eventMonitor().upcomingEvents().first().title, QStringLiteral("Soon"));
        // Within the lead time: its alert comes from that poll.
        QTRY_VERIFY(f.app->activeAlert());
        // The clock is at 5 minutes and Soon starts at 7, two minutes away and inside the lead of
        // three, so no further advance is needed.
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Soon"));
    }
};

// The test class is declared in this source file, so its moc output has to be included here as
// well.
QTEST_MAIN(TestAppState)
#include "tst_appstate.moc"
