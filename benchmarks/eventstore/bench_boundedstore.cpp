// One poll (listing, then the day's events) over a folder where 1,000 ordinary meetings sit
// beside pathological calendars: a rule that can never occur, 300 per-second series with a
// huge COUNT, and a 1 MB description repeated every minute. The figure is the time until
// the ordinary meetings' answer is back, with a fresh store (every file read and expanded).
// A poll that misses an ordinary meeting fails instead of giving a figure.
#include "platform/eventstore/SystemEventStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <iostream>

using namespace tellwick;

namespace {

const QDateTime windowStart(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC);
constexpr int ordinaryCount = 1000;

QString stamp(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QByteArray vevent(const QString& uid, const QDateTime& start, const QByteArray& rest)
{
    return "BEGIN:VEVENT\r\nUID:" + uid.toUtf8() +
           "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + stamp(start).toUtf8() + "\r\n" + rest +
           "END:VEVENT\r\n";
}

void writeCalendar(const QString& path, const QByteArray& events)
{
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick bench//EN\r\n" +
                           events + "END:VCALENDAR\r\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ics) != ics.size())
        qFatal("could not write the benchmark calendars");
}

// range 1: the rule that can never occur is among them (main's store never answers then).
void writeFolder(const QString& folder, bool withImpossibleRule)
{
    QByteArray ordinary;
    for (int i = 0; i < ordinaryCount; ++i)
        ordinary += vevent(QStringLiteral("meeting-%1").arg(i),
                           windowStart.addSecs(qint64(i) * 86400 / ordinaryCount),
                           "DURATION:PT30M\r\nSUMMARY:Meeting\r\nLOCATION:Room\r\n");
    writeCalendar(folder + QStringLiteral("/ordinary.ics"), ordinary);

    if (withImpossibleRule)
        writeCalendar(folder + QStringLiteral("/impossible.ics"),
                      vevent(QStringLiteral("never"), windowStart.addDays(-30),
                             "DURATION:PT15M\r\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30\r\n"));

    QByteArray counted;
    for (int i = 0; i < 300; ++i)
        counted += vevent(QStringLiteral("count-%1").arg(i), windowStart.addDays(-300),
                          "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\n");
    writeCalendar(folder + QStringLiteral("/counts.ics"), counted);

    QByteArray description = "DESCRIPTION:";
    while (description.size() < 1024 * 1024)
        description += "Agenda item with many words to read before the meeting. ";
    QByteArray folded;
    for (qsizetype at = 0; at < description.size(); at += 74)
        folded += (at ? " " : "") + description.mid(at, 74) + "\r\n";
    writeCalendar(folder + QStringLiteral("/long.ics"),
                  vevent(QStringLiteral("long"), windowStart.addDays(-10),
                         "DURATION:PT1M\r\nRRULE:FREQ=MINUTELY\r\n" + folded));
}

void BM_PollBesidePathologicalFiles(benchmark::State& state)
{
    QTemporaryDir dir;
    writeFolder(dir.path(), state.range(0) != 0);
    std::size_t ordinary = 0;
    for (auto _ : state) {
        auto store = SystemEventStore::create(dir.path(), false);
        const QList<StoreCalendar> calendars = store->listing().calendars;
        const QList<StoreEvent> events =
            store->events(windowStart, windowStart.addDays(1), calendars);
        state.PauseTiming(); // counting and freeing are no part of the poll
        ordinary = 0;
        for (const StoreEvent& e : events)
            ordinary += e.identifier.startsWith(QLatin1String("ics:ordinary.ics/"));
        store.reset();
        state.ResumeTiming();
    }
    if (ordinary != ordinaryCount)
        state.SkipWithError("the ordinary meetings are not all in the answer");
    state.counters["events"] = double(ordinary);
}
BENCHMARK(BM_PollBesidePathologicalFiles)
    ->ArgName("impossible")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The figures go to standard error; the store's lines about the bad files are silenced.
    QLoggingCategory::setFilterRules(QStringLiteral("tellwick.store=false"));
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
