#include "LoopbackHttpServer.h"

#include "platform/ManualClock.h"
#include "sources/GraphRecords.h"
#include "sources/OutlookCalendarProvider.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

using namespace tellwick;

namespace {

const QDateTime windowStart(QDate(2024, 5, 1), QTime(8, 0, 0, 250), QTimeZone::utc());
const QDateTime windowEnd(QDate(2024, 5, 2), QTime(8, 0), QTimeZone::utc());
const QString token = QStringLiteral("secret-token-1234");

QByteArray page(const QList<QByteArray>& events)
{
    return "{\"@odata.context\":\"x\",\"value\":[" + events.join(',') + "]}";
}

// A complete Graph event; `extra` is spliced in and overrides nothing before it.
QByteArray graphEvent(const QByteArray& id, const QByteArray& extra = {})
{
    QByteArray json = "{\"id\":\"" + id +
                      "\",\"isAllDay\":false,"
                      "\"start\":{\"dateTime\":\"2024-05-01T09:00:00Z\",\"timeZone\":\"UTC\"},"
                      "\"end\":{\"dateTime\":\"2024-05-01T10:00:00Z\",\"timeZone\":\"UTC\"}";
    if (!extra.isEmpty())
        json += ',' + extra;
    return json + '}';
}

QDateTime utc(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(h, m, s, ms), QTimeZone::utc());
}

void waitForRequest(LoopbackHttpServer& server)
{
    if (!server.requests().isEmpty())
        return;
    QEventLoop loop;
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, &loop, &QEventLoop::quit);
    loop.exec();
}

// QCoro::waitFor needs a default-constructible result; Result has none.
template <class T> T finish(QCoro::Task<T> task)
{
    std::optional<T> out;
    QCoro::waitFor([&]() -> QCoro::Task<> { out.emplace(co_await std::move(task)); }());
    return std::move(*out);
}

void verifyNoTokenIn(const Error& error)
{
    QVERIFY(!error.description().contains(token));
    QVERIFY(!error.debugDescription().contains(token));
}

} // namespace

class OutlookCalendarProviderTest : public QObject {
    Q_OBJECT

    ManualClock clock;
    std::unique_ptr<QNetworkAccessManager> session;
    std::unique_ptr<LoopbackHttpServer> server;

    std::unique_ptr<OutlookCalendarProvider> makeProvider(const QString& base = {},
                                                          bool signedIn = true)
    {
        auto provider = std::make_unique<OutlookCalendarProvider>(
            clock, QStringLiteral("outlook"), QStringLiteral("Outlook"),
            base.isNull() ? server->baseURL() : base, session.get());
        if (signedIn)
            provider->setAccessToken(token);
        return provider;
    }

    static EventsResult fetch(OutlookCalendarProvider& provider)
    {
        return finish(provider.fetchEvents(windowStart, windowEnd));
    }

private Q_SLOTS:
    void init()
    {
        session = std::make_unique<QNetworkAccessManager>();
        session->setProxy(QNetworkProxy::NoProxy);
        server = std::make_unique<LoopbackHttpServer>();
        QVERIFY(server->port() != 0);
    }
    void cleanup()
    {
        server.reset();
        session.reset();
    }

