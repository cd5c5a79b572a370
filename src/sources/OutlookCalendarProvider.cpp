/*
 * Reads the events of a span of time from Microsoft Graph's calendar view and turns them into
 * CalendarEvent values. fetchEvents obtains a bearer token and runs fetchWithCurrentToken, which
 * loops over the pages: getPage downloads a body, decodePage parses and filters it on a worker
 * thread, and the server's next link gives the following request. One FetchState is shared by that
 * loop, the reply's handlers and a single deadline. A wait the server asks for is kept in the
 * provider and makes later fetches fail at once until it is over. The provider may be destroyed
 * while a fetch is suspended, so the coroutines test a QPointer before they touch it again.
 */
#include "OutlookCalendarProvider.h"

#include "GraphRecords.h"
#include "model/ClockTime.h"
#include "model/MeetingLinks.h"
#include "OutlookDateTime.h"
#include "platform/Logging.h"

#include <QHostAddress>
#include <QLocale>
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

QString GraphThrottledError::description() const
{
    return QStringLiteral("Outlook asked to wait: next try at ") + shortClockTime(m_until) + u'.';
}

QString GraphThrottledError::debugDescription() const
{
    // Converted to UTC so that the text does not depend on the machine's time zone.
    return QStringLiteral("GraphThrottledError(until ") + m_until.toUTC().toString(Qt::ISODate) +
           u')';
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

// A Graph start or end; logs why when it cannot be read.
std::optional<QDateTime> readTime(const GraphEvent& graph, const std::optional<GraphDateTime>& time,
                                  QLatin1String member, int page)
{
    // Returns nullopt so that each caller can log and give up in a single return statement.
    const auto skip = [&](const QString& what, const char* reason) {
        qCWarning(lcSources, "Skipping Outlook event %lld on page %d: \"%s\" %s",
                  qlonglong(graph.index), page, qUtf8Printable(what), reason);
        return std::nullopt;
    };
    if (!time)
        return skip(member, "is missing");
    if (!time->dateTime)
        return skip(member + QStringLiteral(".dateTime"), "is missing");
    const OutlookDateTime::GraphTime read =
        OutlookDateTime::readGraph(*time->dateTime, time->timeZone);
    switch (read.problem) {
    case OutlookDateTime::GraphTime::none:
        return read.instant;
    case OutlookDateTime::GraphTime::unreadableText:
        return skip(member + QStringLiteral(".dateTime"), "cannot be read");
    case OutlookDateTime::GraphTime::missingZone:
        return skip(member + QStringLiteral(".timeZone"), "is missing");
    // Leaves the switch for a message of its own, which names the event by its ID rather than by
    // index and page.
    case OutlookDateTime::GraphTime::unknownZone:
        break;
    }
    // The zone's text is the server's: it is not repeated, in case it echoes a secret.
    qCWarning(lcSources, "Skipping Outlook event %s: its time zone is not known",
              qUtf8Printable(graph.id));
    return std::nullopt;
}

// Both times are required, and an event lacking either is dropped. The start is read first, so an
// event with two bad times logs only the first.
std::optional<CalendarEvent> mapEvent(const GraphEvent& graph, const QString& providerID, int page,
                                      const MeetingLinks& links)
{
    const std::optional<QDateTime> start =
        readTime(graph, graph.start, QLatin1String("start"), page);
    if (!start)
        return std::nullopt;
    const std::optional<QDateTime> end = readTime(graph, graph.end, QLatin1String("end"), page);
    if (!end)
        return std::nullopt;

    CalendarEvent event;
    // The prefix keeps equal Graph IDs from two providers apart: provider "work" and event "A1"
    // give "work_A1". originalID keeps the bare Graph ID.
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
    // A join address that is absent or not a web link leaves `declared` empty; the search then has
    // only the notes and the location to go by.
    MeetingLinkSources sources{{}, event.notes, event.location, std::nullopt};
    if (graph.onlineMeeting)
        if (const std::optional<QUrl> join = webLink(graph.onlineMeeting->joinUrl))
            sources.declared << *join;
    const MeetingLink link = links.find(sources);
    event.meetingURL = link.url;
    event.meetingType = link.type;
    event.calendarName = QStringLiteral("Outlook");
    // An event without a response status counts as not tentative.
    event.isTentative =
        graph.responseStatus && graph.responseStatus->response == u"tentativelyAccepted";
    return event;
}

// What one page adds to the fetch. `entries` can exceed the number of events, since it also counts
// entries that were skipped or filtered out; the caller's limit is on entries read, not on events
// kept.
struct DecodedPage {
    QList<CalendarEvent> events;
    qsizetype entries = 0; // of `value`, up to the room there was
    bool cut = false;      // entries past the room were left out
    std::optional<QString> nextLink;
};

// Runs on the background executor: decoding a page can take a while. Reads at most
// `room` entries of `value`.
Result<DecodedPage> decodePage(const QByteArray& body, const QString& providerID,
                               bool includeAllDayEvents, const QStringList& meetingHosts, int page,
                               qsizetype room)
{
    // Built once per page and shared by all its events.
    const MeetingLinks links(meetingHosts);
    Result<GraphCalendarResponse> response = GraphCalendarResponse::decode(body);
    if (!response)
        return response.error();
    const GraphCalendarResponse& decoded = response.value();
    DecodedPage out;
    // With 50 entries and room for 30, entries becomes 30 and cut is true; with 20 entries,
    // entries is 20 and cut is false.
    out.entries = std::min(decoded.entries, room);
    out.cut = decoded.entries > room;
    out.nextLink = decoded.nextLink;
    for (const GraphSkippedEvent& skipped : decoded.skipped) {
        // Stopping here, rather than passing over the entry, relies on the skipped list being in
        // index order. The loop over the decoded events below relies on the same.
        if (skipped.index >= room)
            break;
        if (skipped.member.isEmpty())
            qCWarning(lcSources, "Skipping Outlook event %lld on page %d: the entry %s",
                      qlonglong(skipped.index), page, qUtf8Printable(skipped.reason));
        else
            qCWarning(lcSources, "Skipping Outlook event %lld on page %d: \"%s\" %s",
                      qlonglong(skipped.index), page, qUtf8Printable(skipped.member),
                      qUtf8Printable(skipped.reason));
    }
    for (const GraphEvent& graph : decoded.value) {
        if (graph.index >= room)
            break;
        // Events filtered out from here on have already been counted in out.entries, so they still
        // use up room.
        if (graph.isAllDay && !includeAllDayEvents)
            continue;
        // Cancelled and declined meetings are left out, as in the system calendars.
        if (graph.isCancelled ||
            (graph.responseStatus && graph.responseStatus->response == u"declined"))
            continue;
        // mapEvent has logged its reason when it returns nothing, so nothing more is reported
        // here.
        if (std::optional<CalendarEvent> event = mapEvent(graph, providerID, page, links))
            out.events.append(std::move(*event));
    }
    return out;
}

// Kept out of the coroutine: g++ 12 destroys a lambda's captures twice when the
// lambda is a temporary inside a co_await expression.
QFuture<Result<DecodedPage>> startDecoding(QByteArray body, QString providerID,
                                           bool includeAllDayEvents, QStringList meetingHosts,
                                           int page, qsizetype room)
{
    // The task owns all its inputs by value. The worker thread therefore reads neither the
    // provider nor the coroutine's frame, either of which may be gone before it finishes.
    return QtConcurrent::run([body = std::move(body), providerID = std::move(providerID),
                              includeAllDayEvents, meetingHosts = std::move(meetingHosts), page,
                              room] {
        return decodePage(body, providerID, includeAllDayEvents, meetingHosts, page, room);
    });
}

// Errors below HTTP; the others (401, 404, 500, ...) come from the status line.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Qt numbers connection and proxy errors below ContentAccessDenied, and the errors it derives
    // from HTTP statuses from there on. ProtocolFailure lies above that bound although it is no
    // HTTP status, hence the separate test.
    return error != QNetworkReply::NoError &&
           (error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure);
}

