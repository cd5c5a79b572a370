// Time zones and daylight saving, run once per pinned local zone (TZ from the test's
// environment): series keep their wall-clock time across a change, a meeting in another
// zone alerts at its instant, all-day events stay all-day.
#include "ReliabilityFixture.h"

#include <QTimeZone>

#include <ctime>
#include <optional>

using namespace tellwick;
using namespace tellwick::testing;

namespace {

// Reads TZ at the time of the call, so it also follows a LocalZone that is in force.
QTimeZone pinnedZone()
{
    return QTimeZone(qgetenv("TZ"));
}

// Europe/Berlin as exporters embed it.
const QString kBerlinVtimezone = QStringLiteral(
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
    "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n");

// America/New_York as exporters embed it (the rules since 2007).
const QString kNewYorkVtimezone = QStringLiteral(
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\n"
    "DTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\n"
    "DTSTART:20071104T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n");

// Opens a new store on the folder for each call and asks its calendars for the events in the
// range. No application or test clock is involved, so these cases test the reading and expansion
// of files alone.
QList<StoreEvent> storeEvents(const QString& folder, const QDateTime& from, const QDateTime& to)
{
    auto store = SystemEventStore::create(folder, false);
    return store->events(from, to, store->calendars());
}

// Sets the process's local zone for one case and puts it back afterwards.
class LocalZone {
public:
    // The old value is saved in the initialiser, before the body overwrites TZ. The tzset() call
    // makes the C library take up the new value.
    explicit LocalZone(const QByteArray& tz) : m_saved(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        tzset();
    }
    // Putting the zone back in a destructor matters because a failing QCOMPARE or QVERIFY returns
    // from the test function at once; later cases still get the pinned zone.
    ~LocalZone()
    {
        qputenv("TZ", m_saved);
        tzset();
    }

private:
    QByteArray m_saved;
};

} // namespace

