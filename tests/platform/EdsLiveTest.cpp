// The calendar service's backend kept live by views, over a real Evolution Data Server on a
// private session bus (with-eds.sh): changes reach the next answer without the service
// being asked again, the answers match those of a query, and a service that leaves the bus
// is noticed and read anew when it comes back.
#include "StdoutCapture.h"

#include "platform/eventstore/EdsBackend.h"
#include "platform/eventstore/SystemEventStore.h"

#include <QTest>
#include <QTimeZone>

#include <gio/gio.h>
#include <libecal/libecal.h>

#include <csignal>

using namespace tellwick;

namespace {

// This uid names the source in the service's registry and doubles as the calendar's identifier. A
// backend is given it bare, through m_ids, while a store is given it with "eds:" in front.
constexpr const char* kCalendarUid = "tellwick-live-team";
// 06:00 UTC is 08:00 in Berlin, one day after summer time began there. Every window in these tests
// starts here, so the standup at 09:00 Berlin time (07:00 UTC) still lies ahead, and a window of
// one day ends at 06:00 UTC on 31 March.
const QDateTime kNow(QDate(2026, 3, 30), QTime(6, 0), Qt::UTC);

// Over the three days from kNow these make five events: Planning, the holiday already under way,
// dinner at 18:00 local time (16:00 UTC), the standup of 30 March and the moved one. EXDATE drops
// the standup of 31 March, RECURRENCE-ID moves that of 1 April from 09:00 to 14:00, and that of 2
// April, at 07:00 UTC, starts an hour after the window has ended. The series repeats daily,
// whatever its UID says.
const char* kEvents = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Tellwick tests//EN
BEGIN:VEVENT
UID:plain-1
DTSTAMP:20260301T000000Z
DTSTART:20260330T090000Z
DTEND:20260330T100000Z
SUMMARY:Planning
END:VEVENT
BEGIN:VEVENT
UID:allday-1
DTSTAMP:20260301T000000Z
DTSTART;VALUE=DATE:20260330
DTEND;VALUE=DATE:20260331
SUMMARY:Holiday
END:VEVENT
BEGIN:VEVENT
UID:floating-1
DTSTAMP:20260301T000000Z
DTSTART:20260330T180000
DTEND:20260330T190000
SUMMARY:Dinner
END:VEVENT
BEGIN:VEVENT
UID:weekly-1
DTSTAMP:20260301T000000Z
DTSTART;TZID=Europe/Berlin:20260316T090000
DTEND;TZID=Europe/Berlin:20260316T093000
RRULE:FREQ=DAILY;UNTIL=20260410T235959Z
EXDATE;TZID=Europe/Berlin:20260331T090000
SUMMARY:Standup
END:VEVENT
BEGIN:VEVENT
UID:weekly-1
DTSTAMP:20260301T000000Z
RECURRENCE-ID;TZID=Europe/Berlin:20260401T090000
DTSTART;TZID=Europe/Berlin:20260401T140000
DTEND;TZID=Europe/Berlin:20260401T150000
SUMMARY:Standup (moved)
END:VEVENT
END:VCALENDAR
)";

// Builds a half-hour event by parsing its text. The start must already be in UTC, because a
// literal Z is appended and nothing is converted: kNow plus 3600 seconds gives
// DTSTART:20260330T070000Z and DTEND:20260330T073000Z. The uid and title go in unescaped, so they
// must be plain text without line breaks. The caller owns the component and has to unref it.
ICalComponent* vevent(const char* uid, const char* title, const QDateTime& start)
{
    const auto t = [](const QDateTime& d) {
        return d.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8();
    };
    const QByteArray text = QByteArray("BEGIN:VEVENT\r\nUID:") + uid +
                            "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + t(start) +
                            "\r\nDTEND:" + t(start.addSecs(1800)) + "\r\nSUMMARY:" + title +
                            "\r\nEND:VEVENT\r\n";
    return i_cal_component_new_from_string(text.constData());
}

