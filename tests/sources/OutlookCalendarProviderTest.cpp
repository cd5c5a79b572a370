/*
 * These Qt Test cases drive OutlookCalendarProvider against a real HTTP server on the loopback
 * interface, so requests, headers, paging and failures are checked on the wire. A case scripts the
 * server's reply, builds a provider on the shared network session, runs one or more fetches to
 * their end and then compares the events, the error, the recorded requests and sometimes the
 * logged lines. Time comes from a ManualClock, which lets deadlines and waiting periods of minutes
 * pass in an instant, but only when a case advances it. The session and server are rebuilt around
 * each case, while the clock is kept, so timing cases measure from the clock's present reading.
 */
#include "LoopbackHttpServer.h"

#include "model/ClockTime.h"
#include "platform/ManualClock.h"
#include "sources/GraphRecords.h"
#include "sources/OutlookCalendarProvider.h"

#include <QEventLoop>
#include <QMutex>
#include <QNetworkProxy>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

using namespace tellwick;

namespace {

// The 250 ms are there on purpose: the request case expects this instant to be sent as 08:00:00Z,
// so the fraction has to be dropped on the way.
const QDateTime windowStart(QDate(2024, 5, 1), QTime(8, 0, 0, 250), QTimeZone::utc());
const QDateTime windowEnd(QDate(2024, 5, 2), QTime(8, 0), QTimeZone::utc());
const QString token = QStringLiteral("secret-token-1234");

// Builds a calendar-view body without a next link, which makes it a last page. The events are
// joined as raw text, so an entry may be any JSON, including ones that are not objects, and an
// empty list gives an empty array.
QByteArray page(const QList<QByteArray>& events)
{
    return "{\"@odata.context\":\"x\",\"value\":[" + events.join(',') + "]}";
}

// A complete Graph event; `extra` is spliced in and overrides nothing before it.
QByteArray graphEvent(const QByteArray& id, const QByteArray& extra = {})
{
    // The id and the extra members are pasted in unescaped, so callers must pass text that is
    // already valid inside JSON. The fixed times run from 09:00 to 10:00 UTC, which is why so many
    // expectations below are nine o'clock.
    QByteArray json = "{\"id\":\"" + id +
                      "\",\"isAllDay\":false,"
                      "\"start\":{\"dateTime\":\"2024-05-01T09:00:00Z\",\"timeZone\":\"UTC\"},"
                      "\"end\":{\"dateTime\":\"2024-05-01T10:00:00Z\",\"timeZone\":\"UTC\"}";
    // The separating comma is added here, so extra starts with a member name and must not bring a
    // comma of its own.
    if (!extra.isEmpty())
        json += ',' + extra;
    return json + '}';
}

QDateTime utc(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(h, m, s, ms), QTimeZone::utc());
}

// Runs the event loop until the server has recorded at least count requests. It has no time limit
// of its own, so a request that never comes leaves the case hanging here rather than failing with
// a message.
void waitForRequests(LoopbackHttpServer& server, qsizetype count)
{
    // The number is tested before a loop is started, because a request that has already arrived
    // emits no further signal. One signal ends one inner loop, and the outer test decides whether
    // to wait again.
    while (server.requests().size() < count) {
        QEventLoop loop;
        QObject::connect(&server, &LoopbackHttpServer::requestReceived, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void waitForRequest(LoopbackHttpServer& server)
{
    waitForRequests(server, 1);
}

// QCoro::waitFor needs a default-constructible result; Result has none.
template <class T> T finish(QCoro::Task<T> task)
{
    // The optional stands in for a default value: it starts empty and is filled inside the
    // coroutine once the task delivers.
    std::optional<T> out;
    // The wrapper coroutine returns nothing, which waitFor can handle. Its lambda is a temporary,
    // but it lives until the end of the full expression, so the captured references stay valid for
    // as long as waitFor blocks.
    QCoro::waitFor([&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); }());
    return std::move(*out);
}

// The source's diagnostic lines while it lives (decoding logs from a worker thread).
class SourceLines {
public:
    // Just one instance may live at a time, because the message handler is a plain function and
    // reaches the object through statics. A second one would store handle as its own previous
    // handler, and messages of other categories would then recurse.
    SourceLines()
    {
        // The object is published before the handler goes in, so the first captured line already
        // has somewhere to go.
        s_current = this;
        s_previous = qInstallMessageHandler(&SourceLines::handle);
    }
    ~SourceLines()
    {
        // The order mirrors the constructor: messages are routed back to the earlier handler
        // first, and only then is the pointer cleared.
        qInstallMessageHandler(s_previous);
        s_current = nullptr;
    }
    // Returns a copy taken under the lock, so a case can compare it while another thread may still
    // be logging.
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Lines of this one category are kept and swallowed. Everything else goes on to the
        // handler that was installed before, so Qt's own warnings still reach the test output and
        // do not upset the exact comparisons of lines.
        if (context.category && qstrcmp(context.category, "tellwick.sources") == 0) {
            QMutexLocker lock(&s_mutex);
            if (s_current)
                s_current->m_lines << text;
            return;
        }
        if (s_previous)
            s_previous(type, context, text);
    }
    QStringList m_lines;
    static inline SourceLines* s_current = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    // Guards the collected lines against threads that log at the same moment. It is static because
    // handle has no object to take a lock from until it has read s_current.
    static inline QMutex s_mutex;
};

// An event as Graph's calendar-view documentation shows one: 7 fraction digits, no
// designator, the zone beside it, and many members this source does not read.
QByteArray documentedEvent(const QByteArray& id, const QByteArray& start, const QByteArray& end,
                           const QByteArray& zone)
{
    // The raw string is closed and reopened around each inserted value, which goes in unescaped.
    // The zone is written twice, for start and for end, so a zone that cannot be resolved affects
    // both. The answer is "organizer" and isAllDay and isCancelled are false, so the default
    // filters keep the event.
    return R"({"@odata.etag":"W/\"ZlnW4RIAV06KYYwlrfNZvQAAKGWwbw==\"","id":")" + id +
           R"(","originalStartTimeZone":"Pacific Standard Time",)"
           R"("originalEndTimeZone":"Pacific Standard Time","reminderMinutesBeforeStart":15,)"
           R"("isReminderOn":true,"hasAttachments":false,"subject":"Review sales",)"
           R"("bodyPreview":"Let's look at the numbers.","importance":"normal",)"
           R"("sensitivity":"normal","isAllDay":false,"isCancelled":false,"isOrganizer":true,)"
           R"("responseRequested":true,"seriesMasterId":null,"showAs":"busy",)"
           R"("type":"singleInstance","webLink":"https://outlook.office365.com/owa/?itemid=AAMk",)"
           R"("onlineMeetingUrl":null,"isOnlineMeeting":false,"onlineMeetingProvider":"unknown",)"
           R"("onlineMeeting":null,"responseStatus":{"response":"organizer",)"
           R"("time":"0001-01-01T00:00:00Z"},"body":{"contentType":"html",)"
           R"("content":"<html><body>Let's look at the numbers.</body></html>"},)"
           R"("start":{"dateTime":")" +
           start + R"(","timeZone":")" + zone + R"("},"end":{"dateTime":")" + end +
           R"(","timeZone":")" + zone +
           R"("},"location":{"displayName":"Conference Room 1","locationType":"default",)"
           R"("uniqueId":"Conference Room 1","uniqueIdType":"private"},"locations":[],)"
           R"("attendees":[],"organizer":{"emailAddress":{"name":"Megan Bowen",)"
           R"("address":"MeganB@contoso.com"}}})";
}

// Turns a page into one that has a successor. The link is not escaped, so it must hold no quote or
// backslash.
QByteArray withNextLink(const QByteArray& body, const QString& link)
{
    QByteArray out = body;
    // Position 1 is just behind the opening brace, and the trailing comma needs a member to
    // follow. Both hold for what page() builds, but an empty object would become invalid JSON.
    out.insert(1, "\"@odata.nextLink\":\"" + link.toUtf8() + "\",");
    return out;
}

