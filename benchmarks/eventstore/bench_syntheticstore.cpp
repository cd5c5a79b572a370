// A 24-hour fetch over generated iCalendar calendars of 1,000, 10,000 and 100,000 events
// in 1, 4, 20 or 200 files, a fifth of them weekly series with an excluded date and a moved
// instance: the first fetch (every file parsed), the repeated fetch with nothing changed,
// and the memory the store keeps per event of its files. A fetch that finds no event fails.
#include "platform/eventstore/IcsFolderBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <map>
#include <memory>

using namespace tellwick;

namespace {

const QDateTime windowStart(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC);
bool failed = false;

void reportFound(benchmark::State& state, std::size_t found)
{
    state.counters["events"] = double(found);
    if (found == 0) {
        failed = true;
        state.SkipWithError("the fetch found no events");
    }
}

QString stamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Single events spread over a year around the window; series started up to a year ago.
void writeCalendars(const QString& folder, int events, int calendarCount)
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

// One folder per size and file count, made once per process.
const QString& folderFor(int events, int files)
{
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[{events, files}];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        writeCalendars(dir->path(), events, files);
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

// Heap bytes in use (the allocator's count: exact, unlike RSS after frees) and RssAnon.
std::size_t heapInUse()
{
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

double rssAnonBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"events", "files"});
    for (int events : {1000, 10000, 100000})
        for (int files : {1, 20, 200})
            // 100,000 events in one file are about 30 MB: the store skips files over 20 MB.
            if (events / files <= 10000)
                b->Args({events, files});
    b->Args({10000, 4});
}

void BM_FirstFetch(benchmark::State& state)
{
    const QString folder = folderFor(int(state.range(0)), int(state.range(1)));
    std::size_t found = 0;
    for (auto _ : state) {
        auto backend = std::make_unique<IcsFolderBackend>(folder);
        found = backend->events(windowStart, windowStart.addDays(1), allCalendars(*backend)).size();
        state.PauseTiming(); // freeing the parsed files is no part of the fetch
        backend.reset();
        state.ResumeTiming();
    }
    reportFound(state, found);
}
BENCHMARK(BM_FirstFetch)->Apply(sizes)->Unit(benchmark::kMillisecond);

void BM_RepeatedFetch(benchmark::State& state)
{
    const QString folder = folderFor(int(state.range(0)), int(state.range(1)));
    malloc_trim(0);
    const std::size_t heapBefore = heapInUse();
    const double anonBefore = rssAnonBytes();
    IcsFolderBackend backend(folder);
    const QSet<QString> ids = allCalendars(backend);
    backend.events(windowStart, windowStart.addDays(1), ids);
    malloc_trim(0);
    // What the store keeps for the files it has read, per event in them.
    state.counters["heap_per_event"] =
        (double(heapInUse()) - double(heapBefore)) / double(state.range(0));
    state.counters["rss_anon_per_event"] = (rssAnonBytes() - anonBefore) / double(state.range(0));
    std::size_t found = 0;
    // The window moves on as the monitor's poll does, thirty seconds at a time.
    qint64 offset = 0;
    for (auto _ : state) {
        const QDateTime from = windowStart.addSecs(offset);
        found = backend.events(from, from.addDays(1), ids).size();
        offset = (offset + 30) % 3600;
    }
    reportFound(state, found);
}
BENCHMARK(BM_RepeatedFetch)->Apply(sizes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
