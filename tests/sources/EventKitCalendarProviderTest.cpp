/*
 * Checks how EventKitCalendarProvider turns a calendar store's answers into events, calendars and
 * errors. Nearly every test scripts a ScriptedEventStore, hands it to a provider, waits for the
 * returned task with test::await, then compares both the result and what the store recorded about
 * the calls it received. The store failure test instead runs the provider over a SystemEventStore
 * with two backends, one of which throws. Slots with a _data partner run once per table row and
 * read the row's columns by name with QFETCH. Event times count from the fixed instant t0, so
 * nothing depends on the real date.
 */
#include "platform/StdoutCapture.h"
#include "platform/TestAwait.h"
#include "ScriptedEventStore.h"

#include "model/CalendarProviderError.h"
#include "platform/eventstore/EventStoreBackend.h"
#include "platform/eventstore/IcsFolderBackend.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/ManualClock.h"
#include "sources/EventKitCalendarProvider.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <new>

#include <qcoro/qcorotask.h>

using namespace tellwick;
using test::ScriptedEventStore;

// Lets the data tables carry these types through addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside any namespace and use the full type names.
Q_DECLARE_METATYPE(tellwick::EventAuthorizationStatus)
Q_DECLARE_METATYPE(tellwick::test::ScriptedEventStore::Reply)
Q_DECLARE_METATYPE(tellwick::CalendarProviderConfig)

namespace {

// Start of the one-day window that fetch() asks for. The helpers and the calendar file below place
// their events after it, so moving it means moving the DTSTART in storeFailureIsAnError too.
const QDateTime t0(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);

// The title is derived from the identifier, so "a" gives "Title of a", the text that
// availableCalendars and mapping compare against. Without a colour the field stays empty, which
// differs from a colour that cannot be read.
StoreCalendar calendar(const QString& id, std::optional<QString> color = std::nullopt)
{
    return StoreCalendar{id, QStringLiteral("Title of ") + id, std::move(color)};
}

// Both numbers are minutes: startMinutes counts from t0 and minutes is the length. A start of 30
// and a length of 45 run from 09:30 to 10:15 UTC. A length of 0 gives an event whose end equals
// its start. The allDay flag does not round the times to whole days, so an all-day event can last
// an hour.
StoreEvent storeEvent(const QString& id, int startMinutes, int minutes, const StoreCalendar& cal,
                      bool allDay = false)
{
    StoreEvent e;
    e.identifier = id;
    e.title = QStringLiteral("Event ") + id;
    e.start = t0.addSecs(startMinutes * 60);
    e.end = e.start.addSecs(minutes * 60);
    e.allDay = allDay;
    e.calendar = cal;
    return e;
}

// Keeps order and duplicates, so a comparison with the returned list checks sorting as well as
// content.
QStringList originalIDs(const QList<CalendarEvent>& events)
{
    QStringList ids;
    for (const auto& e : events)
        ids.append(e.originalID);
    return ids;
}

// A part of the store that runs out of memory whenever it is asked for events.
class ExhaustedBackend final : public EventStoreBackend {
public:
    QString prefix() const override { return QStringLiteral("exhausted"); }
    // Full access lets the fetch get past the authorization check, so the failure comes from
    // events() and not from a refusal.
    EventAuthorizationStatus accessStatus() const override
    {
        return EventAuthorizationStatus::fullAccess;
    }
    Error requestAccess() override { return {}; }
    // Offers one calendar, because a fetch with no calendar selected sends no query and would
    // never reach the throw in events().
    StoreListing listing() override
    {
        return {{StoreCalendar{QStringLiteral("c"), QStringLiteral("Exhausted"), std::nullopt}},
                {}};
    }
    // Throws instead of returning an empty list, so the test can tell a failed store from one with
    // no events. The expected output line contains the exception's what() text, whose wording is
    // up to the standard library.
    QList<StoreEvent> events(const QDateTime&, const QDateTime&, const QSet<QString>&) override
    {
        throw std::bad_alloc();
    }
    std::chrono::milliseconds answerTimeout() const override { return std::chrono::seconds(60); }
};

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data fills the table for the slot
// it is named after. The clock is shared by the tests and is not moved by them. As a member it
// outlives the providers, which are local to each test.
class EventKitCalendarProviderTest : public QObject {
    Q_OBJECT

