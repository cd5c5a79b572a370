/*
 * Checks a calendar store that reads .ics files from a folder, from the parsing of one file up to
 * the store that merges several backends. Typically files are written to a temporary folder, a
 * store or backend is asked for its calendars and then for the events in a window, and the answer
 * is turned into text and compared. One shared folder is filled in initTestCase() and used by
 * several tests, so a test that alters a file there writes the old content back. The tests about
 * watching build a PolledFolder of their own and use the backend's count of file system calls to
 * tell a kept answer from a new look at the files. Expected times of floating and all-day events
 * hold only in the Europe/Berlin zone.
 */
#include "StdoutCapture.h"

#include "platform/eventstore/EventStoreBackend.h"
#include "platform/eventstore/IcsFolderBackend.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/eventstore/WindowsZoneNames.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

using namespace tellwick;

namespace {

// Gives +02:00 from the last Sunday in March to the last Sunday in October and +01:00 otherwise;
// in 2026 the change falls on 29 March. Its lines end in LF alone, while the text around it uses
// CRLF, so files that include it mix both endings.
const char* berlinZone = R"(BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE
)";

// Creates missing parent folders and overwrites the file in place, so a link or a watch on it
// still refers to the same file. It returns void because QVERIFY leaves the function with a bare
// return. A failure is recorded, but the calling test runs on unless it checks for that itself.
// The file is closed, and its content flushed, when f goes out of scope.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The header comes before the components and can hold calendar properties such as X-WR-CALNAME as
// well as whole time zones. Both parts must be empty or end with a line break, or their last line
// would run into the next.
QByteArray calendar(const QByteArray& header, const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tellwick tests//EN\r\n" + header + body +
           "END:VCALENDAR\r\n";
}

// Brings times of any zone to one form with minute precision, such as 2026-03-27T09:00Z for 10:00
// in Berlin. A difference in seconds would not show.
QString utc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm'Z'"));
}

// One line per event: identifier, start, end, title, calendar title, colour.
QStringList describe(QList<StoreEvent> events)
{
    // Orders by start and, for equal starts, by identifier, so the lines have one fixed order
    // however the store returned the events. The list is a copy, and the caller's stays as it was.
    std::sort(events.begin(), events.end(), [](const StoreEvent& a, const StoreEvent& b) {
        return std::tie(a.start, a.identifier) < std::tie(b.start, b.identifier);
    });
    QStringList lines;
    // Yields, for instance, "ics:work.ics/plain-1 2026-03-27T09:00Z 2026-03-27T10:00Z Planning |
    // Work #1BADF8FF". A missing title or colour becomes "-". PolledFolder::poll() relies on the
    // first three fields being divided by single spaces and holding none themselves.
    for (const auto& e : events)
        lines.append(QStringLiteral("%1 %2 %3 %4 | %5 %6%7")
                         .arg(e.identifier, utc(e.start), utc(e.end), e.title.value_or("-"),
                              e.calendar.title, e.calendar.color.value_or("-"),
                              e.allDay ? QStringLiteral(" all-day") : QString()));
    return lines;
}

// A backend that answers only when the test lets it: a calendar service that hangs.
class StalledBackend final : public EventStoreBackend {
public:
    // Each listing() uses up one permit and blocks while there is none. The test hands them out
    // through its own pointer to the backend.
    QSemaphore release;
    QString prefix() const override { return QStringLiteral("stalled"); }
    EventAuthorizationStatus accessStatus() const override
    {
        return EventAuthorizationStatus::notDetermined;
    }
    Error requestAccess() override { return {}; }
    StoreListing listing() override
    {
        release.acquire();
        // One calendar, so the test can tell from the number of calendars alone whether this
        // answer has arrived.
        return {{StoreCalendar{QStringLiteral("late"), QStringLiteral("Late"), std::nullopt}}, {}};
    }
    QList<StoreEvent> events(const QDateTime&, const QDateTime&, const QSet<QString>&) override
    {
        return {};
    }
    std::chrono::milliseconds answerTimeout() const override
    {
        // With no time to wait, the store gives up on a blocked listing at once and the test loses
        // no time to a timeout.
        return std::chrono::milliseconds(0);
    }
};

// The hour must have two digits and is in UTC: "09" gives an event from 20260327T090000Z to
// 20260327T093000Z. Events with different hours therefore come back in a known order.
QByteArray vevent(const QByteArray& uid, const QByteArray& hour, const QByteArray& title)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTART:20260327T" + hour +
           "0000Z\r\nDTEND:20260327T" + hour + "3000Z\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
}

// A folder watched (or not) and the store over it, polled as the provider polls it.
struct PolledFolder {
    // The order of the members matters: folder is built from dir, and store, declared last, is
    // destroyed first, so the temporary folder outlives the store that reads it.
    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/calendars");
    // Owned by the store; kept to read the count of file system calls while the store lives.
    IcsFolderBackend* backend = nullptr;
    std::unique_ptr<SystemEventStore> store;

    // Writes the files before the store exists, so the first poll finds them all: two events in
    // a.ics and one in the subfolder team, whose name comes from its displayname file. The
    // parameter limits the number of watches the backend may set; the tests use 4096 for plenty, 1
    // for too few and 0 for none.
    explicit PolledFolder(int watches)
    {
        write(folder + "/a.ics",
              calendar("", vevent("a-1", "09", "Alpha") + vevent("a-2", "10", "Beta")));
        write(folder + "/team/displayname", "Team\n");
        write(folder + "/team/t.ics", calendar("", vevent("t-1", "11", "Gamma")));
        IcsFolderBackend::Limits limits;
        limits.watches = watches;
        auto owned = std::make_unique<IcsFolderBackend>(folder, limits);
        backend = owned.get();
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        backends.push_back(std::move(owned));
        store = std::make_unique<SystemEventStore>(std::move(backends));
    }

    // Titles with their calendars, in start order; empty when access is missing.
    QStringList poll()
    {
        const QDateTime from(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC);
        // The listing comes first, and only the calendars it returns are asked for events, so a
        // calendar added or removed since the last poll takes effect within this one.
        const StoreListing listing = store->listing();
        if (store->authorizationStatus() != EventAuthorizationStatus::fullAccess)
            return {};
        QStringList titles;
        // Drops identifier, start and end from each line: "ics:a.ics/a-1 2026-03-27T09:00Z
        // 2026-03-27T09:30Z Alpha | a -" becomes "Alpha | a -".
        for (const QString& line :
             describe(store->events(from, from.addDays(1), listing.calendars)))
            titles.append(line.section(u' ', 3));
        return titles;
    }
};

} // namespace

class IcsFolderStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_folder;
    // Shared by the tests that only need the folder as it is. What it has read is kept from one
    // test to the next, so tests that count reports create a store of their own.
    std::shared_ptr<SystemEventStore> m_store;

    QList<StoreEvent> fetch(const QDateTime& from, const QDateTime& to)
    {
        // Asks for the calendars each time, so that every read covers whatever the folder holds at
        // that moment.
        return m_store->events(from, to, m_store->calendars());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The floating dinner at 18:00 and the all-day holiday get their instants from the
        // system's zone. In another zone the expected lines would be off.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
        m_folder = m_dir.path() + QStringLiteral("/calendars");
        // The standup's rule gives 16, 18, 23, 25 and 30 March and 1 April. EXDATE takes out the
        // 25th, and the last one is moved to 2 April at 14:00. The escaped line break and comma in
        // the description and location are there for eventFields().
        write(m_folder + "/work.ics",
              calendar(QByteArray("X-WR-CALNAME:Work\r\nX-APPLE-CALENDAR-COLOR:#1BADF8FF\r\n") +
                           berlinZone,
                       "BEGIN:VEVENT\r\nUID:plain-1\r\nDTSTAMP:20260301T000000Z\r\n"
                       "DTSTART;TZID=Europe/Berlin:20260327T100000\r\n"
                       "DTEND;TZID=Europe/Berlin:20260327T110000\r\n"
                       "SUMMARY:Planning\r\nDESCRIPTION:Agenda\\nhttps://acme.zoom.us/j/42\r\n"
                       "LOCATION:Room 1\\, north\r\nEND:VEVENT\r\n"
                       // Mondays and Wednesdays across the change to summer time.
                       "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20260301T000000Z\r\n"
                       "DTSTART;TZID=Europe/Berlin:20260316T090000\r\n"
                       "DTEND;TZID=Europe/Berlin:20260316T093000\r\n"
                       "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20260401T235959Z\r\n"
                       "EXDATE;TZID=Europe/Berlin:20260325T090000\r\n"
                       "SUMMARY:Standup\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20260301T000000Z\r\n"
                       "RECURRENCE-ID;TZID=Europe/Berlin:20260401T090000\r\n"
                       "DTSTART;TZID=Europe/Berlin:20260402T140000\r\n"
                       "DTEND;TZID=Europe/Berlin:20260402T150000\r\n"
                       "SUMMARY:Standup (moved)\r\nEND:VEVENT\r\n"));
        // No VTIMEZONE here: the zone comes from the system's database.
        write(m_folder + "/personal.ics",
              calendar(
                  "",
                  "BEGIN:VEVENT\r\nUID:allday-1\r\nDTSTART;VALUE=DATE:20260327\r\n"
                  "DTEND;VALUE=DATE:20260328\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n"
                  "BEGIN:VEVENT\r\nUID:floating-1\r\nDTSTART:20260327T180000\r\n"
                  "DTEND:20260327T190000\r\nSUMMARY:Dinner\r\nEND:VEVENT\r\n"
                  "BEGIN:VEVENT\r\nUID:daily-1\r\nDTSTART;TZID=Europe/Berlin:20260327T073000\r\n"
                  "DURATION:PT30M\r\nRRULE:FREQ=DAILY;COUNT=4\r\nSUMMARY:Run\r\nEND:VEVENT\r\n"));
        // Without any component the file yields no events, yet it still counts as a calendar of
        // the folder. Tests that create a new store over this folder therefore have to expect a
        // line about it.
        write(m_folder + "/garbage.ics", "this is not a calendar\n\x01\x02 at all\n");
        // A subfolder is one calendar made of all its files: two events in two files, with the
        // name and the colour in files beside them.
        write(m_folder + "/team/displayname", "Team\n");
        write(m_folder + "/team/color", "#FF8000\n");
        write(m_folder + "/team/a.ics",
              calendar("", "BEGIN:VEVENT\r\nUID:team-1\r\nDTSTART:20260327T130000Z\r\n"
                           "DTEND:20260327T140000Z\r\nSUMMARY:Demo\r\n"
                           "URL:https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\n"));
        write(m_folder + "/team/b.ics",
              calendar("", "BEGIN:VEVENT\r\nUID:team-2\r\nDTSTART:20260403T120000Z\r\n"
                           "DTEND:20260403T123000Z\r\nSUMMARY:Retro\r\nEND:VEVENT\r\n"));
        m_store = SystemEventStore::create(m_folder, false);
    }

    void access()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/data/tellwick/calendars");
        // The folder does not exist yet, not even its parents, and so access counts as not
        // determined.
        auto store = SystemEventStore::create(folder, false);
        QCOMPARE(store->authorizationStatus(), EventAuthorizationStatus::notDetermined);
        // The answer may come on another thread. Waiting on the semaphore makes sure that granted
        // and calls have been written before the test reads them.
        QSemaphore done;
        bool granted = false;
        int calls = 0;
        store->requestFullAccess([&](bool g, Error e) {
            granted = g;
            ++calls;
            QVERIFY(e.isNull());
            done.release();
        });
        done.acquire();
        QVERIFY(granted);
        QCOMPARE(calls, 1);
        QVERIFY(QFileInfo(folder).isDir()); // created on first start
        QCOMPARE(store->authorizationStatus(), EventAuthorizationStatus::fullAccess);
        QVERIFY(store->calendars().isEmpty());
    }

    void calendarsOfTheFolder()
    {
        QStringList got;
        for (const auto& c : m_store->calendars())
            got.append(c.identifier + " " + c.title + " " + c.color.value_or("-"));
        // The order is that of the file names. A file is called after its X-WR-CALNAME or else
        // after its name without the ending, and a subfolder's identifier ends in a slash, which
        // keeps it apart from a file.
        QCOMPARE(got, (QStringList{"ics:garbage.ics garbage -", "ics:personal.ics personal -",
                                   "ics:team/ Team #FF8000", "ics:work.ics Work #1BADF8FF"}));
    }

    void windows_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("expected");
        const QTimeZone berlin("Europe/Berlin");
        const QString work = " | Work #1BADF8FF", personal = " | personal -",
                      team = " | Team #FF8000";
        // Midnight in Berlin is 23:00 UTC the day before, so the holiday fills the window exactly.
        // An instance of a series carries its start in UTC after the UID: the run at 07:30 gives
        // daily-1/20260327T063000Z, while single events have the UID alone.
        QTest::newRow("24 hours")
            << QDateTime(QDate(2026, 3, 27), QTime(0, 0), berlin)
            << QDateTime(QDate(2026, 3, 28), QTime(0, 0), berlin)
            << QStringList{
                   "ics:personal.ics/allday-1 2026-03-26T23:00Z 2026-03-27T23:00Z Holiday" +
                       personal + " all-day",
                   "ics:personal.ics/daily-1/20260327T063000Z 2026-03-27T06:30Z 2026-03-27T07:00Z "
                   "Run" +
                       personal,
                   "ics:work.ics/plain-1 2026-03-27T09:00Z 2026-03-27T10:00Z Planning" + work,
                   "ics:team/team-1 2026-03-27T13:00Z 2026-03-27T14:00Z Demo" + team,
                   "ics:personal.ics/floating-1 2026-03-27T17:00Z 2026-03-27T18:00Z Dinner" +
                       personal,
               };
        // Local times stay put across the change on 29 March, so their UTC times move: the run
        // goes from 06:30 to 05:30 and the standup from 08:00 to 07:00. The moved standup starts
        // on 2 April at 12:00 UTC but keeps the identifier of its original place,
        // 20260401T070000Z, so it remains the same instance wherever it goes.
        QTest::newRow("two weeks across summer time")
            << QDateTime(QDate(2026, 3, 23), QTime(0, 0), berlin)
            << QDateTime(QDate(2026, 4, 6), QTime(0, 0), berlin)
            << QStringList{
                   "ics:work.ics/weekly-1/20260323T080000Z 2026-03-23T08:00Z 2026-03-23T08:30Z "
                   "Standup" +
                       work,
                   "ics:personal.ics/allday-1 2026-03-26T23:00Z 2026-03-27T23:00Z Holiday" +
                       personal + " all-day",
                   "ics:personal.ics/daily-1/20260327T063000Z 2026-03-27T06:30Z 2026-03-27T07:00Z "
                   "Run" +
                       personal,
                   "ics:work.ics/plain-1 2026-03-27T09:00Z 2026-03-27T10:00Z Planning" + work,
                   "ics:team/team-1 2026-03-27T13:00Z 2026-03-27T14:00Z Demo" + team,
                   "ics:personal.ics/floating-1 2026-03-27T17:00Z 2026-03-27T18:00Z Dinner" +
                       personal,
                   "ics:personal.ics/daily-1/20260328T063000Z 2026-03-28T06:30Z 2026-03-28T07:00Z "
                   "Run" +
                       personal,
                   "ics:personal.ics/daily-1/20260329T053000Z 2026-03-29T05:30Z 2026-03-29T06:00Z "
                   "Run" +
                       personal,
                   "ics:personal.ics/daily-1/20260330T053000Z 2026-03-30T05:30Z 2026-03-30T06:00Z "
                   "Run" +
                       personal,
                   "ics:work.ics/weekly-1/20260330T070000Z 2026-03-30T07:00Z 2026-03-30T07:30Z "
                   "Standup" +
                       work,
                   "ics:work.ics/weekly-1/20260401T070000Z 2026-04-02T12:00Z 2026-04-02T13:00Z "
                   "Standup (moved)" +
                       work,
                   "ics:team/team-2 2026-04-03T12:00Z 2026-04-03T12:30Z Retro" + team,
               };
        // By May the daily run has used up its COUNT and the standup has passed its UNTIL, so
        // neither may reach into this window.
        QTest::newRow("empty window")
            << QDateTime(QDate(2026, 5, 1), QTime(0, 0), berlin)
            << QDateTime(QDate(2026, 5, 2), QTime(0, 0), berlin) << QStringList{};
    }

    void windows()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, expected);
        const QStringList got = describe(fetch(from, to));
        // A failed comparison of lists names only the first difference, so the whole answer is
        // printed first.
        if (got != expected)
            qWarning().noquote() << "got:\n" << got.join('\n');
        QCOMPARE(got, expected);
    }

    void eventFields()
    {
        const QDateTime from(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC);
        QList<StoreEvent> events = fetch(from, from.addDays(1));
        // Returns a copy, or an event with no fields set when the identifier is missing; the
        // comparisons of notes and of url below would then fail.
        auto find = [&](const QString& id) {
            for (const auto& e : events)
                if (e.identifier == id)
                    return e;
            return StoreEvent{};
        };
        const StoreEvent plain = find("ics:work.ics/plain-1");
        QCOMPARE(plain.notes, std::optional<QString>("Agenda\nhttps://acme.zoom.us/j/42"));
        QCOMPARE(plain.location, std::optional<QString>("Room 1, north"));
        // The link inside the description stays part of the notes. Only a URL property, as in the
        // demo event below, fills this field.
        QCOMPARE(plain.url, std::optional<QUrl>());
        QCOMPARE(plain.calendar.identifier, QStringLiteral("ics:work.ics"));
        const StoreEvent demo = find("ics:team/team-1");
        QCOMPARE(demo.url, std::optional<QUrl>(QUrl("https://meet.google.com/abc-defg-hij")));
        QCOMPARE(demo.notes, std::optional<QString>());
        QCOMPARE(demo.location, std::optional<QString>());
    }

    void brokenFileIsReportedOncePerChange()
    {
        const QString path = m_folder + "/garbage.ics";
        const QDateTime from(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC);
        // A store of its own, since m_store may already have reported the file and would then stay
        // silent here.
        auto store = SystemEventStore::create(m_folder, false);
        QByteArray output;
        {
            StdoutCapture out;
            // Five events touch 27 March in UTC: the holiday, the run, Planning, the demo and the
            // dinner. The broken file takes none of them away. The same question is put twice so
            // that a second report would show.
            QCOMPARE(store->events(from, from.addDays(1), store->calendars()).size(), 5);
            QCOMPARE(store->events(from, from.addDays(1), store->calendars()).size(), 5);
            output = out.take();
        }
        QCOMPARE(output.count("Skipping calendar file"), 1);
        QVERIFY(output.contains(QFile::encodeName(path)));
        // Changed, still broken: one more line.
        write(path, "still not a calendar, but longer\n");
        {
            StdoutCapture out;
            store->events(from, from.addDays(1), store->calendars());
            store->events(from, from.addDays(1), store->calendars());
            output = out.take();
        }
        QCOMPARE(output.count("Skipping calendar file"), 1);
        // Repaired: its event appears, nothing is reported.
        write(path, calendar("", "BEGIN:VEVENT\r\nUID:fixed\r\nDTSTART:20260327T120000Z\r\n"
                                 "DTEND:20260327T121500Z\r\nSUMMARY:Fixed\r\nEND:VEVENT\r\n"));
        {
            StdoutCapture out;
            QCOMPARE(store->events(from, from.addDays(1), store->calendars()).size(), 6);
            output = out.take();
        }
        QCOMPARE(output, QByteArray());
        // Puts the broken content back, because the tests that follow expect this file to be
        // unreadable and to hold no event.
        write(path, "this is not a calendar\n\x01\x02 at all\n");
    }

    // An event whose times cannot be read is left out with one line naming its file and
    // UID, once per change of the file; the file's other events stay.
    void unreadableEventIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("work.ics");
        // Two good events surround the broken one, so the test shows that reading goes on after
        // it. The last event repeats once, on 18 and 19 December, and so appears twice in the
        // window of two days.
        write(path,
              calendar(berlinZone, "BEGIN:VEVENT\r\nUID:before\r\nDTSTAMP:20261201T000000Z\r\n"
                                   "DTSTART;TZID=Europe/Berlin:20261218T090000\r\n"
                                   "DTEND;TZID=Europe/Berlin:20261218T093000\r\nSUMMARY:Before\r\n"
                                   "END:VEVENT\r\n"
                                   // The quoted zone swallows the value.
                                   "BEGIN:VEVENT\r\nUID:broken-42\r\nDTSTAMP:20261201T000000Z\r\n"
                                   "DTSTART;TZID=\"Europe/Berlin:20261218T100000\r\n"
                                   "DTEND;TZID=Europe/Berlin:20261218T110000\r\nSUMMARY:Broken\r\n"
                                   "END:VEVENT\r\n"
                                   "BEGIN:VEVENT\r\nUID:after\r\nDTSTAMP:20261201T000000Z\r\n"
                                   "DTSTART;TZID=Europe/Berlin:20261218T120000\r\n"
                                   "DURATION:PT1H\r\nRRULE:FREQ=DAILY;COUNT=2\r\nSUMMARY:After\r\n"
                                   "END:VEVENT\r\n"));
        auto store = SystemEventStore::create(dir.path(), false);
        const QDateTime from(QDate(2026, 12, 18), QTime(0, 0), Qt::UTC);
        QStringList lines;
        QStringList titles;
        {
            StdoutCapture out;
            for (int poll = 0; poll < 2; ++poll) {
                // Only the titles of the second poll remain for the comparison, while the captured
                // output covers both polls. A single line therefore means that the second poll did
                // not repeat the report.
                titles.clear();
                for (const auto& e : store->events(from, from.addDays(2), store->calendars()))
                    titles.append(e.title.value_or("-"));
            }
            lines = out.lines();
        }
        titles.sort();
        QCOMPARE(titles, (QStringList{"After", "After", "Before"}));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(path) && lines[0].contains("broken-42"), qPrintable(lines[0]));
    }

    // A file is read one component at a time: each is found as libical's parser finds it
    // in the whole text (folded lines, any case, LF endings, the last component cut off),
    // and the file's time zones apply to the events before and after them.
    void componentsAreFoundInTheText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected"); // title, start in UTC, calendar title
        const QByteArray event = "BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20260327T100000Z\r\n"
                                 "DURATION:PT1H\r\nSUMMARY:Plain\r\nEND:VEVENT\r\n";
        // An offset no zone in the database has for this TZID's name: the file's own applies.
        const QByteArray ownZone = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\n"
                                   "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0300\r\n"
                                   "TZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
        // Its UTC time tells which zone was used: 12:00 is 09:00 UTC with the file's own +03:00,
        // but 11:00 UTC with the real offset for Berlin, +01:00 on 27 March.
        const QByteArray zoned = "BEGIN:VEVENT\r\nUID:z\r\nDTSTART;TZID=Europe/Berlin:"
                                 "20260327T120000\r\nDURATION:PT1H\r\nSUMMARY:Zoned\r\n"
                                 "END:VEVENT\r\n";
        // Lines are joined before names are compared, so a fold may split a property's name, its
        // value or the name of a component: "begin:VEV" and " ENT" together open an event.
        QTest::newRow("folded, lower case, LF only")
            << QByteArray("begin:vcalendar\nX-WR-CAL\n NAME:Fol\n ded\nbegin:VEV\n ENT\n"
                          "UID:f\nDTSTART:20260327T100000Z\nDURATION:PT1H\nSUMMARY:Lower\n"
                          "end:vevent\nend:vcalendar\n")
            << QStringList{"Lower 2026-03-27T10:00Z Folded"};
        // 09:00 UTC shows that the file's zone was applied although it stands after the event, so
        // the zones have to be known before any event's time is worked out.
        QTest::newRow("zone after the event that names it")
            << calendar("X-WR-CALNAME:Own\r\n", zoned + ownZone)
            << QStringList{"Zoned 2026-03-27T09:00Z Own"};
        // The second definition, the real one for Berlin, would give 11:00 UTC. The answer of
        // 09:00 shows that a later zone of the same name does not replace the first.
        QTest::newRow("first of two zones with one name")
            << calendar("", ownZone + QByteArray(berlinZone).replace("\n", "\r\n") + zoned)
            << QStringList{"Zoned 2026-03-27T09:00Z cal"};
        // The second VCALENDAR is never closed, and its event is left out even though the event
        // itself is complete. The first calendar is not affected.
        QTest::newRow("second calendar cut off")
            << calendar("", event) + "BEGIN:VCALENDAR\r\n" + zoned
            << QStringList{"Plain 2026-03-27T10:00Z cal"};
        // An END with nothing open is passed over, and events outside any VCALENDAR count as well.
        // With no zone in the file, Berlin's time comes from the system: 11:00 UTC.
        QTest::newRow("END before any BEGIN, events at the top")
            << "END:VEVENT\r\n" + event + zoned
            << QStringList{"Plain 2026-03-27T10:00Z cal", "Zoned 2026-03-27T11:00Z cal"};
        // Taking off 12 characters removes the event's own "END:VEVENT" with its line break. The
        // first END:VCALENDAR then closes the event and the one added by calendar() closes the
        // calendar, which leaves the zoned event at the top level.
        QTest::newRow("an END closes whatever is open")
            << calendar("", event.left(event.size() - 12) + "END:VCALENDAR\r\n") + zoned
            << QStringList{"Plain 2026-03-27T10:00Z cal", "Zoned 2026-03-27T11:00Z cal"};
        // Only events at the top or directly in a calendar are taken, so one nested in a VTODO
        // gives nothing.
        QTest::newRow("event inside another component")
            << calendar("", "BEGIN:VTODO\r\nUID:t\r\n" + event + "END:VTODO\r\n") << QStringList{};
        // The calendar's name is 300 characters long and folded in the middle, and it has to come
        // back whole. The component has a name of more than 600 characters and is closed by an END
        // with another name. The event within it is dropped, while the one after it is found.
        QTest::newRow("a component with a long name")
            << calendar("X-WR-CALNAME:" + QByteArray(300, 'N').insert(150, "\r\n ") + "\r\n",
                        "BEGIN:X-" + QByteArray(600, 'L') + "\r\n" + event + "END:X\r\n" + zoned)
            << QStringList{"Zoned 2026-03-27T11:00Z " + QString(300, 'N')};
        QTest::newRow("the name comes from the first calendar")
            << calendar("X-WR-CALNAME:First\r\n", event) +
                   calendar("X-WR-CALNAME:Second\r\n", zoned)
            << QStringList{"Plain 2026-03-27T10:00Z First", "Zoned 2026-03-27T11:00Z First"};
    }

    void componentsAreFoundInTheText()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        // The file sets no name in some rows, and its calendar is then called "cal" after it.
        write(dir.filePath("cal.ics"), content);
        IcsFolderBackend backend(dir.path());
        const QDateTime from(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC);
        const StoreListing listing = backend.listing();
        QCOMPARE(listing.calendars.size(), 1);
        QCOMPARE(listing.problems, QList<StoreProblem>());
        QStringList got;
        // The backend is asked directly, so the identifier is the bare file name, without the
        // "ics:" that a store adds.
        for (const StoreEvent& e : backend.events(from, from.addDays(1), {"cal.ics"}))
            got.append(e.title.value_or("-") + ' ' + utc(e.start) + ' ' +
                       listing.calendars.first().title);
        got.sort();
        QCOMPARE(got, expected);
    }

    // The files of a first look are read side by side: what a fresh store answers and says
    // is the same at every run, in the order of the files.
    void firstLookIsTheSameEveryTime()
    {
        QTemporaryDir dir;
        QStringList expectedLines;
        // Every third file, from 0 to 21, goes into the subfolder: 8 files there make one
        // calendar, and the other 16 are a calendar each. Each file holds 50 good events and one
        // without a start, so every file causes exactly one report. The numbers in the names are
        // padded to two digits, which makes the order of the names the order of the numbers.
        for (int i = 0; i < 24; ++i) {
            const QByteArray n = QByteArray::number(i);
            const QString name = QStringLiteral("f%1.ics").arg(i, 2, 10, QChar('0'));
            QByteArray body;
            for (int j = 0; j < 50; ++j)
                body += vevent("e" + n + "-" + QByteArray::number(j),
                               QByteArray::number(10 + j % 10), "Event " + n);
            body += "BEGIN:VEVENT\r\nUID:broken-" + n + "\r\nSUMMARY:No start\r\nEND:VEVENT\r\n";
            write(dir.filePath(i % 3 ? name : QStringLiteral("sub/") + name), calendar("", body));
        }
        // The expected reports name the files at the top first and then those in the subfolder,
        // each group in ascending order. The inner test skips the numbers that belong to the other
        // group.
        for (const QString& path : {QStringLiteral("f"), QStringLiteral("sub/f")}) {
            for (int i = 0; i < 24; ++i) {
                if ((i % 3 == 0) != path.startsWith(u's'))
                    continue;
                expectedLines.append(
                    QStringLiteral("Skipping event broken-%1 in calendar file %2: its times "
                                   "cannot be read")
                        .arg(i)
                        .arg(dir.filePath(path +
                                          QStringLiteral("%1.ics").arg(i, 2, 10, QChar('0')))));
            }
        }
        const QDateTime from(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC);
        QList<StoreEvent> first;
        for (int run = 0; run < 5; ++run) {
            // A new backend in each run, because one that already knows the files would neither
            // read them nor report them again.
            IcsFolderBackend backend(dir.path());
            StdoutCapture out;
            QSet<QString> ids;
            for (const StoreCalendar& c : backend.listing().calendars)
                ids.insert(c.identifier);
            const QList<StoreEvent> events = backend.events(from, from.addDays(1), ids);
            QCOMPARE(out.lines(), expectedLines);
            QCOMPARE(events.size(), 24 * 50);
            if (run == 0)
                first = events;
            // Compared position by position without sorting: the order itself has to be the same,
            // although the files are read in parallel.
            for (qsizetype k = 0; k < events.size(); ++k)
                QCOMPARE(events[k].identifier, first[k].identifier);
        }
    }

    // Each Windows display name leads to a zone that had the offset the name shows (names
    // of older releases show the offset of their time).
    void windowsDisplayNamesNameTheirZones()
    {
        // Matches a leading "(UTC) " or an offset such as "(UTC+05:30) ". Without an offset the
        // groups are empty and convert to 0, which is the right value for plain UTC.
        static const QRegularExpression prefix(
            QStringLiteral(R"(^\((?:UTC|GMT)(?:([+-])(\d\d):(\d\d))?\) )"));
        QSet<QString> seen;
        const auto names = ical::windowsZoneNames();
        QVERIFY(names.size() >= 140);
        for (const auto& name : names) {
            const QString display = QString::fromLatin1(name.displayName);
            // A name that occurred twice could lead to only one of its zones, so each has to be
            // unique.
            QVERIFY2(!seen.contains(display), name.displayName);
            seen.insert(display);
            QCOMPARE(ical::windowsIdOfDisplayName(display), QByteArray(name.windowsId));
            const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name.windowsId);
            QVERIFY2(!iana.isEmpty() && QTimeZone(iana).isValid(), name.windowsId);
            const auto m = prefix.match(display);
            QVERIFY2(m.hasMatch(), name.displayName);
            // The sign applies to hours and minutes together: -03:30 is -(3 * 3600 + 30 * 60),
            // that is -12600 seconds.
            const int offset = (m.captured(1) == QLatin1String("-") ? -1 : 1) *
                               (m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60);
            const QTimeZone zone(iana);
            bool matches = false;
            // A name passes if its offset was the zone's standard one in any January or July from
            // 2000 to 2026. Standard time is compared, so summer time plays no part, and looking
            // twice a year also finds an offset that held for only part of one.
            for (int year = 2000; year <= 2026 && !matches; ++year) {
                for (int month : {1, 7})
                    matches = matches ||
                              zone.standardTimeOffset(QDateTime(QDate(year, month, 15),
                                                                QTime(12, 0), Qt::UTC)) == offset;
            }
            QVERIFY2(matches, qPrintable(display + QStringLiteral(" -> ") + iana));
        }
    }

    // Uses the shared store, which has the file in memory after the first call. The new title also
    // makes the file longer, so the change shows in its size even if the modification time were
    // the same. The old content is written back at the end for the tests that follow.
    void changedFileIsReadAgain()
    {
        const QString path = m_folder + "/team/b.ics";
        const QDateTime from(QDate(2026, 4, 3), QTime(0, 0), Qt::UTC);
        auto titles = [&] {
            QStringList t;
            for (const auto& e : fetch(from, from.addDays(1)))
                t.append(e.title.value_or("-"));
            return t;
        };
        QCOMPARE(titles(), QStringList{"Retro"});
        write(path,
              calendar("", "BEGIN:VEVENT\r\nUID:team-2\r\nDTSTART:20260403T120000Z\r\n"
                           "DTEND:20260403T123000Z\r\nSUMMARY:Retrospective\r\nEND:VEVENT\r\n"));
        QCOMPARE(titles(), QStringList{"Retrospective"});
        write(path, calendar("", "BEGIN:VEVENT\r\nUID:team-2\r\nDTSTART:20260403T120000Z\r\n"
                                 "DTEND:20260403T123000Z\r\nSUMMARY:Retro\r\nEND:VEVENT\r\n"));
    }

    // A store asked again and again as the poll's window moves on (answered from the
    // instances it keeps over a wider window) says what a store that never saw the files
    // says, at every step and when the window moves back.
    void movingWindowMatchesAFreshStore()
    {
        // The steps of five hours give 68 windows, the last starting on 5 April at 22:40 UTC. They
        // cross the change to summer time, the moved standup and the ends of both series. Because
        // the window always begins 40 minutes past the hour, its edges never coincide with the
        // start or end of an event.
        const QDateTime start(QDate(2026, 3, 22), QTime(23, 40), Qt::UTC);
        auto kept = SystemEventStore::create(m_folder, false);
        QList<qint64> offsets;
        for (qint64 hours = 0; hours <= 14 * 24; hours += 5)
            offsets.append(hours * 3600);
        // Going back asks for instances that lie before those of the last windows, so the kept
        // ones must not be taken as complete for an earlier time.
        offsets << 3600 << 0; // back in time (a clock set back)
        for (qint64 offset : offsets) {
            const QDateTime from = start.addSecs(offset);
            // Created anew in every step, so nothing it says can come from an earlier window; that
            // makes it the reference.
            auto fresh = SystemEventStore::create(m_folder, false);
            StdoutCapture quiet; // the broken file is reported by every fresh store
            QCOMPARE(describe(kept->events(from, from.addDays(1), kept->calendars())),
                     describe(fresh->events(from, from.addDays(1), fresh->calendars())));
        }
    }

    // Exports and broken files from other libraries' test suites: every good event is kept,
    // only the broken parts are skipped. Counts worked out by reading each file.
    void realWorldFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("someTitle");
        QTest::addColumn<bool>("skipped");
        const QTimeZone berlin("Europe/Berlin");
        auto at = [&](int y, int m, int d) {
            return QDateTime(QDate(y, m, d), QTime(0, 0), berlin);
        };
        // Two centuries around the data, for files whose series end by themselves. An endless
        // series needs a narrower window, or its count would depend on these limits.
        const QDateTime ever = at(1900, 1, 1), never = at(2100, 1, 1);
        // An empty title means that no title is looked for. The last flag says whether the file as
        // a whole is reported as skipped, which is not the same as finding no events in it.
        auto row = [&](const char* name, const char* file, QDateTime from, QDateTime to, int count,
                       const char* title = "", bool skipped = false) {
            QTest::newRow(name) << QString::fromLatin1(file) << from << to << count
                                << QString::fromUtf8(title) << skipped;
        };
        // Monthly first Tuesday with EXDATEs, RDATEs (one a PERIOD) and two moved instances.
        row("ical.js series 2012-13", "icaljs__recur_instances.ics", at(2012, 10, 1),
            at(2013, 6, 1), 8, "Crazy Event Thingy!");
        row("ical.js RDATEs 2023", "icaljs__recur_instances.ics", at(2023, 11, 1), at(2023, 12, 1),
            3);
        // 21 events: one with an impossible date is dropped; endless series bounded by the window.
        row("ics-parser 2016-17", "icsparser__ICal.ics", at(2016, 1, 1), at(2018, 1, 1), 130,
            "Microsoft Unicode CLDR EXDATE Test");
        // Endless series entered years after their start.
        row("ics-parser 2026-27", "icsparser__ICal.ics", at(2026, 12, 28), at(2027, 1, 11),
            2 + 1 + 1, "BYSETPOS Last day of every month");
        row("ical.js 2027", "icaljs__recur_instances.ics", at(2026, 12, 28), at(2027, 1, 11), 1);
        row("khal floating", "khal__event_dt_floating.ics", ever, never, 1, "An Event");
        row("khal no end", "khal__event_dt_no_end.ics", ever, never, 1, "Test");
        row("khal moved and cancelled", "khal__event_rrule_recuid_cancelled.ics", ever, never, 5,
            "Arbeit");
        row("khal invalid offset", "khal__invalid_tzoffset.ics", ever, never, 1, "Some event");
        row("libical bare events", "libical__recur-errors.ics", ever, never, 4 + 4 + 6 + 10);
        row("Latin-1", "mozilla__importLatin1.ics", ever, never, 4, "Event Två");
        row("OWA display-name zones", "nodeical__Office-2012-owa.ics", at(2020, 10, 1),
            at(2021, 10, 1), 3 + 1 + 86, "TEST Syd");
        // Tuesdays and Thursdays from 19 February up to its UNTIL, the UTC instant of the
        // last day's local midnight (18 August): 52.
        row("Exchange moved all-day", "nodeical__exchange_whole_day_moved_recurrence.ics", ever,
            never, 52, "Exchange Recurring Test");
        row("late errors", "nodeical__large-file-with-late-error.ics", ever, never, 401 - 6 - 1,
            "Event 400");
        row("Apple statuses", "nodeical__tentative-apple-calendar.ics", ever, never, 3,
            "No Status");
        row("Google alarms", "pyical__alarm_google_future.ics", ever, never, 1,
            "event with alarms");
        // Two copies of a fortnightly week off (1 and 29 July; UNTIL is the start of the 29th,
        // 15 July excluded) and one timed event.
        row("Outlook all-day EXDATE", "pyical__alarm_outlook_postponed_5_min.ics", ever, never,
            2 + 2 + 1, "test123 - edited event!!!!");
        // No events and no report: an empty calendar is a valid file.
        row("BOM, empty", "pyical__bom_calendar.ics", ever, never, 0);
        // The one row whose file is given up as a whole, and so the only one that expects the
        // report.
        row("fuzzed", "pyical__fuzz_testcase_invalid_month.ics", ever, never, 0, "", true);
        // Here the event is left out but the file is not, so the line for skipped files must not
        // appear.
        row("invalid start", "pyical__issue_1081_invalid_start_and_end.ics", ever, never, 0);
        row("8-bit TZID", "vobject__tzid_8bit.ics", ever, never, 1);
    }

    void realWorldFiles()
    {
        QFETCH(QString, file);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, count);
        QFETCH(QString, someTitle);
        QFETCH(bool, skipped);
        const QString folder =
            QDir::cleanPath(QStringLiteral(TELLWICK_FIXTURES_DIR "/ics-real-world"));
        if (!QFileInfo::exists(folder + QLatin1Char('/') + file))
            QSKIP("real-world fixtures not present");
        IcsFolderBackend backend(folder);
        QByteArray output;
        QList<StoreEvent> events;
        {
            StdoutCapture out;
            // Called without a listing first: the backend reads the files when it is asked for
            // events. The set restricts the answer to the file of this row.
            events = backend.events(from, to, {file});
            output = out.take();
        }
        // The whole folder is read; only this file's line matters here.
        QCOMPARE(
            output.contains("Skipping calendar file " + QFile::encodeName(folder + '/' + file)),
            skipped);
        if (events.size() != count)
            qWarning().noquote() << describe(events).join('\n');
        QCOMPARE(events.size(), count);
        QSet<QString> ids;
        bool titleSeen = someTitle.isEmpty();
        for (const auto& e : events) {
            // An end equal to the start is allowed, since an event may have neither an end nor a
            // duration.
            QVERIFY(e.start.isValid() && e.end.isValid() && e.start <= e.end);
            ids.insert(e.identifier);
            titleSeen = titleSeen || e.title == someTitle;
        }
        // Each instance needs an identifier of its own. Two instances with the same one would make
        // the set smaller than the list.
        QCOMPARE(ids.size(), events.size());
        // The RDATE given as a PERIOD lasts as the period says.
        for (const auto& e : events) {
            // The instance starts at 09:00 UTC and must end at 12:30, three and a half hours
            // later, whatever the length of the other instances in its series.
            if (e.identifier.endsWith("/20231125T090000Z"))
                QCOMPARE(e.end, QDateTime(QDate(2023, 11, 25), QTime(12, 30), Qt::UTC));
        }
        QVERIFY2(titleSeen, qPrintable(someTitle));
    }

    // The monitor's poll and the panel's refresh read one store at the same time: each
    // read sees every event of the folder (none is turned away while another is out).
    void concurrentReadsSeeEveryEvent()
    {
        const QDateTime from(QDate(2026, 3, 27), QTime(0, 0), Qt::UTC);
        // Read on one thread before the others start, so it is the undisturbed number of events.
        // It must not be 0, or the comparisons below would prove nothing.
        const qsizetype expected = fetch(from, from.addDays(1)).size();
        QVERIFY(expected > 0);
        constexpr int readers = 8;
        // Holds every thread until all eight have arrived, so that their reads really overlap and
        // do not run one after the other.
        std::latch ready(readers);
        std::atomic<int> shortReads{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < readers; ++t)
            threads.emplace_back([&] {
                ready.arrive_and_wait();
                for (int i = 0; i < 50; ++i)
                    if (fetch(from, from.addDays(1)).size() != expected)
                        ++shortReads;
            });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(shortReads.load(), 0);
    }

    void stalledBackendDoesNotHoldBackTheFolder()
    {
        auto* stalled = new StalledBackend;
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        // The store takes ownership here. The pointer stays usable for handing out permits because
        // the store lives to the end of the test.
        backends.emplace_back(stalled);
        backends.push_back(std::make_unique<IcsFolderBackend>(m_folder));
        SystemEventStore store(std::move(backends));
        QByteArray output;
        {
            StdoutCapture out;
            // The folder's own calendars are the garbage, personal, team and work ones. A fifth
            // would be the stalled backend's.
            QCOMPARE(store.calendars().size(), 4); // the stalled one is left out
            QCOMPARE(store.calendars().size(), 4); // still out, asked only once
            output = out.take();
        }
        // The first call asks and gives up. The second finds that question still open and does not
        // put another, so the output holds one line and not two.
        QCOMPARE(output.count("did not answer"), 1);
        stalled->release.release();
        // Its pending answer lands; the next call asks it again and waits for nobody.
        while (store.calendars().size() == 4)
            stalled->release.release();
        // Spare permits, so that a listing still under way at this point can finish instead of
        // blocking for good in acquire().
        stalled->release.release(10);
    }

    // Each change to a folder's files reaches the next poll, watched and, where no watch
    // can be made, by looking at the files.
    void folderChangesReachTheNextPoll_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("watches");
        const QStringList kinds{
            "event added",      "event changed", "event removed",  "file added",
            "file removed",     "folder added",  "folder removed", "file replaced by rename",
            "side file changed"};
        // Matched to the kinds above by position, so both lists have to be kept in the same order.
        // Each entry is the full answer expected after the change, not only the difference.
        const QList<QStringList> expected{
            {"Alpha | a -", "Beta | a -", "Delta | a -", "Gamma | Team -"},
            {"Alpha | a -", "Beth | a -", "Gamma | Team -"},
            {"Alpha | a -", "Gamma | Team -"},
            {"Alpha | a -", "Beta | a -", "Gamma | Team -", "Epsilon | b -"},
            {"Gamma | Team -"},
            {"Alpha | a -", "Beta | a -", "Gamma | Team -", "Zeta | More -"},
            {"Alpha | a -", "Beta | a -"},
            {"Alpha | a -", "Omega | a -", "Gamma | Team -"},
            {"Alpha | a -", "Beta | a -", "Gamma | Crew -"},
        };
        // Nine kinds of change in three modes make 27 rows. The result has to be the same however
        // the change is found out, apart from the title replaced below.
        for (const auto& [mode, watches] :
             {std::pair{"watched", 4096}, std::pair{"watch refused", 1}, std::pair{"no watch", 0}})
            for (qsizetype i = 0; i < kinds.size(); ++i) {
                // Looking at the files sees a change of size only.
                QStringList titles = expected[i];
                // Without a watch on the files the new title has to alter the length of the file,
                // so "Beth" becomes "Bethany", just as the test writes it. The bar in the pattern
                // ties the replacement to the whole title.
                if (watches <= 1)
                    titles.replaceInStrings(QStringLiteral("Beth |"), QStringLiteral("Bethany |"));
                QTest::addRow("%s, %s", mode, qPrintable(kinds[i]))
                    << kinds[i] << titles << watches;
            }
    }

    void folderChangesReachTheNextPoll()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, titles);
        QFETCH(int, watches);
        PolledFolder f(watches);
        QCOMPARE(f.poll(), (QStringList{"Alpha | a -", "Beta | a -", "Gamma | Team -"}));
        // The second poll, before anything changes, makes the store answer from what it keeps. The
        // change then has to get past that kept answer.
        QCOMPARE(f.poll(), (QStringList{"Alpha | a -", "Beta | a -", "Gamma | Team -"}));
        const QString a = f.folder + "/a.ics";
        if (change == u"event added") {
            // Delta starts at the same hour as Beta and comes after it because its identifier,
            // a-3, is the greater one.
            write(a, calendar("", vevent("a-1", "09", "Alpha") + vevent("a-2", "10", "Beta") +
                                      vevent("a-3", "10", "Delta")));
        } else if (change == u"event changed") {
            // Same size and modification time: only the watch can tell.
            const QDateTime modified = QFileInfo(a).lastModified();
            write(a, calendar("", vevent("a-1", "09", "Alpha") +
                                      vevent("a-2", "10", watches > 1 ? "Beth" : "Bethany")));
            if (watches > 1) {
                QFile file(a);
                // ReadWrite leaves the content alone, whereas opening with WriteOnly would empty
                // the file. It has to be open for its time to be set.
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
            }
        } else if (change == u"event removed") {
            write(a, calendar("", vevent("a-1", "09", "Alpha")));
        } else if (change == u"file added") {
            write(f.folder + "/b.ics", calendar("", vevent("b-1", "12", "Epsilon")));
        } else if (change == u"file removed") {
            QVERIFY(QFile::remove(a));
        } else if (change == u"folder added") {
            write(f.folder + "/more/displayname", "More\n");
            write(f.folder + "/more/m.ics", calendar("", vevent("m-1", "13", "Zeta")));
        } else if (change == u"folder removed") {
            QVERIFY(QDir(f.folder + "/team").removeRecursively());
        } else if (change == u"file replaced by rename") {
            // The new content is written beside the old under a name that does not end in .ics,
            // and so cannot be taken for a calendar before it is renamed.
            write(f.folder + "/.a.ics.new",
                  calendar("", vevent("a-1", "09", "Alpha") + vevent("a-2", "10", "Omega")));
            // The C function replaces an existing target in one step, while QFile::rename()
            // refuses to overwrite it.
            QVERIFY(::rename(QFile::encodeName(f.folder + "/.a.ics.new").constData(),
                             QFile::encodeName(a).constData()) == 0);
        } else if (change == u"side file changed") {
            write(f.folder + "/team/displayname", "Crew\n");
        }
        QCOMPARE(f.poll(), titles);
        // Asked once more, since the second answer comes from what was stored at the first and
        // must not fall back to the old state.
        QCOMPARE(f.poll(), titles);
    }

    // A poll over an unchanged, watched folder answers from what the store keeps; without
    // its watches the store looks at the files again.
    void unchangedPollTouchesNoFiles_data()
    {
        QTest::addColumn<int>("watches");
        QTest::addColumn<bool>("touches");
        QTest::newRow("watched") << 4096 << false;
        QTest::newRow("watch refused") << 1 << true;
    }

    void unchangedPollTouchesNoFiles()
    {
        QFETCH(int, watches);
        QFETCH(bool, touches);
        PolledFolder f(watches);
        const QStringList first = f.poll();
        QCOMPARE(first.size(), 3);
        const quint64 before = f.backend->fileSystemCalls();
        // Makes sure that the counter moves at all; if it stayed at 0, the comparison below would
        // hold for the watched row without meaning anything.
        QVERIFY(before > 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.poll(), first);
        // With enough watches three more polls leave the counter alone. With one watch for a
        // folder and its subfolder they must raise it, since otherwise a change could be missed.
        QCOMPARE(f.backend->fileSystemCalls() > before, touches);
    }

    // A file only read (by another program, or the store) is no change.
    void readingTheFolderIsNoChange()
    {
        PolledFolder f(4096);
        const QStringList first = f.poll();
        QFile file(f.folder + "/a.ics");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Opening, reading and closing each may raise events on a watched file. None of them may
        // cause the store to look again.
        QVERIFY(!file.readAll().isEmpty());
        file.close();
        const quint64 before = f.backend->fileSystemCalls();
        QCOMPARE(f.poll(), first);
        QCOMPARE(f.backend->fileSystemCalls(), before);
    }

    // A calendar file linked in from elsewhere: its changes are told where it is.
    void linkedFileChangeIsSeen()
    {
        PolledFolder f(4096);
        // Beside the calendars folder and not in it, so a watch on the folder alone would not tell
        // of changes to this file.
        const QString outside = f.dir.path() + "/elsewhere/l.ics";
        write(outside, calendar("", vevent("l-1", "15", "Kappa")));
        QVERIFY(QFile::link(outside, f.folder + "/l.ics"));
        // Kappa starts at 15:00, after all the other events, so it is the last in the list.
        QCOMPARE(f.poll().last(), "Kappa | l -");
        const quint64 before = f.backend->fileSystemCalls();
        QCOMPARE(f.poll().last(), "Kappa | l -");
        // The linked file has to be covered by a watch as well: the poll made no file system call,
        // yet the change that follows is seen.
        QCOMPARE(f.backend->fileSystemCalls(), before);
        write(outside, calendar("", vevent("l-1", "15", "Lambda")));
        QCOMPARE(f.poll().last(), "Lambda | l -");
    }

    // The folder gone and made again: access follows, and the new folder is watched.
    void removedFolderIsNoticed()
    {
        PolledFolder f(4096);
        QCOMPARE(f.poll().size(), 3);
        QVERIFY(QDir(f.folder).removeRecursively());
        // Read straight from the store before any poll, so the status itself has to follow the
        // folder's disappearance.
        QCOMPARE(f.store->authorizationStatus(), EventAuthorizationStatus::notDetermined);
        QCOMPARE(f.poll(), QStringList());
        // Writing the file creates the folder again. Access is not requested a second time; the
        // next poll finds it by itself.
        write(f.folder + "/c.ics", calendar("", vevent("c-1", "14", "Eta")));
        QCOMPARE(f.poll(), QStringList{"Eta | c -"});
        const quint64 before = f.backend->fileSystemCalls();
        QCOMPARE(f.poll(), QStringList{"Eta | c -"});
        // An unchanged counter shows that the new folder has its watches. If only the lost ones
        // were remembered, the store would have to look at the files or would miss the change
        // below.
        QCOMPARE(f.backend->fileSystemCalls(), before);
        write(f.folder + "/c.ics", calendar("", vevent("c-1", "14", "Theta")));
        QCOMPARE(f.poll(), QStringList{"Theta | c -"});
    }
};

QTEST_GUILESS_MAIN(IcsFolderStoreTest)
#include "IcsFolderStoreTest.moc"
