#include "platform/eventstore/IcsFolderBackend.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/ManualClock.h"
#include "sources/EventKitCalendarProvider.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <iostream>
#include <qcoro/qcorotask.h>

using namespace tellwick;

namespace {

QString fixtures()
{
    return QDir::cleanPath(QStringLiteral(TELLWICK_FIXTURES_DIR "/ics-real-world"));
}

// Today: the endless series of the files expand from their first instance years ago.
const QDateTime windowStart(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC);

QSet<QString> allFiles(IcsFolderBackend& backend)
{
    QSet<QString> ids;
    for (const auto& c : backend.listing().calendars)
        ids.insert(c.identifier);
    return ids;
}

void coldFetch(benchmark::State& state)
{
    std::size_t events = 0;
    for (auto _ : state) {
        IcsFolderBackend backend(fixtures());
        events = backend.events(windowStart, windowStart.addDays(1), allFiles(backend)).size();
    }
    state.counters["events"] = double(events);
}

void warmFetch(benchmark::State& state)
{
    IcsFolderBackend backend(fixtures());
    const QSet<QString> ids = allFiles(backend);
    std::size_t events = 0;
    for (auto _ : state)
        events = backend.events(windowStart, windowStart.addDays(1), ids).size();
    state.counters["events"] = double(events);
}

void warmTwoWeeks(benchmark::State& state)
{
    IcsFolderBackend backend(fixtures());
    const QSet<QString> ids = allFiles(backend);
    std::size_t events = 0;
    for (auto _ : state)
        events = backend.events(windowStart, windowStart.addDays(14), ids).size();
    state.counters["events"] = double(events);
}

// What the monitor's poll costs: the provider's upcoming fetch, off the main thread and back.
void providerUpcoming(benchmark::State& state)
{
    ManualClock clock(windowStart);
    EventKitCalendarProvider provider(clock, SystemEventStore::create(fixtures(), false));
    for (auto _ : state) {
        bool ok = false;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            auto result = co_await provider.fetchUpcomingEvents();
            ok = result.ok();
        }());
        benchmark::DoNotOptimize(ok);
    }
}

} // namespace

BENCHMARK(coldFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(warmFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(warmTwoWeeks)->Unit(benchmark::kMillisecond);
BENCHMARK(providerUpcoming)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The figures go to standard error: standard output gets a line about the broken
    // fixture at every cold start, and is silenced.
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