    void sendsTheCalendarViewRequest()
    {
        server->reply({200, page({})});
        auto provider = makeProvider(server->baseURL() + QStringLiteral("/v1.0"));
        // A window given in another zone is sent in UTC.
        const EventsResult result = finish(
            provider->fetchEvents(windowStart.toTimeZone(QTimeZone("Europe/Berlin")), windowEnd));
        QVERIFY(result.ok());

        QCOMPARE(server->requests().size(), 1);
        const auto& request = server->requests().first();
        QCOMPARE(request.requestLine,
                 QByteArray("GET /v1.0/me/calendarView?startDateTime=2024-05-01T08:00:00Z"
                            "&endDateTime=2024-05-02T08:00:00Z"
                            "&$select=id,subject,body,start,end,location,isAllDay,onlineMeeting,"
                            "webLink&$orderby=start/dateTime&$top=50 HTTP/1.1"));
        QCOMPARE(request.headers.value("authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
    }

    void calendarViewURL_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https service root") << "https://graph.microsoft.com/v1.0" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http on ::1") << "http://[::1]:8080" << true;
        QTest::newRow("http on localhost") << "http://localhost" << true;
        QTest::newRow("http elsewhere") << "http://graph.microsoft.com/v1.0" << false;
        QTest::newRow("http on a look-alike host") << "http://127.0.0.1.example.com" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("not a URL") << "graph service" << false;
        QTest::newRow("empty") << "" << false;
    }
    void calendarViewURL()
    {
        QFETCH(QString, base);
        QFETCH(bool, accepted);
        QCOMPARE(OutlookCalendarProvider::calendarViewURL(base, windowStart, windowEnd).has_value(),
                 accepted);
    }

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
        QTest::addColumn<QString>("badToken"); // null: none
        QTest::newRow("no token") << QString();
        QTest::newRow("line break adding a header") << "abc\r\nX-Injected: 1";
        QTest::newRow("space") << "abc def";
        QTest::newRow("non-ASCII") << "abcé";
    }
    void withoutUsableTokenNothingIsSent()
    {
        QFETCH(QString, badToken);
        server->reply({200, page({graphEvent("a")})});
        auto provider = makeProvider({}, false);
        if (!badToken.isNull())
            provider->setAccessToken(badToken);
        QVERIFY(!QCoro::waitFor(provider->isAuthorized()));
        const EventsResult result = fetch(*provider);
        QVERIFY(!result.ok());
        QCOMPARE(result.error().as<CalendarProviderError>()->kind(),
                 CalendarProviderError::notAuthorized);
        QCOMPARE(result.error().description(),
                 QStringLiteral("Calendar access not authorized. Please grant permission in "
                                "System Settings."));
        ManualClock::drainQueuedCalls();
        QVERIFY(server->requests().isEmpty());
    }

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
        QTest::newRow("zone offset")
            << page({"{\"id\":\"o\",\"isAllDay\":false,"
                     "\"start\":{\"dateTime\":\"2024-05-01T10:30:00+02:00\"},"
                     "\"end\":{\"dateTime\":\"2024-05-01T11:00:00+02:00\"}}"})
            << false << QStringList{"outlook_o"} << "Untitled Event" << utc(8, 30) << "";
        QTest::newRow("no zone designator drops the event")
            << page({"{\"id\":\"z\",\"isAllDay\":false,"
                     "\"start\":{\"dateTime\":\"2024-05-01T08:00:00\",\"timeZone\":\"UTC\"},"
                     "\"end\":{\"dateTime\":\"2024-05-01T09:00:00Z\"}}",
                     graphEvent("kept")})
            << false << QStringList{"outlook_kept"} << "Untitled Event" << nine << "";
        QTest::newRow("missing end drops the event")
            << page({"{\"id\":\"e\",\"isAllDay\":false,"
                     "\"start\":{\"dateTime\":\"2024-05-01T08:00:00Z\"}}",
                     "{\"id\":\"n\",\"isAllDay\":false,\"start\":null,"
                     "\"end\":{\"dateTime\":null}}"})
            << false << QStringList() << "" << QDateTime() << "";
        QTest::newRow("subject") << page({graphEvent("s", "\"subject\":\"Standup\"")}) << false
                                 << QStringList{"outlook_s"} << "Standup" << nine << "";
        QTest::newRow("joinUrl preferred over a body link")
            << page({graphEvent("j", "\"body\":{\"contentType\":\"html\",\"content\":\"<a "
                                     "href=https://zoom.us/j/1>x</a>\"},"
                                     "\"onlineMeeting\":{\"joinUrl\":"
                                     "\"https://teams.microsoft.com/l/meetup-join/abc\"}")})
            << false << QStringList{"outlook_j"} << "Untitled Event" << nine
            << "https://teams.microsoft.com/l/meetup-join/abc";
        QTest::newRow("null onlineMeeting falls back to the body")
            << page({graphEvent("b",
                                "\"body\":{\"content\":\"Join https://zoom.us/j/123 now\"},"
                                "\"location\":{\"displayName\":\"https://meet.google.com/abc\"},"
                                "\"onlineMeeting\":null")})
            << false << QStringList{"outlook_b"} << "Untitled Event" << nine
            << "https://zoom.us/j/123";
        QTest::newRow("then to the location")
            << page({graphEvent("l",
                                "\"body\":{\"content\":null},"
                                "\"location\":{\"displayName\":\"https://meet.google.com/abc\"},"
                                "\"onlineMeeting\":{\"joinUrl\":null}")})
            << false << QStringList{"outlook_l"} << "Untitled Event" << nine
            << "https://meet.google.com/abc";
        QTest::newRow("joinUrl of another scheme is not a meeting link")
            << page({graphEvent("x", "\"body\":{\"content\":\"https://zoom.us/j/9\"},"
                                     "\"onlineMeeting\":{\"joinUrl\":\"file:///etc/passwd\"}")})
            << false << QStringList{"outlook_x"} << "Untitled Event" << nine
            << "https://zoom.us/j/9";
        QTest::newRow("unknown members and nulls")
            << page({graphEvent("u", "\"webLink\":null,\"subject\":null,\"extra\":[1,{\"a\":2}],"
                                     "\"location\":null,\"body\":null")})
            << false << QStringList{"outlook_u"} << "Untitled Event" << nine << "";
    }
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
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().description()));

        QStringList got;
        for (const CalendarEvent& e : result.value())
            got << e.id;
        QCOMPARE(got, ids);
        if (ids.isEmpty())
            return;
        const CalendarEvent& first = result.value().first();
        QCOMPARE(first.title, title);
        QCOMPARE(first.startDate, start);
        QCOMPARE(first.meetingURL.value_or(QUrl()).toString(), meetingURL);
        QCOMPARE(first.meetingType.has_value(), !meetingURL.isEmpty());
    }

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
        QCOMPARE(e.notes, std::optional<QString>(QStringLiteral("<p>Agenda</p>")));
        QCOMPARE(e.location, std::optional<QString>(QStringLiteral("Room 4")));
        QCOMPARE(e.startDate, utc(9, 0));
        QCOMPARE(e.endDate, utc(10, 0));
        QVERIFY(e.isAllDay);
        QCOMPARE(e.meetingType, std::optional<MeetingType>(MeetingType::teams));
        QCOMPARE(e.calendarName, QStringLiteral("Outlook"));
        QVERIFY(!e.calendarColor);
    }

    void undecodableBodyFailsTheFetch_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");

        const QByteArray noAllDay =
            "{\"id\":\"a\",\"start\":{\"dateTime\":\"2024-05-01T09:00:00Z\"}}";
        QTest::newRow("missing isAllDay")
            << page({graphEvent("ok"), noAllDay}) << int(GraphDecodingError::keyNotFound)
            << "value[1].isAllDay";
        QTest::newRow("missing id") << page({"{\"isAllDay\":false}"})
                                    << int(GraphDecodingError::keyNotFound) << "value[0].id";
        QTest::newRow("null id") << page({"{\"id\":null,\"isAllDay\":false}"})
                                 << int(GraphDecodingError::typeMismatch) << "value[0].id";
        QTest::newRow("isAllDay as text")
            << page({"{\"id\":\"a\",\"isAllDay\":\"false\"}"})
            << int(GraphDecodingError::typeMismatch) << "value[0].isAllDay";
        QTest::newRow("subject as number")
            << page({graphEvent("a", "\"subject\":7")}) << int(GraphDecodingError::typeMismatch)
            << "value[0].subject";
        QTest::newRow("nested member of the wrong type")
            << page({graphEvent("a", "\"onlineMeeting\":{\"joinUrl\":[]}")})
            << int(GraphDecodingError::typeMismatch) << "value[0].onlineMeeting.joinUrl";
        QTest::newRow("start as string")
            << page({"{\"id\":\"a\",\"isAllDay\":false,\"start\":\"x\"}"})
            << int(GraphDecodingError::typeMismatch) << "value[0].start";
        QTest::newRow("value holding non-objects")
            << QByteArray("{\"value\":[1,\"two\",null]}") << int(GraphDecodingError::typeMismatch)
            << "value[0]";
        QTest::newRow("value not an array")
            << QByteArray("{\"value\":{}}") << int(GraphDecodingError::typeMismatch) << "value";
        QTest::newRow("no value") << QByteArray("{\"error\":{}}")
                                  << int(GraphDecodingError::keyNotFound) << "value";
        QTest::newRow("top-level array")
            << QByteArray("[]") << int(GraphDecodingError::typeMismatch) << "";
        QTest::newRow("not JSON") << QByteArray("<html>Service unavailable</html>")
                                  << int(GraphDecodingError::dataCorrupted) << "";
        QTest::newRow("empty body") << QByteArray() << int(GraphDecodingError::dataCorrupted) << "";
        QTest::newRow("deeply nested")
            << "{\"value\":[" + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}"
            << int(GraphDecodingError::dataCorrupted) << "";
    }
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
        QTest::newRow("500") << LoopbackHttpServer::Reply{500, page({graphEvent("a")})}
                             << int(CalendarProviderError::invalidResponse) << invalid;
        QTest::newRow("404") << LoopbackHttpServer::Reply{404, "{}"}
                             << int(CalendarProviderError::invalidResponse) << invalid;
        QTest::newRow("204") << LoopbackHttpServer::Reply{204, ""}
                             << int(CalendarProviderError::invalidResponse) << invalid;
        const QByteArray huge = page({graphEvent("a")}) + QByteArray(20 * 1024 * 1024, ' ');
        QTest::newRow("20 MB body") << LoopbackHttpServer::Reply{200, huge}
                                    << int(CalendarProviderError::invalidResponse) << invalid;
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

    void connectionRefusedPassesThrough()
    {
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
        server->reply({200, {}, true, true});
        auto provider = makeProvider();
        std::optional<EventsResult> outcome;
        auto run = [&]() -> QCoro::Task<> {
            outcome = co_await provider->fetchEvents(windowStart, windowEnd);
        };
        QCoro::Task<> task = run();
        waitForRequest(*server);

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
        connection->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\n\r\n");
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

    void readsOnlyTheFirstPage()
    {
        // Serves 60 events in pages of $top, with a link to the next page.
        server->setHandler([this](const LoopbackHttpServer::Request& request) {
            const QUrl url(QString::fromUtf8(request.target));
            const int top = QUrlQuery(url).queryItemValue(QStringLiteral("$top")).toInt();
            QList<QByteArray> events;
            for (int i = 0; i < qMin(top, 60); ++i)
                events << graphEvent("e" + QByteArray::number(i));
            QByteArray body = page(events);
            body.insert(1, "\"@odata.nextLink\":\"" + server->baseURL().toUtf8() +
                               "/me/calendarView?$skip=50\",");
            return LoopbackHttpServer::Reply{200, body};
        });
        auto provider = makeProvider();
        const EventsResult result = fetch(*provider);
        QVERIFY(result.ok());
        QCOMPARE(result.value().size(), 50);
        QCOMPARE(result.value().first().originalID, QStringLiteral("e0"));
        QCOMPARE(result.value().last().originalID, QStringLiteral("e49"));
        QCOMPARE(server->requests().size(), 1);
    }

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

QTEST_MAIN(OutlookCalendarProviderTest)
#include "OutlookCalendarProviderTest.moc"
