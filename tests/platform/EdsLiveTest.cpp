// The calendar service's backend kept live by views, over a real Evolution Data Server on a
// private session bus (with-eds.sh): changes reach the next answer without the service
// being asked again, the answers match those of a query, and a service that leaves the bus
// is noticed and read anew when it comes back.
#include "platform/eventstore/EdsBackend.h"

#include <QTest>
#include <QTimeZone>

#include <gio/gio.h>
#include <libecal/libecal.h>

#include <csignal>

using namespace tellwick;

namespace {

constexpr const char* kCalendarUid = "tellwick-live-team";
const QDateTime kNow(QDate(2026, 3, 30), QTime(6, 0), Qt::UTC);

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
    g_object_unref(bus);
    return pids;
}

} // namespace

class EdsLiveTest : public QObject {
    Q_OBJECT

    ECalClient* m_client = nullptr;
    const QSet<QString> m_ids{QString::fromUtf8(kCalendarUid)};

    QList<StoreEvent> poll(EdsBackend& backend, int days = 1)
    {
        return backend.events(kNow, kNow.addDays(days), m_ids);
    }

private Q_SLOTS:
    void initTestCase()
    {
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
        while (!(source = e_source_registry_ref_source(registry, kCalendarUid)))
            g_main_context_iteration(nullptr, TRUE);
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    guint32(-1), nullptr, &error);
        QVERIFY2(client, error ? error->message : "");
        m_client = E_CAL_CLIENT(client);
        ICalComponent* comp = i_cal_component_new_from_string(kEvents);
        QVERIFY(comp);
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
        EdsBackend query;
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(query.requestAccess().isNull());
        QVERIFY(live.requestAccess().isNull());
        const QStringList expected = describe(poll(query, 3));
        // Plain, all-day, floating, the standup (the next one is excepted) and the moved one.
        QCOMPARE(expected.size(), 5);
        QVERIFY(expected.filter(QStringLiteral("Standup (moved)")).size() == 1);
        QCOMPARE(describe(poll(live, 3)), expected);
        const int queries = EdsBackend::queryCount();
        QCOMPARE(describe(poll(live, 3)), expected);
        QCOMPARE(describe(poll(live)), describe(poll(query)));
        QCOMPARE(EdsBackend::queryCount(), queries + 1); // only the query's own
    }

    void changesArriveWithoutAQuery()
    {
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(live.requestAccess().isNull());
        QVERIFY(!describe(poll(live)).isEmpty());
        const int queries = EdsBackend::queryCount();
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

        ICalComponent* changed = vevent("added-1", "Review (new room)", kNow.addSecs(7200));
        QVERIFY2(e_cal_client_modify_object_sync(m_client, changed, E_CAL_OBJ_MOD_ALL,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(changed);
        QTRY_VERIFY_WITH_TIMEOUT(titles().contains(QStringLiteral("Review (new room)")), 30000);
        QVERIFY(!titles().contains(QStringLiteral("Review")));
        for (const StoreEvent& e : poll(live)) {
            if (e.title == QStringLiteral("Review (new room)"))
                QCOMPARE(e.start, kNow.addSecs(7200));
        }

        QVERIFY2(e_cal_client_remove_object_sync(m_client, "added-1", nullptr, E_CAL_OBJ_MOD_ALL,
                                                 E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
                 error ? error->message : "");
        QTRY_VERIFY_WITH_TIMEOUT(!titles().contains(QStringLiteral("Review (new room)")), 30000);
        QCOMPARE(EdsBackend::queryCount(), queries);
    }

    // A calendar added to the registry is read at the next poll; one removed leaves it.
    void calendarsAddedAndRemoved()
    {
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(live.requestAccess().isNull());
        const QString extraUid = QStringLiteral("tellwick-live-extra");
        const QSet<QString> ids = m_ids + QSet<QString>{extraUid};
        const auto titles = [&] {
            QStringList list;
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
        g_object_unref(client);
        QTRY_VERIFY_WITH_TIMEOUT(titles().contains(extraUid + QStringLiteral(" Offsite")), 30000);

        QVERIFY2(e_source_remove_sync(source, nullptr, &error), error ? error->message : "");
        g_object_unref(source);
        g_object_unref(registry);
        QTRY_VERIFY_WITH_TIMEOUT(titles().filter(extraUid).isEmpty(), 30000);
        QVERIFY(!titles().isEmpty()); // the other calendar stays
    }

    // Stopped, the service is noticed leaving through the name watch; the next poll opens
    // the calendar anew (D-Bus activation starts it again).
    void serviceStoppingAndStarting()
    {
        EdsBackend live(EdsBackend::Mode::live);
        QVERIFY(live.requestAccess().isNull());
        const QStringList before = describe(poll(live));
        QVERIFY(!before.isEmpty());
        const int losses = EdsBackend::serviceLosses();
        const int queries = EdsBackend::queryCount();
        const QList<pid_t> factories = calendarFactories();
        QVERIFY(!factories.isEmpty());
        for (pid_t pid : factories)
            QVERIFY(::kill(pid, SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT((poll(live), EdsBackend::serviceLosses() > losses), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(describe(poll(live)) == before, 60000);
        QVERIFY(EdsBackend::queryCount() > queries); // read anew from the new service
        QVERIFY(!calendarFactories().isEmpty());
    }
};

QTEST_GUILESS_MAIN(EdsLiveTest)
#include "EdsLiveTest.moc"