    ManualClock clock{t0};

    // Waits for the fetch to finish and returns its result, so the tests can be written as plain
    // sequential code.
    EventsResult fetch(EventKitCalendarProvider& p)
    {
        return test::await(p.fetchEvents(t0, t0.addDays(1)));
    }

private Q_SLOTS:
    // The provider identifier is also the first part of each event id: mapping expects
    // "eventkit_ev-1".
    void identity()
    {
        EventKitCalendarProvider p(clock, std::make_shared<ScriptedEventStore>());
        QCOMPARE(p.providerID(), QStringLiteral("eventkit"));
        QCOMPARE(p.displayName(), QStringLiteral("System Calendar"));
    }

    // For the settled statuses the scripted reply is the opposite of the expected result: full
    // access is paired with a refusal, restricted and denied with a grant. A provider that asked
    // anyway would therefore show up in the result as well as in the prompt count.
    void requestAccess_data()
    {
        QTest::addColumn<EventAuthorizationStatus>("status");
        QTest::addColumn<ScriptedEventStore::Reply>("reply");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QByteArray>("output");
        using S = EventAuthorizationStatus;
        using R = ScriptedEventStore::Reply;
        QTest::newRow("full access: no prompt")
            << S::fullAccess << R::refuse << true << 0 << QByteArray();
        QTest::newRow("restricted: no prompt")
            << S::restricted << R::grant << false << 0 << QByteArray();
        QTest::newRow("denied: no prompt") << S::denied << R::grant << false << 0 << QByteArray();
        QTest::newRow("write-only: no prompt")
            << S::writeOnly << R::grant << false << 0 << QByteArray();
        QTest::newRow("undetermined, granted")
            << S::notDetermined << R::grant << true << 1 << QByteArray();
        QTest::newRow("undetermined, refused")
            << S::notDetermined << R::refuse << false << 1 << QByteArray();
        // A failed request reaches the caller as "not granted", and the reason appears only in the
        // printed line.
        QTest::newRow("undetermined, failed")
            << S::notDetermined << R::fail << false << 1
            << QByteArray("Calendar access request failed: the prompt could not be shown\n");
        QTest::newRow("answered twice: the first answer counts")
            << S::notDetermined << R::twice << true << 1 << QByteArray();
        QTest::newRow("completion dropped: fails instead of hanging")
            << S::notDetermined << R::drop << false << 1
            << QByteArray("Calendar access request failed: The calendar store dropped the access "
                          "request\n");
    }

    // Runs one request per row and checks the printed text, the result and the number of requests
    // the store received.
    void requestAccess()
    {
        QFETCH(EventAuthorizationStatus, status);
        QFETCH(ScriptedEventStore::Reply, reply);
        QFETCH(bool, granted);
        QFETCH(int, prompts);
        QFETCH(QByteArray, output);
        auto store = std::make_shared<ScriptedEventStore>();
        store->status = status;
        store->reply = reply;
        EventKitCalendarProvider p(clock, store);
        // Capturing starts after the provider is built, so the output compared below belongs to
        // the request alone. An empty expected value means that nothing may be printed.
        StdoutCapture out;
        const Result<bool> result = test::await(p.requestAccess());
        QCOMPARE(out.take(), output);
        QVERIFY(result.ok()); // never fails towards its caller
        QCOMPARE(result.value(), granted);
        QCOMPARE(store->accessRequests.load(), prompts);
        // Authorization follows the store's status, not the answer to the request. In the row
        // "undetermined, granted" the request yields true, yet this expects false, because the
        // row's status is notDetermined.
        QCOMPARE(test::await(p.isAuthorized()), status == EventAuthorizationStatus::fullAccess);
    }