QDateTime on(int year, int month, int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(h, m, s, ms), QTimeZone::utc());
}

// Looks at both texts an error can show, the one for the user and the one for debugging. A failed
// QVERIFY in here marks the case as failed but returns only from this helper, so the caller
// carries on.
void verifyNoTokenIn(const Error& error)
{
    QVERIFY(!error.description().contains(token));
    QVERIFY(!error.debugDescription().contains(token));
}

} // namespace

// Private slots are run by Qt Test as cases, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without the ending. The init and cleanup slots run around each
// row, not just around each function.
class OutlookCalendarProviderTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    // The fixture owns both objects and hands the session to providers as a raw pointer, so a
    // provider must be gone before cleanup. The cases ensure this by keeping providers in local
    // variables.
    std::unique_ptr<QNetworkAccessManager> session;
    std::unique_ptr<LoopbackHttpServer> server;

    // A null base means the loopback server of the current case. The test is for null and not for
    // empty, so an empty string that is not null would be passed on as the base.
    std::unique_ptr<OutlookCalendarProvider> makeProvider(const QString& base = {},
                                                          bool signedIn = true)
    {
        // The second argument is the provider's ID, which later shows up as the prefix in
        // "outlook_t", and the third is the name that events carry as their calendarName.
        auto provider = std::make_unique<OutlookCalendarProvider>(
            clock, QStringLiteral("outlook"), QStringLiteral("Outlook"),
            base.isNull() ? server->baseURL() : base, session.get());
        if (signedIn)
            provider->setAccessToken(token);
        return provider;
    }

    // Fetches the fixed window of 24 hours, less a quarter of a second, and blocks until the
    // result is there. Cases that must act while a fetch is under way start their own coroutine
    // instead.
    static EventsResult fetch(OutlookCalendarProvider& provider)
    {
        return finish(provider.fetchEvents(windowStart, windowEnd));
    }

