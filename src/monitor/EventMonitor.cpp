#include "EventMonitor.h"

#include "platform/Logging.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"

#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace tellwick {

namespace {

// An event that has been running this long is past alerting.
constexpr qint64 kLateWindowMs = 60 * 1000;
// A zero-minute snooze brings the alert back this long before the start.
constexpr qint64 kSnoozeToStartLeadSeconds = 30;
constexpr double kMinimumTimerSeconds = 0.1;
const QString kDismissedKey = QStringLiteral("dismissedEvents");

QString instantText(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

EventMonitor::EventMonitor(PreferencesManager& preferences, Clock& clock, UserDefaults* state,
                           QObject* parent)
    : QObject(parent), m_preferences(preferences), m_clock(clock), m_state(state)
{
    loadMarks();
    // The assigned signal comes before the new value is stored, so the pass is queued
    // and sees the new lead time. Later values only: the current one needs no pass.
    connect(&m_preferences, &PreferencesManager::alertMinutesBeforeAssigned, this, [this](int) {
        QMetaObject::invokeMethod(this, &EventMonitor::scheduleNextAlert, Qt::QueuedConnection);
    });
    connect(
        &m_preferences, &PreferencesManager::alertForTentativeMeetingsAssigned, this, [this](bool) {
            QMetaObject::invokeMethod(this, &EventMonitor::scheduleNextAlert, Qt::QueuedConnection);
        });
}

// One poll's sources: the poll goes on once each has answered or passed its deadline.
struct EventMonitor::Round {
    int pending = 1; // the starting poll holds one until every source has been started
    std::coroutine_handle<> waiter;
    EventMonitor* monitor = nullptr;
    QSet<QString> open; // sources neither answered nor late

    void finish(const QString& providerID)
    {
        if (!open.remove(providerID))
            return;
        release();
    }
    // The poll goes on without the sources still out.
    void finishAll()
    {
        pending -= int(open.size());
        open.clear();
        ++pending;
        release();
    }
    void release()
    {
        if (--pending > 0)
            return;
        if (monitor && monitor->m_waitingRound == this)
            monitor->m_waitingRound = nullptr;
        if (auto w = std::exchange(waiter, {}))
            w.resume();
    }
    struct Wait {
        Round* round;
        bool await_ready() const noexcept { return round->pending == 0; }
        void await_suspend(std::coroutine_handle<> h)
        {
            round->waiter = h;
            round->monitor->m_waitingRound = round;
        }
        void await_resume() const noexcept {}
    };
};

EventMonitor::~EventMonitor()
{
    // Wake a sleeping poll loop so it sees it must stop and its frame is freed.
    m_isRunning = false;
    m_sleepTimer.reset();
    m_fetchDeadlines.clear();
    m_roundCap.reset();
    if (auto loop = std::exchange(m_sleepingLoop, {}))
        loop.resume();
    // The same for a loop waiting on its sources; their fetches end on their own.
    if (Round* round = std::exchange(m_waitingRound, nullptr)) {
        round->monitor = nullptr;
        if (auto waiter = std::exchange(round->waiter, {}))
            waiter.resume();
    }
}

// Sleeps on the monitor's clock; the destructor cuts the sleep short.
class EventMonitor::PollSleep {
public:
    PollSleep(EventMonitor& monitor, double seconds) : m_monitor(monitor), m_seconds(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> loop)
    {
        EventMonitor* monitor = &m_monitor;
        monitor->m_sleepingLoop = loop;
        // The timer belongs to the monitor, so the action never outlives it.
        monitor->m_sleepTimer = monitor->m_clock.singleShot(m_seconds, [monitor] {
            if (auto handle = std::exchange(monitor->m_sleepingLoop, {}))
                handle.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    EventMonitor& m_monitor;
    double m_seconds;
};

qint64 EventMonitor::leadSeconds() const
{
    return qint64(m_preferences.alertMinutesBefore()) * 60;
}

double EventMonitor::pollingInterval() const
{
    // The store keeps 10..300, but the published value is whatever was assigned;
    // never let it stop the loop or make it spin.
    return double(std::clamp(m_preferences.pollingIntervalSeconds(), minimumPollingIntervalSeconds,
                             maximumPollingIntervalSeconds));
}

void EventMonitor::startMonitoring(Providers providers)
{
    m_providers = std::move(providers);
    m_listStale = true;
    if (m_isRunning)
        return;
    m_isRunning = true;
    Q_EMIT isRunningChanged();

    QPointer<EventMonitor> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            auto task = self->pollLoop();
            if (self) // the first pass may have run a callback that deleted us
                self->m_monitoringTask.emplace(std::move(task));
        },
        Qt::QueuedConnection);
    if (isSignalConnected(QMetaMethod::fromSignal(&EventMonitor::tick)))
        startCountdownTimer();
}

void EventMonitor::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&EventMonitor::tick) && m_isRunning && !m_countdownTimer)
        startCountdownTimer();
}