// Flattens events to text so that two answers can be compared whole. The lines are sorted, so the
// order in which a backend returns its events does not matter, and an event without a title gets
// an empty one.
QStringList describe(const QList<StoreEvent>& list)
{
    QStringList lines;
    for (const StoreEvent& e : list)
        lines << QStringLiteral("%1 %2 %3 %4%5")
                     .arg(e.identifier, e.start.toString(Qt::ISODate), e.end.toString(Qt::ISODate),
                          e.title.value_or(QString()), e.allDay ? " all-day" : "");
    lines.sort();
    return lines;
}

// The pids owning the calendar service's names on this test's private bus.
QList<pid_t> calendarFactories()
{
    QList<pid_t> pids;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The question goes to the bus itself, so asking does not start the calendar service. When
    // nobody owns the name the call fails and returns null, and the list stays empty, which lets a
    // caller tell a running service from a stopped one. Otherwise the list holds the one owner's
    // pid.
    GVariant* pid = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID",
        g_variant_new("(s)", "org.gnome.evolution.dataserver.Calendar8"), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (pid) {
        guint32 value = 0;
        g_variant_get(pid, "(u)", &value);
        pids.append(pid_t(value));
        g_variant_unref(pid);
    }
    // The session connection is shared within the process; this gives back only the reference
    // taken above.
    g_object_unref(bus);
    return pids;
}

// Counts the calls that reach the backend: the blocking ones (made on the store's worker)
// and those answered at once on the caller's thread.
class CountedBackend final : public EventStoreBackend {
public:
    // Takes over the inner backend and forwards every call to it unchanged, the prefix and the
    // timeout included, so a store treats the pair as it would the inner backend alone.
    explicit CountedBackend(std::unique_ptr<EventStoreBackend> inner) : m_inner(std::move(inner)) {}
    QString prefix() const override { return m_inner->prefix(); }
    EventAuthorizationStatus accessStatus() const override { return m_inner->accessStatus(); }
    Error requestAccess() override { return m_inner->requestAccess(); }
    StoreListing listing() override
    {
        // Counted before the call is passed on, so a call that is still running is already
        // included.
        ++blockingCalls;
        return m_inner->listing();
    }
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QSet<QString>& ids) override
    {
        ++blockingCalls;
        return m_inner->events(start, end, ids);
    }
    std::optional<StoreListing> cachedListing() override
    {
        auto answer = m_inner->cachedListing();
        // An empty optional means that the inner backend could not answer at once. It adds 0 here,
        // so only answers actually given are counted.
        cachedAnswers += answer.has_value();
        return answer;
    }
    std::optional<QList<StoreEvent>> cachedEvents(const QDateTime& start, const QDateTime& end,
                                                  const QSet<QString>& ids) override
    {
        auto answer = m_inner->cachedEvents(start, end, ids);
        cachedAnswers += answer.has_value();
        return answer;
    }
    std::chrono::milliseconds answerTimeout() const override { return m_inner->answerTimeout(); }

    // Atomic because the blocking calls count on the store's worker while the test reads the
    // numbers on its own thread.
    std::atomic<int> blockingCalls{0};
    std::atomic<int> cachedAnswers{0};

private:
    std::unique_ptr<EventStoreBackend> m_inner;
};

// A calendar of the service's, made through its registry; removed by remove().
struct ScratchCalendar {
    ESourceRegistry* registry = nullptr;
    ESource* source = nullptr;
    ECalClient* client = nullptr;