    void fetchNeedsFullAccess_data()
    {
        QTest::addColumn<EventAuthorizationStatus>("status");
        using S = EventAuthorizationStatus;
        QTest::newRow("not determined") << S::notDetermined;
        QTest::newRow("restricted") << S::restricted;
        QTest::newRow("denied") << S::denied;
        QTest::newRow("write-only") << S::writeOnly;
    }

    // The store holds a calendar and an event inside the window, so a provider that skipped the
    // check would return something instead of failing.
    void fetchNeedsFullAccess()
    {
        QFETCH(EventAuthorizationStatus, status);
        auto store = std::make_shared<ScriptedEventStore>();
        store->status = status;
        store->calendarList = {calendar(QStringLiteral("a"))};
        store->eventList = {storeEvent(QStringLiteral("1"), 0, 30, store->calendarList[0])};
        EventKitCalendarProvider p(clock, store);
        const EventsResult r = fetch(p);
        QVERIFY(!r.ok());
        // Confirms the error's type before the next check dereferences the pointer. QVERIFY leaves
        // the test when it fails, so a null pointer is not followed.
        QVERIFY(r.error().as<CalendarProviderError>());
        QCOMPARE(r.error().as<CalendarProviderError>()->kind(),
                 CalendarProviderError::notAuthorized);
        // The refusal has to come before the store is asked for events, not after.
        QCOMPARE(store->eventQueries.load(), 0);
        QVERIFY(!test::await(p.availableCalendars()).ok());
    }

    // A store that fails gives an error, which keeps the last good events: an empty or partial
    // list would make the failed calendars' meetings look cancelled.
    void storeFailureIsAnError()
    {
        // Declared first and so destroyed last: the folder stays on disk until the provider and
        // its backends are gone.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("work.ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One readable event from 10:00 to 10:30 UTC, an hour after t0. It gives the second
        // backend something to return, so a partial result would be possible.
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\n"
                   "UID:good\r\nDTSTART:20261218T100000Z\r\nDURATION:PT30M\r\n"
                   "SUMMARY:Good\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        // Closing flushes the buffered text to disk, so the folder backend can read the complete
        // file.
        file.close();
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        // The failing backend comes first, so the working one after it must not hide the failure.
        backends.push_back(std::make_unique<ExhaustedBackend>());
        backends.push_back(std::make_unique<IcsFolderBackend>(dir.path()));
        EventKitCalendarProvider p(clock, std::make_shared<SystemEventStore>(std::move(backends)));
        StdoutCapture out;
        const EventsResult r = fetch(p);
        // Exactly one line is expected, naming the backend by its prefix() and giving the
        // exception's text.
        QCOMPARE(out.lines(), QStringList{"Calendar store \"exhausted\" failed: std::bad_alloc"});
        QVERIFY(!r.ok());
        QVERIFY(r.error().as<CalendarProviderError>());
        QCOMPARE(r.error().as<CalendarProviderError>()->kind(),
                 CalendarProviderError::providerUnavailable);
    }

    // The queried column serves twice: as the calendar identifiers the store must be asked for,
    // and as the source of the expected event identifiers.
    void calendarSelection_data()
    {
        QTest::addColumn<CalendarProviderConfig>("config");
        QTest::addColumn<QStringList>("queried"); // empty: no query at all
        auto with = [](std::optional<QSet<QString>> included, QSet<QString> excluded) {
            CalendarProviderConfig c;
            c.includedCalendarIDs = std::move(included);
            c.excludedCalendarIDs = std::move(excluded);
            return c;
        };
        const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
        QTest::newRow("no restriction") << with(std::nullopt, {}) << QStringList{a, b, c};
        QTest::newRow("included") << with(QSet<QString>{a, c}, {}) << QStringList{a, c};
        QTest::newRow("excluded") << with(std::nullopt, {b}) << QStringList{a, c};
        // An included set that is present but empty selects nothing, whereas an absent one
        // (std::nullopt) selects every calendar. Treating the two alike would break either this
        // row or "no restriction".
        QTest::newRow("empty included set") << with(QSet<QString>{}, {}) << QStringList{};
        // The included set {a, b} less the excluded set {b} leaves only a.
        QTest::newRow("included and excluded: exclusion wins")
            << with(QSet<QString>{a, b}, {b}) << QStringList{a};
        QTest::newRow("only calendar included is excluded")
            << with(QSet<QString>{b}, {b}) << QStringList{};
        QTest::newRow("unknown identifier")
            << with(QSet<QString>{QStringLiteral("zz")}, {}) << QStringList{};
    }