void EventMonitor::disconnectNotify(const QMetaMethod& signal)
{
    // An invalid method: everything was disconnected at once. Looked at afterwards: the
    // connection lists are locked while this runs.
    const QMetaMethod tickSignal = QMetaMethod::fromSignal(&EventMonitor::tick);
    if (signal.isValid() && signal != tickSignal)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, tickSignal] {
            if (!isSignalConnected(tickSignal))
                m_countdownTimer.reset();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> EventMonitor::pollLoop()
{
    // Weak on purpose: the owner decides the monitor's lifetime; a loop that finds it
    // gone after a wait simply ends.
    QPointer<EventMonitor> self(this);
    while (self && self->m_isRunning) {
        const QDateTime started = m_clock.now();
        m_roundPublished = false;
        co_await fetchAllEvents();
        if (!self || !m_isRunning)
            co_return;
        // Nothing published and the next alert's timer armed: the pass would find what the
        // last one found.
        if (m_roundPublished || !m_nextAlertTime.isValid() ||
            !(m_nextAlertTimer && m_nextAlertTimer->isActive()))
            checkUpcomingEvents();
        if (!self || !m_isRunning)
            co_return;
        if (std::exchange(m_pollAgain, false))
            continue;
        // Counted from the poll's start: a slow source does not stretch the cadence.
        const double elapsed = started.msecsTo(m_clock.now()) / 1000.0;
        co_await PollSleep(*this, std::max(0.0, pollingInterval() - elapsed));
        // Woken by the destructor: the object is still whole but no longer running.
    }
}

QCoro::Task<> EventMonitor::fetchAllEvents()
{
    QPointer<EventMonitor> self(this);
    const Providers snapshot = m_providers; // keeps the sources alive across the waits
    setPolling(true);
    // Every source at once, so that a stalled one delays no other's events.
    auto round = std::make_shared<Round>();
    round->monitor = this;
    const std::weak_ptr<Round> weakRound = round;
    for (const auto& provider : snapshot) {
        if (!provider)
            continue;
        const QString providerID = provider->providerID();
        // Still waiting for the fetch an earlier poll started: not asked twice.
        if (m_inFlight.contains(providerID) || round->open.contains(providerID))
            continue;
        round->open.insert(providerID);
        ++round->pending;
        QPointer<CalendarProvider> source(provider.get());
        m_fetchDeadlines.insert_or_assign(
            providerID,
            m_clock.singleShot(
                provider->fetchDeadlineSeconds(), [self, source, weakRound, providerID] {
                    // Copies: what this resumes may destroy the timer and its captures.
                    const auto late = weakRound.lock();
                    const QString id = providerID;
                    const QPointer<EventMonitor> monitor = self;
                    if (monitor && source && monitor->m_inFlight.contains(id) &&
                        !monitor->m_reportedLate.contains(id)) {
                        monitor->m_reportedLate.insert(id);
                        monitor->sourceFailed(
                            *source, Error(GenericError(QStringLiteral("The request timed out."))));
                    }
                    if (late)
                        late->finish(id);
                }));
        fetchSource(provider, round);
        if (!self)
            co_return;
    }
    round->release();
    if (round->pending > 0) {
        // A source still out after one interval is left to answer when it can: the
        // others are polled again on time meanwhile.
        m_roundCap = m_clock.singleShot(pollingInterval(), [weakRound] {
            if (const auto capped = weakRound.lock())
                capped->finishAll();
        });
        co_await Round::Wait{round.get()};
        if (!self || !m_isRunning)
            co_return;
    }
    m_roundCap.reset();

    // A poll that changed nothing publishes nothing, unless a listed meeting or a mark's
    // meeting has ended.
    if (!publishedIsCurrent())
        publishEvents();
    m_lastFetchTime = m_clock.now();
    ++m_completedPolls;
    Q_EMIT lastFetchTimeChanged();
    setLastError(std::nullopt);
    setPolling(false);
}

QCoro::Task<> EventMonitor::fetchSource(std::shared_ptr<CalendarProvider> provider,
                                        std::shared_ptr<Round> round)
{
    QPointer<EventMonitor> self(this);
    const QString providerID = provider->providerID();
    m_inFlight.insert(providerID);
    auto fetch = provider->fetchUpcomingEvents();
    EventsResult result = co_await fetch;
    if (!self) {
        round->finish(providerID);
        co_return;
    }
    m_inFlight.remove(providerID);
    m_fetchDeadlines.erase(providerID);
    const bool reported = m_reportedLate.remove(providerID);
    if (result.ok()) {
        // An answer equal to the last one (the very list, or the same meetings anew)
        // changes nothing.
        const auto kept = m_sourceEvents.constFind(providerID);
        const bool changed =
            kept == m_sourceEvents.cend() || !CalendarEvent::sameLists(*kept, result.value());
        if (changed) {
            m_sourceEvents.insert(providerID, std::move(result).value());
            m_listStale = true;
        }
        Q_EMIT providerFetched(providerID, true, QString());
        // Late answers are shown too: they are the newest the source has.
        if (self && !publishedIsCurrent())
            publishEvents();
    } else if (!reported) {
        sourceFailed(*provider, result.error());
    }
    round->finish(providerID);
}

void EventMonitor::sourceFailed(const CalendarProvider& provider, const Error& error)
{
    setLastError(error);
    qCWarning(lcMonitor, "Error fetching from %s: %s", qUtf8Printable(provider.displayName()),
              qUtf8Printable(error.debugDescription()));
    Q_EMIT providerFetched(provider.providerID(), false, error.description());
}

bool EventMonitor::publishedIsCurrent() const
{
    if (m_listStale || m_marksChanged ||
        (m_publishedEarliestEnd.isValid() && !(m_clock.now() < m_publishedEarliestEnd)))
        return false; // an event or a mark has ended: it leaves
    QSet<QString> current;
    for (const auto& provider : std::as_const(m_providers)) {
        if (provider)
            current.insert(provider->providerID());
    }
    return current == m_publishedSources && m_completedPolls > 0;
}

void EventMonitor::publishEvents()
{
    QList<CalendarEvent> listed;
    QSet<QString> current;
    for (const auto& provider : std::as_const(m_providers)) {
        if (!provider)
            continue;
        current.insert(provider->providerID());
        listed += m_sourceEvents.value(provider->providerID());
    }
    // A source no longer monitored takes its events with it.
    m_sourceEvents.removeIf([&current](QHash<QString, QList<CalendarEvent>>::iterator entry) {
        return !current.contains(entry.key());
    });

    const QDateTime now = m_clock.now();
    listed.removeIf([&now](const CalendarEvent& e) { return !(e.endDate > now); });
    std::stable_sort(
        listed.begin(), listed.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });

    m_upcomingEvents = std::move(listed);
    m_listStale = false;
    m_publishedSources = current;
    m_publishedEarliestEnd = QDateTime();
    for (const CalendarEvent& e : std::as_const(m_upcomingEvents)) {
        if (!m_publishedEarliestEnd.isValid() || e.endDate < m_publishedEarliestEnd)
            m_publishedEarliestEnd = e.endDate;
    }
    m_roundPublished = true;
    m_marksChanged = false;
    Q_EMIT upcomingEventsChanged();
    pruneBookkeeping();
    for (const auto* marks : {&m_dismissed, &m_alerted}) {
        for (const Mark& mark : *marks) {
            if (!m_publishedEarliestEnd.isValid() || mark.end < m_publishedEarliestEnd)
                m_publishedEarliestEnd = mark.end;
        }
    }
    scheduleNextAlert();
}

