// The system calendar source over a real Evolution Data Server on a private session bus
// (run by with-eds.sh): the test adds a calendar and events through libecal.
#include "platform/TestAwait.h"

#include "platform/eventstore/EdsBackend.h"
#include "platform/eventstore/IcsFolderBackend.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/ManualClock.h"
#include "sources/EventKitCalendarProvider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>

#include <libecal/libecal.h>

using namespace tellwick;

namespace {

// The source's UID in the registry. The store's identifiers are this with "eds:" in front, and the
// tests below spell them out, so a change here must be made there too.
constexpr const char* calendarUid = "tellwick-test-team";

// One event for each way of giving a time: with a zone, as a date, floating, and repeating. The
// series falls on 16, 18, 23, 25 and 30 March and 1 April; EXDATE removes the 25th, and the last
// component moves 1 April to 2 April at 14:00. Summer time starts on 29 March, between two
// occurrences, so 09:00 in Berlin is 08:00Z before it and 07:00Z after.
const char* events = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tellwick tests//EN
METHOD:PUBLISH
BEGIN:VTIMEZONE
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
BEGIN:VEVENT
UID:plain-1
DTSTAMP:20260301T000000Z
DTSTART;TZID=Europe/Berlin:20260327T100000
DTEND;TZID=Europe/Berlin:20260327T110000
SUMMARY:Planning
DESCRIPTION:Agenda\nhttps://acme.zoom.us/j/42
LOCATION:Room 1
END:VEVENT
BEGIN:VEVENT
UID:allday-1
DTSTAMP:20260301T000000Z
DTSTART;VALUE=DATE:20260327
DTEND;VALUE=DATE:20260328
SUMMARY:Holiday
END:VEVENT
BEGIN:VEVENT
UID:floating-1
DTSTAMP:20260301T000000Z
DTSTART:20260327T180000
DTEND:20260327T190000
SUMMARY:Dinner
END:VEVENT
BEGIN:VEVENT
UID:weekly-1
DTSTAMP:20260301T000000Z
DTSTART;TZID=Europe/Berlin:20260316T090000
DTEND;TZID=Europe/Berlin:20260316T093000
RRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20260401T235959Z
EXDATE;TZID=Europe/Berlin:20260325T090000
SUMMARY:Standup
END:VEVENT
BEGIN:VEVENT
UID:weekly-1
DTSTAMP:20260301T000000Z
RECURRENCE-ID;TZID=Europe/Berlin:20260401T090000
DTSTART;TZID=Europe/Berlin:20260402T140000
DTEND;TZID=Europe/Berlin:20260402T150000
SUMMARY:Standup (moved)
END:VEVENT
END:VCALENDAR
)";

// Times are compared in UTC and to the minute, whatever zone the event's own QDateTime carries;
// seconds are not shown.
QString utc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm'Z'"));
}

// One line for each event in the order given, so comparing the lists checks the sorting too. The
// strings go into a single arg() call, which fills all places in one pass: a "%1" inside a title
// would stay as it is.
QStringList describe(const QList<CalendarEvent>& list)
{
    QStringList lines;
    for (const auto& e : list) {
        QString color = QStringLiteral("-");
        // The components are fractions of one: 0.2 * 255 gives 51. An event without a colour shows
        // "-".
        if (e.calendarColor)
            color = QStringLiteral("%1,%2,%3")
                        .arg(qRound(e.calendarColor->red * 255))
                        .arg(qRound(e.calendarColor->green * 255))
                        .arg(qRound(e.calendarColor->blue * 255));
        lines.append(QStringLiteral("%1 %2 %3 %4 | %5 %6%7")
                         .arg(e.originalID, utc(e.startDate), utc(e.endDate), e.title,
                              e.calendarName, color,
                              e.isAllDay ? QStringLiteral(" all-day") : QString()));
    }
    return lines;
}

// Waits (on this thread's main context) until the registry knows the source.
ESource* waitForSource(ESourceRegistry* registry, const char* uid)
{
    // The caller owns the returned reference and must unref it. There is no limit on the wait
    // here; a source that never appears is left to the test's own timeout.
    ESource* source = nullptr;
    // The registry learns of sources through its main context, so the loop has to run that
    // context; TRUE blocks until there is something to dispatch instead of spinning.
    while (!(source = e_source_registry_ref_source(registry, uid)))
        g_main_context_iteration(nullptr, TRUE);
    return source;
}

} // namespace