    void calendarSelection()
    {
        QFETCH(CalendarProviderConfig, config);
        QFETCH(QStringList, queried);
        auto store = std::make_shared<ScriptedEventStore>();
        store->calendarList = {calendar(QStringLiteral("a")), calendar(QStringLiteral("b")),
                               calendar(QStringLiteral("c"))};
        // Gives each calendar one event, such as "a-1", and all of them start at 09:10. With equal
        // starts, the comparison at the end also requires the events to come back in calendar
        // order.
        for (const auto& cal : store->calendarList)
            store->eventList.append(storeEvent(cal.identifier + QStringLiteral("-1"), 10, 30, cal));
        EventKitCalendarProvider p(clock, store, config);
        const EventsResult r = fetch(p);
        QVERIFY(r.ok());
        // All selected calendars go into a single query. When none is left, the store must not be
        // asked at all, since an empty list of calendars could be taken to mean no restriction.
        QCOMPARE(store->eventQueries.load(), queried.isEmpty() ? 0 : 1);
        QCOMPARE(store->queriedCalendarIDs, queried);
        QStringList expected;
        for (const auto& id : queried)
            expected.append(id + QStringLiteral("-1"));
        QCOMPARE(originalIDs(r.value()), expected);
    }

    // The kept column lists identifiers in order of start time, not in the order the store returns
    // them.
    void filters_data()
    {
        QTest::addColumn<bool>("includeAllDay");
        QTest::addColumn<int>("minimumMinutes");
        QTest::addColumn<QStringList>("kept");
        // Events: "14m", "15m", "1m", "zero" (no length), "allday-1h", "allday-3d".
        QTest::newRow("defaults: all-day dropped, any length kept")
            << false << 0 << QStringList{"zero", "1m", "14m", "15m"};
        // The minimum is inclusive: 15 minutes passes a limit of 15, while 14, 1 and 0 do not.
        QTest::newRow("minimum 15 keeps 15, drops 14") << false << 15 << QStringList{"15m"};
        // The all-day events last 60 and 4320 minutes, so both pass the limit of 15. They start at
        // minutes 0 and 1, ahead of "15m" at minute 40, which explains the order.
        QTest::newRow("all-day included, minimum applies to them too")
            << true << 15 << QStringList{"allday-1h", "allday-3d", "15m"};
        QTest::newRow("all-day included, no minimum")
            << true << 0 << QStringList{"allday-1h", "allday-3d", "zero", "1m", "14m", "15m"};
    }

    void filters()
    {
        QFETCH(bool, includeAllDay);
        QFETCH(int, minimumMinutes);
        QFETCH(QStringList, kept);
        auto store = std::make_shared<ScriptedEventStore>();
        const StoreCalendar cal = calendar(QStringLiteral("a"));
        store->calendarList = {cal};
        // Store order differs from start order, so sorting shows.
        store->eventList = {storeEvent(QStringLiteral("15m"), 40, 15, cal),
                            storeEvent(QStringLiteral("14m"), 30, 14, cal),
                            storeEvent(QStringLiteral("1m"), 20, 1, cal),
                            storeEvent(QStringLiteral("zero"), 10, 0, cal),
                            storeEvent(QStringLiteral("allday-3d"), 1, 3 * 24 * 60, cal, true),
                            storeEvent(QStringLiteral("allday-1h"), 0, 60, cal, true)};
        CalendarProviderConfig config;
        config.includeAllDayEvents = includeAllDay;
        config.minimumDurationMinutes = minimumMinutes;
        EventKitCalendarProvider p(clock, store, config);
        const EventsResult r = fetch(p);
        QVERIFY(r.ok());
        QCOMPARE(originalIDs(r.value()), kept);
    }

