// The event record's identity, the colour value, the provider errors and configuration,
// and the shared upcoming-events window of every calendar source.
#include "model/CalendarEvent.h"
#include "model/CalendarProvider.h"
#include "model/CalendarProviderConfig.h"
#include "model/CalendarProviderError.h"
#include "platform/ManualClock.h"

#include <QSemaphore>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>
#include <QThreadPool>

#include <limits>
#include <optional>
#include <unordered_set>

using namespace tellwick;

namespace {

// Runs a task to completion in a nested event loop (Result has no default value).
template <class T> T await(QCoro::Task<T> task)
{
    // Starts empty and is filled by the coroutine below, so T needs a move constructor but no
    // default constructor.
    std::optional<T> out;
    // The lambda captures nothing and gets both inputs as parameters: the task is moved into the
    // coroutine's own frame, and the reference points at a local that outlives the wait.
    auto run = [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<> {
        o.emplace(co_await std::move(t));
    };
    QCoro::waitFor(run(std::move(task), out));
    // Dereferencing relies on the wait above having run the coroutine to its end, because that is
    // where the optional gets its value.
    return std::move(*out);
}

// Builds a half-hour UTC event on a fixed day, so no result depends on today's date or the local
// zone. The start hour must be 0 to 23 to form a valid time. The provider stays "eventkit"
// whatever prefix the id carries.
CalendarEvent makeEvent(const QString& id, const QString& title, int startHour)
{
    CalendarEvent e;
    e.id = id;
    e.providerID = QStringLiteral("eventkit");
    // Takes everything after the first underscore: "eventkit_1" gives "1", and an id without an
    // underscore gives an empty string.
    e.originalID = id.section(u'_', 1);
    e.title = title;
    e.startDate = QDateTime(QDate(2026, 3, 2), QTime(startHour, 0), Qt::UTC);
    e.endDate = e.startDate.addSecs(1800);
    e.calendarName = QStringLiteral("Work");
    return e;
}

// A source that records the window it was asked for and answers with a set result.
class RecordingProvider : public CalendarProvider {
public:
    using CalendarProvider::CalendarProvider;

    QString providerID() const override { return QStringLiteral("recording"); }
    QString displayName() const override { return QStringLiteral("Recording"); }
    QCoro::Task<bool> isAuthorized() override { co_return true; }
    QCoro::Task<EventsResult> fetchEvents(QDateTime from, QDateTime to) override
    {
        // Recorded before the answer is returned and with no suspension in between, so the window
        // is in the list as soon as the body has run, even if nobody has awaited the task yet.
        windows << qMakePair(from, to);
        // The member is copied, not moved, so repeated fetches give the same answer.
        co_return answer;
    }
    QCoro::Task<Result<bool>> requestAccess() override { co_return true; }
    QCoro::Task<Result<QList<QPair<QString, QString>>>> availableCalendars() override
    {
        co_return QList<QPair<QString, QString>>{};
    }

    // Gains one entry per fetch, in call order, so its size is also the number of times the source
    // was asked.
    QList<QPair<QDateTime, QDateTime>> windows;
    // A successful empty list unless a test assigns another result, which it must do before
    // fetching.
    EventsResult answer = QList<CalendarEvent>{};
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is no test itself: it
// fills the table for the slot of the same name, which then runs once per row.
class TestCalendarModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventIdentityIsTheId();
    void colourEquality();
    void errorDescriptions_data();
    void errorDescriptions();
    void defaultConfig();
    void calendarInclusion_data();
    void calendarInclusion();
    void upcomingWindowIs24Hours();
    void upcomingPassesFailureThrough();
    void upcomingWithUnrepresentableEnd();
    void upcomingWaitsForNoBackgroundThread();
    void declaredLinkFirst_data();
    void declaredLinkFirst();
};

void TestCalendarModel::eventIdentityIsTheId()
{
    const CalendarEvent a = makeEvent(QStringLiteral("eventkit_1"), QStringLiteral("Standup"), 9);
    // Shares the id with the first event but differs in title, start, end and, after the next
    // statement, the all-day flag. Equality that looked at any of these would fail the first check
    // below.
    CalendarEvent refetched =
        makeEvent(QStringLiteral("eventkit_1"), QStringLiteral("Standup (moved)"), 11);
    refetched.isAllDay = true;
    // The reverse case: same title and times as the first event, but another id.
    const CalendarEvent other =
        makeEvent(QStringLiteral("eventkit_2"), QStringLiteral("Standup"), 9);

    QVERIFY(a == refetched);
    // Equal values must hash alike, or a hashed container could keep both. Qt and standard
    // containers use different hash functions, so each is checked.
    QCOMPARE(qHash(a), qHash(refetched));
    QCOMPARE(std::hash<CalendarEvent>{}(a), std::hash<CalendarEvent>{}(refetched));
    QVERIFY(!(a == other));

    // Three events go in and two remain, because the refetched event counts as a duplicate of the
    // first.
    QSet<CalendarEvent> set{a, refetched, other};
    QCOMPARE(set.size(), 2);
    std::unordered_set<CalendarEvent> stdSet{a, refetched, other};
    // The cast gives both sides the same type, which QCOMPARE expects.
    QCOMPARE(stdSet.size(), size_t(2));
}

void TestCalendarModel::colourEquality()
{
    const CalendarColor blue{0.1, 0.2, 0.9, 1.0};
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    QVERIFY(blue == (CalendarColor{0.1, 0.2, 0.9, 1.0}));
    QCOMPARE(qHash(blue), qHash(CalendarColor{0.1, 0.2, 0.9, 1.0}));
    // Differs in the fourth component alone, so that component must take part in the comparison.
    QVERIFY(!(blue == (CalendarColor{0.1, 0.2, 0.9, 0.5})));
    // Components are ordered: swapping two is another colour.
    QVERIFY(!(blue == (CalendarColor{0.2, 0.1, 0.9, 1.0})));
}

void TestCalendarModel::errorDescriptions_data()
{
    // The kind travels as a plain int, which needs no metatype registration; the test casts it
    // back to the enum.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("description");

    QTest::newRow("notAuthorized")
        << int(CalendarProviderError::notAuthorized)
        << "Calendar access not authorized. Please grant permission in System Settings.";
    QTest::newRow("accessDenied") << int(CalendarProviderError::accessDenied)
                                  << "Access to calendar was denied.";
    // The text after the colon is the description of the underlying error that the test passes in,
    // so this row depends on that wording. The row for the unknown kind does too.
    QTest::newRow("networkError") << int(CalendarProviderError::networkError)
                                  << "Network error: Connection refused";
    QTest::newRow("invalidResponse") << int(CalendarProviderError::invalidResponse)
                                     << "Received invalid response from calendar service.";
    QTest::newRow("tokenExpired") << int(CalendarProviderError::tokenExpired)
                                  << "Authentication expired. Please sign in again.";
    QTest::newRow("providerUnavailable") << int(CalendarProviderError::providerUnavailable)
                                         << "Calendar service is currently unavailable.";
    QTest::newRow("unknown") << int(CalendarProviderError::unknown)
                             << "An unexpected error occurred: Connection refused";
}

void TestCalendarModel::errorDescriptions()
{
    QFETCH(int, kind);
    QFETCH(QString, description);

    // Given to each kind, including those whose text does not mention it, so the rows also show
    // which descriptions leave the cause out.
    const Error underlying = GenericError(QStringLiteral("Connection refused"));
    const Error error = CalendarProviderError(CalendarProviderError::Kind(kind), underlying);
    QCOMPARE(error.description(), description);
    QVERIFY(error.as<CalendarProviderError>());
    // Reads the kind back through the generic error, which shows that wrapping keeps the concrete
    // type and its value.
    QCOMPARE(int(error.as<CalendarProviderError>()->kind()), kind);
    QVERIFY(!error.debugDescription().isEmpty());

    // The factory forms carry their underlying error unchanged.
    QCOMPARE(CalendarProviderError::makeNetworkError(underlying).underlying().description(),
             QStringLiteral("Connection refused"));
    QCOMPARE(CalendarProviderError::makeUnknown(underlying).kind(), CalendarProviderError::unknown);
}

void TestCalendarModel::defaultConfig()
{
    // Bound by reference rather than copied, because the last check compares addresses.
    const CalendarProviderConfig& config = CalendarProviderConfig::defaultConfig();
    QCOMPARE(config.lookAheadHours, 24);
    QCOMPARE(config.includeAllDayEvents, false);
    // Absent differs from empty: without a set there is no inclusion filter, while an empty set
    // lets no calendar through, as the inclusion table shows.
    QVERIFY(!config.includedCalendarIDs.has_value());
    QVERIFY(config.excludedCalendarIDs.isEmpty());
    QCOMPARE(config.minimumDurationMinutes, 0);
    // One shared instance.
    QCOMPARE(&CalendarProviderConfig::defaultConfig(), &config);
}

void TestCalendarModel::calendarInclusion_data()
{
    // A string list cannot tell an absent inclusion set from an empty one, so this flag carries
    // the difference.
    QTest::addColumn<bool>("hasIncluded");
    QTest::addColumn<QStringList>("included");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QString>("calendar");
    QTest::addColumn<bool>("read");

    QTest::newRow("default reads every calendar")
        << false << QStringList() << QStringList() << "work" << true;
    QTest::newRow("included") << true << QStringList{"work"} << QStringList() << "work" << true;
    QTest::newRow("not included") << true << QStringList{"work"} << QStringList() << "home"
                                  << false;
    QTest::newRow("empty inclusion reads none")
        << true << QStringList() << QStringList() << "work" << false;
    QTest::newRow("excluded") << false << QStringList() << QStringList{"work"} << "work" << false;
    // The calendar is in both sets, and the expected answer is false.
    QTest::newRow("exclusion wins")
        << true << QStringList{"work"} << QStringList{"work"} << "work" << false;
}

void TestCalendarModel::calendarInclusion()
{
    QFETCH(bool, hasIncluded);
    QFETCH(QStringList, included);
    QFETCH(QStringList, excluded);
    QFETCH(QString, calendar);
    QFETCH(bool, read);

    CalendarProviderConfig config;
    // Without the flag the set stays absent and the row's included list is ignored.
    if (hasIncluded)
        config.includedCalendarIDs = QSet<QString>(included.begin(), included.end());
    config.excludedCalendarIDs = QSet<QString>(excluded.begin(), excluded.end());
    QCOMPARE(config.includesCalendar(calendar), read);
}

void TestCalendarModel::upcomingWindowIs24Hours()
{
    // A DST change in the local zone does not matter: the window is elapsed hours.
    ManualClock clock(QDateTime(QDate(2026, 3, 28), QTime(22, 15, 30), Qt::UTC));
    RecordingProvider provider(clock);
    // This event starts on 2 March, well outside the window asked for. It still comes back, so the
    // shared method hands on the source's list without filtering it by time.
    CalendarEvent standup = makeEvent(QStringLiteral("recording_1"), QStringLiteral("Standup"), 9);
    provider.answer = QList<CalendarEvent>{standup};

    const EventsResult result = await(provider.fetchUpcomingEvents());

    QVERIFY(result.ok());
    QCOMPARE(result.value().size(), 1);
    QCOMPARE(result.value().first().title, QStringLiteral("Standup"));
    QCOMPARE(provider.windows.size(), 1);
    QCOMPARE(provider.windows[0].first, clock.now());
    // The end is 86400 seconds after the start: from 22:15:30 UTC on 28 March to 22:15:30 UTC on
    // 29 March.
    QCOMPARE(provider.windows[0].second, clock.now().addSecs(24 * 3600));
}

void TestCalendarModel::upcomingPassesFailureThrough()
{
    ManualClock clock;
    RecordingProvider provider(clock);
    // The factory's error converts to a failed result, which the source then returns in place of a
    // list.
    provider.answer =
        CalendarProviderError::makeNetworkError(GenericError(QStringLiteral("timeout")));

    const EventsResult result = await(provider.fetchUpcomingEvents());

    QVERIFY(!result.ok());
    const auto* error = result.error().as<CalendarProviderError>();
    // The typed lookup gives a null pointer for another error type, so this check has to come
    // before the pointer is used.
    QVERIFY(error);
    QCOMPARE(error->kind(), CalendarProviderError::networkError);
    QCOMPARE(result.error().description(), QStringLiteral("Network error: timeout"));
}

void TestCalendarModel::upcomingWithUnrepresentableEnd()
{
    // So close to the end of representable time that 24 more hours cannot be formed.
    const QDateTime last =
        QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max() - 1000, Qt::UTC);
    // Makes sure the start itself can be represented; otherwise the test would exercise an invalid
    // clock rather than the end of the range.
    QVERIFY(last.isValid());
    ManualClock clock(last);
    RecordingProvider provider(clock);

    const EventsResult result = await(provider.fetchUpcomingEvents());

    // One second is left before the largest 64-bit millisecond value, and a day needs 86,400,000
    // ms. The call is still expected to succeed, with a window whose end equals its start.
    QVERIFY(result.ok());
    QCOMPARE(provider.windows.size(), 1);
    QCOMPARE(provider.windows[0].first, last);
    QCOMPARE(provider.windows[0].second, last);
}

void TestCalendarModel::upcomingWaitsForNoBackgroundThread()
{
    // Every thread of the background pool busy: the source is still asked at once, so a
    // poll is never held up by other work, and takes no hop to another thread.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its limit is remembered here and put back
    // below.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore started;
    QSemaphore release;
    // The closure refers to the two semaphores on this stack frame, so the function must not
    // return before the blocker has finished.
    auto blocker = QtConcurrent::run([&] {
        started.release();
        release.acquire();
    });
    // Waits until the blocker really runs. If it were only queued, the pool's single thread could
    // still be free and the test would prove nothing.
    started.acquire();

    ManualClock clock;
    RecordingProvider provider(clock);
    // QCoro tasks start running when they are called, so the source can be asked here without any
    // await.
    QCoro::Task<EventsResult> task = provider.fetchUpcomingEvents();
    // Read while the pool is still blocked; a count taken after the release could include a call
    // that had waited for a thread.
    const qsizetype asked = provider.windows.size();
    // Releasing, waiting and restoring come before the checks, because a failing QCOMPARE returns
    // at once and would leave the blocker waiting on destroyed semaphores and the pool at one
    // thread.
    release.release();
    blocker.waitForFinished();
    pool->setMaxThreadCount(threads);

    QCOMPARE(asked, 1);
    QVERIFY(await(std::move(task)).ok());
}

void TestCalendarModel::declaredLinkFirst_data()
{
    QTest::addColumn<QString>("declared"); // empty: none
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("url"); // the event's URL property; empty: none
    QTest::addColumn<QString>("found");
    const QString zoom = QStringLiteral("Join https://acme.zoom.us/j/1");
    QTest::newRow("declared over the notes") << "https://video.example.org/r" << zoom << ""
                                             << ""
                                             << "https://video.example.org/r";
    // A telephone link is no web link, so it is passed over and the text is searched instead.
    QTest::newRow("declared telephone link: the notes") << "tel:+15550100" << zoom << ""
                                                        << ""
                                                        << "https://acme.zoom.us/j/1";
    QTest::newRow("the URL alone") << ""
                                   << "Agenda"
                                   << "Room 4"
                                   << "https://acme.zoom.us/j/2"
                                   << "https://acme.zoom.us/j/2";
    QTest::newRow("the URL without location") << ""
                                              << ""
                                              << ""
                                              << "https://meet.google.com/abc-defg-hij"
                                              << "https://meet.google.com/abc-defg-hij";
    QTest::newRow("the notes before the URL") << "" << zoom << ""
                                              << "https://acme.zoom.us/j/2"
                                              << "https://acme.zoom.us/j/1";
    // All three links differ only in their number, so the expected 3 shows that the location was
    // used and not the URL property.
    QTest::newRow("the location before the URL") << ""
                                                 << ""
                                                 << "https://acme.zoom.us/j/3"
                                                 << "https://acme.zoom.us/j/2"
                                                 << "https://acme.zoom.us/j/3";
    // The URL property counts only if it is recognised as a meeting, whereas the first row accepts
    // a declared link on a host of no known service.
    QTest::newRow("a URL that is no meeting") << ""
                                              << ""
                                              << ""
                                              << "https://example.org/event/7"
                                              << "";
    QTest::newRow("nothing") << ""
                             << ""
                             << ""
                             << ""
                             << "";
}

void TestCalendarModel::declaredLinkFirst()
{
    QFETCH(QString, declared);
    QFETCH(QString, notes);
    QFETCH(QString, location);
    QFETCH(QString, url);
    QFETCH(QString, found);
    // Turns the table's empty strings into absent values, so no row here passes a text that is
    // present but empty.
    const auto optionalText = [](const QString& s) {
        return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
    };
    const auto optionalUrl = [](const QString& s) {
        return s.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(s));
    };
    const std::optional<QUrl> got = CalendarEvent::meetingURLFor(
        optionalUrl(declared), optionalText(notes), optionalText(location), optionalUrl(url));
    // An absent result becomes an empty QUrl, whose text is empty and so matches rows that expect
    // no link.
    QCOMPARE(got.value_or(QUrl()).toString(), found);
}

// Creates a QCoreApplication, which the nested event loop in await needs, without requiring a
// display.
QTEST_GUILESS_MAIN(TestCalendarModel)
#include "tst_calendarmodel.moc"
