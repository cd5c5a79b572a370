// A refresh asked for while the start-up poll is still out, over the real calendar service
// (Evolution Data Server on a private bus): the list it awaits holds the service's meeting.
// Each round is a fresh application state over a fresh store, so that its views are new.
#include "AppFixture.h"

#include "../platform/StdoutCapture.h"

#include <QTest>

#include <libecal/libecal.h>

using namespace apptest;
using namespace tellwick;

namespace {

// Half an hour after the fixture's start, in the service's own "Personal" calendar.
const char* meeting = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n"
                      "BEGIN:VEVENT\r\nUID:race-1\r\nDTSTAMP:20260101T000000Z\r\n"
                      "DTSTART:20260302T093000Z\r\nDTEND:20260302T100000Z\r\n"
                      "SUMMARY:Service meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

} // namespace

class TestPollRace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refreshDuringFirstPoll();
};

void TestPollRace::initTestCase()
{
    QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    QVERIFY2(registry, error ? error->message : "no registry");
    ESource* source = e_source_registry_ref_source(registry, "system-calendar");
    QVERIFY(source);
    EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                                guint32(-1), nullptr, &error);
    QVERIFY2(client, error ? error->message : "");
    ICalComponent* calendar = i_cal_component_new_from_string(meeting);
    QVERIFY(calendar);
    QVERIFY2(e_cal_client_receive_objects_sync(E_CAL_CLIENT(client), calendar,
                                               E_CAL_OPERATION_FLAG_NONE, nullptr, &error),
             error ? error->message : "");
    g_object_unref(calendar);
    g_object_unref(client);
    g_object_unref(source);
    g_object_unref(registry);
}

void TestPollRace::refreshDuringFirstPoll()
{
    StdoutCapture quiet;
    // It went wrong about every other round.
    for (int round = 0; round < 20; ++round) {
        auto f = std::make_unique<Fixture>();
        f->withEds = true;
        f->start(false);
        // As soon as monitoring starts, before its first poll has answered.
        bool asked = false;
        bool early = false;
        bool done = false;
        // Every other round once the poll is out, else before it starts.
        const bool whilePolling = round % 2 == 1;
        EventMonitor& monitor = f->app->eventMonitor();
        const auto ask = [&] {
            if (asked || done || (whilePolling && !monitor.isPolling()))
                return;
            early = !monitor.lastFetchTime().isValid();
            [](AppState* state, bool* flag) -> QCoro::Task<> {
                co_await state->refreshEvents();
                *flag = true;
            }(f->app.get(), &done);
            asked = true;
        };
        QObject::connect(f->app.get(), &AppState::startUpFinished, f->app.get(), ask);
        QObject::connect(&monitor, &EventMonitor::isPollingChanged, f->app.get(), ask);
        // A bound for a hang, not a figure for speed.
        QTRY_VERIFY_WITH_TIMEOUT(done, 120000);
        QVERIFY(early);
        QStringList titles;
        for (const CalendarEvent& e : f->app->upcomingEvents())
            titles << e.title;
        QVERIFY2(titles.contains(QStringLiteral("Service meeting")),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(titles.join(u','))));
        f.reset();
        ManualClock::drainQueuedCalls();
    }
}

QTEST_MAIN(TestPollRace)
#include "tst_pollrace.moc"
