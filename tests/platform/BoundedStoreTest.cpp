// Bad calendar input costs a bounded amount of time and memory and leaves the other
// calendars' meetings alone: each case puts a good meeting in one file and the bad input
// in a file beside it, in a real calendars folder read by the real store.
#include "StdoutCapture.h"

#include "platform/eventstore/EventStoreBackend.h"
#include "platform/eventstore/IcsFolderBackend.h"
#include "platform/eventstore/SystemEventStore.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <new>

#include <malloc.h>

using namespace tellwick;

namespace {

// The poll's window: a day from now.
const QDateTime now(QDate(2026, 3, 27), QTime(8, 0), Qt::UTC);
const QDateTime meetingStart = now.addSecs(2 * 3600);

// Waited for a call that may hang, so that a hang fails the test instead of stalling it.
constexpr auto hangBound = std::chrono::seconds(120);

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

QByteArray calendar(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tellwick tests//EN\r\n" + body +
           "END:VCALENDAR\r\n";
}

QByteArray vevent(const QByteArray& uid, const QByteArray& start, const QByteArray& rest)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + start +
           "\r\n" + rest + "END:VEVENT\r\n";
}

QByteArray goodMeeting()
{
    return calendar(
        vevent("good-1", "20260327T100000Z", "DTEND:20260327T103000Z\r\nSUMMARY:Good\r\n"));
}

// A 1 MB description, folded as files carry it.
QByteArray longDescription()
{
    QByteArray line = "DESCRIPTION:";
    const QByteArray words = "Agenda item with many words to read before the meeting. ";
    while (line.size() < 1024 * 1024)
        line += words;
    QByteArray folded;
    for (qsizetype at = 0; at < line.size(); at += 74)
        folded += (at ? " " : "") + line.mid(at, 74) + "\r\n";
    return folded;
}

qint64 rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The highest resident size since the last reset, and the reset (Linux: "5" into clear_refs).
qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

bool resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Under the sanitizers memory is theirs (shadow, quarantine): the bound is not measured.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryIsMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryIsMeasured = false;
#else
constexpr bool memoryIsMeasured = true;
#endif
#else
constexpr bool memoryIsMeasured = true;
#endif

// Calendar files as big as the store reads (20 MB): many small events spread over a year
// around the window, or many small monthly series begun a year before it.
QByteArray manySmallEvents(int count, bool series)
{
    QByteArray body;
    body.reserve(20 * 1024 * 1024);
    const QDateTime first = series ? now.addDays(-365) : now.addDays(-182);
    const qint64 step = series ? 30 * 86400 / count : 365 * 86400 / count;
    for (int i = 0; i < count; ++i) {
        const QDateTime start = first.addSecs(i * step);
        body += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) +
                "\r\nDTSTART:" + start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() +
                (series ? "\r\nDURATION:PT30M\r\nRRULE:FREQ=MONTHLY\r\nSUMMARY:S"
                        : "\r\nDURATION:PT30M\r\nSUMMARY:Meeting ") +
                QByteArray::number(i) + "\r\nEND:VEVENT\r\n";
    }
    return calendar(body);
}

// The store's answer, on a thread of its own, waited for as long as a hang would take.
std::optional<QList<StoreEvent>> poll(SystemEventStore& store)
{
    auto answer = std::async(std::launch::async, [&store] {
        return store.events(now, now.addDays(1), store.calendars());
    });
    if (answer.wait_for(hangBound) != std::future_status::ready) {
        std::quick_exit(3); // the call hangs: nothing can stop it
    }
    return answer.get();
}

// A backend whose every call fails, as an allocation that cannot be made does (unless told
// what to answer).
class FailingBackend final : public EventStoreBackend {
public:
    QString prefix() const override { return QStringLiteral("failing"); }
    EventAuthorizationStatus accessStatus() const override
    {
        return EventAuthorizationStatus::fullAccess;
    }
    Error requestAccess() override { return {}; }
    StoreListing listing() override
    {
        if (failListing)
            throw std::bad_alloc();
        return {{StoreCalendar{QStringLiteral("c"), QStringLiteral("Failing"), std::nullopt}}, {}};
    }
    QList<StoreEvent> events(const QDateTime&, const QDateTime&, const QSet<QString>&) override
    {
        if (!answers)
            throw std::bad_alloc();
        QList<StoreEvent> list;
        for (const auto& [title, start] : *answers) {
            StoreEvent e;
            e.identifier = title;
            e.title = title;
            e.start = start;
            e.end = start.addSecs(1800);
            e.calendar = StoreCalendar{QStringLiteral("c"), QStringLiteral("Failing"), {}};
            list.append(e);
        }
        return list;
    }
    std::optional<QList<StoreEvent>> cachedEvents(const QDateTime&, const QDateTime&,
                                                  const QSet<QString>&) override
    {
        if (failCached)
            throw std::bad_alloc();
        return std::nullopt;
    }
    std::chrono::milliseconds answerTimeout() const override { return std::chrono::seconds(60); }
    bool failListing = false;
    bool failCached = false;
    // Set: the blocking call answers these (title and start) instead of failing.
    std::optional<QList<std::pair<QString, QDateTime>>> answers;
};