// Bookkeeping of one fetch, shared with the replies' signal handlers and the deadline.
struct FetchState {
    // A QPointer, so it turns null once the reply is deleted and a late handler finds nothing to
    // abort.
    QPointer<QNetworkReply> reply; // the page in flight
    std::unique_ptr<Timer> deadline;
    bool timedOut = false;
    bool tooLarge = false;
};

// For the whole fetch, every page: a server that trickles a byte now and then, or hands
// out page after page, must not hold it open.
void armDeadline(Clock& clock, const std::shared_ptr<FetchState>& state)
{
    // The state owns the timer, so a strong reference in the timer's callback would form a cycle
    // and keep both alive.
    std::weak_ptr<FetchState> weak = state;
    state->deadline = clock.singleShot(OutlookCalendarProvider::fetchTimeoutSeconds, [weak] {
        if (auto st = weak.lock()) {
            // Set before abort(), which emits finished() and can resume the waiting coroutine at
            // once; that coroutine must already see the flag. While a page is being decoded there
            // is no running reply, and the flag alone carries the time-out to
            // fetchWithCurrentToken.
            st->timedOut = true;
            if (st->reply && st->reply->isRunning())
                st->reply->abort();
        }
    });
}

Error timedOut()
{
    return NetworkTransportError(QNetworkReply::TimeoutError,
                                 QStringLiteral("The request timed out."));
}