    // Uses one provider for both fetches, so a configuration remembered from construction or from
    // the first fetch would be noticed.
    void configIsReadOnEveryFetch()
    {
        auto store = std::make_shared<ScriptedEventStore>();
        store->calendarList = {calendar(QStringLiteral("a")), calendar(QStringLiteral("b"))};
        store->eventList = {storeEvent(QStringLiteral("1"), 0, 30, store->calendarList[0]),
                            storeEvent(QStringLiteral("2"), 5, 30, store->calendarList[1])};
        EventKitCalendarProvider p(clock, store);
        QCOMPARE(originalIDs(fetch(p).value()), (QStringList{"1", "2"}));
        CalendarProviderConfig config;
        config.excludedCalendarIDs = {QStringLiteral("a")};
        int changes = 0;
        connect(&p, &EventKitCalendarProvider::configChanged, this, [&] { ++changes; });
        p.setConfig(config);
        // The signal is emitted on the thread of the receiver, so the lambda has already run when
        // setConfig returns and no event loop is needed before counting.
        QCOMPARE(changes, 1);
        // Event 1 belongs to the excluded calendar a, so only event 2 from calendar b is left.
        QCOMPARE(originalIDs(fetch(p).value()), QStringList{"2"});
    }

    void mapping_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<std::optional<QString>>("notes");
        QTest::addColumn<std::optional<QString>>("location");
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<std::optional<QString>>("color");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<std::optional<QUrl>>("meetingURL");
        QTest::addColumn<std::optional<MeetingType>>("meetingType");
        QTest::addColumn<std::optional<CalendarColor>>("expectedColor");
        // The type streamed into a row must match its column exactly, so absent values need a
        // typed empty optional and plain strings below are wrapped in std::optional<QString>.
        const std::optional<QString> none;
        const QString zoom = QStringLiteral("https://acme.zoom.us/j/123456789");
        // Colour components run from 0 to 1, so byte values are divided by 255. This is the
        // fallback for colour text that cannot be read; a missing colour stays missing.
        const CalendarColor blue{0.0, 122.0 / 255.0, 1.0, 1.0};
        QTest::newRow("no title, no colour")
            << none << none << none << none << none << QStringLiteral("Untitled Event")
            << std::optional<QUrl>() << std::optional<MeetingType>()
            << std::optional<CalendarColor>();
        // Eight hex digits are read as red, green, blue, alpha: FF is 1.0, 33 is 51/255 = 0.2, 66
        // is 102/255 = 0.4, and 80 is 128/255, about 0.5. Reading alpha first, as QColor does,
        // would give another colour.
        QTest::newRow("link in notes, colour with alpha")
            << std::optional<QString>("Standup") << std::optional<QString>("Join: " + zoom) << none
            << none << std::optional<QString>("#FF336680") << QStringLiteral("Standup")
            << std::optional<QUrl>(QUrl(zoom)) << std::optional<MeetingType>(MeetingType::zoom)
            << std::optional<CalendarColor>(
                   CalendarColor{1.0, 0x33 / 255.0, 0x66 / 255.0, 0x80 / 255.0});
        // In the short form each digit stands for a doubled pair, so "#0f0" equals "#00ff00", with
        // alpha 1 because none is given.
        QTest::newRow("link in location, short colour")
            << std::optional<QString>("Review") << none
            << std::optional<QString>("https://meet.google.com/abc-defg-hij") << none
            << std::optional<QString>("#0f0") << QStringLiteral("Review")
            << std::optional<QUrl>(QUrl("https://meet.google.com/abc-defg-hij"))
            << std::optional<MeetingType>(MeetingType::googleMeet)
            << std::optional<CalendarColor>(CalendarColor{0, 1, 0, 1});
        // The URL property joins the text search last.
        QTest::newRow("link only in the URL property; unreadable colour is system blue")
            << std::optional<QString>("Sync") << std::optional<QString>("agenda") << none
            << std::optional<QString>(zoom) << std::optional<QString>("not a colour")
            << QStringLiteral("Sync") << std::optional<QUrl>(QUrl(zoom))
            << std::optional<MeetingType>(MeetingType::zoom) << std::optional<CalendarColor>(blue);
    }

