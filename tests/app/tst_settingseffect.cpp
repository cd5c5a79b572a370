/*
 * Starts the application on scripted calendar files, changes preferences while it runs, and checks
 * that the change shows at the next poll, refresh or alert. The usual order is to write the files,
 * start the fixture, set a preference, move the clock on and then look at event titles, played
 * sounds or the alert's windows. Two cases store their settings before the start instead, because
 * there the first refresh has to obey them already. Event times are offsets from kStart, so
 * expected lists and alert instants follow from the numbers in the writers below.
 */
#include "AppFixture.h"
#include "monitor/AlertWindow.h"

#include "sources/EventKitCalendarProvider.h"

#include <QSignalSpy>

using namespace apptest;
using namespace tellwick;

namespace {

// Two calendars: a 10-minute and a 45-minute meeting at work, an all-day event and a
// dinner at home.
void writeTwoCalendars(Fixture& f)
{
    // Standup starts 20 minutes after kStart and Review 60 minutes after it. The lengths, 10 and
    // 45 minutes, are what the minimum-duration rows select by.
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("w1"), QStringLiteral("Standup"), kStart.addSecs(20 * 60), 10},
                   {QStringLiteral("w2"), QStringLiteral("Review"), kStart.addSecs(60 * 60), 45}});
    // Holiday starts a day after kStart, so it comes after Dinner (nine hours after) in the
    // expected lists although it is written first.
    writeCalendar(
        f.calendar(QStringLiteral("home.ics")), QStringLiteral("Home"),
        {{QStringLiteral("h1"), QStringLiteral("Holiday"), kStart.addDays(1), 0, {}, true},
         {QStringLiteral("h2"), QStringLiteral("Dinner"), kStart.addSecs(9 * 3600), 90}});
}

// Finds a calendar's store identifier by its title, since the filter preference takes identifiers.
// The application must have been started, because its providers are asked.
QString calendarID(AppState& app, const QString& title)
{
    // The cast is not checked at run time: it relies on the first provider being the EventKit one.
    const auto* source =
        static_cast<EventKitCalendarProvider*>(app.calendarProviders().first().get());
    for (const StoreCalendar& c : source->eventStore()->calendars())
        if (c.title == title)
            return c.identifier;
    // An unknown title gives an empty string rather than a failure, so titles passed in must match
    // those given to writeCalendar.
    return {};
}

// One meeting with a link and notes, alerted 60 seconds after start-up.
void writeMeeting(Fixture& f)
{
    // The start is 240 seconds away and the alert is expected at 60, which makes the lead time 180
    // seconds. The doubled backslash puts a literal backslash and n into the file, the iCalendar
    // escape for a line break; the notes test expects a real newline back.
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("m1"), QStringLiteral("Sync"), kStart.addSecs(4 * 60), 30,
                    QStringLiteral("Agenda: budget\\nJoin: https://acme.zoom.us/j/123456789")}});
}

// Names count from 1 while the stored index counts from 0: index 0 becomes "Display 1".
ScreenInfo screen(int index, QRect frame)
{
    return ScreenInfo{QStringLiteral("Display %1").arg(index + 1), frame, index};
}

} // namespace

