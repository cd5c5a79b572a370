#include "EventKitCalendarProvider.h"

#include "model/MeetingLinks.h"
#include "platform/Logging.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <QTimeZone>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace tellwick {

namespace {

using Answer = std::pair<bool, Error>;

// Resolves the awaited request once: with the store's answer, or, should the store drop
// the completion unanswered, with a failure instead of waiting forever.
class AccessResponder {
public:
    AccessResponder() { m_promise.start(); }
    // Runs when the last shared holder lets go. After a real answer the flag in answer() is
    // already set and this call has no effect.
    ~AccessResponder()
    {
        answer(false,
               GenericError(QStringLiteral("The calendar store dropped the access request")));
    }
    QFuture<Answer> future() { return m_promise.future(); }
    void answer(bool granted, Error error)
    {
        // exchange() returns the old value, so one caller alone gets past this line, even when two
        // threads arrive together, and the promise is finished once.
        if (m_answered.exchange(true))
            return;
        m_promise.addResult(Answer(granted, std::move(error)));
        m_promise.finish();
    }

private:
    QPromise<Answer> m_promise;
    std::atomic_bool m_answered{false};
};

std::optional<CalendarColor> colorOf(const StoreCalendar& calendar)
{
    if (!calendar.color)
        return std::nullopt;
    // A calendar without a colour stays without one; a colour that is present but cannot be parsed
    // becomes the system blue.
    const StoreColor c = parseStoreColor(*calendar.color).value_or(systemBlueColor());
    return CalendarColor{c.red, c.green, c.blue, c.alpha};
}

// Brings addresses to the form userResponse() compares, where contains() on this list is
// case-sensitive. The second trim removes a space that followed the "mailto:" prefix, and entries
// left empty are dropped so that they cannot match an attendee with no address.
QStringList normalizedAddresses(const QStringList& addresses)
{
    QStringList list;
    for (QString a : addresses) {
        a = a.trimmed();
        if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            a.remove(0, 7);
        a = a.trimmed().toLower();
        if (!a.isEmpty())
            list.append(a);
    }
    return list;
}

// Declined wins: the user may be listed under two addresses.
std::optional<StoreAttendeeResponse::Kind> userResponse(const StoreEvent& e,
                                                        const QStringList& userAddresses)
{
    // Unless one of them is a decline, the last matching response stands. With no match the result
    // is empty.
    std::optional<StoreAttendeeResponse::Kind> found;
    for (const StoreAttendeeResponse& r : e.responses) {
        if (!userAddresses.contains(r.address) && !e.accountAddresses.contains(r.address))
            continue;
        if (r.kind == StoreAttendeeResponse::declined)
            return r.kind;
        found = r.kind;
    }
    return found;
}

CalendarEvent mapEvent(const StoreEvent& e, const QString& providerID, bool tentative,
                       const MeetingLinks& links)
{
    CalendarEvent event;
    // The prefix keeps equal identifiers from providers with different IDs apart: "42" from
    // provider "a" becomes "a_42". The store's own identifier stays in originalID.
    event.id = providerID + QLatin1Char('_') + e.identifier;
    event.providerID = providerID;
    event.originalID = e.identifier;
    event.title = e.title.value_or(QStringLiteral("Untitled Event"));
    event.notes = e.notes;
    event.location = e.location;
    event.startDate = e.start;
    event.endDate = e.end;
    event.isAllDay = e.allDay;
    MeetingLinkSources sources{{}, e.notes, e.location, e.url};
    if (e.conferenceURL)
        sources.declared << *e.conferenceURL;
    const MeetingLink link = links.find(sources);
    event.meetingURL = link.url;
    event.meetingType = link.type;
    event.calendarName = e.calendar.title;
    event.calendarColor = colorOf(e.calendar);
    event.isTentative = tentative;
    return event;
}

} // namespace