private Q_SLOTS:
    void init()
    {
        session = std::make_unique<QNetworkAccessManager>();
        // A proxy configured on the machine must not sit between the provider and the loopback
        // server, or requests and connection errors would be the proxy's.
        session->setProxy(QNetworkProxy::NoProxy);
        server = std::make_unique<LoopbackHttpServer>();
        // Port 0 would mean that the server is not listening. A failure here makes Qt Test skip
        // the case itself, so no case runs against a dead server.
        QVERIFY(server->port() != 0);
    }
    // Runs after a failed case too. By then the locals of the case are destroyed, and with them
    // the provider that used the session.
    void cleanup()
    {
        server.reset();
        session.reset();
    }

    void sendsTheCalendarViewRequest()
    {
        server->reply({200, page({})});
        // The base has a path of its own, so the request line also proves that "me/calendarView"
        // is appended to "/v1.0" and does not replace it.
        auto provider = makeProvider(server->baseURL() + QStringLiteral("/v1.0"));
        // A window given in another zone is sent in UTC.
        const EventsResult result = finish(
            provider->fetchEvents(windowStart.toTimeZone(QTimeZone("Europe/Berlin")), windowEnd));
        QVERIFY(result.ok());

        QCOMPARE(server->requests().size(), 1);
        const auto& request = server->requests().first();
        // Compared byte for byte, so order and escaping count as well: the dollar signs, commas
        // and colons go out unescaped. The start was given as 10:00:00.250 in Berlin, which is two
        // hours ahead of UTC in May, and so appears as 08:00:00Z.
        QCOMPARE(request.requestLine,
                 QByteArray("GET /v1.0/me/calendarView?startDateTime=2024-05-01T08:00:00Z"
                            "&endDateTime=2024-05-02T08:00:00Z"
                            "&$select=id,subject,body,start,end,location,isAllDay,onlineMeeting,"
                            "webLink,responseStatus,isCancelled&$orderby=start/dateTime&$top=50 "
                            "HTTP/1.1"));
        QCOMPARE(request.headers.value("authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
        // Asks Graph to give date-times in UTC. The quotes are part of the header's value.
        QCOMPARE(request.headers.value("prefer"), QByteArray("outlook.timezone=\"UTC\""));
    }

    // Plain http is accepted for the loopback hosts alone, since the request carries the access
    // token; elsewhere https is needed. The refused rows cover a wrong scheme, a missing host and
    // text that is no URL.
    void calendarViewURL_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https service root") << "https://graph.microsoft.com/v1.0" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http on ::1") << "http://[::1]:8080" << true;
        QTest::newRow("http on localhost") << "http://localhost" << true;
        QTest::newRow("http elsewhere") << "http://graph.microsoft.com/v1.0" << false;
        // The host begins with the loopback address but is another name altogether, so a
        // comparison by prefix would let it through.
        QTest::newRow("http on a look-alike host") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("not a URL") << "graph service" << false;
        QTest::newRow("empty") << "" << false;
    }
    // Calls the static builder directly, so a row needs neither a provider nor a request. Only the
    // presence of a URL is checked here; its exact text is the matter of the request case.
    void calendarViewURL()
    {
        QFETCH(QString, base);
        QFETCH(bool, accepted);
        QCOMPARE(OutlookCalendarProvider::calendarViewURL(base, windowStart, windowEnd).has_value(),
                 accepted);
    }

    // The base is plain http on a host that is not loopback. The kind of error tells a refusal
    // from an attempt, because a connection that was tried and failed comes back as
    // NetworkTransportError.
    void refusedBaseSendsNothing()
    {
        auto provider = makeProvider(QStringLiteral("http://192.0.2.1"));
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().as<CalendarProviderError>()->kind(),
                 CalendarProviderError::invalidResponse);
    }

    void withoutUsableTokenNothingIsSent_data()
    {
        // A null string makes the case leave out setAccessToken altogether, which differs from
        // setting a bad one.
        QTest::addColumn<QString>("badToken"); // null: none
        QTest::newRow("no token") << QString();
        // Put into the Authorization header as it stands, the line break would end that header and
        // start a second one.
        QTest::newRow("line break adding a header") << "abc\r\nX-Injected: 1";
        QTest::newRow("space") << "abc def";
        QTest::newRow("non-ASCII") << "abcé";
    }
    void withoutUsableTokenNothingIsSent()
    {
        QFETCH(QString, badToken);
        // A good page is waiting, so if a request did go out, the fetch would succeed and the case
        // would fail on the result as well as on the count.
        server->reply({200, page({graphEvent("a")})});
        auto provider = makeProvider({}, false);
        if (!badToken.isNull())
            provider->setAccessToken(badToken);
        // The bad token must count as no token here too, so isAuthorized and fetchEvents agree
        // about what is usable.
        QVERIFY(!QCoro::waitFor(provider->isAuthorized()));
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().as<CalendarProviderError>()->kind(),
                 CalendarProviderError::notAuthorized);
        QCOMPARE(result.error().description(),
                 QStringLiteral("Calendar access not authorized. Please grant permission in "
                                "System Settings."));
        // Queued calls get their turn before the count is read, so a request that was merely put
        // off would still show.
        ManualClock::drainQueuedCalls();
        QVERIFY(server->requests().isEmpty());
    }

    // A row gives one response body and the IDs expected from it in order, then three fields of
    // the first surviving event. Events without a subject are expected to be called "Untitled
    // Event", which is why that title appears where the row is about something else.
    void mapsEvents_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("includeAllDay");
        QTest::addColumn<QStringList>("ids");
        // Fields of the first event, when there is one.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QString>("meetingURL"); // empty: none

        const QDateTime nine = utc(9, 0);
        QTest::newRow("empty value")
            << page({}) << false << QStringList() << "" << QDateTime() << "";
        // One body serves two rows. With all-day events dropped, the timed event "t" moves to the
        // front, so title and start are its own; with them kept, "d" is first and starts at
        // midnight.
        const QByteArray allDay = page({"{\"id\":\"d\",\"subject\":\"Holiday\",\"isAllDay\":true,"
                                        "\"start\":{\"dateTime\":\"2024-05-01T00:00:00Z\"},"
                                        "\"end\":{\"dateTime\":\"2024-05-02T00:00:00Z\"}}",
                                        graphEvent("t")});
        QTest::newRow("all-day dropped")
            << allDay << false << QStringList{"outlook_t"} << "Untitled Event" << nine << "";
        QTest::newRow("all-day kept") << allDay << true << QStringList{"outlook_d", "outlook_t"}
                                      << "Holiday" << utc(0, 0) << "";
        QTest::newRow("fractional seconds")
            << page({"{\"id\":\"f\",\"isAllDay\":false,"
                     "\"start\":{\"dateTime\":\"2024-05-01T08:00:00.123Z\"},"
                     "\"end\":{\"dateTime\":\"2024-05-01T09:00:00Z\"}}"})
            << false << QStringList{"outlook_f"} << "Untitled Event" << utc(8, 0, 0, 123) << "";
        // 10:30 at two hours ahead of UTC is 08:30 UTC. The row has no timeZone member, so the
        // offset in the text has to be enough.
        QTest::newRow("zone offset")
            << page({"{\"id\":\"o\",\"isAllDay\":false,"
                     "\"start\":{\"dateTime\":\"2024-05-01T10:30:00+02:00\"},"
                     "\"end\":{\"dateTime\":\"2024-05-01T11:00:00+02:00\"}}"})
            << false << QStringList{"outlook_o"} << "Untitled Event" << utc(8, 30) << "";
        // The start has no designator and takes its zone from the member beside it, while the end
        // has a Z and no timeZone. Both forms must work within one event.
        QTest::newRow("no zone designator is read in its timeZone")
            << page({"{\"id\":\"z\",\"isAllDay\":false,"
                     "\"start\":{\"dateTime\":\"2024-05-01T08:00:00\",\"timeZone\":\"UTC\"},"
                     "\"end\":{\"dateTime\":\"2024-05-01T09:00:00Z\"}}",
                     graphEvent("kept")})
            << false << QStringList{"outlook_z", "outlook_kept"} << "Untitled Event" << utc(8, 0)
            << "";
        // The two events lack their times in different ways, one by an absent end and one by
        // nulls. Both go, and the fetch still succeeds with an empty list.
        QTest::newRow("missing end drops the event")
            << page({"{\"id\":\"e\",\"isAllDay\":false,"
                     "\"start\":{\"dateTime\":\"2024-05-01T08:00:00Z\"}}",
                     "{\"id\":\"n\",\"isAllDay\":false,\"start\":null,"
                     "\"end\":{\"dateTime\":null}}"})
            << false << QStringList() << "" << QDateTime() << "";
        QTest::newRow("subject") << page({graphEvent("s", "\"subject\":\"Standup\"")}) << false
                                 << QStringList{"outlook_s"} << "Standup" << nine << "";
        // The body link would be recognised on its own, as later rows show, so this row settles
        // the order: joinUrl first, then the body, then the location.
        QTest::newRow("joinUrl preferred over a body link")
            << page({graphEvent("j", "\"body\":{\"contentType\":\"html\",\"content\":\"<a "
                                     "href=https://zoom.us/j/1>x</a>\"},"
                                     "\"onlineMeeting\":{\"joinUrl\":"
                                     "\"https://teams.microsoft.com/l/meetup-join/abc\"}")})
            << false << QStringList{"outlook_j"} << "Untitled Event" << nine
            << "https://teams.microsoft.com/l/meetup-join/abc";
        // Body and location both hold a meeting link, so the result proves that the body is looked
        // at first. The link also has to be cut out of the words around it.
        QTest::newRow("null onlineMeeting falls back to the body")
            << page({graphEvent("b",
                                "\"body\":{\"content\":\"Join https://zoom.us/j/123 now\"},"
                                "\"location\":{\"displayName\":\"https://meet.google.com/abc\"},"
                                "\"onlineMeeting\":null")})
            << false << QStringList{"outlook_b"} << "Untitled Event" << nine
            << "https://zoom.us/j/123";
        // A null in content and in joinUrl counts as absent and lets the search go on to the next
        // place.
        QTest::newRow("then to the location")
            << page({graphEvent("l",
                                "\"body\":{\"content\":null},"
                                "\"location\":{\"displayName\":\"https://meet.google.com/abc\"},"
                                "\"onlineMeeting\":{\"joinUrl\":null}")})
            << false << QStringList{"outlook_l"} << "Untitled Event" << nine
            << "https://meet.google.com/abc";
        // The refused joinUrl does not end the search: the link in the body is found as though
        // joinUrl were absent.
        QTest::newRow("joinUrl of another scheme is not a meeting link")
            << page({graphEvent("x", "\"body\":{\"content\":\"https://zoom.us/j/9\"},"
                                     "\"onlineMeeting\":{\"joinUrl\":\"file:///etc/passwd\"}")})
            << false << QStringList{"outlook_x"} << "Untitled Event" << nine
            << "https://zoom.us/j/9";
        // Nulls in optional members and members the source does not know are harmless. A value of
        // the wrong type is another matter and costs the event, as the cases for unreadable events
        // show.
        QTest::newRow("unknown members and nulls")
            << page({graphEvent("u", "\"webLink\":null,\"subject\":null,\"extra\":[1,{\"a\":2}],"
                                     "\"location\":null,\"body\":null")})
            << false << QStringList{"outlook_u"} << "Untitled Event" << nine << "";
    }
    // Sets the all-day filter, fetches the row's body and compares the list of IDs, which covers
    // both the selection and the order.
    void mapsEvents()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, includeAllDay);
        QFETCH(QStringList, ids);
        QFETCH(QString, title);
        QFETCH(QDateTime, start);
        QFETCH(QString, meetingURL);

        server->reply({200, body});
        auto provider = makeProvider();
        CalendarProviderConfig config = CalendarProviderConfig::defaultConfig();
        config.includeAllDayEvents = includeAllDay;
        provider->setConfig(config);
        const EventsResult result = fetch(*provider);
        // The message may be evaluated even when the check passes, so the error is asked for only
        // when there is one.
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));

        QStringList got;
        for (const CalendarEvent& e : result.value())
            got << e.id;
        QCOMPARE(got, ids);
        // With no events expected there is no first one to read, and the remaining columns are
        // placeholders.
        if (ids.isEmpty())
            return;
        const CalendarEvent& first = result.value().first();
        QCOMPARE(first.title, title);
        QCOMPARE(first.startDate, start);
        QCOMPARE(first.meetingURL.value_or(QUrl()).toString(), meetingURL);
        // Link and type go together: a recognised link sets both, and without a link neither is
        // set.
        QCOMPARE(first.meetingType.has_value(), !meetingURL.isEmpty());
    }

    // Follows one event with its optional members filled in through to the fields of
    // CalendarEvent. The ID appears twice, once with the provider's prefix and once as Graph gave
    // it, with its equals sign untouched.
    void mapsEveryField()
    {
        server->reply(
            {200,
             page({graphEvent("AAMk=",
                              "\"subject\":\"Review\",\"isAllDay\":true,"
                              "\"body\":{\"contentType\":\"html\",\"content\":\"<p>Agenda</p>\"},"
                              "\"location\":{\"displayName\":\"Room 4\"},"
                              "\"onlineMeeting\":{\"joinUrl\":\"https://teams.microsoft.com/l/x\"},"
                              "\"webLink\":\"https://outlook.office.com/x\"")
                       .replace("\"isAllDay\":false,", "")})});
        auto provider = makeProvider();
        CalendarProviderConfig config = CalendarProviderConfig::defaultConfig();
        // The event is an all-day one, so without this setting it would be filtered out and
        // nothing would be left to compare.
        config.includeAllDayEvents = true;
        provider->setConfig(config);
        const EventsResult result = fetch(*provider);
        QVERIFY(result.ok());
        QCOMPARE(result.value().size(), 1);
        const CalendarEvent& e = result.value().first();
        QCOMPARE(e.id, QStringLiteral("outlook_AAMk="));
        QCOMPARE(e.providerID, QStringLiteral("outlook"));
        QCOMPARE(e.originalID, QStringLiteral("AAMk="));
        QCOMPARE(e.title, QStringLiteral("Review"));
        // The notes keep their HTML markup; the source does not turn them into plain text.
        QCOMPARE(e.notes, std::optional<QString>(QStringLiteral("<p>Agenda</p>")));
        QCOMPARE(e.location, std::optional<QString>(QStringLiteral("Room 4")));
        QCOMPARE(e.startDate, utc(9, 0));
        QCOMPARE(e.endDate, utc(10, 0));
        QVERIFY(e.isAllDay);
        QCOMPARE(e.meetingType, std::optional<MeetingType>(MeetingType::teams));
        QCOMPARE(e.calendarName, QStringLiteral("Outlook"));
        QVERIFY(!e.calendarColor);
    }

    // The user's answer: declined and cancelled meetings are left out, tentative ones marked.
    void leavesOutDeclinedAndCancelled()
    {
        // Builds an event with the given answer. Text in more is appended directly after the
        // responseStatus object, so unlike the extra of graphEvent it has to start with a comma.
        const auto answered = [](const QByteArray& id, const QByteArray& response,
                                 const QByteArray& more = {}) {
            return graphEvent(id, "\"responseStatus\":{\"response\":\"" + response +
                                      "\",\"time\":\"0001-01-01T00:00:00Z\"}" + more);
        };
        // Of these nine events seven should remain. The cancelled one carries the answer
        // "organizer", which is kept elsewhere in the list, so it can only be dropped for its
        // isCancelled member.
        server->reply({200, page({
                                answered("accepted", "accepted"),
                                answered("declined", "declined"),
                                answered("tentative", "tentativelyAccepted"),
                                answered("none", "none"),
                                answered("organizer", "organizer"),
                                answered("notResponded", "notResponded"),
                                graphEvent("nullStatus", "\"responseStatus\":null"),
                                answered("cancelled", "organizer", ",\"isCancelled\":true"),
                                answered("notCancelled", "accepted", ",\"isCancelled\":false"),
                            })});
        auto provider = makeProvider();
        const EventsResult result = fetch(*provider);
        QVERIFY(result.ok());
        QStringList got;
        for (const CalendarEvent& e : result.value())
            got << e.originalID + (e.isTentative ? QStringLiteral(" tentative") : QString());
        // The second entry is the ID "tentative" followed by the mark " tentative". No other entry
        // has the mark, so answers such as "none" or "notResponded" and a null status count as
        // neither declined nor tentative.
        QCOMPARE(got, (QStringList{"accepted", "tentative tentative", "none", "organizer",
                                   "notResponded", "nullStatus", "notCancelled"}));
    }

    void undecodableBodyFailsTheFetch_data()
    {
        // These bodies are broken at the level of the page, so there is no single event to skip
        // and the whole fetch fails. The path names the member at fault and is empty when the body
        // as a whole is the problem.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");

        // The list itself is fine here. A next link of the wrong type still fails the page and is
        // not taken for a missing one, which would end the list early without a word.
        QTest::newRow("nextLink not a string")
            << QByteArray("{\"@odata.nextLink\":7,\"value\":[]}")
            << int(GraphDecodingError::typeMismatch) << "@odata.nextLink";
        QTest::newRow("value not an array")
            << QByteArray("{\"value\":{}}") << int(GraphDecodingError::typeMismatch) << "value";
        QTest::newRow("no value") << QByteArray("{\"error\":{}}")
                                  << int(GraphDecodingError::keyNotFound) << "value";
        QTest::newRow("top-level array")
            << QByteArray("[]") << int(GraphDecodingError::typeMismatch) << "";
        QTest::newRow("not JSON") << QByteArray("<html>Service unavailable</html>")
                                  << int(GraphDecodingError::dataCorrupted) << "";
        QTest::newRow("empty body") << QByteArray() << int(GraphDecodingError::dataCorrupted) << "";
        // The brackets are balanced, so depth is the sole trouble. A hundred thousand levels must
        // end as corrupt data and not use up the stack.
        QTest::newRow("deeply nested")
            << "{\"value\":[" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}"
            << int(GraphDecodingError::dataCorrupted) << "";
    }
    // The server answers with status 200 in each row, so the failure has to come from decoding.
    // Kinds are carried through the table as plain numbers and cast back for the comparison.
    void undecodableBodyFailsTheFetch()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, path);

        server->reply({200, body});
        auto provider = makeProvider();
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        const auto* error = result.error().as<GraphDecodingError>();
        QVERIFY2(error, qPrintable(result.error().debugDescription()));
        QCOMPARE(int(error->kind()), kind);
        QCOMPARE(error->path(), path);
        QVERIFY(!error->description().isEmpty());
    }

    // Graph's documented shapes: the zone named beside a date-time without designator.
    void readsDocumentedDateTimes_data()
    {
        // The same text is used for start and end, so the events have no length, and they are
        // still expected in the result. The January and December rows lie outside the requested
        // window, so the source must pass on what the server sends without narrowing it.
        QTest::addColumn<QByteArray>("dateTime");
        QTest::addColumn<QByteArray>("timeZone");
        QTest::addColumn<QDateTime>("instant");
        QTest::newRow("UTC, 7 fraction digits")
            << QByteArray("2024-05-01T09:00:00.0000000") << QByteArray("UTC") << utc(9, 0);
        QTest::newRow("UTC, no fraction")
            << QByteArray("2024-05-01T09:00:00") << QByteArray("UTC") << utc(9, 0);
        QTest::newRow("UTC, 1 fraction digit")
            << QByteArray("2024-05-01T09:00:00.5") << QByteArray("UTC") << utc(9, 0, 0, 500);
        // Extra digits are cut off, not rounded: .1239999 becomes 123 ms where rounding would give
        // 124.
        QTest::newRow("7 digits kept to the millisecond")
            << QByteArray("2024-05-01T09:00:00.1239999") << QByteArray("UTC") << utc(9, 0, 0, 123);
        // Despite the word "Standard" the zone follows daylight saving. In May it is seven hours
        // behind UTC, so 11:00 becomes 18:00; in January it is eight hours behind, and the next
        // row gets 19:00.
        QTest::newRow("Pacific Standard Time in summer")
            << QByteArray("2024-05-01T11:00:00.0000000") << QByteArray("Pacific Standard Time")
            << utc(18, 0);
        QTest::newRow("Pacific Standard Time in winter")
            << QByteArray("2024-01-15T11:00:00.0000000") << QByteArray("Pacific Standard Time")
            << on(2024, 1, 15, 19, 0);
        QTest::newRow("Windows ID without daylight saving")
            << QByteArray("2024-05-01T18:00:00.0000000") << QByteArray("Tokyo Standard Time")
            << utc(9, 0);
        // The offset written in the name is not used for the arithmetic. Eight hours would give
        // 19:00, but the zone's rules for May give seven and so 18:00.
        QTest::newRow("Windows display name")
            << QByteArray("2024-05-01T11:00:00.0000000")
            << QByteArray("(UTC-08:00) Pacific Time (US & Canada)") << utc(18, 0);
        QTest::newRow("IANA name") << QByteArray("2024-05-01T11:00:00.0000000")
                                   << QByteArray("Europe/Berlin") << utc(9, 0);
        QTest::newRow("IANA name, winter")
            << QByteArray("2024-12-02T04:30:00") << QByteArray("America/New_York")
            << on(2024, 12, 2, 9, 30);
        QTest::newRow("Z designator wins") << QByteArray("2024-05-01T09:00:00Z")
                                           << QByteArray("Pacific Standard Time") << utc(9, 0);
        QTest::newRow("offset designator wins")
            << QByteArray("2024-05-01T11:00:00.0000000+02:00") << QByteArray("UTC") << utc(9, 0);
        // When the text carries its own designator, the zone beside it must not even be looked up,
        // or this event would be skipped for its unknown zone.
        QTest::newRow("designator wins over an unknown zone")
            << QByteArray("2024-05-01T09:00:00.0000000Z") << QByteArray("Mars Standard Time")
            << utc(9, 0);
    }
    void readsDocumentedDateTimes()
    {
        QFETCH(QByteArray, dateTime);
        QFETCH(QByteArray, timeZone);
        QFETCH(QDateTime, instant);
        server->reply({200, page({documentedEvent("AAMkAGI1", dateTime, dateTime, timeZone)})});
        auto provider = makeProvider();
        // Lives from before the fetch to the end of the case, so it sees what decoding logs.
        SourceLines lines;
        const EventsResult result = fetch(*provider);
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));
        QCOMPARE(result.value().size(), 1);
        QCOMPARE(result.value().first().startDate, instant);
        QCOMPARE(result.value().first().endDate, instant);
        // Two QDateTime values are equal when they name the same instant, whatever zone they are
        // held in, so the comparisons above would pass for a local time. This one pins the form to
        // UTC.
        QCOMPARE(result.value().first().startDate.timeSpec(), Qt::UTC);
        QCOMPARE(result.value().first().title, QStringLiteral("Review sales"));
        // A readable event must leave the log empty, with no warning for the members that are
        // ignored.
        QCOMPARE(lines.lines(), QStringList());
    }

    // One event that cannot be read goes, with a line; the rest of the page stands.
    void oneUnreadableEventIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("line");
        // The index counts from zero, since the bad entry stands second in the list and is called
        // 1, while the page number counts from one. The position is used because an unreadable
        // entry may have no ID to name.
        const QString at = QStringLiteral("Skipping Outlook event 1 on page 1: ");
        QTest::newRow("without isAllDay")
            << QByteArray(R"({"id":"x","start":{"dateTime":"2024-05-01T09:00:00.0000000",)"
                          R"("timeZone":"UTC"},"end":{"dateTime":"2024-05-01T10:00:00.0000000",)"
                          R"("timeZone":"UTC"}})")
            << at + R"("isAllDay" is missing)";
        // This entry lacks its times as well, yet one line naming the ID is expected. Reading
        // stops at the first trouble, so a single event cannot fill the log.
        QTest::newRow("without id")
            << QByteArray(R"({"isAllDay":false})") << at + R"("id" is missing)";
        // For a required text a null is reported as a wrong type, unlike the null dateTime further
        // down, which is reported as missing.
        QTest::newRow("null id") << QByteArray(R"({"id":null,"isAllDay":false})")
                                 << at + R"("id" should be a string but is null)";
        QTest::newRow("isAllDay as text")
            << QByteArray(R"({"id":"x","isAllDay":"false"})")
            << at + R"("isAllDay" should be a boolean but is a string)";
        QTest::newRow("subject as number")
            << graphEvent("x", R"("subject":7)")
            << at + R"("subject" should be a string but is a number)";
        // The path to a nested member is written with dots, so the line leads straight to the
        // place.
        QTest::newRow("nested member of the wrong type")
            << graphEvent("x", R"("onlineMeeting":{"joinUrl":[]})")
            << at + R"("onlineMeeting.joinUrl" should be a string but is an array)";
        QTest::newRow("isCancelled as text")
            << graphEvent("x", R"("isCancelled":"true")")
            << at + R"("isCancelled" should be a boolean but is a string)";
        QTest::newRow("response as number")
            << graphEvent("x", R"("responseStatus":{"response":3})")
            << at + R"("responseStatus.response" should be a string but is a number)";
        QTest::newRow("start as string") << QByteArray(R"({"id":"x","isAllDay":false,"start":"x"})")
                                         << at + R"("start" should be an object but is a string)";
        QTest::newRow("not an object")
            << QByteArray("[1]") << at + "the entry is an array, not an object";
        QTest::newRow("null entry")
            << QByteArray("null") << at + "the entry is null, not an object";
        QTest::newRow("without start")
            << QByteArray(
                   R"({"id":"x","isAllDay":false,"end":{"dateTime":"2024-05-01T09:00:00Z"}})")
            << at + R"("start" is missing)";
        QTest::newRow("without end.dateTime")
            << QByteArray(
                   R"({"id":"x","isAllDay":false,"start":{"dateTime":"2024-05-01T09:00:00Z"},)"
                   R"("end":{"dateTime":null,"timeZone":"UTC"}})")
            << at + R"("end.dateTime" is missing)";
        QTest::newRow("unreadable dateTime")
            << documentedEvent("x", "2024-05-01 09:00", "2024-05-01T10:00:00", "UTC")
            << at + R"("start.dateTime" cannot be read)";
        // The text has the right shape, but February has no thirtieth day. It has to be refused
        // and not carried over into March.
        QTest::newRow("impossible date")
            << documentedEvent("x", "2024-02-30T09:00:00", "2024-05-01T10:00:00", "UTC")
            << at + R"("start.dateTime" cannot be read)";
        QTest::newRow("no designator and no timeZone")
            << QByteArray(
                   R"({"id":"x","isAllDay":false,"start":{"dateTime":"2024-05-01T09:00:00"},)"
                   R"("end":{"dateTime":"2024-05-01T10:00:00Z"}})")
            << at + R"("start.timeZone" is missing)";
        // The entry was decoded and only its zone is unknown, so this line can use the event's ID
        // in place of its position.
        QTest::newRow("zone that maps to nothing names the event")
            << documentedEvent("AAMkAGI1x", "2024-05-01T09:00:00.0000000",
                               "2024-05-01T10:00:00.0000000", "Mars Standard Time")
            << "Skipping Outlook event AAMkAGI1x: its time zone is not known";
        // A zone name shaped like a file path has to end as an unknown zone, as any other
        // unfamiliar name does.
        QTest::newRow("zone climbing out of the zone database")
            << documentedEvent("y", "2024-05-01T09:00:00", "2024-05-01T10:00:00",
                               "../../../etc/passwd")
            << "Skipping Outlook event y: its time zone is not known";
    }
    // The bad entry is placed between two good ones, so the result shows that reading goes on
    // after it and that order is kept.
    void oneUnreadableEventIsSkipped()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, line);
        server->reply({200, page({documentedEvent("a", "2024-05-01T09:00:00.0000000",
                                                  "2024-05-01T10:00:00.0000000", "UTC"),
                                  bad, graphEvent("b")})});
        auto provider = makeProvider();
        SourceLines lines;
        const EventsResult result = fetch(*provider);
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));
        QStringList ids;
        for (const CalendarEvent& e : result.value())
            ids << e.originalID;
        QCOMPARE(ids, (QStringList{"a", "b"}));
        QCOMPARE(result.value().at(0).startDate, utc(9, 0));
        QCOMPARE(result.value().at(1).endDate, utc(10, 0));
        // Exactly one line is expected: none for the neighbours and no second one for the same
        // entry.
        QCOMPARE(lines.lines(), QStringList{line});
        QVERIFY(!lines.lines().join(u'\n').contains(token));
    }

    // The handler serves sixty numbered events in pages of fifty, so the first page holds e0 to
    // e49 and links to a second with e50 to e59. The numbers prove that the pages are joined in
    // order with nothing lost or doubled.
    void joinsEveryPage()
    {
        // Pages of 50 by $skip, as the link Graph hands out says.
        server->setHandler([this](const LoopbackHttpServer::Request& request) {
            const QUrlQuery query(QUrl(QString::fromUtf8(request.target)));
            // The first request has no $skip, and converting the empty text gives 0, which is just
            // the start wanted.
            const int skip = query.queryItemValue(QStringLiteral("$skip")).toInt();
            QList<QByteArray> events;
            for (int i = skip; i < qMin(skip + 50, 60); ++i)
                events << graphEvent("e" + QByteArray::number(i));
            QByteArray body = page(events);
            // Only the first page gets a link. The missing link on the second is what ends the
            // paging.
            if (skip == 0)
                body = withNextLink(body,
                                    server->baseURL() +
                                        "/v1.0/me/calendarView?startDateTime=2024-05-01T08:00:00Z"
                                        "&endDateTime=2024-05-02T08:00:00Z&$top=50&$skip=50");
            return LoopbackHttpServer::Reply{200, body};
        });
        auto provider = makeProvider(server->baseURL() + QStringLiteral("/v1.0"));
        const EventsResult result = fetch(*provider);
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));
        QCOMPARE(result.value().size(), 60);
        for (int i = 0; i < 60; ++i)
            QCOMPARE(result.value().at(i).originalID, QStringLiteral("e%1").arg(i));
        QCOMPARE(server->requests().size(), 2);
        const auto& second = server->requests().at(1);
        QVERIFY(second.target.startsWith("/v1.0/me/calendarView?"));
        // The link is used as the server wrote it, with its $skip at the end, and is not put
        // together again from the window.
        QVERIFY(second.target.endsWith("&$skip=50"));
        QCOMPARE(second.headers.value("authorization"), "Bearer " + token.toUtf8());
        // A next link carries no headers, so the provider has to set them again for the second
        // request; without this one the later pages might come in another zone.
        QCOMPARE(second.headers.value("prefer"), QByteArray("outlook.timezone=\"UTC\""));
    }

    // The token goes to the configured origin only: another port, host name or scheme
    // stops paging with an error, and nothing is sent there.
    void nextLinkElsewhereStopsPaging_data()
    {
        // In these rows the first page is good but its link is not acceptable, either for its
        // origin or because it is no full URL.
        QTest::addColumn<QString>("where"); // %1: the other server's port, %2: ours
        QTest::newRow("another port") << "http://127.0.0.1:%1/me/calendarView?$skip=50";
        QTest::newRow("another host name for the same server")
            << "http://localhost:%2/me/calendarView?$skip=50";
        QTest::newRow("another scheme") << "https://127.0.0.1:%2/me/calendarView?$skip=50";
        // What stands before the @ is user info, so this link starts like the current server while
        // its real host and port are the other server's. Comparing URLs as text by prefix would be
        // misled.
        QTest::newRow("user info before the host")
            << "http://127.0.0.1:%2@127.0.0.1:%1/me/calendarView";
        QTest::newRow("relative link") << "/me/calendarView?$skip=50";
        QTest::newRow("not a URL") << "http://[::1";
    }
    void nextLinkElsewhereStopsPaging()
    {
        QFETCH(QString, where);
        LoopbackHttpServer elsewhere;
        // The other server is ready with a good page, so following a link to it would produce a
        // success and an event named "stolen".
        elsewhere.reply({200, page({graphEvent("stolen")})});
        const QString ports[] = {QString::number(elsewhere.port()),
                                 QString::number(server->port())};
        const QString link = where.arg(ports[0], ports[1]);
        server->reply({200, withNextLink(page({graphEvent("a")}), link)});
        auto provider = makeProvider();
        SourceLines lines;
        const EventsResult result = fetch(*provider);
        // The event of the first page is not returned either. A refused link is an error for the
        // whole fetch, unlike reaching the paging limits, which keeps what was read.
        QVERIFY(!result.ok());
        QCOMPARE(result.error().as<CalendarProviderError>()->kind(),
                 CalendarProviderError::invalidResponse);
        // Both calls give a request that might still be under way the chance to arrive before the
        // other server is checked.
        ManualClock::drainQueuedCalls();
        QCoreApplication::processEvents();
        QVERIFY(elsewhere.requests().isEmpty());
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(lines.lines(),
                 QStringList{QStringLiteral("Outlook calendar view: the next page is not on %1; "
                                            "paging stopped")
                                 .arg(server->baseURL())});
    }

    // An origin is the scheme, host and port together. Path and query do not count, so links
    // deeper in the same service are accepted.
    void isSameOrigin_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("other path and query")
            << "https://graph.microsoft.com/v1.0/me/calendarView?$skip=50"
            << "https://graph.microsoft.com/v1.0" << true;
        // A missing port stands for the scheme's default, which is 443 for https, so both
        // spellings mean the same origin.
        QTest::newRow("default port written out") << "https://graph.microsoft.com:443/v1.0/x"
                                                  << "https://graph.microsoft.com/v1.0" << true;
        QTest::newRow("host case") << "https://GRAPH.microsoft.com/x"
                                   << "https://graph.microsoft.com" << true;
        QTest::newRow("other port") << "https://graph.microsoft.com:8443/x"
                                    << "https://graph.microsoft.com" << false;
        // No port is written on either side, but the defaults are 80 and 443, and the schemes
        // differ too. Comparing the unset ports alone would find them equal.
        QTest::newRow("http default port against https") << "http://graph.microsoft.com/x"
                                                         << "https://graph.microsoft.com" << false;
        QTest::newRow("look-alike host") << "https://graph.microsoft.com.example.net/x"
                                         << "https://graph.microsoft.com" << false;
        QTest::newRow("other national cloud") << "https://graph.microsoft.us/x"
                                              << "https://graph.microsoft.com" << false;
    }
    void isSameOrigin()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(OutlookCalendarProvider::isSameOrigin(QUrl(a), QUrl(b)), same);
    }

    // A server that always has another page, or pages beyond $top: reading stops at 20
    // pages or 2,000 events, keeps what it read, and says so.
    void pagingIsBounded_data()
    {
        // The row gives the size of the server's pages and what should come of it: how many
        // requests are made and how many events are left.
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("events");
        QTest::addColumn<bool>("linked"); // every page links to another
        // Twenty pages of 50 are 1,000 events, so here the page limit is reached long before the
        // event limit.
        QTest::newRow("20 pages") << 50 << 20 << 1000 << true;
        // Thirteen pages of 150 make 1,950 events, so a fourteenth is fetched. It would bring the
        // total to 2,100, and the last 100 are cut off.
        QTest::newRow("2,000 events") << 150 << 14 << 2000 << true;
        // Ten pages of 200 reach the limit exactly. The tenth still has a link, which must not be
        // followed.
        QTest::newRow("2,000 events at a page's end") << 200 << 10 << 2000 << true;
        // There is no further page, yet 500 of the 2,500 events are cut, so the line about
        // left-out events has to appear here as well.
        QTest::newRow("2,000 events on a last page") << 2500 << 1 << 2000 << false;
    }
    void pagingIsBounded()
    {
        QFETCH(int, perPage);
        QFETCH(int, requests);
        QFETCH(int, events);
        QFETCH(bool, linked);
        // Counts across all pages, so the IDs run on from one page to the next and the last one
        // kept tells where the cut was made: with 2,000 events it is e1999.
        int served = 0;
        server->setHandler([this, perPage, linked, &served](const LoopbackHttpServer::Request&) {
            QList<QByteArray> list;
            for (int i = 0; i < perPage; ++i)
                list << graphEvent("e" + QByteArray::number(served++));
            const QString next =
                server->baseURL() + "/me/calendarView?$skip=" + QString::number(served);
            return LoopbackHttpServer::Reply{200,
                                             linked ? withNextLink(page(list), next) : page(list)};
        });
        auto provider = makeProvider();
        SourceLines lines;
        const EventsResult result = fetch(*provider);
        // Hitting a limit is a success with a shortened list, not an error. The log line is what
        // tells of the cut.
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));
        QCOMPARE(server->requests().size(), requests);
        QCOMPARE(result.value().size(), events);
        QCOMPARE(result.value().last().originalID, QStringLiteral("e%1").arg(events - 1));
        QCOMPARE(lines.lines(),
                 QStringList{QStringLiteral("Outlook calendar view: stopped after %1 pages and %2 "
                                            "events; the later events are left out")
                                 .arg(requests)
                                 .arg(events)});
    }

    void retryInstant_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QDateTime>("instant"); // invalid: not read
        // Must be the same instant that the case passes in as the present, since the expected
        // values are counted from it.
        const QDateTime now = on(2024, 5, 1, 9, 0);
        QTest::newRow("seconds") << QByteArray("120") << now.addSecs(120);
        QTest::newRow("seconds with spaces") << QByteArray(" 120 ") << now.addSecs(120);
        QTest::newRow("zero") << QByteArray("0") << now;
        // The number is too large for a 64-bit integer, and it still has to count as a very long
        // wait. It is held to the limit of 3,600 seconds and not refused as unreadable.
        QTest::newRow("past the cap") << QByteArray("99999999999999999999") << now.addSecs(3600);
        QTest::newRow("negative") << QByteArray("-5") << QDateTime();
        QTest::newRow("fraction") << QByteArray("1.5") << QDateTime();
        QTest::newRow("text") << QByteArray("soon") << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
        // HTTP allows three ways to write a date, and this row and the next two give the same
        // instant in each, two minutes after the present.
        QTest::newRow("IMF-fixdate")
            << QByteArray("Wed, 01 May 2024 09:02:00 GMT") << now.addSecs(120);
        QTest::newRow("RFC 850 date")
            << QByteArray("Wednesday, 01-May-24 09:02:00 GMT") << now.addSecs(120);
        QTest::newRow("asctime date") << QByteArray("Wed May  1 09:02:00 2024") << now.addSecs(120);
        // An instant already gone by means no wait, so it is raised to the present and does not
        // come back as a time in the past.
        QTest::newRow("date in the past") << QByteArray("Wed, 01 May 2024 08:00:00 GMT") << now;
        QTest::newRow("date far ahead")
            << QByteArray("Thu, 01 May 2025 09:00:00 GMT") << now.addSecs(3600);
    }
    void retryInstant()
    {
        QFETCH(QByteArray, value);
        QFETCH(QDateTime, instant);
        const auto got = OutlookCalendarProvider::retryInstant(value, on(2024, 5, 1, 9, 0));
        // An absent result is turned into an invalid date-time, which is how the table writes "not
        // read", so one comparison serves both outcomes.
        QCOMPARE(got.value_or(QDateTime()), instant);
    }

    // 429 and 503 with Retry-After: nothing is sent before that instant on the clock,
    // and every fetch until then says until when.
    void throttledWaitsForRetryAfter_data()
    {
        // The last row throttles only the second page, after the first was read, to show that the
        // wait applies wherever in a fetch it is asked for.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("asDate");
        QTest::addColumn<bool>("onSecondPage");
        QTest::newRow("429, seconds") << 429 << false << false;
        QTest::newRow("503, seconds") << 503 << false << false;
        QTest::newRow("429, HTTP date") << 429 << true << false;
        QTest::newRow("429 on the second page") << 429 << false << true;
    }
    void throttledWaitsForRetryAfter()
    {
        QFETCH(int, status);
        QFETCH(bool, asDate);
        QFETCH(bool, onSecondPage);
        // Taken from the clock and not written out, because earlier rows have already moved it:
        // each row advances it by 120 seconds in all.
        const QDateTime sent = clock.now();
        const QDateTime until = sent.addSecs(120);
        // GMT is literal text in the format and the seconds have no fraction, so the date matches
        // the expected instant only while the clock reads whole seconds in UTC. The C locale keeps
        // the day and month names English.
        const QByteArray retryAfter =
            asDate ? QLocale::c().toString(until, u"ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1()
                   : QByteArray("120");
        // The handler captures this by reference, so clearing it later turns the same server into
        // one that answers normally.
        bool throttle = true;
        server->setHandler([&](const LoopbackHttpServer::Request& request) {
            // The first request contains no "skip", and the link given out below does, so the
            // target is enough to tell the pages apart.
            const bool second = request.target.contains("skip");
            if (throttle && second == onSecondPage)
                return LoopbackHttpServer::Reply{status, R"({"error":{"code":"TooManyRequests"}})",
                                                 true, false,
                                                 "Retry-After: " + retryAfter + "\r\n"};
            QByteArray body = page({graphEvent(second ? "p2" : "p1")});
            if (!second)
                body = withNextLink(body, server->baseURL() + "/me/calendarView?$skip=1");
            return LoopbackHttpServer::Reply{200, body};
        });
        auto provider = makeProvider();
        const EventsResult first = fetch(*provider);
        QVERIFY(!first.ok());
        const auto* error = first.error().as<GraphThrottledError>();
        QVERIFY2(error, qPrintable(first.error().debugDescription()));
        QCOMPARE(error->until(), until);
        QCOMPARE(provider->throttledUntil(), until);
        QCOMPARE(error->description(),
                 "Outlook asked to wait: next try at " + shortClockTime(until) + '.');
        // One request when the first page was throttled, two when the second was. This is the mark
        // that must not rise while the wait lasts.
        const qsizetype sentSoFar = server->requests().size();
        QCOMPARE(sentSoFar, onSecondPage ? 2 : 1);
        throttle = false;

        // The steps add up to 119.9 seconds, just short of the 120 asked for. A fetch is tried
        // after each one, including at the very edge.
        for (double step : {1.0, 29.0, 30.0, 30.0, 29.0, 0.9}) { // up to 119.9 s
            clock.advance(step);
            const EventsResult during = fetch(*provider);
            QVERIFY(!during.ok());
            // The instant stays where the server put it; trying again in the meantime does not
            // push it further out.
            QCOMPARE(during.error().as<GraphThrottledError>()->until(), until);
            ManualClock::drainQueuedCalls();
            QCoreApplication::processEvents();
            QCOMPARE(server->requests().size(), sentSoFar);
        }
        // This reaches 120 seconds exactly. The wait is over at the named instant itself, not at
        // some moment after it.
        clock.advance(0.1);
        QVERIFY(!provider->throttledUntil().isValid());
        const EventsResult after = fetch(*provider);
        QVERIFY2(after.ok(), qPrintable(after.ok() ? QString() : after.error().description()));
        // Both pages are read anew, so a fetch that was throttled on its second page starts again
        // from the first and does not resume half-way.
        QCOMPARE(after.value().size(), 2);
        QCOMPARE(server->requests().size(), sentSoFar + 2);
    }

    // Without a Retry-After there is no instant to wait for. The fetch fails like other unexpected
    // statuses, and no waiting period of the source's own is made up.
    void throttledWithoutRetryAfterIsAnInvalidResponse()
    {
        server->reply({429, "{}"});
        auto provider = makeProvider();
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().as<CalendarProviderError>()->kind(),
                 CalendarProviderError::invalidResponse);
        QVERIFY(!provider->throttledUntil().isValid());
        // The clock has not moved, so the second request proves that the next fetch may go out at
        // once.
        server->reply({200, page({})});
        QVERIFY(fetch(*provider).ok());
        QCOMPARE(server->requests().size(), 2);
    }

    // One deadline for the whole fetch: a first page that took 40 s leaves 20 s for the
    // second.
    void oneDeadlineForEveryPage()
    {
        // The last flag makes the server take the request and keep the connection open unanswered,
        // so the case can write the response itself at a moment it chooses.
        server->reply({200, {}, true, true});
        auto provider = makeProvider();
        std::optional<EventsResult> outcome;
        // The lambda has a name because its coroutine goes on using the captures after the first
        // suspension. A temporary lambda would be gone by then.
        auto run = [&]() -> QCoro::Task<> {
            outcome = co_await provider->fetchEvents(windowStart, windowEnd);
        };
        // A QCoro task starts running when it is called, so the request is on its way before
        // anything waits for it.
        QCoro::Task<> task = run();
        waitForRequest(*server);
        const QDateTime sent = clock.now();

        clock.advance(40);
        const QByteArray body =
            withNextLink(page({graphEvent("a")}), server->baseURL() + "/me/calendarView?$skip=1");
        QTcpSocket* connection = server->heldConnection();
        QVERIFY(connection);
        // A complete response written by hand. Content-Length lets the client know where the body
        // ends, and the closed connection makes it open a new one for the second page.
        connection->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
        connection->disconnectFromHost();
        waitForRequests(*server, 2);
        QCOMPARE(server->requests().size(), 2);
        // The timer for the second page is due 60 seconds after the first request. A fresh minute
        // for it would be due at 100.
        QCOMPARE(clock.nextDue(), sent.addSecs(60));

        // 40 and 19.9 make 59.9 seconds, so the fetch must still be running; the next tenth brings
        // it to 60 and ends it.
        clock.advance(19.9);
        ManualClock::drainQueuedCalls();
        QVERIFY(!outcome);
        clock.advance(0.1);
        QCoro::waitFor(std::move(task));
        QVERIFY(outcome);
        QVERIFY(!outcome->ok());
        const auto* error = outcome->error().as<NetworkTransportError>();
        QVERIFY2(error, qPrintable(outcome->error().debugDescription()));
        QCOMPARE(error->code(), int(QNetworkReply::TimeoutError));
        // A finished fetch must leave no timer behind on the clock.
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void statusFailures_data()
    {
        QTest::addColumn<LoopbackHttpServer::Reply>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        const QString invalid = QStringLiteral("Received invalid response from calendar service.");
        QTest::newRow("401") << LoopbackHttpServer::Reply{401, "{}"}
                             << int(CalendarProviderError::tokenExpired)
                             << "Authentication expired. Please sign in again.";
        QTest::newRow("403") << LoopbackHttpServer::Reply{403, "{}"}
                             << int(CalendarProviderError::accessDenied)
                             << "Access to calendar was denied.";
        // The body is a good page, so the status has to be judged before anything is decoded.
        QTest::newRow("500") << LoopbackHttpServer::Reply{500, page({graphEvent("a")})}
                             << int(CalendarProviderError::invalidResponse) << invalid;
        QTest::newRow("404") << LoopbackHttpServer::Reply{404, "{}"}
                             << int(CalendarProviderError::invalidResponse) << invalid;
        // A success code, but one without content. It is reported as an invalid response and not
        // as an undecodable empty body.
        QTest::newRow("204") << LoopbackHttpServer::Reply{204, ""}
                             << int(CalendarProviderError::invalidResponse) << invalid;
        // A good page followed by 20 MiB of spaces is still valid JSON, so its size is the only
        // ground for refusing it.
        const QByteArray huge = page({graphEvent("a")}) + QByteArray(20 * 1024 * 1024, ' ');
        QTest::newRow("20 MB body") << LoopbackHttpServer::Reply{200, huge}
                                    << int(CalendarProviderError::invalidResponse) << invalid;
        // Without a Content-Length the size is not announced, so the limit has to be applied to
        // the bytes as they come in.
        QTest::newRow("20 MB body without length")
            << LoopbackHttpServer::Reply{200, huge, false}
            << int(CalendarProviderError::invalidResponse) << invalid;
    }
    void statusFailures()
    {
        QFETCH(LoopbackHttpServer::Reply, reply);
        QFETCH(int, kind);
        QFETCH(QString, text);

        server->reply(reply);
        auto provider = makeProvider();
        bool refreshed = false;
        // A handler that could supply a new token is installed just to show that fetchEvents does
        // not call it, not even after a 401.
        provider->setTokenRefreshHandler([&refreshed]() -> QCoro::Task<Result<QString>> {
            refreshed = true;
            co_return QStringLiteral("new-token");
        });
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        const auto* error = result.error().as<CalendarProviderError>();
        QVERIFY2(error, qPrintable(result.error().debugDescription()));
        QCOMPARE(int(error->kind()), kind);
        QCOMPARE(error->description(), text);
        QVERIFY(!refreshed);
        QCOMPARE(server->requests().size(), 1); // no retry
        verifyNoTokenIn(result.error());
    }

    // Failures below HTTP keep their own error type and the code Qt gives them, so callers can
    // tell an unreachable server from a bad answer.
    void connectionRefusedPassesThrough()
    {
        // Copied first, since the server is needed for its URL and is destroyed in the next step.
        const QString base = server->baseURL();
        server.reset(); // nothing listens on the port any more
        auto provider = makeProvider(base);
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        const auto* error = result.error().as<NetworkTransportError>();
        QVERIFY2(error, qPrintable(result.error().debugDescription()));
        QCOMPARE(error->code(), int(QNetworkReply::ConnectionRefusedError));
        QCOMPARE(error->description(), QStringLiteral("Connection refused"));
        verifyNoTokenIn(result.error());
    }

    void tokenIsNotCarriedToAnotherOrigin()
    {
        LoopbackHttpServer elsewhere;
        elsewhere.reply({200, page({})});
        // The redirect leads to another host name and another port. The other server would answer
        // with a valid page, so a fetch that followed it would succeed.
        server->reply({302,
                       {},
                       true,
                       false,
                       "Location: http://localhost:" + QByteArray::number(elsewhere.port()) +
                           "/me/calendarView\r\n"});
        auto provider = makeProvider();
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        QVERIFY2(result.error().as<NetworkTransportError>(),
                 qPrintable(result.error().debugDescription()));
        ManualClock::drainQueuedCalls();
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void timesOutAfterSixtySilentSeconds()
    {
        // The server accepts the request and then stays silent, which leaves the provider's own
        // deadline as the one thing that can end the fetch.
        server->reply({200, {}, true, true});
        auto provider = makeProvider();
        std::optional<EventsResult> outcome;
        auto run = [&]() -> QCoro::Task<> {
            outcome = co_await provider->fetchEvents(windowStart, windowEnd);
        };
        QCoro::Task<> task = run();
        waitForRequest(*server);

        // One step to just below the limit and one onto it pin the deadline to sixty seconds, not
        // merely to somewhere near.
        clock.advance(59.9);
        ManualClock::drainQueuedCalls();
        QVERIFY(!outcome);
        clock.advance(0.1);
        QCoro::waitFor(std::move(task));
        QVERIFY(outcome);
        QVERIFY(!outcome->ok());
        const auto* error = outcome->error().as<NetworkTransportError>();
        QVERIFY2(error, qPrintable(outcome->error().debugDescription()));
        QCOMPARE(error->code(), int(QNetworkReply::TimeoutError));
        QCOMPARE(error->description(), QStringLiteral("The request timed out."));
        verifyNoTokenIn(outcome->error());
        QCOMPARE(clock.pendingTimers(), 0);
    }

    // A server that trickles its answer is cut off sixty seconds after the request.
    void timeOutCountsTheWholeExchange()
    {
        // The connection is held open as in the silent case, but here the case feeds it bytes, so
        // a limit on idle time alone would never be reached.
        server->reply({200, {}, true, true});
        auto provider = makeProvider();
        std::optional<EventsResult> outcome;
        auto run = [&]() -> QCoro::Task<> {
            outcome = co_await provider->fetchEvents(windowStart, windowEnd);
        };
        QCoro::Task<> task = run();
        waitForRequest(*server);
        const QDateTime sent = clock.now();

        const QByteArray body = page({graphEvent("slow")});
        QTcpSocket* connection = server->heldConnection();
        QVERIFY(connection);
        // The headers announce the full length of the body, which is much longer than the 59 bytes
        // sent below, so the response stays incomplete.
        connection->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\n\r\n");
        // One byte and one second at a time up to 59 seconds. The byte is flushed and events are
        // processed in each round, so the client really sees progress while the clock moves.
        for (int i = 0; i < 59; ++i) {
            connection->write(body.mid(i, 1));
            connection->flush();
            clock.advance(1);
            ManualClock::drainQueuedCalls();
            QCoreApplication::processEvents();
            QVERIFY(!outcome);
        }
        QCOMPARE(clock.nextDue(), sent.addSecs(60)); // bytes moving never moved it
        clock.advance(1);
        QCoro::waitFor(std::move(task));
        QVERIFY(outcome);
        QVERIFY(!outcome->ok());
        const auto* error = outcome->error().as<NetworkTransportError>();
        QVERIFY2(error, qPrintable(outcome->error().debugDescription()));
        QCOMPARE(error->code(), int(QNetworkReply::TimeoutError));
    }

    // The token is replaced after the provider was set up with another one, and the request must
    // carry the new one, so no header may be prepared when the provider is built.
    void tokenIsReadAtTheStartOfEachFetch()
    {
        server->reply({200, page({})});
        auto provider = makeProvider();
        QVERIFY(QCoro::waitFor(provider->isAuthorized()));
        provider->setAccessToken(QStringLiteral("second"));
        QVERIFY(fetch(*provider).ok());
        QCOMPARE(server->requests().last().headers.value("authorization"),
                 QByteArray("Bearer second"));
    }
};

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// at the end; without it the slots would not link or be found.
QTEST_MAIN(OutlookCalendarProviderTest)
#include "OutlookCalendarProviderTest.moc"