class TestSettingsEffect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The change column is a key that the test's if-chain matches by text. A key missing from that
    // chain would leave the default settings in place, so a new row needs a branch there too.
    void calendarFiltersActAtTheNextPollAndRefresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("titles");
        const QStringList all{QStringLiteral("Standup"), QStringLiteral("Review"),
                              QStringLiteral("Dinner")};
        QTest::newRow("all-day events included")
            << "allDay"
            << QStringList{QStringLiteral("Standup"), QStringLiteral("Review"),
                           QStringLiteral("Dinner"), QStringLiteral("Holiday")};
        // Of 10, 45 and 90 minutes, a minimum of 15 drops just the 10-minute Standup. The next row
        // raises the minimum to Review's own length to pin down that the limit is inclusive.
        QTest::newRow("at least 15 minutes")
            << "minimum15" << QStringList{QStringLiteral("Review"), QStringLiteral("Dinner")};
        QTest::newRow("at least 45 minutes: exactly as long passes")
            << "minimum45" << QStringList{QStringLiteral("Review"), QStringLiteral("Dinner")};
        QTest::newRow("only the work calendar")
            << "work" << QStringList{QStringLiteral("Standup"), QStringLiteral("Review")};
        // An empty set means no calendar at all, unlike std::nullopt in the next row, which means
        // no selection and so lets both calendars through.
        QTest::newRow("no calendar enabled") << "none" << QStringList{};
        QTest::newRow("selection removed again: every calendar") << "absent" << all;
    }
    void calendarFiltersActAtTheNextPollAndRefresh()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, titles);
        Fixture f;
        writeTwoCalendars(f);
        f.start();
        const QStringList defaults{QStringLiteral("Standup"), QStringLiteral("Review"),
                                   QStringLiteral("Dinner")};
        // The baseline proves that a later difference comes from the preference and not from the
        // files.
        QCOMPARE(f.polledTitles(), defaults);
        QCOMPARE(f.refreshedTitles(), defaults);

        PreferencesManager& p = f.app->preferences();
        if (change == u"allDay")
            p.setIncludeAllDayEvents(true);
        else if (change == u"minimum15")
            p.setMinimumMeetingDuration(15);
        else if (change == u"minimum45")
            p.setMinimumMeetingDuration(45);
        else if (change == u"work")
            p.setEnabledCalendarIDs(QSet<QString>{calendarID(*f.app, QStringLiteral("Work"))});
        else if (change == u"none")
            p.setEnabledCalendarIDs(QSet<QString>{});
        else if (change == u"absent") {
            // Narrowing to Home first gives the reset something to undo; with the reset alone, the
            // row would pass even if setting nullopt did nothing.
            p.setEnabledCalendarIDs(QSet<QString>{calendarID(*f.app, QStringLiteral("Home"))});
            p.setEnabledCalendarIDs(std::nullopt);
        }

        // No restart: the next poll and the next refresh read the new filters.
        f.nextPoll();
        // Polled and refreshed titles are compared separately, so a filter that reaches one route
        // and not the other fails.
        QCOMPARE(f.polledTitles(), titles);
        QCOMPARE(f.refreshedTitles(), titles);
    }

    // Both filters act together here: the 10-minute Standup drops out, while Holiday, written with
    // a length of 0, must still get past the 15-minute minimum.
    void storedFiltersActFromTheFirstRefresh()
    {
        Fixture f;
        writeTwoCalendars(f);
        f.storedSettings().set(QStringLiteral("minimumMeetingDuration"), 15);
        f.storedSettings().set(QStringLiteral("includeAllDayEvents"), true);
        f.start();
        const QStringList titles{QStringLiteral("Review"), QStringLiteral("Dinner"),
                                 QStringLiteral("Holiday")};
        QStringList menu;
        for (const CalendarEvent& e : f.app->upcomingEvents())
            menu << e.title;
        QCOMPARE(menu, titles);
        QCOMPARE(f.polledTitles(), titles);
    }

    // The user's own meeting host: its links join the meeting from the next poll on, in
    // every source the settings reach.
    void ownMeetingHostsGiveTheJoinLink_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("set while running: the next poll") << false;
        QTest::newRow("stored: the first refresh") << true;
    }
    void ownMeetingHostsGiveTheJoinLink()
    {
        QFETCH(bool, stored);
        Fixture f;
        writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                      {{QStringLiteral("m1"), QStringLiteral("Sync"), kStart.addSecs(20 * 60), 30,
                        QStringLiteral("Room: https://jitsi.example.org/TeamRoom")}});
        // Has to be written before start() for the first refresh to see it. The mixed case is
        // deliberate input: the host must match the lower-case one in the link.
        if (stored)
            f.storedSettings().set(QStringLiteral("additionalMeetingHosts"),
                                   QStringList{QStringLiteral("Jitsi.Example.org")});
        f.start();
        if (!stored) {
            QCOMPARE(f.app->upcomingEvents().size(), 1);
            // Without the setting the link is not taken for a meeting, so the URL found after the
            // poll is due to the added host.
            QVERIFY(!f.app->upcomingEvents().first().meetingURL);
            f.app->preferences().setAdditionalMeetingHosts({QStringLiteral("jitsi.example.org")});
            f.nextPoll();
        }
        QCOMPARE(f.app->upcomingEvents().size(), 1);
        const CalendarEvent& e = f.app->upcomingEvents().first();
        QCOMPARE(e.meetingURL,
                 std::optional<QUrl>(QUrl(QStringLiteral("https://jitsi.example.org/TeamRoom"))));
        QCOMPARE(e.meetingType, std::optional<MeetingType>(MeetingType::other));
    }

    void theAlertSoundsOnceAsItOpens_data()
    {
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<bool>("playSound");
        QTest::addColumn<QString>("soundName");
        QTest::addColumn<QStringList>("played");
        // The sound columns are not applied in this row: the test skips both setters when fresh is
        // true, so "Glass" has to come from the defaults.
        QTest::newRow("fresh settings: Glass") << true << true << "" << QStringList{"Glass"};
        QTest::newRow("another sound") << false << true << "Ping" << QStringList{"Ping"};
        QTest::newRow("sound off: silent") << false << false << "Ping" << QStringList{};
    }
    void theAlertSoundsOnceAsItOpens()
    {
        QFETCH(bool, fresh);
        QFETCH(bool, playSound);
        QFETCH(QString, soundName);
        QFETCH(QStringList, played);
        Fixture f;
        writeMeeting(f);
        f.start();
        if (!fresh) {
            f.app->preferences().setSoundName(soundName);
            f.app->preferences().setPlaySound(playSound);
        }
        // 59 seconds is one short of the alert instant, so the next single second separates "too
        // early" from "on time".
        f.advance(59);
        QVERIFY(!f.app->activeAlert());
        QVERIFY(f.shell.played.isEmpty());
        f.advance(1);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.shell.played, played);
        f.advance(60); // the open alert stays as it is
        QCOMPARE(f.shell.played, played);
    }

    void theAlertGoesToTheChosenScreen_data()
    {
        QTest::addColumn<int>("screenToUse");
        QTest::addColumn<QSize>("size"); // of the view with the keyboard
        QTest::addColumn<QList<QSize>>("others");
        // The main screen (the active window's) is the last of the list.
        QTest::newRow("0: the main screen") << 0 << QSize(1024, 768) << QList<QSize>{};
        // Since 0 stands for the main screen, numbers from 1 up are used as list positions: 1
        // gives the 1920 by 1080 screen at index 1. With four screens, 4 is the first number out
        // of range.
        QTest::newRow("1: the second of the list") << 1 << QSize(1920, 1080) << QList<QSize>{};
        QTest::newRow("2: the third of the list") << 2 << QSize(2560, 1440) << QList<QSize>{};
        QTest::newRow("a screen that is gone: the main one")
            << 4 << QSize(1024, 768) << QList<QSize>{};
        QTest::newRow("-1: all displays, the main one with the keyboard")
            << -1 << QSize(1024, 768)
            << QList<QSize>{QSize(1280, 800), QSize(1920, 1080), QSize(2560, 1440)};
        QTest::newRow("another negative number: the main one")
            << -2 << QSize(1024, 768) << QList<QSize>{};
    }
    void theAlertGoesToTheChosenScreen()
    {
        QFETCH(int, screenToUse);
        QFETCH(QSize, size);
        QFETCH(QList<QSize>, others);
        Fixture f;
        // The four sizes differ, so a view's size alone tells which screen it is on. The left
        // edges add up the widths before them: 1280, then 1280 + 1920 = 3200, then 3200 + 2560 =
        // 5760.
        f.shell.scriptedScreens =
            QList<ScreenInfo>{screen(0, {0, 0, 1280, 800}), screen(1, {1280, 0, 1920, 1080}),
                              screen(2, {3200, 0, 2560, 1440}), screen(3, {5760, 0, 1024, 768})};
        f.shell.scriptedMain = 3;
        writeMeeting(f);
        f.start();
        f.app->preferences().setScreenToUse(screenToUse);
        f.advance(60);
        QVERIFY(f.view());
        QCOMPARE(f.view()->size().toSize(), size);
        const QList<AlertWindow*> windows = f.app->alertManager().alertWindows();
        QList<QSize> shown;
        // Window 0 is the one with the keyboard and was checked through f.view(). With a single
        // window the loop does not run and shown stays empty, as the one-screen rows expect.
        for (qsizetype i = 1; i < windows.size(); ++i) {
            // The session's parent is the view item, whose size is compared; a window without
            // either fails here before the size is read.
            auto* session = windows.at(i)->findChild<AlertSession*>();
            QVERIFY(session && qobject_cast<QQuickItem*>(session->parent()));
            shown << qobject_cast<QQuickItem*>(session->parent())->size().toSize();
        }
        QCOMPARE(shown, others);
        QCOMPARE(windows.first()->takesKeyboard(), true);
        for (qsizetype i = 1; i < windows.size(); ++i)
            QCOMPARE(windows.at(i)->takesKeyboard(), false);
    }

    void joinOffHidesJoinOnTheNextAlert()
    {
        Fixture f;
        writeMeeting(f);
        f.start();
        f.app->preferences().setShowJoinButton(false);
        f.advance(60);
        // The meeting still has its link, so the hidden button is due to the preference and not to
        // a missing URL.
        QVERIFY(f.app->activeAlert() && f.app->activeAlert()->meetingURL);
        QQuickItem* join = f.viewItem("joinButton");
        QVERIFY(join && !join->isVisible());
        // An item in Qt Quick reports itself invisible when an ancestor is hidden. A visible
        // dismiss button shows that the view is up and the join button is hidden by itself.
        QVERIFY(f.viewItem("dismissButton")->isVisible());
        QQuickItem* notes = f.viewItem("notesArea");
        QVERIFY(notes && !notes->isVisible()); // notes stay off by default
    }

    void notesOnShowTheEventsNotesOnTheNextAlert()
    {
        Fixture f;
        writeMeeting(f);
        f.start();
        f.app->preferences().setShowEventNotes(true);
        f.advance(60);
        QQuickItem* notes = f.viewItem("notesArea");
        QVERIFY(notes && notes->isVisible());
        QCOMPARE(f.viewItem("notesText")->property("text").toString(),
                 QStringLiteral("Agenda: budget\nJoin: https://acme.zoom.us/j/123456789"));
        QVERIFY(f.viewItem("joinButton")->isVisible());
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output is included after it; without that,
// linking fails.
QTEST_MAIN(TestSettingsEffect)
#include "tst_settingseffect.moc"
