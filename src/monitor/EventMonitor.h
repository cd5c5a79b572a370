#pragma once

#include "model/CalendarEvent.h"
#include "model/CalendarProvider.h"
#include "platform/Clock.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tellwick {

class PreferencesManager;
class UserDefaults;

// Polls the calendar sources, keeps the events that have not ended and calls
// onEventApproaching when one comes within the alert lead time or its snooze runs out.
// Everything here runs on the main thread.
//
// Sources are shared with their owner (std::shared_ptr): a poll keeps the sources it
// started with alive until it completes, even when the list is swapped meanwhile.
// The preferences, the clock and the state store must outlive the monitor.
class EventMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tellwick::CalendarEvent> upcomingEvents READ upcomingEvents NOTIFY
                   upcomingEventsChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    // true while a poll waits for its sources
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY isPollingChanged)
    // invalid while no poll has completed
    Q_PROPERTY(QDateTime lastFetchTime READ lastFetchTime NOTIFY lastFetchTimeChanged)
    // empty while there is no error
    Q_PROPERTY(QString lastErrorDescription READ lastErrorDescription NOTIFY lastErrorChanged)

public:
    using Providers = QList<std::shared_ptr<CalendarProvider>>;
    using EventCallback = std::function<void(const CalendarEvent&)>;

    static constexpr int minimumPollingIntervalSeconds = 10;
    static constexpr int maximumPollingIntervalSeconds = 300;

    // `state` keeps the dismissed marks across restarts; none: they live in memory only.
    EventMonitor(PreferencesManager& preferences, Clock& clock, UserDefaults* state = nullptr,
                 QObject* parent = nullptr);
    ~EventMonitor() override;

    QList<CalendarEvent> upcomingEvents() const { return m_upcomingEvents; }
    bool isRunning() const { return m_isRunning; }
    bool isPolling() const { return m_isPolling; }
    QDateTime lastFetchTime() const { return m_lastFetchTime; }
    std::optional<Error> lastError() const { return m_lastError; }
    QString lastErrorDescription() const
    {
        return m_lastError ? m_lastError->description() : QString();
    }

    // Called synchronously inside the check pass; the receiver should only queue work.
    void setOnEventApproaching(EventCallback callback)
    {
        m_onEventApproaching = std::move(callback);
    }

    Providers providers() const { return m_providers; }

    // Replaces the sources; the first call also starts the poll loop and the tick.
    void startMonitoring(Providers providers);

    // The alert of `event` returns after `minutes`; 0 means 30 seconds before its start.
    void snooze(const CalendarEvent& event, int minutes);

    // The scheduling pass: arms the one-shot timer for the earliest coming alert.
    void scheduleNextAlert();
    // The check pass: hands the first due event to onEventApproaching.
    void checkUpcomingEvents();

    // The user dismissed the event's alert (or joined it): no alert for this occurrence at
    // this start until the meeting has ended. A move to another start alerts again.
    void markDismissed(const CalendarEvent& event);
    // The same for a listed or alerted event known by id only.
    void markDismissed(const QString& eventID);
    bool isDismissed(const QString& eventID) const { return m_dismissed.contains(eventID); }
    // Its alert has been handed to onEventApproaching and not snoozed since.
    bool isAlerted(const QString& eventID) const { return m_alerted.contains(eventID); }
    // Its alert closed unanswered because the meeting changed: alert it again when due.
    void forgetAlerted(const QString& eventID) { m_alerted.remove(eventID); }

    // Polls at once: cuts the current sleep short, or polls again right after the poll in
    // flight. Returns the number completedPolls() reaches when that poll is done (0 when
    // the monitor is not running).
    quint64 requestPoll();
    quint64 completedPolls() const { return m_completedPolls; }

    QHash<QString, QDateTime> snoozedEvents() const { return m_snoozedEvents; }

    // The instant at which the next-alert timer fires; invalid when none is armed.
    QDateTime nextAlertTime() const { return m_nextAlertTime; }
    // The event whose alert that timer brings (the first listed of those due then).
    const std::optional<CalendarEvent>& nextAlertEvent() const { return m_nextAlertEvent; }

    // The poll interval the loop sleeps for, from the setting limited to 10..300 s.
    double pollingInterval() const;

