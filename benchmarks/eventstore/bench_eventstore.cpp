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

// The real-world exports live beside the checkout, not in it: TELLWICK_FIXTURES_DIR in the
// environment names them, else the folder known when this was built.
QString fixturesRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("TELLWICK_FIXTURES_DIR");
    return QDir::cleanPath(fromEnvironment.isEmpty() ? QStringLiteral(TELLWICK_FIXTURES_DIR)
                                                     : fromEnvironment);
}

QString fixtures()
{
    return fixturesRoot() + QStringLiteral("/ics-real-world");
}

bool failed = false;

// A fetch that finds nothing measured nothing: that is an error, not a figure.
void reportEvents(benchmark::State& state, std::size_t events)
{
    state.counters["events"] = double(events);
    if (events == 0) {
        failed = true;
        state.SkipWithError("no events found in the fixtures");
    }
}

// A day of the large export's year: it holds one meeting a day then, and the endless
// series of the other files expand from their first instance years before.
const QDateTime windowStart(QDate(2024, 3, 14), QTime(8, 0), Qt::UTC);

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
    reportEvents(state, events);
}

void warmFetch(benchmark::State& state)
{
    IcsFolderBackend backend(fixtures());
    const QSet<QString> ids = allFiles(backend);
    std::size_t events = 0;
    for (auto _ : state)
        events = backend.events(windowStart, windowStart.addDays(1), ids).size();
    reportEvents(state, events);
}

void warmTwoWeeks(benchmark::State& state)
{
    IcsFolderBackend backend(fixtures());
    const QSet<QString> ids = allFiles(backend);
    std::size_t events = 0;
    for (auto _ : state)
        events = backend.events(windowStart, windowStart.addDays(14), ids).size();
    reportEvents(state, events);
}

// What the monitor's poll costs: the provider's upcoming fetch, off the main thread and back.
void providerUpcoming(benchmark::State& state)
{
    ManualClock clock(windowStart);
    std::size_t events = 0;
    EventKitCalendarProvider provider(clock, SystemEventStore::create(fixtures(), false));
    for (auto _ : state) {
        bool ok = false;
        std::size_t found = 0;
        QCoro::waitFor([&]() -> QCoro::Task<void> {
            auto fetch = provider.fetchUpcomingEvents();
            auto result = co_await fetch;
            ok = result.ok();
            if (ok)
                found = std::size_t(result.value().size());
        }());
        events = found;
        if (!ok) {
            failed = true;
            state.SkipWithError("the provider's fetch failed");
            return;
        }
    }
    reportEvents(state, events);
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
    const QDir folder(fixtures());
    if (folder.entryList({QStringLiteral("*.ics")}, QDir::Files).isEmpty()) {
        std::fprintf(stderr,
                     "bench_eventstore: no iCalendar files in %s; set TELLWICK_FIXTURES_DIR to "
                     "the folder holding ics-real-world\n",
                     qPrintable(folder.path()));
        return 2;
    }
    // The figures go to standard error: standard output gets a line about the broken
    // fixture at every cold start, and is silenced.
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return failed ? 1 : 0;
}
