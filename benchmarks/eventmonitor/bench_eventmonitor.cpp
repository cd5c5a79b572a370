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

class FixedProvider final : public CalendarProvider {
public:
    FixedProvider(const Clock& clock, QList<CalendarEvent> events)
        : CalendarProvider(clock), m_events(std::move(events))
    {
    }
    QString providerID() const override { return QStringLiteral("bench"); }
    QString displayName() const override { return QStringLiteral("Bench"); }
    QCoro::Task<bool> isAuthorized() override { co_return true; }
    QCoro::Task<EventsResult> fetchUpcomingEvents() override { co_return EventsResult(m_events); }
    QCoro::Task<EventsResult> fetchEvents(QDateTime, QDateTime) override
    {
        co_return EventsResult(m_events);
    }
    QCoro::Task<Result<bool>> requestAccess() override { co_return true; }
    QCoro::Task<Result<QList<QPair<QString, QString>>>> availableCalendars() override
    {
        co_return QList<QPair<QString, QString>>{};
    }

private:
    QList<CalendarEvent> m_events;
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
        // Events spread over the next day in reverse order, so the sort has work.
        QList<CalendarEvent> events;
        for (int i = count; i > 0; --i) {
            CalendarEvent e;
            e.id = QStringLiteral("bench_%1").arg(i);
            e.startDate = clock.now().addSecs(3600 + qint64(i) * 86000 / count);
            e.endDate = e.startDate.addSecs(1800);
            events << e;
        }
        monitor.startMonitoring({std::make_shared<FixedProvider>(clock, events)});
        clock.advance(0);
    }
};

void BM_Poll(benchmark::State& state)
{
    Setup s(int(state.range(0)));
    for (auto _ : state)
        s.clock.advance(30); // one poll, plus the thirty ticks of the countdown
    state.SetItemsProcessed(state.iterations() * state.range(0));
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