Q_SIGNALS:
    void upcomingEventsChanged();
    void isRunningChanged();
    void isPollingChanged();
    void lastFetchTimeChanged();
    void lastErrorChanged();
    // The next alert's instant or event changed (or there is none any more).
    void nextAlertChanged();
    // Once a second while monitoring: observers redraw their countdowns. The timer runs
    // only while something is connected, so an idle monitor does not wake every second.
    void tick();
    // After each source's fetch within a poll: empty on success, else the error's
    // description. A source past its deadline is reported failed; should it answer later,
    // that answer is reported too.
    void providerFetched(const QString& providerID, bool succeeded, const QString& error);

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    class PollSleep;
    struct Round;
    // A mark holds for one occurrence at one start, and is kept until the meeting's end.
    struct Mark {
        QDateTime start;
        QDateTime end;
    };

    QCoro::Task<> pollLoop();
    QCoro::Task<> fetchAllEvents();
    QCoro::Task<> fetchSource(std::shared_ptr<CalendarProvider> provider,
                              std::shared_ptr<Round> round);
    void sourceFailed(const CalendarProvider& provider, const Error& error);
    void publishEvents();
    void pruneBookkeeping();
    void loadMarks();
    void saveMarks();
    void setLastError(std::optional<Error> error);
    void setPolling(bool polling);
    void startCountdownTimer();
    // All-day events never alert, tentative ones only while the setting allows it.
    bool alertsAtAll(const CalendarEvent& event) const;
    // Whether an event whose alert instant has come may still alert.
    bool stillAlertable(const CalendarEvent& event, const QDateTime& now) const;
    // Alert instant of an event that is neither all-day nor marked.
    QDateTime alertInstant(const CalendarEvent& event, qint64 leadSeconds) const;
    qint64 leadSeconds() const;
    void setNextAlert(const QDateTime& when, const CalendarEvent* event);

    PreferencesManager& m_preferences;
    Clock& m_clock;

    QList<CalendarEvent> m_upcomingEvents;
    // What the published list was made of: the sources, and the end of its earliest-ending
    // event (invalid: none). While both hold, a source answering the very list it answered
    // before changes nothing, and the poll publishes nothing.
    QSet<QString> m_publishedSources;
    QDateTime m_publishedEarliestEnd;
    bool m_roundPublished = false;
    bool m_marksChanged = true; // alerted, dismissed or snoozed since the last publish
    bool m_isRunning = false;
    bool m_isPolling = false;
    QDateTime m_lastFetchTime;
    std::optional<Error> m_lastError;
    EventCallback m_onEventApproaching;
    Providers m_providers;
    QHash<QString, QDateTime> m_snoozedEvents;
    QHash<QString, Mark> m_dismissed;
    QHash<QString, Mark> m_alerted;
    UserDefaults* m_state = nullptr;
    // Each source's events as last fetched: a failed or late fetch keeps them.
    QHash<QString, QList<CalendarEvent>> m_sourceEvents;
    // A source's events or the sources changed since the list was last published.
    bool m_listStale = true;
    // Sources whose fetch has not answered yet, with the deadline of that fetch.
    std::map<QString, std::unique_ptr<Timer>> m_fetchDeadlines;
    QSet<QString> m_inFlight;
    QSet<QString> m_reportedLate; // in flight and already reported past their deadline
    std::unique_ptr<Timer> m_roundCap;
    Round* m_waitingRound = nullptr; // the poll's round while the loop waits on it
    bool m_pollAgain = false;
    quint64 m_completedPolls = 0;
    bool publishedIsCurrent() const;
    std::optional<QCoro::Task<>> m_monitoringTask;
    std::unique_ptr<Timer> m_countdownTimer;
    std::unique_ptr<Timer> m_nextAlertTimer;
    // The poll loop's sleep, so that destruction can end the loop instead of leaving
    // it suspended on a timer that would resume it later.
    std::unique_ptr<Timer> m_sleepTimer;
    std::coroutine_handle<> m_sleepingLoop;
    QDateTime m_nextAlertTime;
    std::optional<CalendarEvent> m_nextAlertEvent;
};

} // namespace tellwick
