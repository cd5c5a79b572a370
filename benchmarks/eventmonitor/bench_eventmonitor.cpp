// Cost of one poll (fetch, filter, sort, prune, both passes) and of one scheduling pass
// over lists of various sizes, on the manual clock.
#include "monitor/EventMonitor.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tellwick;

namespace {

// A day of meetings that repeats: slot i starts every day at i/count of the day, and each
// fetch answers the next occurrence of every slot. However far the clock has run, a fetch
// holds `count` upcoming events, and a 30-second poll sees count * 30 / 86400 of them
// replaced, so every size measures the same steady state.
class RollingProvider final : public CalendarProvider {
public:
    RollingProvider(const Clock& clock, int count)
        : CalendarProvider(clock), m_origin(clock.now()), m_count(count)
    {
    }
    QString providerID() const override { return QStringLiteral("bench"); }
    QString displayName() const override { return QStringLiteral("Bench"); }
    QCoro::Task<bool> isAuthorized() override { co_return true; }
    QCoro::Task<EventsResult> fetchUpcomingEvents() override { co_return EventsResult(next()); }
    QCoro::Task<EventsResult> fetchEvents(QDateTime, QDateTime) override
    {
        co_return EventsResult(next());
    }
    QCoro::Task<Result<bool>> requestAccess() override { co_return true; }
    QCoro::Task<Result<QList<QPair<QString, QString>>>> availableCalendars() override
    {
        co_return QList<QPair<QString, QString>>{};
    }

private:
    QList<CalendarEvent> next() const
    {
        constexpr qint64 day = 86400;
        const qint64 elapsed = m_origin.secsTo(clock().now());
        QList<CalendarEvent> events;
        events.reserve(m_count);
        // Reverse order of start within the first day, so the sort has work.
        for (int i = m_count - 1; i >= 0; --i) {
            const qint64 phase = 3600 + qint64(i) * day / m_count;
            const qint64 occurrence = elapsed <= phase ? 0 : (elapsed - phase + day - 1) / day;
            CalendarEvent e;
            e.id = QStringLiteral("bench_%1_%2").arg(i).arg(occurrence);
            e.startDate = m_origin.addSecs(phase + occurrence * day);
            e.endDate = e.startDate.addSecs(1800);
            events << e;
        }
        return events;
    }

    const QDateTime m_origin;
    const int m_count;
};

struct Setup {
    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    LinuxDesktopShell shell;
    PreferencesManager preferences{defaults, shell};
    EventMonitor monitor{preferences, clock};

    explicit Setup(int count)
    {
        monitor.startMonitoring({std::make_shared<RollingProvider>(clock, count)});
        clock.advance(0);
    }
};

void BM_Poll(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    for (auto _ : state)
        s.clock.advance(30); // one poll, plus the thirty ticks of the countdown
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Each poll handed the monitor the same number of upcoming events.
    const auto listed = s.monitor.upcomingEvents().size();
    if (listed == 0)
        state.SkipWithError("the monitor lists no upcoming events");
    state.counters["events"] = double(listed);
}
BENCHMARK(BM_Poll)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SchedulingPass(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    for (auto _ : state)
        s.monitor.scheduleNextAlert();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SchedulingPass)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_CheckPass(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    for (auto _ : state)
        s.monitor.checkUpcomingEvents();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