    // Creates the calendar on the service and connects a client to it. On failure it returns false
    // and leaves in the members whatever was already obtained, which remove() then releases, so
    // the caller needs no cleanup of its own. Call it once per object, since a second call would
    // overwrite the references held.
    bool make(const char* uid, const char* title)
    {
        GError* error = nullptr;
        registry = e_source_registry_new_sync(nullptr, &error);
        if (!registry)
            return false;
        ESource* scratch = e_source_new_with_uid(uid, nullptr, &error);
        e_source_set_parent(scratch, "local-stub");
        e_source_set_display_name(scratch, title);
        auto* ext = e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), "local");
        const bool committed =
            e_source_registry_commit_source_sync(registry, scratch, nullptr, &error);
        g_object_unref(scratch);
        if (!committed) {
            g_clear_error(&error);
            return false;
        }
        // The registry object learns of new sources through the main context, so a committed
        // source may not be visible yet. Each turn blocks until some event has been handled and
        // then looks again.
        while (!(source = e_source_registry_ref_source(registry, uid)))
            g_main_context_iteration(nullptr, TRUE);
        EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1),
                                               nullptr, &error);
        g_clear_error(&error);
        client = c ? E_CAL_CLIENT(c) : nullptr;
        // The pointer converts to bool: true only when the client is connected.
        return client;
    }
    bool add(const QByteArray& ics)
    {
        // Text that does not parse gives null, which makes the result false without calling the
        // service. g_clear_object() accepts the null as well.
        ICalComponent* comp = i_cal_component_new_from_string(ics.constData());
        const bool added =
            comp && e_cal_client_create_object_sync(client, comp, E_CAL_OPERATION_FLAG_NONE,
                                                    nullptr, nullptr, nullptr);
        g_clear_object(&comp);
        return added;
    }
    // Works after a make() that stopped halfway and may be called twice: every pointer is checked
    // or cleared, so a second call finds only nulls. The client goes first, then the calendar is
    // removed from the service, and last the registry is released.
    void remove()
    {
        g_clear_object(&client);
        if (source)
            e_source_remove_sync(source, nullptr, nullptr);
        g_clear_object(&source);
        g_clear_object(&registry);
    }
    // Removal in the destructor also covers a test that returns early from a failed check, so the
    // calendar does not stay behind for the tests that follow.
    ~ScratchCalendar() { remove(); }
};

} // namespace

class EdsLiveTest : public QObject {
    Q_OBJECT

    ECalClient* m_client = nullptr;
    // Identifiers as a backend takes them, without the prefix that a store puts in front.
    const QSet<QString> m_ids{QString::fromUtf8(kCalendarUid)};