// One page of the calendar view: its body, or why there is none.
QCoro::Task<Result<QByteArray>> getPage(QPointer<QNetworkAccessManager> session, QUrl url,
                                        QString token, Clock* clock,
                                        std::shared_ptr<FetchState> state)
{
    // The network manager is not owned here and may have been destroyed since the fetch began or
    // between two pages.
    if (!session)
        co_return CalendarProviderError(CalendarProviderError::providerUnavailable);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    // Times come as UTC whatever zone the mailbox is set to.
    request.setRawHeader("Prefer", "outlook.timezone=\"UTC\"");
    // A redirect elsewhere would carry the bearer token to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkReply* reply = session->get(request);
    // Each page replaces the previous reply, so the shared deadline aborts whichever one is in
    // flight.
    state->reply = reply;
    // Deleted later rather than directly, because the coroutine can be resumed from within the
    // reply's own finished() signal. The guard covers every co_return below.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    // readyRead, not downloadProgress: Qt throttles the latter, so it misses chunks.
    const auto onData = [weak = std::weak_ptr<FetchState>(state)] {
        // Only weak references are held, so the handlers do not prolong the fetch's state.
        auto st = weak.lock();
        if (!st || !st->reply)
            return;
        // The declared length lets an oversized body be refused as soon as the headers arrive. The
        // buffered size covers responses that declare none; it grows with the whole body because
        // nothing is read before the end.
        const QVariant length = st->reply->header(QNetworkRequest::ContentLengthHeader);
        if (st->reply->bytesAvailable() > OutlookCalendarProvider::maximumResponseBytes ||
            (length.isValid() &&
             length.toLongLong() > OutlookCalendarProvider::maximumResponseBytes)) {
            // Set before abort() for the same reason as timedOut: the coroutine may resume inside
            // that call.
            st->tooLarge = true;
            st->reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onData);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, onData);

    // Resumes when the reply has finished, which an abort also brings about.
    co_await reply;

    // The two flags come before the reply's own error: an aborted reply reports a cancelled
    // operation, which would otherwise be returned as a transport failure.
    if (state->tooLarge)
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    if (state->timedOut)
        co_return timedOut();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before the status, because a connection can break after a 200 header has arrived and
    // leave only part of the body.
    if (isTransportFailure(reply->error()))
        co_return NetworkTransportError(reply->error(), reply->errorString());
    if (!status.isValid())
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    switch (status.toInt()) {
    case 200:
        break;
    case 401:
        // fetchEvents looks for this kind to decide whether to ask for another token.
        co_return CalendarProviderError(CalendarProviderError::tokenExpired);
    case 403:
        co_return CalendarProviderError(CalendarProviderError::accessDenied);
    case 429:
    case 503:
        // Only a Retry-After that can be read makes this a throttling error; without one there is
        // no instant to wait for, and the answer counts as invalid.
        if (const auto until = OutlookCalendarProvider::retryInstant(
                reply->rawHeader("Retry-After"), clock->now()))
            co_return GraphThrottledError(*until);
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    default:
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    }
    co_return reply->readAll();
}

