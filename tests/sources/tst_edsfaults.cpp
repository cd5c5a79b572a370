// The calendar service stopped while the application runs, and started again: the
// iCalendar folder's meeting keeps alerting, and the service's events come back at the
// next poll without a restart. Runs on a private session bus (with-eds.sh).
#include "../platform/StdoutCapture.h"
#include "platform/TestAwait.h"

#include "monitor/EventMonitor.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"
#include "sources/EventKitCalendarProvider.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gio/gio.h>
#include <libecal/libecal.h>

#include <csignal>
#include <sys/wait.h>

using namespace tellwick;

namespace {

constexpr const char* kCalendarUid = "tellwick-fault-team";
// The folder's meeting is set at 09:10 and the service's at 09:20, so with a lead time of 3
// minutes they alert at 09:07 and 09:17.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// The Z is written as literal text and nothing is converted, so start must already be in UTC: kNow
// plus 600 seconds gives 20260302T091000Z. The event lasts 1800 seconds, half an hour.
QByteArray icsEvent(const char* uid, const char* title, const QDateTime& start)
{
    const auto t = [](const QDateTime& d) {
        return d.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8();
    };
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid +
           "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + t(start) +
           "\r\nDTEND:" + t(start.addSecs(1800)) + "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\n";
}

QByteArray calendar(const QByteArray& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n" + events +
           "END:VCALENDAR\r\n";
}

// The pids of the calendar factories on this test's private bus (started for it by
// D-Bus activation).
QList<pid_t> calendarFactories()
{
    // Stays empty when the bus or the list of names can't be had, which looks the same to a caller
    // as no factory running.
    QList<pid_t> pids;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return pids;
    GVariant* names = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (names) {
        GVariantIter* it = nullptr;
        const char* name = nullptr;
        g_variant_get(names, "(as)", &it);
        // The "&s" format lends the string without copying it, so name may be used only while the
        // reply it points into is alive; that is why names is released after the loop.
        while (g_variant_iter_next(it, "&s", &name)) {
            if (!g_str_has_prefix(name, "org.gnome.evolution.dataserver.Calendar"))
                continue;
            GVariant* pid = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // The owner may leave the bus between the two calls; the lookup then gives null and
            // the name is skipped.
            if (pid) {
                guint32 value = 0;
                g_variant_get(pid, "(u)", &value);
                // One process can own several matching names; its pid is kept once, so that it
                // gets one signal.
                if (!pids.contains(pid_t(value)))
                    pids.append(pid_t(value));
                g_variant_unref(pid);
            }
        }
        g_variant_iter_free(it);
        g_variant_unref(names);
    }
    g_object_unref(bus);
    return pids;
}

} // namespace

class TestEdsFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The registry, the calendar client and calendarFactories() all talk over the session bus,
        // so setup stops here when no address for it is set.
        QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        GError* error = nullptr;
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        QVERIFY2(registry, error ? error->message : "no registry");
        ESource* scratch = e_source_new_with_uid(kCalendarUid, nullptr, &error);
        QVERIFY(scratch);
        // A calendar under the local stub with the local backend keeps its events on this machine,
        // so the test needs no account or network.
        e_source_set_parent(scratch, "local-stub");
        e_source_set_display_name(scratch, "Team");
        auto* ext = e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), "local");
        QVERIFY2(e_source_registry_commit_source_sync(registry, scratch, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(scratch);
        ESource* source = nullptr;
        // News of the committed source arrives through the default main context, so the loop must
        // run that context for the lookup to succeed. Each turn blocks until something happens,
        // and the loop has no time limit of its own.
        while (!(source = e_source_registry_ref_source(registry, kCalendarUid)))
            g_main_context_iteration(nullptr, TRUE);
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                    guint32(-1), nullptr, &error);
        QVERIFY2(client, error ? error->message : "");
        ICalComponent* comp = i_cal_component_new_from_string(
            calendar(icsEvent("eds-1", "Service meeting", kNow.addSecs(20 * 60))).constData());
        QVERIFY(comp);
        QVERIFY2(e_cal_client_receive_objects_sync(E_CAL_CLIENT(client), comp,
                                                   E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
                 error ? error->message : "");
        g_object_unref(comp);
        g_object_unref(client);
        g_object_unref(source);
        g_object_unref(registry);
    }

    // Killed, the service is started again by D-Bus activation at the next poll; hung
    // (stopped with SIGSTOP), a store that asks it at each poll goes on after its answer
    // time with its last answer, and a live store keeps what the service last told. The
    // folder's meeting alerts on time in all.
    void serviceStoppedOrHung_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("live");
        QTest::newRow("killed, queried") << false << false;
        QTest::newRow("hung, queried") << true << false;
        QTest::newRow("killed, live") << false << true;
        QTest::newRow("hung, live") << true << true;
    }
    void serviceStoppedOrHung()
    {
        QFETCH(bool, hang);
        QFETCH(bool, live);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("calendars"));
        QVERIFY(QDir().mkpath(folder));
        QFile ics(folder + QStringLiteral("/work.ics"));
        QVERIFY(ics.open(QIODevice::WriteOnly));
        ics.write(calendar(icsEvent("ics-1", "Folder meeting", kNow.addSecs(10 * 60))));
        ics.close();

        ManualClock clock(kNow);
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        LinuxDesktopShell shell(QStringLiteral("tellwick-test"));
        PreferencesManager preferences(defaults, shell);
        auto provider = std::make_shared<EventKitCalendarProvider>(
            clock, SystemEventStore::create(folder, true, live), CalendarProviderConfig{});
        QVERIFY(test::await(provider->requestAccess()).value());
        EventMonitor monitor(preferences, clock);
        QStringList alerted;
        monitor.setOnEventApproaching([&alerted](const CalendarEvent& e) { alerted << e.title; });
        const auto titles = [&monitor] {
            QStringList list;
            for (const CalendarEvent& e : monitor.upcomingEvents())
                list << e.title;
            return list;
        };
        const QStringList both{QStringLiteral("Folder meeting"), QStringLiteral("Service meeting")};
        const auto poll = [&] {
            const QDateTime before = monitor.lastFetchTime();
            clock.advance(preferences.pollingIntervalSeconds());
            QTRY_VERIFY_WITH_TIMEOUT(monitor.lastFetchTime() != before && !monitor.isPolling(),
                                     60000);
            ManualClock::drainQueuedCalls();
        };
        monitor.startMonitoring({provider});
        QTRY_VERIFY_WITH_TIMEOUT(monitor.lastFetchTime().isValid() && !monitor.isPolling(),
                                 kSlowServiceWaitMs);
        QCOMPARE(titles(), both);

        const QList<pid_t> factories = calendarFactories();
        QVERIFY(!factories.isEmpty());
        // A failing check still lets the service go on: stopped, it would hold the bus.
        const auto resume = qScopeGuard([&] {
            if (hang) {
                for (pid_t pid : factories)
                    ::kill(pid, SIGCONT);
            }
        });
        for (pid_t pid : factories)
            QVERIFY(::kill(pid, hang ? SIGSTOP : SIGTERM) == 0);
        if (!hang)
            QTRY_VERIFY_WITH_TIMEOUT(calendarFactories().isEmpty(), kSlowServiceWaitMs);

        StdoutCapture out;
        poll();
        if (hang) {
            // Its meetings stand as the service last told them: a live store holds them, one
            // that asks at each poll keeps its last answer and says the service is not
            // answering. The folder's changes still show meanwhile.
            const auto stillShown = [&] {
                QCOMPARE(titles(), both);
                const QList<StoreProblem> notAnswering{
                    {QString(), QStringLiteral("eds"), QString(),
                     QStringLiteral("Did not answer; its meetings are shown as last read")}};
                QCOMPARE(provider->problems(), live ? QList<StoreProblem>() : notAnswering);
            };
            stillShown();
            QFile extra(folder + QStringLiteral("/extra.ics"));
            QVERIFY(extra.open(QIODevice::WriteOnly));
            extra.write(calendar(icsEvent("ics-2", "Folder addition", kNow.addSecs(40 * 60))));
            extra.close();
            poll();
            QCOMPARE(titles(), both + QStringList{QStringLiteral("Folder addition")});
            QVERIFY(extra.remove());
            poll();
            stillShown();
        } else {
            // Started again by this very poll; on a loaded machine the new service may
            // take longer than one poll's answer time to open, so allow a few polls.
            for (int i = 0; i < 4 && titles() != both; ++i)
                poll();
            QCOMPARE(titles(), both);
            QVERIFY(!calendarFactories().isEmpty());
        }
        // The folder's meeting alerts at its instant (lead time 3 minutes).
        clock.advance(clock.now().secsTo(kNow.addSecs(7 * 60)));
        ManualClock::drainQueuedCalls();
        QCOMPARE(alerted, QStringList{QStringLiteral("Folder meeting")});
        const QStringList lines = out.lines();
        if (hang && !live)
            QVERIFY2(lines.contains(QStringLiteral(
                         "Calendar store \"eds\" did not answer; continuing without it")),
                     qPrintable(lines.join(u'\n')));

        if (hang) {
            for (pid_t pid : factories)
                QVERIFY(::kill(pid, SIGCONT) == 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT((poll(), titles() == both), kSlowServiceWaitMs);
        clock.advance(clock.now().secsTo(kNow.addSecs(17 * 60)));
        ManualClock::drainQueuedCalls();
        QCOMPARE(alerted, both);
    }
};

QTEST_GUILESS_MAIN(TestEdsFaults)
#include "tst_edsfaults.moc"
