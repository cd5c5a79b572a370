// The store's poll over 5,000 events in a real Evolution Data Server, started on a private
// session bus with fresh folders (the program runs itself again under with-eds.sh): the
// first answer (the service reads the calendar) and the unchanged poll after it.
#include "platform/eventstore/SystemEventStore.h"
#include "platform/ManualClock.h"
#include "sources/EventKitCalendarProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace tellwick;

namespace {

constexpr int eventCount = 5000;
const QDateTime windowStart(QDate(2026, 3, 30), QTime(6, 0), Qt::UTC);
bool failed = false;

QByteArray utc(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8();
}

// The service's own calendar ("Personal"), written before the service first reads it: the
// events spread over a year from the window (about 14 a day), or all inside the window.
bool writeCalendar(bool allInWindow)
{
    const QString folder = QDir::homePath() + QStringLiteral("/.local/share");
    const QString path =
        qEnvironmentVariable("XDG_DATA_HOME", folder) + "/evolution/calendar/system/calendar.ics";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tellwick bench//EN\r\n";
    const qint64 span = allInWindow ? 86400 - 1800 : 365 * 86400;
    for (int i = 0; i < eventCount; ++i) {
        const QDateTime start = windowStart.addSecs(span * i / eventCount);
        out += "BEGIN:VEVENT\r\nUID:bench-" + QByteArray::number(i) +
               "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + utc(start) +
               "\r\nDTEND:" + utc(start.addSecs(1800)) + "\r\nSUMMARY:Meeting " +
               QByteArray::number(i) +
               "\r\nLOCATION:Room 4\r\nDESCRIPTION:Join at https://meet.example.com/" +
               QByteArray::number(i) + "\r\nEND:VEVENT\r\n";
    }
    out += "END:VCALENDAR\r\n";
    return f.write(out) == out.size();
}

QList<StoreCalendar> serviceCalendars(SystemEventStore& store)
{
    QList<StoreCalendar> list;
    for (const StoreCalendar& c : store.calendars()) {
        if (c.identifier.startsWith(QLatin1String("eds:")))
            list.append(c);
    }
    return list;
}

// A poll that finds nothing measured nothing: that is an error, not a figure.
bool check(benchmark::State& state, qsizetype found)
{
    state.counters["events"] = double(found);
    if (found > 0)
        return true;
    failed = true;
    state.SkipWithError("no events found in Evolution Data Server");
    return false;
}

struct Fixture {
    QTemporaryDir folder; // the store's own calendars folder: empty
    std::shared_ptr<SystemEventStore> store;
    QList<StoreCalendar> calendars;

    explicit Fixture(bool live) : store(SystemEventStore::create(folder.path(), true, live))
    {
        calendars = serviceCalendars(*store);
    }
    qsizetype poll(const QDateTime& from)
    {
        return store->events(from, from.addDays(1), calendars).size();
    }
};

void firstPoll(benchmark::State& state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        Fixture f(state.range(0) != 0);
        found = f.poll(windowStart);
    }
    check(state, found);
}

// The monitor's poll: the window moves on by the 30 s between polls, nothing changed.
void unchangedPoll(benchmark::State& state)
{
    Fixture f(state.range(0) != 0);
    QDateTime from = windowStart;
    qsizetype found = f.poll(from);
    if (!check(state, found))
        return;
    for (auto _ : state) {
        from = from.addSecs(30);
        if (from > windowStart.addSecs(3600))
            from = windowStart; // stays inside the views' range
        found = f.poll(from);
    }
    check(state, found);
}

// The whole of the monitor's poll over the live store: the provider's fetch, answered on the
// calling thread from the views while nothing changed (the events it mapped are kept; a
// window that moves past an event's start or end is cut from them again).
void providerPoll(benchmark::State& state)
{
    QTemporaryDir folder;
    ManualClock clock(windowStart);
    EventKitCalendarProvider provider(clock, SystemEventStore::create(folder.path(), true, true));
    const auto fetch = [&] {
        qsizetype found = -1;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            auto task = provider.fetchUpcomingEvents();
            auto result = co_await task;
            if (result.ok())
                found = result.value().size();
        }());
        return found;
    };
    qsizetype found = fetch();
    if (!check(state, found))
        return;
    for (auto _ : state) {
        clock.advance(30);
        if (clock.now() > windowStart.addSecs(3600))
            clock.setNow(windowStart);
        found = fetch();
    }
    check(state, found);
}

} // namespace

BENCHMARK(providerPoll)->Unit(benchmark::kMillisecond);
BENCHMARK(firstPoll)->ArgName("live")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(unchangedPoll)->ArgName("live")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The service and its folders must be this run's own: never the user's calendars.
    if (!qEnvironmentVariableIsSet("TELLWICK_BENCH_PRIVATE_EDS")) {
        std::vector<char*> args{const_cast<char*>(TELLWICK_WITH_EDS), const_cast<char*>("env"),
                                const_cast<char*>("TELLWICK_BENCH_PRIVATE_EDS=1")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(TELLWICK_WITH_EDS, args.data());
        std::perror("bench_edsstore: " TELLWICK_WITH_EDS);
        return 2;
    }
    const bool allInWindow = qEnvironmentVariable("BENCH_EDS_LAYOUT") == QLatin1String("day");
    if (!writeCalendar(allInWindow)) {
        std::fprintf(stderr, "bench_edsstore: the calendar could not be written\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::fprintf(stderr, "bench_edsstore: %d events over %s\n", eventCount,
                 allInWindow ? "the window's day" : "a year");
    benchmark::RunSpecifiedBenchmarks();
    return failed ? 1 : 0;
}