    // Sends one event through the provider and compares each mapped field, then fetches again to
    // see that the identifier is stable.
    void mapping()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(std::optional<QString>, notes);
        QFETCH(std::optional<QString>, location);
        QFETCH(std::optional<QString>, url);
        QFETCH(std::optional<QString>, color);
        QFETCH(QString, expectedTitle);
        QFETCH(std::optional<QUrl>, meetingURL);
        QFETCH(std::optional<MeetingType>, meetingType);
        QFETCH(std::optional<CalendarColor>, expectedColor);
        auto store = std::make_shared<ScriptedEventStore>();
        const StoreCalendar cal = calendar(QStringLiteral("work"), color);
        store->calendarList = {cal};
        StoreEvent e = storeEvent(QStringLiteral("ev-1"), 30, 45, cal);
        e.title = title;
        e.notes = notes;
        e.location = location;
        if (url)
            e.url = QUrl(*url);
        store->eventList = {e};
        EventKitCalendarProvider p(clock, store);
        const EventsResult first = fetch(p);
        QVERIFY(first.ok());
        // Checked before first() is called, which must not be used on an empty list.
        QCOMPARE(first.value().size(), 1);
        const CalendarEvent& got = first.value().first();
        QCOMPARE(got.id, QStringLiteral("eventkit_ev-1"));
        QCOMPARE(got.providerID, QStringLiteral("eventkit"));
        QCOMPARE(got.originalID, QStringLiteral("ev-1"));
        QCOMPARE(got.title, expectedTitle);
        QCOMPARE(got.notes, notes);
        QCOMPARE(got.location, location);
        QCOMPARE(got.startDate, e.start);
        QCOMPARE(got.endDate, e.end);
        QCOMPARE(got.isAllDay, false);
        QCOMPARE(got.meetingURL, meetingURL);
        // Comparing presence first makes the dereference below valid: on a mismatch QCOMPARE
        // leaves the test.
        QCOMPARE(got.meetingType.has_value(), meetingType.has_value());
        if (meetingType)
            QCOMPARE(MeetingType::Value(*got.meetingType), MeetingType::Value(*meetingType));
        QCOMPARE(got.calendarName, QStringLiteral("Title of work"));
        QCOMPARE(got.calendarColor.has_value(), expectedColor.has_value());
        if (expectedColor) {
            // qFuzzyCompare measures relative difference and does not work when a value is 0, as
            // red is in "#0f0". Adding 1 shifts the components to the range 1 to 2.
            QVERIFY(qFuzzyCompare(got.calendarColor->red + 1, expectedColor->red + 1));
            QVERIFY(qFuzzyCompare(got.calendarColor->green + 1, expectedColor->green + 1));
            QVERIFY(qFuzzyCompare(got.calendarColor->blue + 1, expectedColor->blue + 1));
            QVERIFY(qFuzzyCompare(got.calendarColor->alpha + 1, expectedColor->alpha + 1));
        }
        // Fetched again, it is the same event.
        const EventsResult second = fetch(p);
        QCOMPARE(second.value().first().id, got.id);
    }

    // Each pair holds the identifier and then the title, in the order the store lists the
    // calendars.
    void availableCalendars()
    {
        auto store = std::make_shared<ScriptedEventStore>();
        store->calendarList = {calendar(QStringLiteral("a")), calendar(QStringLiteral("b"))};
        EventKitCalendarProvider p(clock, store);
        const auto r = test::await(p.availableCalendars());
        QVERIFY(r.ok());
        QCOMPARE(r.value(),
                 (QList<QPair<QString, QString>>{{"a", "Title of a"}, {"b", "Title of b"}}));
    }
};

// Runs the tests under a QCoreApplication, without a display. The .moc include is needed because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(EventKitCalendarProviderTest)
#include "EventKitCalendarProviderTest.moc"