// Used for logging: what remains is scheme, host and any explicit port, without user name or
// password.
QString originOf(const QUrl& url)
{
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString();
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
    // Sorting by start is what makes the entries lost to the page or event limit the later ones.
    // $top asks for 50 entries a page; further ones come through the next link.
    query.setQueryItems({
        {QStringLiteral("startDateTime"), OutlookDateTime::format(from)},
        {QStringLiteral("endDateTime"), OutlookDateTime::format(to)},
        {QStringLiteral("$select"),
         QStringLiteral("id,subject,body,start,end,location,isAllDay,onlineMeeting,webLink,"
                        "responseStatus,isCancelled")},
        {QStringLiteral("$orderby"), QStringLiteral("start/dateTime")},
        {QStringLiteral("$top"), QStringLiteral("50")},
    });
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Answers from the token held at the moment, without asking the token source or the server; an
// expired token still counts.
QCoro::Task<bool> OutlookCalendarProvider::isAuthorized()
{
    co_return m_accessToken.has_value() && isHeaderSafe(*m_accessToken);
}

// Prompts for nothing and starts no sign-in: it gives the same answer as isAuthorized.
QCoro::Task<Result<bool>> OutlookCalendarProvider::requestAccess()
{
    co_return m_accessToken.has_value() && isHeaderSafe(*m_accessToken);
}

// A fixed single entry, whose name matches the calendarName that mapEvent gives its events.
QCoro::Task<Result<QList<QPair<QString, QString>>>> OutlookCalendarProvider::availableCalendars()
{
    co_return QList<QPair<QString, QString>>{
        {QStringLiteral("Outlook"), QStringLiteral("Outlook")}};
}

// Returns an invalid QDateTime when no wait is in force. An elapsed wait is not cleared but merely
// ignored, and at the exact instant it already counts as over.
QDateTime OutlookCalendarProvider::throttledUntil() const
{
    return m_throttledUntil.isValid() && m_timerClock.now() < m_throttledUntil ? m_throttledUntil
                                                                               : QDateTime();
}

void OutlookCalendarProvider::setThrottledUntil(const QDateTime& until)
{
    // The signal reports a changed value; a wait that simply runs out does not emit it.
    if (until == m_throttledUntil)
        return;
    m_throttledUntil = until;
    Q_EMIT throttledUntilChanged();
}

bool OutlookCalendarProvider::isSameOrigin(const QUrl& a, const QUrl& b)
{
    const auto defaultPort = [](const QUrl& url) {
        return url.scheme() == u"https" ? 443 : url.scheme() == u"http" ? 80 : -1;
    };
    return a.isValid() && b.isValid() && !a.host().isEmpty() &&
           a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Turns a Retry-After value into an instant between `now` and the longest accepted wait; none when
// the text is empty or in no known form.
std::optional<QDateTime> OutlookCalendarProvider::retryInstant(const QByteArray& retryAfter,
                                                               const QDateTime& now)
{
    // Also folds double spaces, which the asctime form uses before a one-digit day: "Nov  6"
    // becomes "Nov 6" and fits the "MMM d" pattern.
    const QString text = QString::fromLatin1(retryAfter).simplified();
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime latest = now.addMSecs(qint64(maximumRetryAfterSeconds * 1000));
    // delta-seconds: digits only.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        bool ok = false;
        const qlonglong seconds = text.toLongLong(&ok);
        // With digits only, the conversion can fail only by overflow, so a failure means a huge
        // number and gets the longest wait, like any value above the limit.
        if (!ok || seconds > qlonglong(maximumRetryAfterSeconds))
            return latest;
        return now.addSecs(seconds);
    }
    // HTTP-date: IMF-fixdate, and the obsolete RFC 850 and asctime forms, all in GMT. The
    // weekday says nothing the date does not (and Qt checks it against a two-digit year
    // read in the 1900s).
    const QString date = text.section(u' ', 1);
    // Month names in the header are English whatever the user's locale.
    const QLocale c = QLocale::c();
    for (const char* form :
         {"dd MMM yyyy HH:mm:ss 'GMT'", "dd-MMM-yy HH:mm:ss 'GMT'", "MMM d HH:mm:ss yyyy"}) {
        const QDateTime parsed = c.toDateTime(date, QLatin1String(form));
        if (!parsed.isValid())
            continue;
        QDate day = parsed.date();
        // A year of "26" is read as 1926 and becomes 2026; four-digit years from 1970 on are left
        // alone.
        if (day.year() < 1970) // two-digit years of the RFC 850 form
            day = day.addYears(100);
        const QDateTime instant(day, parsed.time(), QTimeZone::utc());
        // A date already past yields `now`, which throttledUntil treats as no wait; one too far
        // ahead is cut to the limit.
        return std::clamp(instant, now, latest);
    }
    return std::nullopt;
}

QCoro::Task<EventsResult> OutlookCalendarProvider::fetchEvents(QDateTime from, QDateTime to)
{
    QPointer<OutlookCalendarProvider> self(this);
    // At most two passes: the first takes the token as the source gives it, the second tells the
    // source that the server refused it.
    for (const bool rejected : {false, true}) {
        if (m_accessTokenSource) {
            auto asking = m_accessTokenSource(rejected);
            const Result<QString> token = co_await asking;
            // The member is written just below, so the provider must still exist after the wait.
            if (!self)
                co_return CalendarProviderError(CalendarProviderError::notAuthorized);
            if (!token)
                co_return token.error();
            m_accessToken = token.value();
        }
        auto fetching = fetchWithCurrentToken(from, to);
        EventsResult events = co_await fetching;
        // Null for success and for other error types, such as throttling or transport failures,
        // which are returned without a second try. In the condition below, `self` is tested ahead
        // of m_accessTokenSource because that member must not be read once the provider is gone.
        const auto* failure = events.ok() ? nullptr : events.error().as<CalendarProviderError>();
        // A token refused before its expiry (revoked, or the clocks disagree): once anew.
        if (rejected || !self || !m_accessTokenSource || !failure ||
            failure->kind() != CalendarProviderError::tokenExpired)
            co_return events;
    }
    co_return CalendarProviderError(CalendarProviderError::tokenExpired);
}

QCoro::Task<EventsResult> OutlookCalendarProvider::fetchWithCurrentToken(QDateTime from,
                                                                         QDateTime to)
{
    // A copy, so all pages are requested with the same token even if the member changes in the
    // meantime.
    const std::optional<QString> token = m_accessToken;
    if (!token || !isHeaderSafe(*token))
        co_return CalendarProviderError(CalendarProviderError::notAuthorized);
    const std::optional<QUrl> url = calendarViewURL(m_graphBaseURL, from, to);
    if (!url || !m_session)
        co_return CalendarProviderError(CalendarProviderError::invalidResponse);
    // A wait still in force fails the fetch before any request is sent.
    if (const QDateTime until = throttledUntil(); until.isValid())
        co_return GraphThrottledError(until);

    // Everything used after a page is copied now: the provider may be gone by then.
    QPointer<OutlookCalendarProvider> self(this);
    const QString providerID = m_providerID;
    const bool includeAllDayEvents = m_config.includeAllDayEvents;
    const QStringList meetingHosts = m_config.additionalMeetingHosts;
    const QUrl base(m_graphBaseURL);
    QPointer<QNetworkAccessManager> session = m_session;
    // Held by plain pointer and used after each wait, so the clock must outlive the fetch and not
    // just the provider.
    Clock* clock = &m_timerClock;

    // One state for all pages: the deadline runs from here and is not restarted by a new page.
    // This frame holds the lasting strong reference, so handlers that fire after the fetch find
    // nothing to lock.
    auto state = std::make_shared<FetchState>();
    armDeadline(*clock, state);

    QList<CalendarEvent> events;
    qsizetype entries = 0;
    QUrl next = *url;
    for (int page = 1;; ++page) {
        QCoro::Task<Result<QByteArray>> exchange = getPage(session, next, *token, clock, state);
        Result<QByteArray> body = co_await exchange;
        if (!body) {
            // Remembered in the provider, so that the next fetch refuses up front instead of
            // asking the server again.
            if (const auto* throttled = body.error().as<GraphThrottledError>(); throttled && self)
                self->setThrottledUntil(throttled->until());
            // A failure on any page discards the events of the earlier ones; the caller gets
            // either an error or a list, not both.
            co_return body.error();
        }

        // The room passed on stays above zero, because the loop ends once entries reaches
        // maximumEvents.
        QFuture<Result<DecodedPage>> decoding =
            startDecoding(std::move(body).value(), providerID, includeAllDayEvents, meetingHosts,
                          page, maximumEvents - entries);
        Result<DecodedPage> decoded = co_await decoding;
        // The deadline may have passed during decoding, when there was no reply to abort.
        if (state->timedOut)
            co_return timedOut();
        if (!decoded)
            co_return decoded.error();
        events += std::move(decoded.value().events);
        entries += decoded.value().entries;

        const std::optional<QString>& link = decoded.value().nextLink;
        const bool more = link && !link->isEmpty();
        if (!more && !decoded.value().cut)
            break;
        // Reaching a limit is not an error: the events read so far are returned. Leaving on `cut`
        // also protects the dereference of `link` below, since a page that was cut may have no
        // next link.
        if (decoded.value().cut || page == maximumPages || entries >= maximumEvents) {
            qCWarning(lcSources,
                      "Outlook calendar view: stopped after %d pages and %lld events; the "
                      "later events are left out",
                      page, qlonglong(entries));
            break;
        }
        next = QUrl(*link, QUrl::StrictMode);
        // The token goes only where the configured service is.
        if (!isSameOrigin(next, base)) {
            // The link is the server's text: it is not repeated, in case it echoes a secret.
            qCWarning(lcSources,
                      "Outlook calendar view: the next page is not on %s; paging stopped",
                      qUtf8Printable(originOf(base)));
            co_return CalendarProviderError(CalendarProviderError::invalidResponse);
        }
        // With the provider gone nobody needs the remaining pages, so no further request is made.
        if (!self)
            co_return CalendarProviderError(CalendarProviderError::providerUnavailable);
        // Checked again before each further page, since a wait may have been set on the provider
        // while this fetch was suspended.
        if (const QDateTime until = self->throttledUntil(); until.isValid())
            co_return GraphThrottledError(until);
    }
    co_return events;
}

} // namespace tellwick