    // Asks the backend directly, with no store and no worker between, so the query counter
    // reflects just what this call caused.
    QList<StoreEvent> poll(EdsBackend& backend, int days = 1)
    {
        return backend.events(kNow, kNow.addDays(days), m_ids);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The floating dinner and the all-day holiday take their instants from the system's zone,
        // so the expected times hold only in this one. A failed check here keeps the other tests
        // from running.
        QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
        GError* error = nullptr;
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        QVERIFY2(registry, error ? error->message : "no registry");
        ESource* scratch = e_source_new_with_uid(kCalendarUid, nullptr, &error);
        e_source_set_parent(scratch, "local-stub");
        e_source_set_display_name(scratch, "Team");
        auto* ext = e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), "local");
        QVERIFY2(e_source_registry_commit_source_sync(registry, scratch, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(scratch);
        ESource* source = nullptr;
        // The commit has returned, but this registry object sees the source only once the main
        // context has delivered the news.
        while (!(source = e_source_registry_ref_source(registry, kCalendarUid)))
            g_main_context_iteration(nullptr, TRUE);
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    guint32(-1), nullptr, &error);
        QVERIFY2(client, error ? error->message : "");
        // The cast returns the same object, so m_client takes over the reference from the connect
        // call. It stays open for all tests, which change the calendar through it, and is dropped
        // in cleanupTestCase().
        m_client = E_CAL_CLIENT(client);
        ICalComponent* comp = i_cal_component_new_from_string(kEvents);
        QVERIFY(comp);
        // The whole VCALENDAR is received in one call, so the standup series and its moved
        // instance, which share the UID weekly-1, arrive together.
        QVERIFY2(e_cal_client_receive_objects_sync(m_client, comp, E_CAL_OPERATION_FLAG_NONE,
                                                   nullptr, &error),
                 error ? error->message : "");
        g_object_unref(comp);
        g_object_unref(source);
        g_object_unref(registry);
    }

    void cleanupTestCase() { g_clear_object(&m_client); }

    // Series, detached instances, exceptions, all-day and floating times alike.
    void answersAsTheQueryDoes()
    {
        // Two backends over the same calendar: one asks the service at each poll and gives the
        // reference answer, the other keeps views.
        EdsBackend query;
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(query.requestAccess().isNull());
        QVERIFY(live.requestAccess().isNull());
        const QStringList expected = describe(poll(query, 3));
        // Plain, all-day, floating, the standup (the next one is excepted) and the moved one.
        QCOMPARE(expected.size(), 5);
        QVERIFY(expected.filter(QStringLiteral("Standup (moved)")).size() == 1);
        QCOMPARE(describe(poll(live, 3)), expected);
        // Read only after the first live poll, which may need queries to fill its views. From here
        // on the live backend has to manage without.
        const int queries = EdsBackend::queryCount();
        QCOMPARE(describe(poll(live, 3)), expected);
        // The live backend also answers a narrower window, one day instead of three, from what it
        // holds. The reference backend beside it makes the single query allowed for in the next
        // line.
        QCOMPARE(describe(poll(live)), describe(poll(query)));
        QCOMPARE(EdsBackend::queryCount(), queries + 1); // only the query's own
    }

    void changesArriveWithoutAQuery()
    {
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(live.requestAccess().isNull());
        // This first poll opens the calendar, so that the counter read next covers nothing but the
        // changes made below.
        QVERIFY(!describe(poll(live)).isEmpty());
        const int queries = EdsBackend::queryCount();
        // Each call polls the live backend anew. The waiting checks below call it repeatedly until
        // the change has come through, and none of those polls may cost a query.
        const auto titles = [&] {
            QStringList list;
            for (const StoreEvent& e : poll(live))
                list << e.title.value_or(QString());
            list.sort();
            return list;
        };
        GError* error = nullptr;

        ICalComponent* added = vevent("added-1", "Review", kNow.addSecs(3600));
        QVERIFY2(e_cal_client_create_object_sync(m_client, added, E_CAL_OPERATION_FLAG_NONE,
                                                 nullptr, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(added);
        QTRY_VERIFY_WITH_TIMEOUT(titles().contains(QStringLiteral("Review")), 30000);

        // The same UID makes this a change of the existing event: its title is new and its start
        // moves from 07:00 to 08:00 UTC.
        ICalComponent* changed = vevent("added-1", "Review (new room)", kNow.addSecs(7200));
        QVERIFY2(e_cal_client_modify_object_sync(m_client, changed, E_CAL_OBJ_MOD_ALL,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(changed);
        QTRY_VERIFY_WITH_TIMEOUT(titles().contains(QStringLiteral("Review (new room)")), 30000);
        // contains() compares whole strings, so "Review (new room)" does not count as "Review".
        // The check would fail if the old event had stayed beside the changed one.
        QVERIFY(!titles().contains(QStringLiteral("Review")));
        for (const StoreEvent& e : poll(live)) {
            if (e.title == QStringLiteral("Review (new room)"))
                QCOMPARE(e.start, kNow.addSecs(7200));
        }

        QVERIFY2(e_cal_client_remove_object_sync(m_client, "added-1", nullptr, E_CAL_OBJ_MOD_ALL,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
                 error ? error->message : "");
        QTRY_VERIFY_WITH_TIMEOUT(!titles().contains(QStringLiteral("Review (new room)")), 30000);
        // Adding, changing and removing the event, with all the polls between, left the counter
        // where it was.
        QCOMPARE(EdsBackend::queryCount(), queries);
    }

    // A calendar added to the registry is read at the next poll; one removed leaves it.
    void calendarsAddedAndRemoved()
    {
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(live.requestAccess().isNull());
        const QString extraUid = QStringLiteral("tellwick-live-extra");
        // The extra uid is asked for before its calendar exists. An identifier without a calendar
        // adds no events and does not disturb the answer for the others.
        const QSet<QString> ids = m_ids + QSet<QString>{extraUid};
        const auto titles = [&] {
            QStringList list;
            // The calendar's identifier goes in front of the title, so filtering by the extra uid
            // finds events of that calendar whatever they are called.
            for (const StoreEvent& e : live.events(kNow, kNow.addDays(1), ids))
                list << e.calendar.identifier + QLatin1Char(' ') + e.title.value_or(QString());
            return list;
        };
        QVERIFY(titles().filter(extraUid).isEmpty());

        GError* error = nullptr;
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        QVERIFY2(registry, error ? error->message : "no registry");
        ESource* scratch = e_source_new_with_uid(extraUid.toUtf8().constData(), nullptr, &error);
        e_source_set_parent(scratch, "local-stub");
        e_source_set_display_name(scratch, "Extra");
        auto* ext = e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), "local");
        QVERIFY2(e_source_registry_commit_source_sync(registry, scratch, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(scratch);
        ESource* source = nullptr;
        while (!(source = e_source_registry_ref_source(registry, "tellwick-live-extra")))
            g_main_context_iteration(nullptr, TRUE);
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    guint32(-1), nullptr, &error);
        QVERIFY2(client, error ? error->message : "");
        ICalComponent* comp = vevent("extra-1", "Offsite", kNow.addSecs(5400));
        QVERIFY2(e_cal_client_create_object_sync(E_CAL_CLIENT(client), comp,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr,
                                                 &error),
                 error ? error->message : "");
        g_object_unref(comp);
        // The live backend has its own connection, so the client that created the event is not
        // needed for the event to be seen. The source is kept for the removal below.
        g_object_unref(client);
        QTRY_VERIFY_WITH_TIMEOUT(titles().contains(extraUid + QStringLiteral(" Offsite")), 30000);

        QVERIFY2(e_source_remove_sync(source, nullptr, &error), error ? error->message : "");
        g_object_unref(source);
        g_object_unref(registry);
        QTRY_VERIFY_WITH_TIMEOUT(titles().filter(extraUid).isEmpty(), 30000);
        QVERIFY(!titles().isEmpty()); // the other calendar stays
    }

    // An unchanged poll is answered from the views on the caller's thread: the store's
    // worker is not asked. A change told by the service goes through the worker once, still
    // without a query, and the poll after it is answered at once again.
    void unchangedPollsTakeNoThread()
    {
        // The store takes ownership further down; the raw pointer is kept only to read the
        // counters and is valid as long as the store lives.
        auto* counted = new CountedBackend(std::make_unique<EdsBackend>(EdsBackend::Mode::live));
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        backends.emplace_back(counted);
        SystemEventStore store(std::move(backends));
        // A store expects identifiers with the backend's prefix, hence "eds:" before the uid that
        // m_ids holds bare.
        const QList<StoreCalendar> team{
            {QStringLiteral("eds:") + QString::fromUtf8(kCalendarUid), QStringLiteral("Team"), {}}};
        const auto titles = [&] {
            QStringList list;
            for (const StoreEvent& e : store.events(kNow, kNow.addDays(1), team))
                list << e.title.value_or(QString());
            list.sort();
            return list;
        };
        const QStringList first = titles();
        QVERIFY(!first.isEmpty());
        // Listing once before the counters are read gives the backend its chance to prepare this
        // answer as well, as the first titles() did for the events.
        const qsizetype listed = store.listing().calendars.size();
        QVERIFY(listed > 0);
        const int blocking = counted->blockingCalls;
        const int cached = counted->cachedAnswers;
        const int queries = EdsBackend::queryCount();
        QCOMPARE(titles(), first);
        QCOMPARE(store.listing().calendars.size(), listed);
        QCOMPARE(counted->blockingCalls, blocking);
        // Two answers given at once: one for the events and one for the listing. Together with the
        // unchanged number of blocking calls this shows that the worker was passed by.
        QCOMPARE(counted->cachedAnswers, cached + 2);

        GError* error = nullptr;
        ICalComponent* added = vevent("late-1", "Late addition", kNow.addSecs(4 * 3600));
        QVERIFY2(e_cal_client_create_object_sync(m_client, added, E_CAL_OPERATION_FLAG_NONE,
                                                 nullptr, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(added);
        QTRY_VERIFY_WITH_TIMEOUT(titles().contains(QStringLiteral("Late addition")), 30000);
        QVERIFY(counted->blockingCalls > blocking);
        // Taken anew, because the polls made while waiting may have gone to the worker more than
        // once. Only the next poll has to do without it.
        const int afterChange = counted->blockingCalls;
        QVERIFY(titles().contains(QStringLiteral("Late addition")));
        QCOMPARE(counted->blockingCalls, afterChange);
        QCOMPARE(EdsBackend::queryCount(), queries);

        QVERIFY2(e_cal_client_remove_object_sync(m_client, "late-1", nullptr, E_CAL_OBJ_MOD_ALL,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
                 error ? error->message : "");
        QTRY_VERIFY_WITH_TIMEOUT(!titles().contains(QStringLiteral("Late addition")), 30000);
    }

    // A calendar whose series expand past the bound over the view's range is left to the
    // query, which leaves it out with its line; the other calendar is answered as usual.
    void crowdedCalendarIsBounded()
    {
        // Declared before both backends and so destroyed after them: the calendar is removed only
        // when neither is reading any more.
        ScratchCalendar crowded;
        QVERIFY(crowded.make("tellwick-live-crowded", "Crowded"));
        // 12 series of one a minute: 17,280 instances a day together.
        for (int i = 0; i < 12; ++i) {
            // Each series needs a UID of its own; with a shared one they would not count as twelve
            // separate events.
            const QByteArray uid = "every-minute-" + QByteArray::number(i);
            QVERIFY(crowded.add("BEGIN:VEVENT\r\nUID:" + uid +
                                "\r\nDTSTAMP:20260101T000000Z\r\n"
                                "DTSTART:20260330T060000Z\r\nDTEND:20260330T060030Z\r\n"
                                "RRULE:FREQ=MINUTELY\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n"));
        }
        EdsBackend query;
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(live.requestAccess().isNull());
        QVERIFY(query.requestAccess().isNull());
        const QSet<QString> ids = m_ids + QSet<QString>{QStringLiteral("tellwick-live-crowded")};
        // Asked for the usual calendar alone. The answer for both calendars must equal it, which
        // proves that the crowded one adds nothing and takes nothing away.
        const QStringList expected = describe(poll(query));
        QVERIFY(!expected.isEmpty());
        // A fresh capture in each round means that the second poll has to print the line again for
        // itself.
        for (int round = 0; round < 2; ++round) {
            StdoutCapture capture;
            const QStringList answer = describe(live.events(kNow, kNow.addDays(1), ids));
            const QStringList lines = capture.lines();
            QCOMPARE(answer, expected);
            QVERIFY2(lines.contains(QStringLiteral("Leaving out calendar \"Crowded\": its events "
                                                   "take too long to expand")),
                     qPrintable(lines.join(u'\n')));
        }
    }

    // Stopped, the service is noticed leaving through the name watch; the next poll opens
    // the calendar anew (D-Bus activation starts it again).
    void serviceStoppingAndStarting()
    {
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(live.requestAccess().isNull());
        const QStringList before = describe(poll(live));
        QVERIFY(!before.isEmpty());
        // Both counters belong to the class and not to one backend, so only their growth from here
        // on means anything.
        const int losses = EdsBackend::serviceLosses();
        const int queries = EdsBackend::queryCount();
        const QList<pid_t> factories = calendarFactories();
        QVERIFY(!factories.isEmpty());
        for (pid_t pid : factories)
            QVERIFY(::kill(pid, SIGTERM) == 0);
        // The comma runs a poll before each look at the counter, and the extra parentheses keep
        // the macro from taking it for a second argument.
        QTRY_VERIFY_WITH_TIMEOUT((poll(live), EdsBackend::serviceLosses() > losses), 30000);
        // While the service is down a poll may give less than before, so the comparison is
        // repeated until the full answer is back, with more time allowed than elsewhere for the
        // start.
        QTRY_VERIFY_WITH_TIMEOUT(describe(poll(live)) == before, 60000);
        QVERIFY(EdsBackend::queryCount() > queries); // read anew from the new service
        // Looking up the name's owner starts nothing, so an owner found here was brought up by the
        // polls.
        QVERIFY(!calendarFactories().isEmpty());
    }
};

QTEST_GUILESS_MAIN(EdsLiveTest)
#include "EdsLiveTest.moc"
