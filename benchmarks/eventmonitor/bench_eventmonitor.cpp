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

// A source that answers every fetch with `next()`; the rest of the interface as a
// source that is always readable.
class ListProvider : public CalendarProvider {
public:
    ListProvider(const Clock& clock, QString id) : CalendarProvider(clock), m_id(std::move(id)) {}
    QString providerID() const override { return m_id; }
    QString displayName() const override { return m_id; }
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

protected:
    virtual QList<CalendarEvent> next() const = 0;

private:
    const QString m_id;
};

// A day of meetings that repeats: slot i starts every day at i/count of the day, and each
// fetch answers the next occurrence of every slot. However far the clock has run, a fetch
// holds `count` upcoming events, and a 30-second poll sees count * 30 / 86400 of them
// replaced, so every size measures the same steady state.
class RollingProvider final : public ListProvider {
public:
    RollingProvider(const Clock& clock, int count)
        : ListProvider(clock, QStringLiteral("bench")), m_origin(clock.now()), m_count(count)
    {
    }

private:
    QList<CalendarEvent> next() const override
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

// The same `count` meetings at every fetch, one a minute from a month ahead: a poll where
// nothing changed. `fresh`: each answer is a new list (what a source that maps its store's
// records again gives); else the very list of the last answer.
class SteadyProvider final : public ListProvider {
public:
    SteadyProvider(const Clock& clock, int count, bool fresh)
        : ListProvider(clock, QStringLiteral("steady")), m_fresh(fresh)
    {
        for (int i = 0; i < count; ++i) {
            CalendarEvent e;
            e.id = QStringLiteral("steady_%1").arg(i);
            e.providerID = providerID();
            e.title = QStringLiteral("Meeting %1").arg(i);
            e.location = QStringLiteral("Room %1").arg(i % 40);
            e.startDate = clock.now().addDays(30).addSecs(60 * qint64(i));
            e.endDate = e.startDate.addSecs(1800);
            e.calendarName = QStringLiteral("Work");
            m_events << e;
        }
    }

private:
    QList<CalendarEvent> next() const override
    {
        if (!m_fresh)
            return m_events;
        QList<CalendarEvent> copy;
        copy.reserve(m_events.size());
        for (const CalendarEvent& e : m_events) {
            CalendarEvent c = e;
            c.title = QString(e.title.constData(), e.title.size()); // texts of their own
            copy << c;
        }
        return copy;
    }

    QList<CalendarEvent> m_events;
    const bool m_fresh;
};

struct Setup {
    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    LinuxDesktopShell shell;
    PreferencesManager preferences{defaults, shell};
    EventMonitor monitor{preferences, clock};

    explicit Setup(int count)
        : Setup([count](const Clock& c) { return std::make_shared<RollingProvider>(c, count); })
    {
    }
    // `source` makes the one source over this setup's clock.
    template <class MakeSource> explicit Setup(MakeSource source)
    {
        monitor.startMonitoring({source(clock)});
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

// A poll after which nothing is published: the sources answered as before.
void BM_UnchangedPoll(benchmark::State& state)
{
    Setup s([&state](const Clock& c) {
        return std::make_shared<SteadyProvider>(c, int(state.range(0)), state.range(1) != 0);
    });
    ManualClock& clock = s.clock;
    EventMonitor& monitor = s.monitor;
    if (monitor.upcomingEvents().size() != state.range(0))
        state.SkipWithError("the monitor does not list every meeting");
    quint64 published = 0;
    QObject::connect(&monitor, &EventMonitor::upcomingEventsChanged, [&] { ++published; });
    for (auto _ : state)
        clock.advance(30);
    if (published != 0)
        state.SkipWithError("an unchanged poll published its list");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnchangedPoll)
    ->ArgNames({"events", "fresh"})
    ->Args({1000, 0})
    ->Args({5000, 0})
    ->Args({1000, 1})
    ->Args({5000, 1})
    ->Unit(benchmark::kMicrosecond);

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
