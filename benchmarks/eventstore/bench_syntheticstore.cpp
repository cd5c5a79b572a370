// A 24-hour fetch over generated iCalendar calendars of 1,000 and 10,000 events, a fifth
// of them weekly series with an excluded date and a moved instance: the first fetch
// (every file parsed) and the repeated fetch with nothing changed.
#include "platform/eventstore/IcsFolderBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace tellwick;

namespace {

const QDateTime windowStart(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC);
constexpr int calendarCount = 4;

QString stamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Single events spread over a year around the window; series started up to a year ago.
void writeCalendars(const QString& folder, int events)
{
    for (int c = 0; c < calendarCount; ++c) {
        QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick bench//EN\r\n"
                         "X-WR-CALNAME:Bench " +
                         QByteArray::number(c) + "\r\n";
        for (int i = c; i < events; i += calendarCount) {
            const QString uid = QStringLiteral("bench-%1").arg(i);
            if (i % 5 == 0) {
                const QDateTime first = windowStart.addDays(-(i % 365)).addSecs((i % 10) * 1800);
                const int weeksToWindow = int(first.daysTo(windowStart) / 7);
                const QDateTime excluded = first.addDays(7 * (weeksToWindow / 2));
                const QDateTime moved = first.addDays(7 * (weeksToWindow / 2 + 1));
                ics += QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\n"
                                      "DTSTART:%2\r\nDTEND:%3\r\nSUMMARY:Series %4\r\n"
                                      "RRULE:FREQ=WEEKLY\r\nEXDATE:%5\r\n"
                                      "DESCRIPTION:Join at https://zoom.us/j/%4\r\nEND:VEVENT\r\n"
                                      "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\n"
                                      "RECURRENCE-ID:%6\r\nDTSTART:%7\r\nDTEND:%8\r\n"
                                      "SUMMARY:Series %4 (moved)\r\nEND:VEVENT\r\n")
                           .arg(uid, stamp(first), stamp(first.addSecs(1800)))
                           .arg(i)
                           .arg(stamp(excluded), stamp(moved), stamp(moved.addSecs(3600)),
                                stamp(moved.addSecs(5400)))
                           .toUtf8();
            } else {
                const QDateTime start =
                    windowStart.addSecs(qint64(i - events / 2) * 31536000 / events);
                ics += QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\n"
                                      "DTSTART:%2\r\nDTEND:%3\r\nSUMMARY:Meeting %4\r\n"
                                      "LOCATION:Room %4\r\nEND:VEVENT\r\n")
                           .arg(uid, stamp(start), stamp(start.addSecs(2700)))
                           .arg(i)
                           .toUtf8();
            }
        }
        ics += "END:VCALENDAR\r\n";
        QFile file(QDir(folder).filePath(QStringLiteral("bench%1.ics").arg(c)));
        if (!file.open(QIODevice::WriteOnly) || file.write(ics) != ics.size())
            qFatal("could not write the benchmark calendars");
    }
}

// One folder per size, made once per process.
const QString& folderFor(int events)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[events];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        writeCalendars(dir->path(), events);
    }
    static QString path;
    path = dir->path();
    return path;
}

QSet<QString> allCalendars(IcsFolderBackend& backend)
{
    QSet<QString> ids;
    for (const auto& c : backend.listing().calendars)
        ids.insert(c.identifier);
    return ids;
}

void BM_FirstFetch(benchmark::State& state)
{
    const QString folder = folderFor(int(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        auto backend = std::make_unique<IcsFolderBackend>(folder);
        found = backend->events(windowStart, windowStart.addDays(1), allCalendars(*backend)).size();
        state.PauseTiming(); // freeing the parsed files is no part of the fetch
        backend.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = double(found);
}
BENCHMARK(BM_FirstFetch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RepeatedFetch(benchmark::State& state)
{
    const QString folder = folderFor(int(state.range(0)));
    IcsFolderBackend backend(folder);
    const QSet<QString> ids = allCalendars(backend);
    backend.events(windowStart, windowStart.addDays(1), ids);
    std::size_t found = 0;
    // The window moves on as the monitor's poll does, thirty seconds at a time.
    qint64 offset = 0;
    for (auto _ : state) {
        const QDateTime from = windowStart.addSecs(offset);
        found = backend.events(from, from.addDays(1), ids).size();
        offset = (offset + 30) % 3600;
    }
    state.counters["events"] = double(found);
}
BENCHMARK(BM_RepeatedFetch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