// A failing backend beside a folder holding one good meeting.
struct BesideAGoodFolder {
    QTemporaryDir dir;
    FailingBackend* failing = new FailingBackend; // owned by the store
    SystemEventStore store{[this] {
        write(dir.filePath("good.ics"), goodMeeting());
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        backends.emplace_back(failing);
        backends.push_back(std::make_unique<IcsFolderBackend>(dir.path()));
        return backends;
    }()};
};

} // namespace

class BoundedStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void badInputBesideAGoodMeeting_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("leftOut"); // the bad file's calendar gives nothing
        QTest::addColumn<int>("waitMs");   // how long the store waits for one file

        // One call of libical's iterator would search for the 30th of February for ever.
        QTest::newRow("impossible rule")
            << calendar(vevent("never", "20260101T090000Z",
                               "DURATION:PT15M\r\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30\r\n"
                               "SUMMARY:Never\r\n"))
            << "Skipping event never in calendar file %1: its recurrence rule can never occur" << 1
            << false << 5000;

        QByteArray counted;
        for (int i = 0; i < 300; ++i)
            counted += vevent("count-" + QByteArray::number(i), "20250301T000000Z",
                              "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\n");
        QTest::newRow("300 huge-count per-second series")
            << calendar(counted)
            << "Skipping event count-%2 in calendar file %1: it repeats too often" << 300 << false
            << 5000;

        // libical matches no negative day in rules up to daily ones, and searches for it.
        QTest::newRow("negative day in an hourly rule")
            << calendar(vevent("last", "20260101T090000Z",
                               "DURATION:PT15M\r\nRRULE:FREQ=HOURLY;BYMONTH=1;BYMONTHDAY=-30\r\n"))
            << "Skipping event last in calendar file %1: its recurrence rule can never occur" << 1
            << false << 5000;
        // libical works out every change of a zone from its start: one each second for
        // decades would never end.
        QTest::newRow("time zone that changes every second")
            << calendar("BEGIN:VTIMEZONE\r\nTZID:Custom/Fast\r\nBEGIN:STANDARD\r\n"
                        "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                        "RRULE:FREQ=SECONDLY;COUNT=2000000000\r\nEND:STANDARD\r\n"
                        "END:VTIMEZONE\r\n" +
                        vevent("fast", "20260327T110000", "DURATION:PT1H\r\n")
                            .replace("DTSTART:", "DTSTART;TZID=Custom/Fast:"))
            << "Skipping time zone Custom/Fast in calendar file %1: its offsets change too "
               "often; the name is looked up instead"
            << 1 << false << 5000;
        // The next 31st of May is months away: libical would walk there second by second.
        QTest::newRow("rule of seconds on a far day")
            << calendar(
                   vevent("may", "20260101T090000Z",
                          "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY;BYMONTH=5,6;BYMONTHDAY=31\r\n"))
            << QString() << 0 << false << 5000;
        // Counted, the 29th of February two years later is walked to second by second inside
        // one call of libical. The store gives up on the file, and on nothing else.
        QTest::newRow("rule that searches for years")
            << calendar(vevent("rare", "20260301T000000Z",
                               "DURATION:PT1S\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;"
                               "COUNT=10\r\n") +
                        vevent("beside", "20260327T110000Z", "DURATION:PT1H\r\n"))
            << "Leaving out calendar file %1: Cannot be read: its repeating events take too long "
               "to expand"
            << 1 << true << 300;
    }

    void badInputBesideAGoodMeeting()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, line);
        QFETCH(int, lines);
        QFETCH(bool, leftOut);
        QFETCH(int, waitMs);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("calendars"));
        write(folder + "/good.ics", goodMeeting());
        const QString badPath = QDir(folder).filePath(QStringLiteral("bad.ics"));
        write(badPath, bad);
        IcsFolderBackend::Limits limits;
        limits.fileWait = std::chrono::milliseconds(waitMs);
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        backends.push_back(std::make_unique<IcsFolderBackend>(folder, limits));
        SystemEventStore store(std::move(backends));

        for (int round = 0; round < 2; ++round) {
            StdoutCapture out;
            const auto events = poll(store);
            const QStringList said = out.lines();
            QVERIFY(events);
            bool good = false;
            int fromBadFile = 0;
            for (const StoreEvent& e : *events) {
                if (e.identifier == "ics:good.ics/good-1") {
                    good = true;
                    QCOMPARE(e.start, meetingStart);
                }
                if (e.calendar.identifier == "ics:bad.ics")
                    ++fromBadFile;
            }
            QVERIFY(good);
            if (leftOut)
                QCOMPARE(fromBadFile, 0);
            else
                QVERIFY(fromBadFile <= 1); // the first instance, at most
            // Said once: the verdict holds until the file changes.
            QStringList expected;
            for (int i = 0; round == 0 && i < lines; ++i)
                expected.append(
                    QString(line).replace("%1", badPath).replace("%2", QString::number(i)));
            QCOMPARE(said, expected);
        }
        // The calendar left out says why in the Calendars tab.
        const StoreListing listing = store.listing();
        QList<StoreProblem> problems;
        if (leftOut)
            problems.append(
                {QStringLiteral("ics:bad.ics"), QStringLiteral("bad"), badPath,
                 QString(line).replace("%1", badPath).section(QStringLiteral(": "), 1)});
        QCOMPARE(listing.problems, problems);
    }

    // A file with more instances than one file may keep keeps its first series whole and
    // leaves out the rest, said once; a calendar beside it is untouched.
    void fileOverItsInstancesKeepsWhatCameFirst()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("calendars"));
        write(folder + "/good.ics", goodMeeting());
        QByteArray series;
        for (int i = 0; i < 3; ++i)
            series += vevent("half-hourly-" + QByteArray::number(i), "20260301T000000Z",
                             "DURATION:PT5M\r\nRRULE:FREQ=MINUTELY;INTERVAL=30\r\n");
        const QString path = QDir(folder).filePath(QStringLiteral("many.ics"));
        write(path, calendar(series));
        IcsFolderBackend::Limits limits;
        limits.instancesPerFile = 150; // one series' two days and more, not two series'
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        backends.push_back(std::make_unique<IcsFolderBackend>(folder, limits));
        SystemEventStore store(std::move(backends));
        for (int round = 0; round < 2; ++round) {
            StdoutCapture out;
            const auto events = poll(store);
            const QStringList said = out.lines();
            QVERIFY(events);
            QMap<QString, int> perSeries;
            for (const StoreEvent& e : *events)
                ++perSeries[e.identifier.section(u'/', 0, 1)];
            QCOMPARE(perSeries, (QMap<QString, int>{{"ics:good.ics/good-1", 1},
                                                    {"ics:many.ics/half-hourly-0", 48}}));
            QCOMPARE(said, round == 0 ? QStringList{"Skipping events of calendar file " + path +
                                                    " from half-hourly-1 on: it holds too many "
                                                    "instances"}
                                      : QStringList());
        }
    }

    // An hourly rule limited to some days gives the times of those days in the window.
    void hourlyRuleOnSomeDays()
    {
        QTemporaryDir dir;
        write(dir.filePath("fridays.ics"),
              calendar(vevent("fri", "20260302T010000Z",
                              "DURATION:PT10M\r\nRRULE:FREQ=HOURLY;INTERVAL=2;BYDAY=FR;"
                              "BYMONTH=3\r\n")));
        auto store = SystemEventStore::create(dir.path(), false);
        const auto events = poll(*store);
        QVERIFY(events);
        QStringList starts;
        for (const StoreEvent& e : *events)
            starts.append(e.start.toString(Qt::ISODate));
        starts.sort();
        QStringList expected;
        for (int hour = 9; hour < 24; hour += 2)
            expected.append(QStringLiteral("2026-03-27T%1:00:00Z").arg(hour, 2, 10, QChar('0')));
        QCOMPARE(starts, expected);
    }

    // Every instance of a series shares the event's texts: a long description repeated every
    // minute costs its size once, not once per instance.
    void longDescriptionEveryMinute()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("calendars"));
        write(folder + "/good.ics", goodMeeting());
        write(folder + "/long.ics",
              calendar(vevent("long", "20260301T000000Z",
                              "DURATION:PT1M\r\nRRULE:FREQ=MINUTELY\r\nSUMMARY:Long\r\n" +
                                  longDescription())));
        auto store = SystemEventStore::create(folder, false);
        const qint64 idle = rssKiB();
        QVERIFY(idle > 0);
        qint64 peak = idle;
        for (int i = 0; i < 3; ++i) { // the answer is also kept by the store
            const auto events = poll(*store);
            QVERIFY(events);
            peak = std::max(peak, rssKiB());
            int everyMinute = 0;
            bool good = false;
            for (const StoreEvent& e : *events) {
                everyMinute += e.identifier.startsWith("ics:long.ics/long/");
                good = good || e.identifier == "ics:good.ics/good-1";
            }
            QVERIFY(good);
            QCOMPARE(everyMinute, 24 * 60);
        }
        const qint64 grownMiB = (peak - idle) / 1024;
        qInfo("RSS idle %lld MiB, peak %lld MiB", idle / 1024, peak / 1024);
        QVERIFY2(grownMiB < 100, qPrintable(QString::number(grownMiB)));
    }

    // One calendar file of up to 20 MB costs a bounded amount of memory while it is read and
    // while it is kept, whatever it holds, and the meeting beside it still comes.
    // Thousands of made-up zone names (each looked up once and remembered, within a bound)
    // leave the real zones named after them read right.
    void manyMadeUpZoneNames()
    {
        QByteArray body;
        for (int i = 0; i < 3000; ++i)
            body +=
                vevent("made-up-" + QByteArray::number(i), "20260327T110000", "DURATION:PT30M\r\n")
                    .replace("DTSTART:", "DTSTART;TZID=Made/Up-" + QByteArray::number(i) + ":");
        // 11:00 in Berlin on the 27th of March 2026 (still winter time) is 10:00 UTC.
        for (const QByteArray zone : {"Europe/Berlin", "Africa/Lagos"})
            body += vevent("real-" + zone, "20260327T110000", "DURATION:PT30M\r\n")
                        .replace("DTSTART:", "DTSTART;TZID=" + zone + ":");
        QTemporaryDir dir;
        write(dir.filePath("zones.ics"), calendar(body));
        std::vector<std::unique_ptr<EventStoreBackend>> backends;
        backends.push_back(std::make_unique<IcsFolderBackend>(dir.path()));
        SystemEventStore store(std::move(backends));
        const auto events = poll(store);
        QVERIFY(events);
        int real = 0;
        for (const StoreEvent& e : *events) {
            if (e.identifier.contains("/real-")) {
                ++real;
                QCOMPARE(e.start, meetingStart);
            }
        }
        QCOMPARE(real, 2);
    }

    void bigFileStaysWithinTheMemoryBound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("inWindow"); // the big file's instances in the window; -1: some
        // Expanding them all may take longer than one file may take: then it is left out.
        QTest::addColumn<bool>("mayBeLeftOut");
        QTest::newRow("170,000 small events") << "events" << -1 << false;
        QTest::newRow("150,000 small series") << "series" << -1 << true;
        QTest::newRow("1 MB description every minute") << "description" << 24 * 60 << false;
    }

    void bigFileStaysWithinTheMemoryBound()
    {
        QFETCH(QString, kind);
        QFETCH(int, inWindow);
        QFETCH(bool, mayBeLeftOut);
        QByteArray content = kind == u"events" ? manySmallEvents(170000, false)
                             : kind == u"series"
                                 ? manySmallEvents(150000, true)
                                 : calendar(vevent("long", "20260301T000000Z",
                                                   "DURATION:PT1M\r\nRRULE:FREQ=MINUTELY\r\n"
                                                   "SUMMARY:Long\r\n" +
                                                       longDescription()));
        QVERIFY(content.size() <= 20 * 1024 * 1024);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("calendars"));
        write(folder + "/good.ics", goodMeeting());
        write(folder + "/big.ics", content);
        content = {};
        malloc_trim(0);
        auto store = SystemEventStore::create(folder, false);
        const qint64 idle = rssKiB();
        QVERIFY(idle > 0);
        QVERIFY(resetPeakRss());
        bool leftOut = false;
        for (int round = 0; round < 2; ++round) {
            StdoutCapture out;
            const auto events = poll(*store);
            leftOut = leftOut || out.take().contains("Leaving out calendar file");
            QVERIFY(events);
            bool good = false;
            int fromBig = 0;
            for (const StoreEvent& e : *events) {
                if (e.identifier == "ics:good.ics/good-1") {
                    good = true;
                    QCOMPARE(e.start, meetingStart);
                }
                fromBig += e.calendar.identifier == "ics:big.ics";
            }
            QVERIFY(good);
            if (leftOut && mayBeLeftOut)
                QCOMPARE(fromBig, 0);
            else if (inWindow >= 0)
                QCOMPARE(fromBig, inWindow);
            else
                QVERIFY(fromBig > 0);
        }
        const qint64 peak = peakRssKiB();
        const qint64 kept = rssKiB();
        qInfo("RSS idle %lld MiB, peak +%lld MiB, after +%lld MiB", idle / 1024,
              (peak - idle) / 1024, (kept - idle) / 1024);
        if (memoryIsMeasured)
            QVERIFY2(peak - idle < 100 * 1024, qPrintable(QString::number((peak - idle) / 1024)));
    }

    // A backend that fails is said, and the answer fails with it: an answer without its
    // events would look as if its meetings were cancelled.
    void failureIsNotAnEmptyAnswer()
    {
        BesideAGoodFolder f;
        FailingBackend* failing = f.failing;
        SystemEventStore& store = f.store;
        const auto calendars = store.calendars();
        QCOMPARE(calendars.size(), 2);
        // The blocking call fails, or the answer from what the backend holds does.
        for (bool cached : {false, true}) {
            failing->failCached = cached;
            StdoutCapture out;
            QVERIFY_THROWS_EXCEPTION(StoreFailure, store.events(now, now.addDays(1), calendars));
            QCOMPARE(out.lines(), QStringList{"Calendar store \"failing\" failed: std::bad_alloc"});
        }
        // Asked only for the good calendar, the failing backend is not asked.
        QCOMPARE(store.events(now, now.addDays(1), {calendars.last()}).size(), 1);
        // A listing that fails keeps the calendars the backend listed last, so that their
        // events are still asked for, and says why.
        failing->failListing = true;
        StoreListing listing;
        {
            StdoutCapture out;
            listing = store.listing();
            QCOMPARE(out.lines(), QStringList{"Calendar store \"failing\" failed: std::bad_alloc"});
        }
        QCOMPARE(listing.calendars.size(), 2);
        QCOMPARE(listing.calendars.first().identifier, calendars.first().identifier);
        QCOMPARE(listing.problems,
                 (QList<StoreProblem>{{QString(), QStringLiteral("failing"), QString(),
                                       QStringLiteral("Cannot be read: std::bad_alloc; its "
                                                      "meetings are shown as last read")}}));
    }

    // A backend that answered once and then fails (its blocking call, or the answer from
    // what it holds) stands with its last answer over the new window, named in the
    // problems; the other backend's fresh answer shows beside it.
    void failureKeepsTheLastAnswer()
    {
        BesideAGoodFolder f;
        FailingBackend* failing = f.failing;
        failing->answers = {
            {QStringLiteral("early"), now.addSecs(-600)},  // over before the next window
            {QStringLiteral("later"), now.addSecs(7200)}}; // still in it
        SystemEventStore& store = f.store;
        QTemporaryDir& dir = f.dir;
        const auto calendars = store.calendars();
        QCOMPARE(calendars.size(), 2);
        const auto titles = [](const QList<StoreEvent>& events) {
            QStringList list;
            for (const StoreEvent& e : events)
                list << e.title.value_or(QString()) + u'@' + e.identifier;
            list.sort();
            return list;
        };
        QCOMPARE(titles(store.events(now, now.addDays(1), calendars)),
                 (QStringList{"Good@ics:good.ics/good-1", "early@failing:early",
                              "later@failing:later"}));
        failing->answers.reset();
        for (bool cached : {false, true}) {
            failing->failCached = cached;
            write(dir.filePath("good.ics"),
                  calendar(vevent("good-2", "20260327T120000Z",
                                  "DTEND:20260327T123000Z\r\nSUMMARY:Moved\r\n")));
            StdoutCapture out;
            const QDateTime later = now.addSecs(1800);
            const StoreEvents answer = store.eventsWithProblems(later, later.addDays(1), calendars);
            QCOMPARE(titles(answer.events),
                     (QStringList{"Moved@ics:good.ics/good-2", "later@failing:later"}));
            QCOMPARE(answer.problems,
                     (QList<StoreProblem>{{QString(), QStringLiteral("failing"), QString(),
                                           QStringLiteral("Cannot be read: std::bad_alloc; its "
                                                          "meetings are shown as last read")}}));
            QCOMPARE(out.lines(), QStringList{"Calendar store \"failing\" failed: std::bad_alloc"});
            // The plain call gives the same events.
            QCOMPARE(titles(store.events(later, later.addDays(1), calendars)),
                     titles(answer.events));
        }
    }
};

QTEST_GUILESS_MAIN(BoundedStoreTest)
#include "BoundedStoreTest.moc"