// One fetch's events, and what could not be read.
struct SystemFetch {
    EventsResult events;
    QList<StoreProblem> problems;
};

namespace {

QList<StoreCalendar> selectedCalendars(const CalendarProviderConfig& config,
                                       const QList<StoreCalendar>& calendars)
{
    QList<StoreCalendar> selected;
    for (const StoreCalendar& c : calendars) {
        if (config.includesCalendar(c.identifier))
            selected.append(c);
    }
    return selected;
}

QList<CalendarEvent> mapEvents(const QList<StoreEvent>& stored,
                               const CalendarProviderConfig& config, const QString& providerID)
{
    const QStringList userAddresses = normalizedAddresses(config.userAddresses);
    const MeetingLinks links(config.additionalMeetingHosts);
    QList<CalendarEvent> events;
    events.reserve(stored.size());
    for (const StoreEvent& e : stored) {
        if (e.identifier.isEmpty() || !e.start.isValid() || !e.end.isValid())
            continue; // the store always gives these; an event without them cannot be tracked
        if (e.allDay && !config.includeAllDayEvents)
            continue;
        if (config.minimumDurationMinutes > 0 &&
            double(e.start.secsTo(e.end)) / 60.0 < double(config.minimumDurationMinutes))
            continue;
        const auto response = userResponse(e, userAddresses);
        if (response == StoreAttendeeResponse::declined)
            continue; // left out like a cancelled one
        events.append(mapEvent(e, providerID, response == StoreAttendeeResponse::tentative, links));
    }
    std::stable_sort(
        events.begin(), events.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });
    return events;
}

// Problems said twice (by the listing and by the events of one backend) are shown once.
void addProblems(QList<StoreProblem>& problems, const QList<StoreProblem>& more)
{
    for (const StoreProblem& p : more) {
        if (!problems.contains(p))
            problems.append(p);
    }
}

// The whole fetch, synchronous; runs on the background executor. What could not be read
// is told even without access: an unreadable folder is why access is missing.
SystemFetch fetchFromStore(EventStore& store, const CalendarProviderConfig& config,
                           const QString& providerID, const QDateTime& from, const QDateTime& to)
{
    StoreListing listing = store.listing();
    SystemFetch fetched{QList<CalendarEvent>(), std::move(listing.problems)};
    if (store.authorizationStatus() != EventAuthorizationStatus::fullAccess) {
        fetched.events = CalendarProviderError(CalendarProviderError::notAuthorized);
        return fetched;
    }
    const QList<StoreCalendar> selected = selectedCalendars(config, listing.calendars);
    if (selected.isEmpty())
        return fetched;
    try {
        StoreEvents stored = store.eventsWithProblems(from, to, selected);
        addProblems(fetched.problems, stored.problems);
        fetched.events = mapEvents(stored.events, config, providerID);
    } catch (const StoreFailure& failure) {
        // An error keeps the events of the last good fetch: an empty list would drop them.
        fetched.events =
            CalendarProviderError(CalendarProviderError::providerUnavailable,
                                  GenericError(QStringLiteral("The calendar store failed"),
                                               QString::fromLocal8Bit(failure.what())));
    }
    return fetched;
}

bool overlaps(const CalendarEvent& e, const QDateTime& from, const QDateTime& to)
{
    return e.startDate < to &&
           (e.endDate > from || (e.startDate == e.endDate && e.startDate >= from));
}

// How much further than the window asked the kept events reach: the polls of the next hour
// fall inside.
constexpr qint64 keptMarginSeconds = 3600;

} // namespace

struct EventKitCalendarProvider::Kept {
    quint64 generation = 0;
    QByteArray zone; // floating and all-day times depend on it
    CalendarProviderConfig config;
    QList<StoreCalendar> selected;
    QDateTime from, to;          // the events are those of this window, all of them
    QList<CalendarEvent> events; // mapped, sorted