void EventMonitor::setPolling(bool polling)
{
    if (m_isPolling == polling)
        return;
    m_isPolling = polling;
    Q_EMIT isPollingChanged();
}

void EventMonitor::setLastError(std::optional<Error> error)
{
    if (!error && !m_lastError)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

void EventMonitor::pruneBookkeeping()
{
    const QDateTime now = m_clock.now();
    QHash<QString, const CalendarEvent*> listed;
    listed.reserve(m_upcomingEvents.size());
    for (const auto& e : std::as_const(m_upcomingEvents))
        listed.insert(e.id, &e);
    // A snooze that has run out stays until its alert is handed over: it is what lets
    // a meeting that started long ago alert again.
    m_snoozedEvents.removeIf([&listed](QHash<QString, QDateTime>::iterator entry) {
        return !listed.contains(entry.key());
    });
    // An event missing from this list (its source failed or answered in part, its file
    // was briefly away) keeps its marks; a listed one at another start has moved.
    bool changed = false;
    const auto reconcile = [&](QHash<QString, Mark>& marks, bool stored) {
        for (auto it = marks.begin(); it != marks.end();) {
            const CalendarEvent* e = listed.value(it.key());
            if (e && e->startDate != it->start) {
                it = marks.erase(it);
                changed |= stored;
                continue;
            }
            if (e && e->endDate != it->end) {
                it->end = e->endDate;
                changed |= stored;
            }
            if (!(it->end > now)) {
                it = marks.erase(it);
                changed |= stored;
                continue;
            }
            ++it;
        }
    };
    reconcile(m_dismissed, true);
    reconcile(m_alerted, false);
    if (changed)
        saveMarks();
}

void EventMonitor::loadMarks()
{
    if (!m_state)
        return;
    const QDateTime now = m_clock.now();
    for (const QVariant& entry : m_state->array(kDismissedKey).value_or(QVariantList())) {
        const QVariantMap fields = entry.toMap();
        const QString id = fields.value(QStringLiteral("id")).toString();
        const QDateTime start =
            QDateTime::fromString(fields.value(QStringLiteral("start")).toString(), Qt::ISODate);
        const QDateTime end =
            QDateTime::fromString(fields.value(QStringLiteral("end")).toString(), Qt::ISODate);
        if (id.isEmpty() || !start.isValid() || !end.isValid() || !(end > now))
            continue;
        m_dismissed.insert(id, Mark{start, end});
        // Dismissed is alerted too: the check pass looks at both.
        m_alerted.insert(id, Mark{start, end});
    }
}

void EventMonitor::saveMarks()
{
    if (!m_state)
        return;
    QVariantList entries;
    for (auto it = m_dismissed.cbegin(); it != m_dismissed.cend(); ++it)
        entries << QVariantMap{{QStringLiteral("id"), it.key()},
                               {QStringLiteral("start"), instantText(it->start)},
                               {QStringLiteral("end"), instantText(it->end)}};
    m_state->set(kDismissedKey, entries);
}

bool EventMonitor::alertsAtAll(const CalendarEvent& event) const
{
    return !event.isAllDay && (!event.isTentative || m_preferences.alertForTentativeMeetings());
}

bool EventMonitor::stillAlertable(const CalendarEvent& event, const QDateTime& now) const
{
    // A snooze the user asked for holds until the meeting ends; without one, an alert
    // comes no later than shortly after the start.
    if (m_snoozedEvents.contains(event.id))
        return event.endDate > now;
    return now.msecsTo(event.startDate) > -kLateWindowMs;
}

QDateTime EventMonitor::alertInstant(const CalendarEvent& event, qint64 lead) const
{
    const QDateTime leadInstant = event.startDate.addSecs(-lead);
    const auto snoozed = m_snoozedEvents.constFind(event.id);
    if (snoozed == m_snoozedEvents.cend())
        return leadInstant;
    // A snooze that runs out while the start is still further away than the lead time
    // (the lead time was lowered meanwhile) waits for the lead instant: the check pass
    // would not fire it earlier, and handing it over would bounce between the passes.
    return std::max(*snoozed, leadInstant);
}

void EventMonitor::setNextAlert(const QDateTime& when, const CalendarEvent* event)
{
    const bool changed =
        when != m_nextAlertTime || bool(event) != m_nextAlertEvent.has_value() ||
        (event && (event->id != m_nextAlertEvent->id || event->title != m_nextAlertEvent->title ||
                   event->startDate != m_nextAlertEvent->startDate));
    m_nextAlertTime = when;
    if (event)
        m_nextAlertEvent = *event;
    else
        m_nextAlertEvent.reset();
    if (changed)
        Q_EMIT nextAlertChanged();
}

void EventMonitor::scheduleNextAlert()
{
    m_nextAlertTimer.reset();

    const QDateTime now = m_clock.now();
    const qint64 lead = leadSeconds();
    std::optional<QDateTime> earliest;
    const CalendarEvent* next = nullptr;
    for (const auto& e : m_upcomingEvents) {
        if (!alertsAtAll(e))
            continue;
        if (m_dismissed.contains(e.id) || m_alerted.contains(e.id))
            continue;
        const QDateTime t = alertInstant(e, lead);
        if (t > now) {
            if (!earliest || t < *earliest) {
                earliest = t;
                next = &e;
            }
            continue;
        }
        if (stillAlertable(e, now)) {
            setNextAlert(QDateTime(), nullptr);
            checkUpcomingEvents();
            return;
        }
    }
    if (!earliest) {
        setNextAlert(QDateTime(), nullptr);
        return;
    }

    setNextAlert(std::max(*earliest, now.addMSecs(qint64(kMinimumTimerSeconds * 1000))), next);
    QPointer<EventMonitor> self(this);
    m_nextAlertTimer = m_clock.singleShotAt(m_nextAlertTime, [self] {
        qCDebug(lcAlertTiming, "%.3f due", wallClockMs());
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->checkUpcomingEvents();
            },
            Qt::QueuedConnection);
    });
}