// Qt Test runs initTestCase() first, and the other tests rely on the calendar it leaves in the
// service. A test that changes that calendar has to put it back, as unchangedPollWakesNoThread()
// does with its late addition.
class EventKitEdsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // 09:00 in Berlin, one hour before Planning starts; the polling test takes the start of its
    // first window from here.
    ManualClock m_clock{QDateTime(QDate(2026, 3, 27), QTime(8, 0), Qt::UTC)};

private Q_SLOTS:
    void initTestCase()
    {
        // The floating event and the all-day one take their instants from the system's zone:
        // Dinner at 18:00 is 17:00Z only in Berlin. Checked first, so a wrong zone does not show
        // up as wrong fetch results.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
        QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        GError* error = nullptr;
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        QVERIFY2(registry, error ? error->message : "no registry");

        // The scratch source is only a local description. Committing it makes the service create
        // the real one, which is fetched from the registry afterwards; hence the unref and the
        // wait below.
        ESource* scratch = e_source_new_with_uid(calendarUid, nullptr, &error);
        QVERIFY(scratch);
        e_source_set_parent(scratch, "local-stub");
        e_source_set_display_name(scratch, "Team");
        // The extension belongs to the source and is not unreffed here. The calendar extension
        // derives from the selectable one and that from the backend one, which is why both casts
        // below work on it.
        auto* ext = e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), "local");
        e_source_selectable_set_color(E_SOURCE_SELECTABLE(ext), "#3366cc");
        QVERIFY2(e_source_registry_commit_source_sync(registry, scratch, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(scratch);

        // A finished commit does not promise that this registry object already lists the source.
        ESource* source = waitForSource(registry, calendarUid);
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    guint32(-1), nullptr, &error);
        QVERIFY2(client, error ? error->message : "");
        ICalComponent* calendar = i_cal_component_new_from_string(events);
        QVERIFY(calendar);
        // The whole calendar goes in with one call, so the time zone and the moved occurrence
        // arrive together with the series they belong to.
        QVERIFY2(e_cal_client_receive_objects_sync(E_CAL_CLIENT(client), calendar,
                                                   E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(calendar);
        g_object_unref(client);
        g_object_unref(source);
        g_object_unref(registry);
    }

    void calendarsOfTheService()
    {
        auto store = SystemEventStore::create(m_dir.path() + "/calendars", true);
        // Looked up by identifier because neither the order nor the number of the service's
        // calendars is fixed here.
        QHash<QString, StoreCalendar> byID;
        for (const auto& c : store->calendars())
            byID.insert(c.identifier, c);
        QVERIFY(byID.contains(QStringLiteral("eds:tellwick-test-team")));
        QCOMPARE(byID.value("eds:tellwick-test-team").title, QStringLiteral("Team"));
        // The store keeps the colour as the text set in the registry; the events from the provider
        // carry it as numbers, see describe().
        QCOMPARE(byID.value("eds:tellwick-test-team").color, std::optional<QString>("#3366cc"));
        // The service's own calendar is there too, under its own name.
        QVERIFY(byID.contains(QStringLiteral("eds:system-calendar")));
        QCOMPARE(byID.value("eds:system-calendar").title, QStringLiteral("Personal"));
    }

    void fetchThroughTheProvider_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("expected");
        const QTimeZone berlin("Europe/Berlin");
        // The calendar's colour #3366cc in decimal: 0x33 is 51, 0x66 is 102 and 0xcc is 204.
        const QString team = " | Team 51,102,204";
        const QString cal = "eds:tellwick-test-team/";
        // Midnight in Berlin is 23:00Z the day before, so Holiday fills the window exactly and
        // sorts first. No Standup: the 25th is excluded and the next one is on the 30th.
        QTest::newRow("24 hours")
            << QDateTime(QDate(2026, 3, 27), QTime(0, 0), berlin)
            << QDateTime(QDate(2026, 3, 28), QTime(0, 0), berlin)
            << QStringList{
                   cal + "allday-1 2026-03-26T23:00Z 2026-03-27T23:00Z Holiday" + team + " all-day",
                   cal + "plain-1 2026-03-27T09:00Z 2026-03-27T10:00Z Planning" + team,
                   cal + "floating-1 2026-03-27T17:00Z 2026-03-27T18:00Z Dinner" + team,
               };
        // An occurrence's ID ends in its original start in UTC, which keeps it apart from the rest
        // of its series. The moved one still has 1 April 07:00Z in its ID while its times are
        // those of 2 April, 14:00 in Berlin or 12:00Z.
        QTest::newRow("two weeks across summer time")
            << QDateTime(QDate(2026, 3, 23), QTime(0, 0), berlin)
            << QDateTime(QDate(2026, 4, 6), QTime(0, 0), berlin)
            << QStringList{
                   cal + "weekly-1/20260323T080000Z 2026-03-23T08:00Z 2026-03-23T08:30Z Standup" +
                       team,
                   cal + "allday-1 2026-03-26T23:00Z 2026-03-27T23:00Z Holiday" + team + " all-day",
                   cal + "plain-1 2026-03-27T09:00Z 2026-03-27T10:00Z Planning" + team,
                   cal + "floating-1 2026-03-27T17:00Z 2026-03-27T18:00Z Dinner" + team,
                   cal + "weekly-1/20260330T070000Z 2026-03-30T07:00Z 2026-03-30T07:30Z Standup" +
                       team,
                   cal +
                       "weekly-1/20260401T070000Z 2026-04-02T12:00Z 2026-04-02T13:00Z Standup "
                       "(moved)" +
                       team,
               };
    }

    void fetchThroughTheProvider()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, expected);
        CalendarProviderConfig config;
        // Without this Holiday would be missing from both rows; the polling test leaves it unset
        // and expects no Holiday.
        config.includeAllDayEvents = true;
        // Keeps the service's other calendars, such as its own Personal one, out of the result.
        config.includedCalendarIDs = QSet<QString>{QStringLiteral("eds:tellwick-test-team")};
        EventKitCalendarProvider provider(
            m_clock, SystemEventStore::create(m_dir.path() + "/calendars", true), config);
        QVERIFY(test::await(provider.requestAccess()).value());
        const EventsResult result = test::await(provider.fetchEvents(from, to));
        QVERIFY(result.ok());
        const QStringList got = describe(result.value());
        // QCOMPARE reports just the first difference between two lists; this prints the whole
        // result.
        if (got != expected)
            qWarning().noquote() << "got:\n" << got.join('\n');
        QCOMPARE(got, expected);
        // Both rows expect events, so after the comparison above the list has a first element.
        const CalendarEvent& first = result.value().first();
        QCOMPARE(first.id, "eventkit_" + first.originalID);
        for (const auto& e : result.value()) {
            if (e.originalID.endsWith("plain-1")) {
                QCOMPARE(e.location, std::optional<QString>("Room 1"));
                // The link is found in the description's second line; the location is plain text.
                QCOMPARE(e.meetingURL, std::optional<QUrl>(QUrl("https://acme.zoom.us/j/42")));
            }
        }
        const auto calendars = test::await(provider.availableCalendars());
        QVERIFY(calendars.value().contains({"eds:tellwick-test-team", "Team"}));
    }

    // A poll over a store where nothing changed (the service's views told nothing, the
    // folder's watches reported nothing) is answered before the fetch returns, on this
    // thread: no pool thread, no query, no look at the files. A changed folder file or a
    // change told by the service is read at the next poll, through the pool, and the poll
    // after that is answered at once again.
    void unchangedPollWakesNoThread()
    {
        const QString folder = m_dir.path() + QStringLiteral("/unchanged");
        QVERIFY(QDir().mkpath(folder));
        // The file is closed when the lambda returns, so the new text is on disk before the next
        // poll. Early call ends at 08:10Z, and Next morning starts at 08:20Z the day after: the
        // window's two edges pass these times further down. A failing QVERIFY leaves only the
        // lambda, not the test.
        const auto writeFolder = [&folder](const QByteArray& title) {
            QFile f(folder + QStringLiteral("/work.ics"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tellwick tests//EN\r\n"
                    "BEGIN:VEVENT\r\nUID:folder-0\r\nDTSTAMP:20260301T000000Z\r\n"
                    "DTSTART:20260327T080000Z\r\nDTEND:20260327T081000Z\r\nSUMMARY:Early "
                    "call\r\nEND:VEVENT\r\n"
                    "BEGIN:VEVENT\r\nUID:folder-1\r\nDTSTAMP:20260301T000000Z\r\n"
                    "DTSTART:20260327T120000Z\r\nDTEND:20260327T123000Z\r\nSUMMARY:" +
                    title +
                    "\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:folder-2\r\nDTSTAMP:20260301T000000Z"
                    "\r\nDTSTART:20260328T082000Z\r\nDTEND:20260328T083000Z\r\nSUMMARY:Next "
                    "morning\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        };
        writeFolder("Folder meeting");
        // The pointer is kept to read the backend's counter. Ownership goes to the vector below
        // and from there to the store, so it may be used only while the provider holds that store.
        auto* files = new IcsFolderBackend(folder);
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        backends.push_back(std::make_unique<EdsBackend>(EdsBackend::Mode::live));
        backends.emplace_back(files);
        CalendarProviderConfig config;
        config.includedCalendarIDs =
            QSet<QString>{QStringLiteral("eds:tellwick-test-team"), QStringLiteral("ics:work.ics")};
        EventKitCalendarProvider provider(
            m_clock, std::make_shared<SystemEventStore>(std::move(backends)), config);
        QVERIFY(test::await(provider.requestAccess()).value());
        QDateTime from = m_clock.now();
        const auto titles = [](const EventsResult& result) {
            QStringList list;
            for (const CalendarEvent& e : result.value())
                list << e.title;
            return list;
        };
        // By start: 08:00Z, 09:00Z, 12:00Z and 17:00Z, the two calendars interleaved. Next morning
        // starts 20 minutes after this window's end.
        const QStringList first{"Early call", "Planning", "Folder meeting", "Dinner"};
        QCOMPARE(titles(test::await(provider.fetchEvents(from, from.addDays(1)))), first);
        QThreadPool* pool = QThreadPool::globalInstance();
        // An idle pool is the starting point: a thread still busy with the first fetch would be
        // counted against a later poll.
        pool->waitForDone();

        // What each poll cost: answered at once (true) or through the pool. The window
        // moves on by 30 s, or to `at`.
        const auto poll = [&](const QStringList& expected, bool atOnce,
                              std::optional<QDateTime> at = std::nullopt) {
            // `from` is shared with the test, so each poll starts where the last one stood:
            // 08:00:30, 08:01:00 and so on.
            from = at.value_or(from.addSecs(30));
            // The counters are read before the fetch and isReady() right after it, with no event
            // loop in between, so a ready result was computed within the call itself.
            const int queries = EdsBackend::queryCount();
            const quint64 looks = files->fileSystemCalls();
            auto fetch = provider.fetchEvents(from, from.addDays(1));
            QCOMPARE(fetch.isReady(), atOnce);
            if (atOnce) {
                QCOMPARE(pool->activeThreadCount(), 0);
                QCOMPARE(EdsBackend::queryCount(), queries);
                QCOMPARE(files->fileSystemCalls(), looks);
            }
            QCOMPARE(titles(test::await(std::move(fetch))), expected);
            // Lets the pool fall idle again for the next poll's thread count. A failed comparison
            // in here returns only from the lambda, so the callers ask currentTestFailed() after
            // each poll.
            pool->waitForDone();
        };
        // The service's views fill in after the first answer (later on a loaded machine):
        // from then on an unchanged poll is answered at once.
        for (int tries = 0; tries < 400; ++tries) {
            auto fetch = provider.fetchEvents(from, from.addDays(1));
            const bool atOnce = fetch.isReady();
            QCOMPARE(titles(test::await(std::move(fetch))), first);
            pool->waitForDone();
            if (atOnce)
                break;
            QTest::qWait(50);
        }
        poll(first, true);
        if (QTest::currentTestFailed())
            return;
        poll(first, true);
        if (QTest::currentTestFailed())
            return;

        writeFolder("Folder changed");
        const QStringList changed{"Early call", "Planning", "Folder changed", "Dinner"};
        // Nothing runs the event loop between the write and this fetch, so the fetch itself has to
        // notice the changed file rather than answer from what it holds.
        poll(changed, false);
        if (QTest::currentTestFailed())
            return;
        poll(changed, true);
        if (QTest::currentTestFailed())
            return;

        // Meetings entering the moving window at its end and leaving it at its start are
        // answered at once too.
        const QStringList ended = changed.mid(1);
        // Early call ended at 08:10:00, thirty seconds before this window starts, and drops off
        // the front.
        poll(ended, true, QDateTime(QDate(2026, 3, 27), QTime(8, 10, 30), Qt::UTC));
        if (QTest::currentTestFailed())
            return;
        const QStringList entered = ended + QStringList{"Next morning"};
        // The window now ends at 08:20:30 on the 28th, half a minute after Next morning starts.
        // The event was not in an earlier answer, yet no new query may be needed for it.
        poll(entered, true, QDateTime(QDate(2026, 3, 27), QTime(8, 20, 30), Qt::UTC));
        if (QTest::currentTestFailed())
            return;
        const QStringList left = entered.mid(1);
        // Planning ended at 10:00:00Z and leaves; the events still ahead stay.
        poll(left, true, QDateTime(QDate(2026, 3, 27), QTime(10, 0, 30), Qt::UTC));
        if (QTest::currentTestFailed())
            return;

        GError* error = nullptr;
        // A connection of the test's own: the provider's backend can learn of the addition only
        // from the service, as with a change made by another program.
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        QVERIFY2(registry, error ? error->message : "");
        ESource* source = waitForSource(registry, calendarUid);
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    guint32(-1), nullptr, &error);
        QVERIFY2(client, error ? error->message : "");
        // A single event without a calendar around it. It starts at 14:00Z, between Folder changed
        // at 12:00Z and Dinner at 17:00Z.
        ICalComponent* added = i_cal_component_new_from_string(
            "BEGIN:VEVENT\r\nUID:late-1\r\nDTSTAMP:20260301T000000Z\r\n"
            "DTSTART:20260327T140000Z\r\nDTEND:20260327T143000Z\r\nSUMMARY:Late addition\r\n"
            "END:VEVENT\r\n");
        QVERIFY2(e_cal_client_create_object_sync(E_CAL_CLIENT(client), added,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr,
                                                 &error),
                 error ? error->message : "");
        g_object_unref(added);
        // The service tells its views a moment after it answers: polled until it has.
        const QStringList withAddition{"Folder changed", "Late addition", "Dinner", "Next morning"};
        // The expression is a new fetch on each try, with the window unmoved. Whether such a fetch
        // is ready at once is not checked, since the moment of the notice is not known.
        QTRY_VERIFY_WITH_TIMEOUT(titles(test::await(provider.fetchEvents(from, from.addDays(1)))) ==
                                     withAddition,
                                 30000);
        pool->waitForDone();
        // Once the change has been read, an unchanged poll must again cost nothing.
        poll(withAddition, true);
        if (QTest::currentTestFailed())
            return;

        // Takes the addition out again, which restores the calendar from initTestCase() and shows
        // that a removal reaches the provider too.
        QVERIFY2(e_cal_client_remove_object_sync(E_CAL_CLIENT(client), "late-1", nullptr,
                                                 E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                                 nullptr, &error),
                 error ? error->message : "");
        g_object_unref(client);
        g_object_unref(source);
        g_object_unref(registry);
        // The test's own connection is already closed; the provider follows the change through its
        // backend's. `from` has moved on to 10:01:00, where the titles in `left` still hold.
        QTRY_VERIFY_WITH_TIMEOUT(
            titles(test::await(provider.fetchEvents(from, from.addDays(1)))) == left, 30000);
    }
};

QTEST_GUILESS_MAIN(EventKitEdsTest)
#include "EventKitEdsTest.moc"