    // The last answer, and until when it stands: no event leaves it before `leaving`,
    // none comes into it before its end passes `entering` (invalid: none does).
    QDateTime answerFrom, answerTo;
    QList<CalendarEvent> answer;
    QDateTime leaving, entering;
    bool answered = false;

    bool covers(const QDateTime& f, const QDateTime& t) const { return from <= f && t <= to; }

    QList<CalendarEvent> answerFor(const QDateTime& f, const QDateTime& t)
    {
        if (answered && answerFrom <= f && answerTo <= t && (!leaving.isValid() || f < leaving) &&
            (!entering.isValid() || t <= entering))
            return answer; // shared: no event is touched
        answer.clear();
        leaving = entering = QDateTime();
        for (const CalendarEvent& e : std::as_const(events)) {
            if (overlaps(e, f, t)) {
                answer.append(e);
                const QDateTime leaves =
                    e.startDate == e.endDate ? e.startDate.addMSecs(1) : e.endDate;
                if (!leaving.isValid() || leaves < leaving)
                    leaving = leaves;
            } else if (e.startDate >= t && (!entering.isValid() || e.startDate < entering)) {
                entering = e.startDate;
            }
        }
        answerFrom = f;
        answerTo = t;
        answered = true;
        return answer;
    }
};

EventKitCalendarProvider::~EventKitCalendarProvider() = default;

// The fetch when the store answers at once from what it holds (nothing changed): done on
// the calling thread, waking no other. None when the store has work to do.
std::optional<SystemFetch> EventKitCalendarProvider::fetchAtOnce(const QDateTime& from,
                                                                 const QDateTime& to)
{
    EventStore& store = *m_eventStore;
    const std::optional<quint64> generation = store.cachedGeneration();
    std::optional<StoreListing> listing = store.cachedListing();
    if (!listing || store.authorizationStatus() != EventAuthorizationStatus::fullAccess)
        return std::nullopt;
    SystemFetch fetched{QList<CalendarEvent>(), std::move(listing->problems)};
    const QList<StoreCalendar> selected = selectedCalendars(m_config, listing->calendars);
    if (selected.isEmpty())
        return fetched;
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!generation || !m_kept || m_kept->generation != *generation || m_kept->zone != zone ||
        m_kept->config != m_config || m_kept->selected != selected || !m_kept->covers(from, to)) {
        m_kept.reset();
        const QDateTime wideTo = to.addSecs(keptMarginSeconds);
        std::optional<QList<StoreEvent>> stored = store.cachedEvents(from, wideTo, selected);
        if (!stored)
            return std::nullopt;
        auto kept = std::make_unique<Kept>();
        kept->zone = zone;
        kept->config = m_config;
        kept->selected = selected;
        kept->from = from;
        kept->to = wideTo;
        kept->events = mapEvents(*stored, m_config, m_providerID);
        // Kept only when nothing changed meanwhile (a blocking call on another thread).
        const std::optional<quint64> after = store.cachedGeneration();
        if (!generation || after != generation) {
            fetched.events = kept->answerFor(from, to);
            return fetched;
        }
        kept->generation = *generation;
        m_kept = std::move(kept);
    }
    fetched.events = m_kept->answerFor(from, to);
    return fetched;
}

EventKitCalendarProvider::EventKitCalendarProvider(const Clock& clock,
                                                   std::shared_ptr<EventStore> eventStore,
                                                   CalendarProviderConfig config,
                                                   QString providerID, QString displayName,
                                                   QObject* parent)
    : CalendarProvider(clock, parent), m_providerID(std::move(providerID)),
      m_displayName(std::move(displayName)), m_eventStore(std::move(eventStore)),
      m_config(std::move(config))
{
}

// A fetch already under way goes on with its own copy of the old config. The signal follows the
// assignment, so a directly connected listener finds the new one in place.
void EventKitCalendarProvider::setConfig(CalendarProviderConfig config)
{
    m_config = std::move(config);
    Q_EMIT configChanged();
}