void EventMonitor::checkUpcomingEvents()
{
    const QDateTime now = m_clock.now();
    const qint64 leadMs = leadSeconds() * 1000;
    for (const auto& e : m_upcomingEvents) {
        if (!alertsAtAll(e))
            continue;
        if (m_alerted.contains(e.id) || m_dismissed.contains(e.id))
            continue;
        const auto snoozed = m_snoozedEvents.constFind(e.id);
        if (snoozed != m_snoozedEvents.cend() && *snoozed > now)
            continue;
        const qint64 toStartMs = now.msecsTo(e.startDate);
        if (toStartMs <= leadMs && stillAlertable(e, now)) {
            m_marksChanged = true;
            m_alerted.insert(e.id, Mark{e.startDate, e.endDate});
            const CalendarEvent event = e; // the callback may change the list's owner
            m_snoozedEvents.remove(event.id);
            QPointer<EventMonitor> self(this);
            if (m_onEventApproaching)
                m_onEventApproaching(event);
            if (self)
                scheduleNextAlert();
            return;
        }
    }
    scheduleNextAlert();
}

void EventMonitor::markDismissed(const CalendarEvent& event)
{
    const Mark mark{event.startDate, event.endDate};
    m_marksChanged = true;
    m_dismissed.insert(event.id, mark);
    m_alerted.insert(event.id, mark);
    saveMarks();
}

