#include "OutlookCalendarProvider.h"

#include "GraphRecords.h"
#include "OutlookDateTime.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrlQuery>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <memory>

namespace tellwick {

QString NetworkTransportError::debugDescription() const
{
    return QStringLiteral("NetworkTransportError(code %1: %2)").arg(m_code).arg(m_text);
}

namespace {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A line break in the token would add headers of its own to the request; a bearer
// token is visible ASCII only.
bool isHeaderSafe(const QString& token)
{
    return std::all_of(token.cbegin(), token.cend(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// Join opens the link with the default handler: only web links qualify.
std::optional<QUrl> webLink(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url;
}

std::optional<CalendarEvent> mapEvent(const GraphEvent& graph, const QString& providerID)
{
    if (!graph.start || !graph.start->dateTime || !graph.end || !graph.end->dateTime)
        return std::nullopt;
    const std::optional<QDateTime> start = OutlookDateTime::parseGraph(*graph.start->dateTime);
    const std::optional<QDateTime> end = OutlookDateTime::parseGraph(*graph.end->dateTime);
    if (!start || !end)
        return std::nullopt;

    CalendarEvent event;
    event.id = providerID + u'_' + graph.id;
    event.providerID = providerID;
    event.originalID = graph.id;
    event.title = graph.subject.value_or(QStringLiteral("Untitled Event"));
    if (graph.body)
        event.notes = graph.body->content;
    if (graph.location)
        event.location = graph.location->displayName;
    event.startDate = *start;
    event.endDate = *end;
    event.isAllDay = graph.isAllDay;
    event.meetingURL = graph.onlineMeeting ? webLink(graph.onlineMeeting->joinUrl) : std::nullopt;
    if (!event.meetingURL)
        event.meetingURL = CalendarEvent::extractMeetingURL(event.notes, event.location);
    event.meetingType = MeetingType::detect(event.meetingURL);
    event.calendarName = QStringLiteral("Outlook");
    return event;
}

// Runs on the background executor: decoding a page can take a while.
EventsResult decodeEvents(const QByteArray& body, const QString& providerID,
                          bool includeAllDayEvents)
{
    Result<GraphCalendarResponse> response = GraphCalendarResponse::decode(body);
    if (!response)
        return response.error();
    QList<CalendarEvent> events;
    for (const GraphEvent& graph : std::as_const(response.value().value)) {
        if (graph.isAllDay && !includeAllDayEvents)
            continue;
        if (std::optional<CalendarEvent> event = mapEvent(graph, providerID))
            events.append(std::move(*event));
    }
    return events;
}

// Kept out of the coroutine: g++ 12 destroys a lambda's captures twice when the
// lambda is a temporary inside a co_await expression.
QFuture<EventsResult> startDecoding(QByteArray body, QString providerID, bool includeAllDayEvents)
{
    return QtConcurrent::run(
        [body = std::move(body), providerID = std::move(providerID), includeAllDayEvents] {
            return decodeEvents(body, providerID, includeAllDayEvents);
        });
}

// Errors below HTTP; the others (401, 404, 500, ...) come from the status line.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError &&
           (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
}

// Bookkeeping of one exchange, shared with the reply's signal handlers and the timer.
struct Exchange {
    QPointer<QNetworkReply> reply;
    std::unique_ptr<Timer> deadline;
    bool timedOut = false;
    bool tooLarge = false;
};

// For the whole exchange: a server that trickles a byte now and then must not hold the
// fetch open.
void armDeadline(Clock& clock, const std::shared_ptr<Exchange>& exchange)
{
    std::weak_ptr<Exchange> weak = exchange;
    exchange->deadline = clock.singleShot(OutlookCalendarProvider::requestTimeoutSeconds, [weak] {
        if (auto ex = weak.lock(); ex && ex->reply && ex->reply->isRunning()) {
            ex->timedOut = true;
            ex->reply->abort();
        }
    });
}

} // namespace

OutlookCalendarProvider::OutlookCalendarProvider(Clock& clock, QString providerID,
                                                 QString displayName, QString graphBaseURL,
                                                 QNetworkAccessManager* session, QObject* parent)
    : CalendarProvider(clock, parent), m_timerClock(clock), m_providerID(std::move(providerID)),
      m_displayName(std::move(displayName)), m_graphBaseURL(std::move(graphBaseURL)),
      m_session(session)
{
}

std::optional<QUrl> OutlookCalendarProvider::calendarViewURL(const QString& graphBaseURL,
                                                             const QDateTime& from,
                                                             const QDateTime& to)
{
    QUrl url(graphBaseURL + QStringLiteral("/me/calendarView"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The bearer token must not travel in the clear; plain http is for a local test server.
    const QString scheme = url.scheme();
    if (scheme != u"https" && !(scheme == u"http" && isLoopbackHost(url.host())))
        return std::nullopt;

    QUrlQuery query;
    query.setQueryItems({
        {QStringLiteral("startDateTime"), OutlookDateTime::format(from)},
        {QStringLiteral("endDateTime"), OutlookDateTime::format(to)},
        {QStringLiteral("$select"),
         QStringLiteral("id,subject,body,start,end,location,isAllDay,onlineMeeting,webLink")},
        {QStringLiteral("$orderby"), QStringLiteral("start/dateTime")},
        {QStringLiteral("$top"), QStringLiteral("50")},
    });
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QCoro::Task<bool> OutlookCalendarProvider::isAuthorized()
{
    co_return m_accessToken.has_value() && isHeaderSafe(*m_accessToken);
}

QCoro::Task<Result<bool>> OutlookCalendarProvider::requestAccess()
{
    co_return m_accessToken.has_value() && isHeaderSafe(*m_accessToken);
}

QCoro::Task<Result<QList<QPair<QString, QString>>>> OutlookCalendarProvider::availableCalendars()
{
    co_return QList<QPair<QString, QString>>{
        {QStringLiteral("Outlook"), QStringLiteral("Outlook")}};
}

QCoro::Task<EventsResult> OutlookCalendarProvider::fetchEvents(QDateTime from, QDateTime to)
{
    const std::optional<QString> token = m_accessToken;
    if (!token || !isHeaderSafe(*token))
        co_return CalendarProviderError(CalendarProviderError::notAuthorized);
    const std::optional<QUrl> url = calendarViewURL(m_graphBaseURL, from, to);
    if (!url || !m_session)
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);

    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setRawHeader("Accept", "application/json");
    // A redirect elsewhere would carry the bearer token to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    // Everything used after the exchange is copied now: the provider may be gone by then.
    const QString providerID = m_providerID;
    const bool includeAllDayEvents = m_config.includeAllDayEvents;
    Clock& clock = m_timerClock;

    auto exchange = std::make_shared<Exchange>();
    QNetworkReply* reply = m_session->get(request);
    exchange->reply = reply;
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    armDeadline(clock, exchange);
    // readyRead, not downloadProgress: Qt throttles the latter, so it misses chunks.
    const auto onData = [weak = std::weak_ptr<Exchange>(exchange)] {
        auto ex = weak.lock();
        if (!ex || !ex->reply)
            return;
        const QVariant length = ex->reply->header(QNetworkRequest::ContentLengthHeader);
        if (ex->reply->bytesAvailable() > maximumResponseBytes ||
            (length.isValid() && length.toLongLong() > maximumResponseBytes)) {
            ex->tooLarge = true;
            ex->reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onData);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, onData);

    co_await reply;
    exchange->deadline.reset();

    if (exchange->tooLarge)
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    if (exchange->timedOut)
        co_return NetworkTransportError(QNetworkReply::TimeoutError,
                                        QStringLiteral("The request timed out."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error()))
        co_return NetworkTransportError(reply->error(), reply->errorString());
    if (!status.isValid())
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    switch (status.toInt()) {
    case 200:
        break;
    case 401:
        co_return CalendarProviderError(CalendarProviderError::tokenExpired);
    case 403:
        co_return CalendarProviderError(CalendarProviderError::accessDenied);
    default:
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    }

    QFuture<EventsResult> decoding =
        startDecoding(reply->readAll(), providerID, includeAllDayEvents);
    EventsResult events = co_await decoding;
    co_return events;
}

} // namespace tellwick