QCoro::Task<bool> EventKitCalendarProvider::isAuthorized()
{
    // The lambda holds its own reference, so the store outlives this provider if that is destroyed
    // during the call.
    auto store = m_eventStore;
    // Named futures: g++ 12 destroys some temporaries of a co_await expression twice.
    auto authorized = QtConcurrent::run(
        [store] { return store->authorizationStatus() == EventAuthorizationStatus::fullAccess; });
    co_return co_await authorized;
}

// Only the undetermined status leads to a request. A request that fails is logged and reported as
// false, so the caller cannot tell it from a refusal.
QCoro::Task<Result<bool>> EventKitCalendarProvider::requestAccess()
{
    auto store = m_eventStore;
    auto statusRead = QtConcurrent::run([store] { return store->authorizationStatus(); });
    const auto status = co_await statusRead;
    if (status == EventAuthorizationStatus::fullAccess)
        co_return true;
    if (status != EventAuthorizationStatus::notDetermined)
        co_return false; // restricted, denied, write-only: no prompt

    auto responder = std::make_shared<AccessResponder>();
    QFuture<Answer> answer = responder->future();
    // The store may block before it calls back: ask it from the background executor.
    QThreadPool::globalInstance()->start([store, responder]() mutable {
        // Takes the reference out of the lambda's capture, so it ends with this run. From then on
        // the callback handed to the store is what keeps the responder alive, and dropping that
        // callback triggers the destructor's answer.
        auto held = std::move(responder);
        store->requestFullAccess(
            [held](bool granted, Error error) { held->answer(granted, std::move(error)); });
    });
    // This coroutine's own reference must go before the wait. Kept across the co_await, it would
    // hold the responder alive, and a completion dropped by the store would leave the request
    // waiting forever.
    responder.reset();
    const Answer result = co_await answer;
    // An error outweighs the granted flag.
    if (!result.second.isNull()) {
        qCWarning(lcSources, "Calendar access request failed: %s",
                  qUtf8Printable(result.second.description()));
        co_return false;
    }
    co_return result.first;
}

QCoro::Task<EventsResult> EventKitCalendarProvider::fetchEvents(QDateTime from, QDateTime to)
{
    auto store = m_eventStore;
    const CalendarProviderConfig config = m_config;
    const QString providerID = m_providerID;
    QPointer<EventKitCalendarProvider> self(this);
    std::optional<SystemFetch> quick = fetchAtOnce(from, to);
    if (!quick) {
        auto fetching = QtConcurrent::run([store, config, providerID, from, to] {
            return fetchFromStore(*store, config, providerID, from, to);
        });
        quick = co_await fetching;
    }
    SystemFetch fetched = std::move(*quick);
    if (self && fetched.problems != m_problems) {
        m_problems = fetched.problems;
        Q_EMIT problemsChanged();
    }
    co_return std::move(fetched.events);
}

QCoro::Task<Result<QList<QPair<QString, QString>>>> EventKitCalendarProvider::availableCalendars()
{
    using Calendars = Result<QList<QPair<QString, QString>>>;
    auto store = m_eventStore;
    const auto pairs = [](const QList<StoreCalendar>& calendars) {
        QList<QPair<QString, QString>> list;
        for (const StoreCalendar& c : calendars)
            list.append({c.identifier, c.title});
        return list;
    };
    // Asked after every fetch: answered here while nothing changed.
    if (store->authorizationStatus() == EventAuthorizationStatus::fullAccess) {
        if (const std::optional<StoreListing> listing = store->cachedListing())
            co_return pairs(listing->calendars);
    }
    auto listed = QtConcurrent::run([store, pairs]() -> Calendars {
        if (store->authorizationStatus() != EventAuthorizationStatus::fullAccess)
            return CalendarProviderError(CalendarProviderError::notAuthorized);
        return pairs(store->calendars());
    });
    co_return co_await listed;
}

} // namespace tellwick