void EventMonitor::markDismissed(const QString& eventID)
{
    const auto listed =
        std::find_if(m_upcomingEvents.cbegin(), m_upcomingEvents.cend(),
                     [&eventID](const CalendarEvent& e) { return e.id == eventID; });
    if (listed != m_upcomingEvents.cend()) {
        markDismissed(*listed);
        return;
    }
    const auto alerted = m_alerted.constFind(eventID);
    if (alerted == m_alerted.cend())
        return;
    m_marksChanged = true;
    m_dismissed.insert(eventID, *alerted);
    saveMarks();
}

quint64 EventMonitor::requestPoll()
{
    if (!m_isRunning)
        return 0;
    if (m_isPolling) {
        // The poll in flight may have asked its sources before the change: one more.
        m_pollAgain = true;
        return m_completedPolls + 2;
    }
    if (m_sleepingLoop) {
        m_sleepTimer.reset();
        QPointer<EventMonitor> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                if (auto loop = std::exchange(self->m_sleepingLoop, {}))
                    loop.resume();
            },
            Qt::QueuedConnection);
    }
    // Else the first poll has not started yet and is the one asked for.
    return m_completedPolls + 1;
}

void EventMonitor::snooze(const CalendarEvent& event, int minutes)
{
    const QDateTime now = m_clock.now();
    QDateTime instant = minutes != 0 ? now.addSecs(qint64(minutes) * 60)
                                     : event.startDate.addSecs(-kSnoozeToStartLeadSeconds);
    // Asked for within those 30 seconds: back at the start, not at once.
    if (minutes == 0 && !(instant > now))
        instant = std::max(event.startDate, now);
    m_marksChanged = true;
    m_snoozedEvents.insert(event.id, instant);
    m_alerted.remove(event.id);
    scheduleNextAlert();
}

void EventMonitor::startCountdownTimer()
{
    m_countdownTimer.reset();
    QPointer<EventMonitor> self(this);
    m_countdownTimer = m_clock.repeating(1.0, [self] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    Q_EMIT self->tick();
            },
            Qt::QueuedConnection);
    });
}

} // namespace tellwick