class TestTimeZones : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // When initTestCase fails, Qt Test does not run the test functions, so a missing or misspelt
    // TZ stops the run with its value in the message.
    void initTestCase() { QVERIFY2(pinnedZone().isValid(), qgetenv("TZ").constData()); }

    // Mondays 09:00 from 2 March 2026 for six weeks: across the US change (8 March) and
    // the European one (29 March).
    void seriesKeepWallClockTime_data()
    {
        QTest::addColumn<QString>("start");   // DTSTART line
        QTest::addColumn<QString>("extra");   // VTIMEZONE, if any
        QTest::addColumn<QByteArray>("zone"); // where 09:00 is meant; empty: local
        // 09:00 in Berlin is 08:00 UTC up to 23 March and 07:00 UTC from 30 March, the fifth
        // instance.
        QTest::newRow("Berlin with its VTIMEZONE")
            << QStringLiteral("DTSTART;TZID=Europe/Berlin:20260302T090000") << kBerlinVtimezone
            << QByteArray("Europe/Berlin");
        // Without an embedded VTIMEZONE the rules must come from the zone's name: 14:00 UTC on 2
        // March, then 13:00 UTC from 9 March.
        QTest::newRow("New York by IANA name")
            << QStringLiteral("DTSTART;TZID=America/New_York:20260302T090000") << QString()
            << QByteArray("America/New_York");
        // The Windows name has to be mapped to a zone with Berlin's rules, again without a
        // VTIMEZONE to help.
        QTest::newRow("Windows zone name")
            << QStringLiteral("DTSTART;TZID=W. Europe Standard Time:20260302T090000") << QString()
            << QByteArray("Europe/Berlin");
        QTest::newRow("floating") << QStringLiteral("DTSTART:20260302T090000") << QString()
                                  << QByteArray();
    }
    void seriesKeepWallClockTime()
    {
        QFETCH(QString, start);
        QFETCH(QString, extra);
        QFETCH(QByteArray, zone);
        // A floating time has no zone of its own and is read in the pinned one, so the floating
        // row tests something different in each pinned run.
        const QTimeZone tz = zone.isEmpty() ? pinnedZone() : QTimeZone(zone);
        QTemporaryDir dir;
        // Works on a copy, since replace() changes the string in place and start is still written
        // to the file. "DTSTART;TZID=Europe/Berlin:20260302T090000" becomes
        // "DTEND;TZID=Europe/Berlin:20260302T093000".
        const QString end = QString(start)
                                .replace(QStringLiteral("DTSTART"), QStringLiteral("DTEND"))
                                .replace(QStringLiteral("T090000"), QStringLiteral("T093000"));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("work.ics")),
                           icsCalendar(extra +
                                       QStringLiteral("BEGIN:VEVENT\r\nUID:weekly\r\n"
                                                      "DTSTAMP:20260101T000000Z\r\n") +
                                       start + QStringLiteral("\r\n") + end +
                                       QStringLiteral("\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n"
                                                      "SUMMARY:Weekly\r\nEND:VEVENT\r\n"))));
        // Forty days from 1 March reach 10 April, past the sixth instance on 6 April. A seventh,
        // on 13 April, would lie outside the range.
        const QDateTime from(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
        const QList<StoreEvent> events = storeEvents(dir.path(), from, from.addDays(40));
        QCOMPARE(events.size(), 6);
        QSet<QString> ids;
        for (int i = 0; i < events.size(); ++i) {
            // Weeks are added to the date before the zone is applied. Adding seven times 86400
            // seconds to an instant would be an hour off after a daylight-saving change.
            const QDateTime expected(QDate(2026, 3, 2).addDays(7 * i), QTime(9, 0), tz);
            // Comparing by index also requires the store to return the instances in order of
            // start.
            QCOMPARE(events[i].start, expected.toUTC());
            QCOMPARE(events[i].end, expected.addSecs(1800).toUTC());
            QCOMPARE(events[i].start.toTimeZone(tz).time(), QTime(9, 0));
            QVERIFY(!events[i].allDay);
            ids.insert(events[i].identifier);
        }
        QCOMPARE(ids.size(), 6); // every instance has its own identifier
    }

    // The day of the European change is 23 hours long; the all-day event is that day.
    void allDayStaysAllDay_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("days");
        QTest::newRow("the day of the European change") << QDate(2026, 3, 29) << 1;
        // Covers 7, 8 and 9 March, with the US change on the middle day.
        QTest::newRow("three days across the US change") << QDate(2026, 3, 7) << 3;
    }
    void allDayStaysAllDay()
    {
        QFETCH(QDate, first);
        QFETCH(int, days);
        AppFixture f(QDateTime(first.addDays(-1), QTime(12, 0), Qt::UTC));
        // DTEND is exclusive for dates: a one-day event on 29 March is written with 20260329 and
        // 20260330.
        const QString dates = QStringLiteral("DTSTART;VALUE=DATE:%1\r\nDTEND;VALUE=DATE:%2\r\n")
                                  .arg(first.toString(QStringLiteral("yyyyMMdd")),
                                       first.addDays(days).toString(QStringLiteral("yyyyMMdd")));
        QVERIFY(writeBytes(f.calendars() + QStringLiteral("/days.ics"),
                           icsCalendar(QStringLiteral("BEGIN:VEVENT\r\nUID:off\r\n"
                                                      "DTSTAMP:20260101T000000Z\r\n") +
                                       dates + QStringLiteral("SUMMARY:Away\r\nEND:VEVENT\r\n"))));
        // Written before start() so that the first refresh already includes all-day events; they
        // are left out by default.
        QVERIFY(writeBytes(f.dir.filePath(QStringLiteral("settings.json")),
                           QByteArrayLiteral("{\"includeAllDayEvents\": true, "
                                             "\"pollingIntervalSeconds\": 300}")));
        f.start();
        QCOMPARE(f.upcomingTitles(), QStringList{QStringLiteral("Away")});
        const CalendarEvent e = f.app->eventMonitor().upcomingEvents().first();
        QVERIFY(e.isAllDay);
        // The expected bounds are the starts of local days, not a multiple of 24 hours. For 29
        // March in Berlin they are 28 March 23:00 UTC and 29 March 22:00 UTC, 23 hours apart.
        QCOMPARE(e.startDate, first.startOfDay(pinnedZone()).toUTC());
        QCOMPARE(e.endDate, first.addDays(days).startOfDay(pinnedZone()).toUTC());
        // It never alerts, however close its start comes (polls 5 minutes apart).
        f.advance(QDateTime(f.clock.now()).secsTo(e.startDate) + 600, 240);
        // The clock now stands 600 seconds past the event's start, so both the lead time and the
        // start itself have gone by without an alert.
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->eventMonitor().nextAlertTime().isValid());
    }

    // Lead time 3 minutes: the alert comes at the meeting's instant minus 3 minutes,
    // whatever zone the meeting was written in.
    void otherZoneAlertsAtItsInstant_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QDateTime>("start");
        // Tokyo is nine hours ahead of UTC, so 18:00 there is 09:00 UTC.
        QTest::newRow("Tokyo 18:00") << QStringLiteral("DTSTART;TZID=Asia/Tokyo:20260330T180000\r\n"
                                                       "DTEND;TZID=Asia/Tokyo:20260330T183000\r\n")
                                     << QDateTime(QDate(2026, 3, 30), QTime(9, 0), Qt::UTC);
        // The series starts on 23 March at 08:00 UTC, but the test looks at 30 March, when 09:00
        // in Berlin is 07:00 UTC. Carrying over the first instance's offset would make the alert
        // an hour late.
        QTest::newRow("Berlin series, first week after the change")
            << kBerlinVtimezone + QStringLiteral("DTSTART;TZID=Europe/Berlin:20260323T090000\r\n"
                                                 "DTEND;TZID=Europe/Berlin:20260323T093000\r\n"
                                                 "RRULE:FREQ=WEEKLY\r\n")
            << QDateTime(QDate(2026, 3, 30), QTime(7, 0), Qt::UTC);
        // 14:30 less 5:30 is 09:00 UTC. The end comes from a DURATION here instead of a DTEND.
        QTest::newRow("Kolkata, half-hour offset")
            << QStringLiteral("DTSTART;TZID=Asia/Kolkata:20260330T143000\r\n"
                              "DURATION:PT1H\r\n")
            << QDateTime(QDate(2026, 3, 30), QTime(9, 0), Qt::UTC);
    }
    void otherZoneAlertsAtItsInstant()
    {
        QFETCH(QString, event);
        QFETCH(QDateTime, start);
        // Ten minutes before the start leaves 420 seconds until the alert, three minutes ahead of
        // the meeting.
        AppFixture f(start.addSecs(-10 * 60));
        // A VTIMEZONE goes before the event, the rest inside it.
        const qsizetype tzEnd = event.indexOf(QStringLiteral("END:VTIMEZONE\r\n"));
        // 15 is the length of "END:VTIMEZONE" plus CR and LF, so the cut falls just after that
        // line. Without a VTIMEZONE, indexOf gives -1 and the whole text belongs to the event.
        const QString tzPart = tzEnd < 0 ? QString() : event.left(tzEnd + 15);
        const QString eventPart = tzEnd < 0 ? event : event.mid(tzEnd + 15);
        QVERIFY(
            writeBytes(f.calendars() + QStringLiteral("/work.ics"),
                       icsCalendar(tzPart +
                                   QStringLiteral("BEGIN:VEVENT\r\nUID:m\r\n"
                                                  "DTSTAMP:20260101T000000Z\r\n") +
                                   eventPart + QStringLiteral("SUMMARY:Call\r\nEND:VEVENT\r\n"))));
        f.start();
        // The Berlin series has no end, yet one title is expected: the instance a week later must
        // lie beyond what the monitor lists.
        QCOMPARE(f.upcomingTitles(), QStringList{QStringLiteral("Call")});
        QCOMPARE(f.app->eventMonitor().upcomingEvents().first().startDate, start);
        f.advance(7 * 60 - 1);
        QVERIFY(!f.app->activeAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Call"));
    }

    // The user travels: the local zone changes while the application runs. A meeting
    // with a zone keeps its instant; a floating one follows the new local wall clock
    // from the next poll, and alerts at once when that brings it inside the lead time.
    void localZoneChangeWhileRunning()
    {
        // Declared before the fixture, so it is destroyed after it: the application is gone by the
        // time the old zone returns.
        LocalZone zone("America/New_York");
        // 08:58 in Berlin, 02:58 in New York.
        const QDateTime now(QDate(2026, 6, 1), QTime(6, 58), Qt::UTC);
        AppFixture f(now);
        // Fixed is tied to an instant, 07:58 UTC. Floating carries neither a TZID nor a Z, so its
        // 09:00 means whatever the local zone says at the time of reading.
        QVERIFY(writeBytes(
            f.calendars() + QStringLiteral("/work.ics"),
            icsCalendar(
                icsEvent(QStringLiteral("fixed"), QStringLiteral("Fixed"), now.addSecs(3600)) +
                QStringLiteral("BEGIN:VEVENT\r\nUID:floating\r\nDTSTAMP:20260101T000000Z\r\n"
                               "DTSTART:20260601T090000\r\nDTEND:20260601T093000\r\n"
                               "SUMMARY:Floating\r\nEND:VEVENT\r\n"))));
        f.start();
        // Looks through the current list on each call, because a poll can change it. A title that
        // is not listed gives an invalid QDateTime, which fails the comparisons below.
        const auto startOf = [&f](const QString& title) {
            for (const CalendarEvent& e : f.app->eventMonitor().upcomingEvents())
                if (e.title == title)
                    return e.startDate;
            return QDateTime();
        };
        // 09:00 in New York in June is 13:00 UTC, about six hours away, so no alert is due yet.
        QCOMPARE(startOf(QStringLiteral("Floating")),
                 QDateTime(QDate(2026, 6, 1), QTime(13, 0), Qt::UTC));
        QVERIFY(!f.app->activeAlert());

        // Set directly, without a second LocalZone: the one above still holds the original value
        // and restores it at the end.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // The next poll (default interval) sees the floating meeting two minutes away.
        f.advance(f.app->preferences().pollingIntervalSeconds());
        // The same 09:00 is now Berlin time, 07:00 UTC, six hours earlier than before.
        QCOMPARE(startOf(QStringLiteral("Floating")),
                 QDateTime(QDate(2026, 6, 1), QTime(7, 0), Qt::UTC));
        QCOMPARE(startOf(QStringLiteral("Fixed")), now.addSecs(3600));
        // The regular alert instant, 06:57 UTC, lies before the application even started at 06:58,
        // so the alert has to open late instead of being skipped.
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Floating"));
    }

    // One meeting per row, its start written as a local time: in a zone's spring-forward
    // gap it moves on by the gap, in a fall-back overlap it is the first of the two
    // (RFC 5545 3.3.5). Windows display names name the zone with its daylight saving.
    void localTimeToInstant_data()
    {
        QTest::addColumn<QString>("tzid");      // as written after TZID=; empty: floating
        QTest::addColumn<QString>("vtimezone"); // embedded in the file, if any
        QTest::addColumn<QByteArray>("local");  // local zone for floating times
        QTest::addColumn<QString>("wall");
        QTest::addColumn<QDateTime>("expected");
        const auto utc = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
        };
        const QString ny = QStringLiteral("America/New_York");
        const QString berlin = QStringLiteral("Europe/Berlin");
        const QString eastern = QStringLiteral("(UTC-05:00) Eastern Time (US & Canada)");
        // Takes plain literals and converts them to the column types, as QTest checks that each
        // value's type matches its column. An empty local leaves the pinned zone in force.
        const auto row = [](const char* name, const QString& tzid, const QString& vtimezone,
                            const char* local, const char* wall, const QDateTime& expected) {
            QTest::newRow(name) << tzid << vtimezone << QByteArray(local)
                                << QString::fromLatin1(wall) << expected;
        };
        // New York: 8 March 2026 02:00 EST becomes 03:00 EDT; 1 November 02:00 EDT, 01:00 EST.
        row("New York gap, IANA name", ny, {}, "", "20260308T023000", utc(2026, 3, 8, 7, 30));
        // 01:30 happens twice that night, at 05:30 UTC in daylight time and at 06:30 UTC in
        // standard time; the first is expected. In the gap row above, 02:30 does not exist and is
        // read with the offset before the change, giving 07:30 UTC, which clocks show as 03:30.
        row("New York overlap, IANA name", ny, {}, "", "20261101T013000", utc(2026, 11, 1, 5, 30));
        // 01:59 and, in the next row, 03:00 are neighbouring minutes on the wall clock that night:
        // 06:59 and 07:00 UTC.
        row("New York before the gap", ny, {}, "", "20260308T015900", utc(2026, 3, 8, 6, 59));
        row("New York after the gap", ny, {}, "", "20260308T030000", utc(2026, 3, 8, 7, 0));
        row("New York after the overlap", ny, {}, "", "20261101T020000", utc(2026, 11, 1, 7, 0));
        // The embedded rules must lead to the same instants as the zone's name, so the expected
        // values repeat those of the rows above.
        row("New York gap, VTIMEZONE", ny, kNewYorkVtimezone, "", "20260308T023000",
            utc(2026, 3, 8, 7, 30));
        row("New York overlap, VTIMEZONE", ny, kNewYorkVtimezone, "", "20261101T013000",
            utc(2026, 11, 1, 5, 30));
        row("New York after the overlap, VTIMEZONE", ny, kNewYorkVtimezone, "", "20261101T020000",
            utc(2026, 11, 1, 7, 0));
        // Berlin: 29 March 02:00 CET becomes 03:00 CEST; 25 October 03:00 CEST, 02:00 CET.
        row("Berlin gap, IANA name", berlin, {}, "", "20260329T023000", utc(2026, 3, 29, 1, 30));
        // 02:30 occurs first in summer time, at 00:30 UTC, and again an hour later in winter time.
        row("Berlin overlap, IANA name", berlin, {}, "", "20261025T023000",
            utc(2026, 10, 25, 0, 30));
        row("Berlin gap, VTIMEZONE", berlin, kBerlinVtimezone, "", "20260329T023000",
            utc(2026, 3, 29, 1, 30));
        row("Berlin overlap, VTIMEZONE", berlin, kBerlinVtimezone, "", "20261025T023000",
            utc(2026, 10, 25, 0, 30));
        // For floating times the gap and overlap are those of the local zone, which the fourth
        // argument sets for the length of the row.
        row("floating, New York gap", {}, {}, "America/New_York", "20260308T023000",
            utc(2026, 3, 8, 7, 30));
        row("floating, New York overlap", {}, {}, "America/New_York", "20261101T013000",
            utc(2026, 11, 1, 5, 30));
        row("floating, Berlin gap", {}, {}, "Europe/Berlin", "20260329T023000",
            utc(2026, 3, 29, 1, 30));
        row("floating, Berlin overlap", {}, {}, "Europe/Berlin", "20261025T023000",
            utc(2026, 10, 25, 0, 30));
        // Outlook on the web: display names, without a VTIMEZONE.
        row("display name, winter", eastern, {}, "", "20260115T090000", utc(2026, 1, 15, 14, 0));
        // The name says UTC-05:00, but in July New York is at UTC-04:00. Using the written offset
        // would give 14:00 UTC instead of 13:00.
        row("display name, summer", eastern, {}, "", "20260715T090000", utc(2026, 7, 15, 13, 0));
        // The name contains a colon, the character that normally ends a property's parameters, so
        // iCalendar wants it in quotes. Both the quoted and the bare form have to be read as the
        // same zone.
        row("display name quoted, summer", QLatin1Char('"') + eastern + QLatin1Char('"'), {}, "",
            "20260715T090000", utc(2026, 7, 15, 13, 0));
        row("display name, gap", eastern, {}, "", "20260308T023000", utc(2026, 3, 8, 7, 30));
        row("display name, overlap", eastern, {}, "", "20261101T013000", utc(2026, 11, 1, 5, 30));
        // The prefix may say GMT instead of UTC and must lead to the same zone.
        row("display name with GMT", QStringLiteral("(GMT-05:00) Eastern Time (US & Canada)"), {},
            "", "20260715T090000", utc(2026, 7, 15, 13, 0));
        row("display name, Pacific", QStringLiteral("\"(UTC-08:00) Pacific Time (US & Canada)\""),
            {}, "", "20260715T090000", utc(2026, 7, 15, 16, 0));
        // Here the name contains commas as well as a colon. Berlin's summer offset of two hours
        // gives 07:00 UTC, not the 08:00 that +01:00 would.
        row("display name, Berlin summer",
            QStringLiteral("(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"), {}, "",
            "20260715T090000", utc(2026, 7, 15, 7, 0));
        row("display name, London summer",
            QStringLiteral("(UTC+00:00) Dublin, Edinburgh, Lisbon, London"), {}, "",
            "20260715T090000", utc(2026, 7, 15, 8, 0));
        // January is summer in Sydney, so the offset is 11 hours and 09:00 falls on the day before
        // in UTC, at 22:00. The July row has the written 10 hours and gives 23:00.
        row("display name, Sydney summer (January)",
            QStringLiteral("(UTC+10:00) Canberra, Melbourne, Sydney"), {}, "", "20260115T090000",
            utc(2026, 1, 14, 22, 0));
        row("display name, Sydney winter (July)",
            QStringLiteral("(UTC+10:00) Canberra, Melbourne, Sydney"), {}, "", "20260715T090000",
            utc(2026, 7, 14, 23, 0));
        row("display name, Kolkata",
            QStringLiteral("(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi"), {}, "",
            "20260715T090000", utc(2026, 7, 15, 3, 30));
        // The written offset is four hours, but 06:00 UTC is three hours behind 09:00: once the
        // name is recognised, the zone's own rules count.
        row("display name with an older offset, Moscow",
            QStringLiteral("(UTC+04:00) Moscow, St. Petersburg, Volgograd"), {}, "",
            "20260715T090000", utc(2026, 7, 15, 6, 0));
        // Doubled spaces and lower case must not stop the name from being recognised. Were it not,
        // the written offset would give 15:00 UTC instead of 14:00.
        row("display name, spacing and case",
            QStringLiteral("(UTC-06:00)  central time (US &  Canada)"), {}, "", "20260715T090000",
            utc(2026, 7, 15, 14, 0));
        // With no known zone behind the name, the offset in it is what remains: 09:00 less three
        // hours.
        row("display name unknown: its offset", QStringLiteral("(UTC+03:00) Nowhere Special"), {},
            "", "20260715T090000", utc(2026, 7, 15, 6, 0));
        // "Standard" belongs to the identifier and does not fix the offset. January gives
        // UTC-08:00 anyway; the quoted row after it is in July and expects summer time.
        row("Windows ID", QStringLiteral("Pacific Standard Time"), {}, "", "20260115T090000",
            utc(2026, 1, 15, 17, 0));
        row("Windows ID quoted, summer", QStringLiteral("\"W. Europe Standard Time\""), {}, "",
            "20260715T090000", utc(2026, 7, 15, 7, 0));
    }
    void localTimeToInstant()
    {
        QFETCH(QString, tzid);
        QFETCH(QString, vtimezone);
        QFETCH(QByteArray, local);
        QFETCH(QString, wall);
        QFETCH(QDateTime, expected);
        // The optional keeps the zone in force until the function ends, so it still holds while
        // the store reads the file. It is filled with emplace because a temporary LocalZone would
        // put the old zone back as soon as it was destroyed.
        std::optional<LocalZone> zone;
        if (!local.isEmpty())
            zone.emplace(local);
        QTemporaryDir dir;
        // An empty tzid gives "DTSTART:" and the wall time, which makes the meeting floating.
        const QString param = tzid.isEmpty() ? QString() : QStringLiteral(";TZID=") + tzid;
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("work.ics")),
                           icsCalendar(vtimezone +
                                       QStringLiteral("BEGIN:VEVENT\r\nUID:m\r\n"
                                                      "DTSTAMP:20260101T000000Z\r\nDTSTART") +
                                       param + QLatin1Char(':') + wall +
                                       QStringLiteral("\r\nDURATION:PT30M\r\nSUMMARY:Call\r\n"
                                                      "END:VEVENT\r\n"))));
        // Two days either way is wider than a wrong offset could move the event, so such an error
        // shows up as a wrong start rather than as an empty list.
        const QList<StoreEvent> events =
            storeEvents(dir.path(), expected.addDays(-2), expected.addDays(2));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].start, expected);
        // The 30 minutes are elapsed time, even where the start lies next to a clock change.
        QCOMPARE(events[0].end, expected.addSecs(1800));
    }

    // Google and Exchange end a series with UNTIL at the UTC instant of its last start:
    // that instance is kept, in zones east of UTC too, timed and all-day.
    void untilAtLastStartKeepsIt_data()
    {
        QTest::addColumn<QByteArray>("local"); // the local zone all-day days are in
        QTest::addColumn<QString>("event");    // DTSTART, RRULE, and any VTIMEZONE before them
        QTest::addColumn<int>("count");
        QTest::addColumn<QDateTime>("last");
        // Year and month are fixed, so the arguments are a day in December 2026, an hour and a
        // minute.
        const auto utc = [](int d, int h, int mi) {
            return QDateTime(QDate(2026, 12, d), QTime(h, mi), Qt::UTC);
        };
        // 10:00 in Berlin in December is 09:00 UTC, exactly the UNTIL instant on 5 December, so
        // the five days from the 1st to the 5th remain.
        QTest::newRow("Berlin, timed")
            << QByteArray()
            << QStringLiteral("DTSTART;TZID=Europe/Berlin:20261201T100000\r\n"
                              "RRULE:FREQ=DAILY;UNTIL=20261205T090000Z\r\n")
            << 5 << utc(5, 9, 0);
        QTest::newRow("Berlin, timed, VTIMEZONE")
            << QByteArray()
            << kBerlinVtimezone + QStringLiteral("DTSTART;TZID=Europe/Berlin:20261201T100000\r\n"
                                                 "RRULE:FREQ=DAILY;UNTIL=20261205T090000Z\r\n")
            << 5 << utc(5, 9, 0);
        // The instances are Tuesday 1, Friday 4 and Tuesday 8 December at local midnight. The last
        // is 7 December 23:00 UTC, so comparing UNTIL's date with the local date would lose it.
        QTest::newRow("Berlin, weekdays, Windows name")
            << QByteArray()
            << QStringLiteral("DTSTART;TZID=W. Europe Standard Time:20261201T000000\r\n"
                              "RRULE:FREQ=WEEKLY;BYDAY=TU,FR;UNTIL=20261207T230000Z\r\n")
            << 3 << utc(7, 23, 0);
        // 10:00 less 5:30 is 04:30 UTC. Read as a local time, that UNTIL would come before the
        // 10:00 start and cut off the fifth instance.
        QTest::newRow("Kolkata, timed")
            << QByteArray()
            << QStringLiteral("DTSTART;TZID=Asia/Kolkata:20261201T100000\r\n"
                              "RRULE:FREQ=DAILY;UNTIL=20261205T043000Z\r\n")
            << 5 << utc(5, 4, 30);
        QTest::newRow("New York, timed")
            << QByteArray()
            << QStringLiteral("DTSTART;TZID=America/New_York:20261201T100000\r\n"
                              "RRULE:FREQ=DAILY;UNTIL=20261205T150000Z\r\n")
            << 5 << utc(5, 15, 0);
        // 08:59:59 UTC is one second before the instance on 5 December, so the series ends on the
        // 4th with four instances. This keeps the limit from being rounded up to a whole day.
        QTest::newRow("Berlin, timed, UNTIL a second earlier")
            << QByteArray()
            << QStringLiteral("DTSTART;TZID=Europe/Berlin:20261201T100000\r\n"
                              "RRULE:FREQ=DAILY;UNTIL=20261205T085959Z\r\n")
            << 4 << utc(4, 9, 0);
        // In Berlin, 5 December begins on 4 December at 23:00 UTC. UNTIL names that instant, so
        // the 5th counts although the date written in UNTIL is the 4th.
        QTest::newRow("Berlin, all-day")
            << QByteArray("Europe/Berlin")
            << QStringLiteral("DTSTART;VALUE=DATE:20261201\r\n"
                              "RRULE:FREQ=DAILY;UNTIL=20261204T230000Z\r\n")
            << 5 << utc(4, 23, 0);
        QTest::newRow("Kolkata, all-day")
            << QByteArray("Asia/Kolkata")
            << QStringLiteral("DTSTART;VALUE=DATE:20261201\r\n"
                              "RRULE:FREQ=DAILY;UNTIL=20261204T183000Z\r\n")
            << 5 << utc(4, 18, 30);
        // A second before local midnight still belongs to 4 December in Kolkata. The last day kept
        // is therefore the 4th, which begins on 3 December at 18:30 UTC.
        QTest::newRow("Kolkata, all-day, UNTIL a second earlier")
            << QByteArray("Asia/Kolkata")
            << QStringLiteral("DTSTART;VALUE=DATE:20261201\r\n"
                              "RRULE:FREQ=DAILY;UNTIL=20261204T182959Z\r\n")
            << 4 << utc(3, 18, 30);
        // A plain date is inclusive and needs no conversion: the 5th is kept, and it starts on 4
        // December at 23:00 UTC.
        QTest::newRow("Berlin, all-day, UNTIL a date")
            << QByteArray("Europe/Berlin")
            << QStringLiteral("DTSTART;VALUE=DATE:20261201\r\nRRULE:FREQ=DAILY;UNTIL=20261205\r\n")
            << 5 << utc(4, 23, 0);
    }
    void untilAtLastStartKeepsIt()
    {
        QFETCH(QByteArray, local);
        QFETCH(QString, event);
        QFETCH(int, count);
        QFETCH(QDateTime, last);
        // Set for the all-day rows, whose days begin at local midnight. The timed rows name their
        // own zone and run in the pinned one.
        std::optional<LocalZone> zone;
        if (!local.isEmpty())
            zone.emplace(local);
        QTemporaryDir dir;
        // Splits off a leading VTIMEZONE as in otherZoneAlertsAtItsInstant, since it must stand
        // outside the VEVENT.
        const qsizetype tzEnd = event.indexOf(QStringLiteral("END:VTIMEZONE\r\n"));
        const QString tzPart = tzEnd < 0 ? QString() : event.left(tzEnd + 15);
        const QString eventPart = tzEnd < 0 ? event : event.mid(tzEnd + 15);
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("work.ics")),
                           icsCalendar(tzPart +
                                       QStringLiteral("BEGIN:VEVENT\r\nUID:series\r\n"
                                                      "DTSTAMP:20261101T000000Z\r\n") +
                                       eventPart +
                                       QStringLiteral("SUMMARY:Series\r\nEND:VEVENT\r\n"))));
        // The range runs to 25 December, well past each UNTIL, so an instance that slips through
        // the limit raises the count and fails the row.
        const QDateTime from(QDate(2026, 11, 25), QTime(0, 0), Qt::UTC);
        QList<StoreEvent> events = storeEvents(dir.path(), from, from.addDays(30));
        // last() is the latest start only after sorting; this test does not depend on the order in
        // which the store returns events.
        std::sort(events.begin(), events.end(),
                  [](const StoreEvent& a, const StoreEvent& b) { return a.start < b.start; });
        QCOMPARE(events.size(), count);
        QCOMPARE(events.last().start, last);
    }
};

QTEST_MAIN(TestTimeZones)
#include "tst_timezones.moc"
