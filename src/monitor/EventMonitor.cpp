#include "EventMonitor.h"

#include "platform/Logging.h"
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

} // namespace

EventMonitor::EventMonitor(PreferencesManager& preferences, Clock& clock, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_clock(clock)
{
    // The assigned signal comes before the new value is stored, so the pass is queued
    // and sees the new lead time. Later values only: the current one needs no pass.
    connect(&m_preferences, &PreferencesManager::alertMinutesBeforeAssigned, this, [this](int) {
        QMetaObject::invokeMethod(this, &EventMonitor::scheduleNextAlert, Qt::QueuedConnection);
    });
}

EventMonitor::~EventMonitor()
{
    // Wake a sleeping poll loop so it sees it must stop and its frame is freed.
    m_isRunning = false;
    m_sleepTimer.reset();
    if (auto loop = std::exchange(m_sleepingLoop, {}))
        loop.resume();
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
        co_await fetchAllEvents();
        if (!self)
            co_return;
        checkUpcomingEvents();
        if (!self)
            co_return;
        co_await PollSleep(*this, pollingInterval());
        // Woken by the destructor: the object is still whole but no longer running.
    }
}

QCoro::Task<> EventMonitor::fetchAllEvents()
{
    QPointer<EventMonitor> self(this);
    const Providers snapshot = m_providers; // keeps the sources alive across the waits
    QList<CalendarEvent> fetched;
    setPolling(true);
    for (const auto& provider : snapshot) {
        if (!provider)
            continue;
        EventsResult result = co_await provider->fetchUpcomingEvents();
        if (!self)
            co_return;
        const QString providerID = provider->providerID();
        if (result.ok()) {
            fetched += std::move(result).value();
            Q_EMIT providerFetched(providerID, true, QString());
        } else {
            setLastError(result.error());
            qCWarning(lcMonitor, "Error fetching from %s: %s",
                      qUtf8Printable(provider->displayName()),
                      qUtf8Printable(result.error().debugDescription()));
            Q_EMIT providerFetched(providerID, false, result.error().description());
        }
        if (!self)
            co_return;
    }

    const QDateTime now = m_clock.now();
    fetched.removeIf([&now](const CalendarEvent& e) { return !(e.endDate > now); });
    std::stable_sort(
        fetched.begin(), fetched.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.startDate < b.startDate; });

    m_upcomingEvents = std::move(fetched);
    Q_EMIT upcomingEventsChanged();
    m_lastFetchTime = m_clock.now();
    Q_EMIT lastFetchTimeChanged();
    setLastError(std::nullopt);
    setPolling(false);

    pruneBookkeeping();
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
    QSet<QString> listed;
    listed.reserve(m_upcomingEvents.size());
    for (const auto& e : m_upcomingEvents)
        listed.insert(e.id);
    // A snooze that has run out stays until its alert is handed over: it is what lets
    // a meeting that started long ago alert again.
    m_snoozedEvents.removeIf([&listed](QHash<QString, QDateTime>::iterator entry) {
        return !listed.contains(entry.key());
    });
    m_dismissedEventIDs.intersect(listed);
    m_alertedEventIDs.intersect(listed);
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

void EventMonitor::scheduleNextAlert()
{
    m_nextAlertTimer.reset();
    m_nextAlertTime = QDateTime();

    const QDateTime now = m_clock.now();
    const qint64 lead = leadSeconds();
    std::optional<QDateTime> earliest;
    for (const auto& e : m_upcomingEvents) {
        if (e.isAllDay)
            continue;
        if (m_dismissedEventIDs.contains(e.id) || m_alertedEventIDs.contains(e.id))
            continue;
        const QDateTime t = alertInstant(e, lead);
        if (t > now) {
            if (!earliest || t < *earliest)
                earliest = t;
            continue;
        }
        if (stillAlertable(e, now)) {
            checkUpcomingEvents();
            return;
        }
    }
    if (!earliest)
        return;

    m_nextAlertTime = std::max(*earliest, now.addMSecs(qint64(kMinimumTimerSeconds * 1000)));
    QPointer<EventMonitor> self(this);
    m_nextAlertTimer = m_clock.singleShotAt(m_nextAlertTime, [self] {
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
        if (e.isAllDay)
            continue;
        if (m_alertedEventIDs.contains(e.id) || m_dismissedEventIDs.contains(e.id))
            continue;
        const auto snoozed = m_snoozedEvents.constFind(e.id);
        if (snoozed != m_snoozedEvents.cend() && *snoozed > now)
            continue;
        const qint64 toStartMs = now.msecsTo(e.startDate);
        if (toStartMs <= leadMs && stillAlertable(e, now)) {
            m_alertedEventIDs.insert(e.id);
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

void EventMonitor::markDismissed(const QString& eventID)
{
    m_dismissedEventIDs.insert(eventID);
    m_alertedEventIDs.insert(eventID);
}

void EventMonitor::snooze(const CalendarEvent& event, int minutes)
{
    const QDateTime now = m_clock.now();
    QDateTime instant = minutes != 0 ? now.addSecs(qint64(minutes) * 60)
                                     : event.startDate.addSecs(-kSnoozeToStartLeadSeconds);
    // Asked for within those 30 seconds: back at the start, not at once.
    if (minutes == 0 && !(instant > now))
        instant = std::max(event.startDate, now);
    m_snoozedEvents.insert(event.id, instant);
    m_alertedEventIDs.remove(event.id);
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
