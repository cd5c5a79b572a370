#include "AppState.h"

#include "NextMeeting.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/SignalWait.h"
#include "sources/EventKitCalendarProvider.h"
#include "sources/OutlookAuthService.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <tuple>
#include <utility>

namespace tellwick {

// Order matters: the services are moved into m_services first, since the objects below are built
// from its members, and the preferences and state store must exist before the monitor that
// receives them. The connections come before start-up, so the first poll is already observed.
AppState::AppState(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    m_preferences = std::make_unique<PreferencesManager>(m_services.defaults, m_services.shell);
    m_alertManager =
        std::make_unique<AlertManager>(m_services.clock, m_services.shell, m_services.alertView);
    // A second store next to the settings file; the monitor gets it as a plain pointer and does
    // not own it.
    m_state = std::make_unique<UserDefaults>(stateFilePath(m_services.defaults.filePath()),
                                             QStringLiteral("State"));
    m_eventMonitor =
        std::make_unique<EventMonitor>(*m_preferences, m_services.clock, m_state.get());
    setupProviders();
    watchSourceSettings();
    connect(m_eventMonitor.get(), &EventMonitor::upcomingEventsChanged, this,
            &AppState::takeMonitoredEvents);

    QPointer<AppState> weak(this);
    // The event is copied into the deferred call, because the reference need not outlast the
    // monitor's callback.
    m_eventMonitor->setOnEventApproaching([weak](const CalendarEvent& event) {
        if (!weak || !weak->m_services.interactive)
            return;
        // Never act inside the check pass: the alert comes up after it completes.
        QTimer::singleShot(0, weak, [weak, event] {
            if (weak)
                weak->presentAlert(event);
        });
    });

    // The alert on screen is the active one, whichever path opened or closed it.
    connect(m_alertManager.get(), &AlertManager::currentEventChanged, this,
            [this] { setActiveAlert(m_alertManager->currentEvent()); });
    watchShownAlerts();
    // Queued: the monitor arms its next-alert timer after it has published the list, and
    // an alert handed over in the same pass opens before this looks at what is next.
    connect(m_eventMonitor.get(), &EventMonitor::nextAlertChanged, this,
            &AppState::scheduleAlertWarmUp, Qt::QueuedConnection);
    connect(m_eventMonitor.get(), &EventMonitor::upcomingEventsChanged, this,
            &AppState::scheduleAlertWarmUp, Qt::QueuedConnection);
    connect(m_alertManager.get(), &AlertManager::isShowingAlertChanged, this,
            &AppState::scheduleAlertWarmUp, Qt::QueuedConnection);

    // Runs once the event loop turns, which gives the creator time to connect to startUpFinished.
    QTimer::singleShot(0, this, [this] { startUpTask(); });
}

// Decides whether to build the next alert now, later or not at all. Were alertWarmUpSeconds 30, an
// alert due at 10:00:00 would be built from 09:59:30 on. It is called again after each change of
// the next alert, the list or the showing state, so it must be harmless to repeat.
void AppState::scheduleAlertWarmUp()
{
    const QDateTime next = m_eventMonitor->nextAlertTime();
    if (!next.isValid() || !m_eventMonitor->nextAlertEvent()) {
        m_warmUpTimer.reset();
        m_warmUpFor = QDateTime();
        m_alertManager->discardPrepared();
        return;
    }
    const QDateTime at = next.addSecs(-alertWarmUpSeconds);
    // Written so that now equal to at already counts as within the lead.
    if (!(m_services.clock.now() < at)) {
        // Within the lead: built now, or kept when already built for it as it is.
        m_warmUpTimer.reset();
        m_warmUpFor = next;
        warmUpNextAlert();
        return;
    }
    // Further away: what was built for another alert waits no longer, unless that alert
    // has just been handed over and is about to open.
    const CalendarEvent* prepared = m_alertManager->preparedEvent();
    if (prepared &&
        !(m_eventMonitor->isAlerted(prepared->id) && !m_eventMonitor->isDismissed(prepared->id)))
        m_alertManager->discardPrepared();
    // The time alone is not enough to return early: the branch above records m_warmUpFor without
    // leaving a timer, so the timer must also be running.
    if (next == m_warmUpFor && m_warmUpTimer && m_warmUpTimer->isActive())
        return;
    m_warmUpFor = next;
    // No event is captured; warmUpNextAlert reads whichever one is next when the timer fires.
    m_warmUpTimer = m_services.clock.singleShotAt(at, [this] { warmUpNextAlert(); });
}

void AppState::warmUpNextAlert()
{
    const std::optional<CalendarEvent>& event = m_eventMonitor->nextAlertEvent();
    // Not while an alert is on screen: building one takes the main thread for tens of
    // milliseconds, just as the alert that opened draws its first frame. Built once it
    // has been answered.
    if (!event || m_alertManager->isShowingAlert())
        return;
    m_alertManager->applyAppearance(*m_preferences);
    m_alertManager->warmUp(*event, m_eventMonitor->nextAlertTime());
}

void AppState::watchShownAlerts()
{
    // A source that failed this poll has not said its meetings are gone.
    connect(m_eventMonitor.get(), &EventMonitor::providerFetched, this,
            [this](const QString& providerID, bool succeeded, const QString&) {
                if (!succeeded)
                    m_unreadProviders.insert(providerID);
            });
    connect(m_eventMonitor.get(), &EventMonitor::upcomingEventsChanged, this, [this] {
        m_listedThisPoll = true;
        const QSet<QString> unread = std::exchange(m_unreadProviders, {});
        // After the poll's own passes, never inside them.
        QTimer::singleShot(0, this, [this, unread] { dropStaleAlerts(unread); });
    });
    // A poll that changed nothing publishes no list; an alert answered elsewhere meanwhile
    // still goes at its end.
    connect(m_eventMonitor.get(), &EventMonitor::lastFetchTimeChanged, this, [this] {
        if (std::exchange(m_listedThisPoll, false))
            return;
        const QSet<QString> unread = std::exchange(m_unreadProviders, {});
        if (!m_alertManager->currentEvent() && m_alertManager->waitingEvents().isEmpty())
            return;
        QTimer::singleShot(0, this, [this, unread] { dropStaleAlerts(unread); });
    });
}

// Withdraws alerts, shown or waiting, whose meeting has gone, moved or been answered elsewhere.
void AppState::dropStaleAlerts(const QSet<QString>& unreadProviders)
{
    const QList<CalendarEvent> listed = m_eventMonitor->upcomingEvents();
    // The start counts as well as the id. A meeting moved from 10:00 to 11:00 keeps its id but no
    // longer matches, so its old alert is treated as gone.
    const auto stillListed = [&listed](const CalendarEvent& e) {
        return std::any_of(listed.cbegin(), listed.cend(), [&e](const CalendarEvent& l) {
            return l.id == e.id && l.startDate == e.startDate;
        });
    };
    // Sources that answered in this poll. An event whose providerID is not in here cannot be
    // judged gone.
    QSet<QString> read;
    for (const auto& provider : m_eventMonitor->providers())
        if (provider && !unreadProviders.contains(provider->providerID()))
            read.insert(provider->providerID());
    const QDateTime now = m_services.clock.now();
    bool dropped = false;
    // A separate list, because withdrawAlert changes what the manager holds while the loop runs.
    QList<CalendarEvent> shown = m_alertManager->waitingEvents();
    if (const auto& current = m_alertManager->currentEvent())
        shown.prepend(*current);
    for (const CalendarEvent& e : std::as_const(shown)) {
        // The manager is asked again for each event, so an earlier withdrawal in this loop is
        // taken into account.
        const bool waiting =
            !(m_alertManager->currentEvent() && m_alertManager->currentEvent()->id == e.id);
        // Only a snooze that is still running counts as an answer; once its time has passed, the
        // alert is due and stays.
        const auto snoozed = m_eventMonitor->snoozedEvents().constFind(e.id);
        // Answered elsewhere while it waited.
        const bool answered =
            waiting && (m_eventMonitor->isDismissed(e.id) ||
                        (snoozed != m_eventMonitor->snoozedEvents().cend() && *snoozed > now));
        // Only what a source answered for in this poll (not the settings' test alert).
        const bool gone = read.contains(e.providerID) && !stillListed(e);
        if (!answered && !gone)
            continue;
        // A dismissal nobody made: no answer, no mark. A moved meeting alerts anew.
        m_alertManager->withdrawAlert(e.id);
        // Clearing the mark lets a moved meeting alert at its new time. An alert answered
        // elsewhere keeps its mark.
        if (gone)
            m_eventMonitor->forgetAlerted(e.id);
        dropped = true;
    }
    // Once after the loop is enough, however many alerts were withdrawn.
    if (dropped)
        m_eventMonitor->scheduleNextAlert();
}

QString AppState::calendarsFolder() const
{
    return m_services.calendarsFolder.isEmpty() ? SystemEventStore::defaultCalendarsFolder()
                                                : m_services.calendarsFolder;
}

AppState::~AppState() = default;

// Puts state.json in the folder of the settings file; a relative settings path is resolved against
// the working directory.
QString AppState::stateFilePath(const QString& settingsPath)
{
    return QFileInfo(settingsPath).absoluteDir().filePath(QStringLiteral("state.json"));
}

// The source is kept both in the provider list and as m_systemSource, which startUp compares to
// decide whether to ask for access. Its status stays disconnected until that answer arrives.
void AppState::setupProviders()
{
    std::shared_ptr<EventStore> store = m_services.makeEventStore();
    m_systemSource = std::make_shared<EventKitCalendarProvider>(m_services.clock, std::move(store),
                                                                systemFilterConfig());
    m_calendarProviders.append(m_systemSource);
    connect(m_systemSource.get(), &EventKitCalendarProvider::problemsChanged, this,
            &AppState::onSystemProblemsChanged);
    setSystemAccess(ProviderStatus::disconnected);
}

// Problems matter only for a connected source; a denied or disconnected status passes through
// unchanged. One problem is spelled out, while three give "3 calendars cannot be read".
ProviderStatus AppState::withProblems(const ProviderStatus& status,
                                      const QList<StoreProblem>& problems)
{
    if (status.kind() != ProviderStatus::connected || problems.isEmpty())
        return status;
    if (problems.size() > 1)
        return ProviderStatus::makeError(
            QStringLiteral("%1 calendars cannot be read").arg(problems.size()));
    const StoreProblem& problem = problems.first();
    // "Evolution Data Server is not running" names itself.
    if (problem.reason.startsWith(problem.calendarTitle))
        return ProviderStatus::makeError(problem.reason);
    return ProviderStatus::makeError(problem.calendarTitle + QStringLiteral(": ") + problem.reason);
}

// The plain access state is stored apart from the published one, so when the problems clear, the
// connected status comes back without asking for access again.
void AppState::setSystemAccess(ProviderStatus status)
{
    m_systemAccess = std::move(status);
    setProviderStatus(QLatin1String(systemSourceKey),
                      withProblems(m_systemAccess, m_calendarProblems.problems()));
}

void AppState::onSystemProblemsChanged()
{
    const QList<StoreProblem>& problems = m_systemSource->problems();
    m_calendarProblems.setProblems(problems);
    Q_EMIT calendarProblemsChanged();
    // Same access, new problems: this recomputes the published status. The argument is a copy, so
    // moving it back into the member is harmless.
    setSystemAccess(m_systemAccess);

    // A problem is announced when its title, path and reason were not all present together last
    // time. The line breaks keep the three parts from running into each other.
    QSet<QString> current;
    for (const StoreProblem& p : problems) {
        const QString key = p.calendarTitle + u'\n' + p.path + u'\n' + p.reason;
        current.insert(key);
        if (!m_notifiedProblems.contains(key) && m_services.interactive)
            m_services.shell.showNotification(
                QStringLiteral("A calendar cannot be read"),
                withProblems(ProviderStatus::connected, {p}).errorText());
    }
    // Replaced, not added to: a problem that goes away and later returns is announced again.
    m_notifiedProblems = current;
}

QCoro::Task<> AppState::startUpTask()
{
    // The object may be destroyed while the coroutine is suspended, so members are touched again
    // only after this pointer has been checked.
    QPointer<AppState> self(this);
    co_await startUp();
    if (!self)
        co_return;
    if (m_services.interactive && !m_preferences->hasBeenLaunched()) {
        m_services.shell.activate();
        m_services.shell.showSettingsWindow();
        m_preferences->setHasBeenLaunched(true);
    }
    // Set before the signal, so that slots calling hasListedEvents already see it.
    m_started = true;
    Q_EMIT startUpFinished();
}

QCoro::Task<> AppState::startUp()
{
    QPointer<AppState> self(this);
    // Access is requested only while the system source heads the list; otherwise monitoring starts
    // straight away.
    if (!m_calendarProviders.isEmpty() && m_calendarProviders.first() == m_systemSource) {
        // This local reference keeps the source alive across the wait, even if AppState is
        // destroyed meanwhile.
        std::shared_ptr<EventKitCalendarProvider> source = m_systemSource;
        const Result<bool> granted = co_await source->requestAccess();
        if (!self)
            co_return;
        // A failed request counts as a refusal; value() is read only after ok(). Monitoring starts
        // in either case.
        const bool ok = granted.ok() && granted.value();
        setSystemAccess(ok ? ProviderStatus::connected : ProviderStatus::permissionDenied);
    }
    // Its first poll fills the menu's list.
    m_eventMonitor->startMonitoring(m_calendarProviders);
}

QCoro::Task<> AppState::refreshEvents()
{
    QPointer<AppState> self(this);
    QPointer<EventMonitor> monitor(m_eventMonitor.get());
    // The number of the poll to wait for. If it is 5 and 3 have completed, the loop goes on until
    // the count reaches 5, so a poll finishing earlier does not end the refresh.
    const quint64 wanted = monitor->requestPoll();
    // A counter, not a flag, so overlapping refreshes do not end each other's busy state.
    ++m_refreshing;
    while (monitor && monitor->completedPolls() < wanted) {
        // Polls may end twice before the loop runs: each wait takes one emission safely.
        NextEmission polled(monitor.data(), &EventMonitor::lastFetchTimeChanged);
        co_await polled;
    }
    if (self)
        --m_refreshing;
}

void AppState::requestRefresh()
{
    m_eventMonitor->requestPoll();
}

void AppState::takeMonitoredEvents()
{
    // What a row shows; an unchanged list leaves the views alone.
    const auto shown = [](const CalendarEvent& e) {
        // A field newly shown in a row must be added here, or a change to it alone will not reach
        // the views. The tuple holds references, so the events must outlive the comparison.
        return std::tie(e.id, e.title, e.startDate, e.endDate, e.meetingURL, e.calendarName,
                        e.calendarColor);
    };
    const QList<CalendarEvent> events = m_eventMonitor->upcomingEvents();
    if (std::equal(events.cbegin(), events.cend(), m_upcomingEvents.cbegin(),
                   m_upcomingEvents.cend(),
                   [&shown](const CalendarEvent& a, const CalendarEvent& b) {
                       return shown(a) == shown(b);
                   }))
        return;
    // List and model are updated before the signals, so slots read the new events.
    m_upcomingEvents = events;
    m_upcomingEventsModel.setEvents(m_upcomingEvents);
    Q_EMIT upcomingEventsChanged();
    Q_EMIT nowChanged();
}

void AppState::presentAlert(const CalendarEvent& event)
{
    m_alertManager->applyAppearance(*m_preferences);

    QPointer<AppState> weak(this);
    m_alertManager->showAlert(event, [weak, event](AlertAction action) {
        if (!weak)
            return;
        // The answer is handled a turn later, after the manager's callback has returned, and only
        // if this object still exists.
        QTimer::singleShot(0, weak, [weak, action, event] {
            if (weak)
                weak->handleAlertAction(action, event);
        });
    });
}

// Snoozing ends here without a dismissal. Joining falls through to dismissing, so the meeting
// counts as answered even when its link was not opened.
void AppState::handleAlertAction(const AlertAction& action, const CalendarEvent& event)
{
    switch (action.kind()) {
    case AlertAction::Kind::snooze:
        m_eventMonitor->snooze(event, action.minutes());
        return;
    case AlertAction::Kind::joinMeeting:
        // Only web links are handed to the desktop; event text is outside input.
        if (event.meetingURL &&
            (event.meetingURL->scheme() == u"https" || event.meetingURL->scheme() == u"http"))
            m_services.shell.openUrl(*event.meetingURL);
        [[fallthrough]];
    case AlertAction::Kind::dismiss:
        m_eventMonitor->markDismissed(event);
        m_eventMonitor->scheduleNextAlert();
        return;
    }
}

// Until both hold, an empty list means that nothing has been read yet, not that there are no
// meetings.
bool AppState::hasListedEvents() const
{
    return m_started && m_eventMonitor->completedPolls() > 0;
}

// Widened before multiplying, so the product is computed in 64 bits; 5 minutes give 300.
qint64 AppState::alertLeadSeconds() const
{
    return qint64(m_preferences->alertMinutesBefore()) * 60;
}

std::optional<CalendarEvent> AppState::nextMeeting() const
{
    // Reads the monitor's list rather than m_upcomingEvents, which can lag in fields the rows do
    // not show.
    return NextMeeting::next(m_eventMonitor->upcomingEvents(), m_services.clock.now(),
                             alertLeadSeconds());
}

std::optional<CalendarEvent> AppState::meetingToJoin() const
{
    return NextMeeting::toJoin(m_eventMonitor->upcomingEvents(), m_alertManager->currentEvent(),
                               m_services.clock.now(), alertLeadSeconds());
}

// Returns false and changes nothing when the event has no web link.
bool AppState::joinMeeting(const CalendarEvent& event)
{
    if (!NextMeeting::webLink(event))
        return false;
    // Joined ahead of its alert: the alert would only interrupt the meeting.
    m_alertManager->withdrawAlert(event.id);
    // Called directly, since withdrawing an alert gives no answer; this opens the link and marks
    // the meeting dismissed.
    handleAlertAction(AlertAction::joinMeeting(), event);
    return true;
}

void AppState::setProviderStatus(const QString& key, ProviderStatus status)
{
    m_providerStatuses.insert(key, status);
    Q_EMIT providerStatusesChanged();
}

void AppState::setActiveAlert(std::optional<CalendarEvent> event)
{
    m_activeAlert = std::move(event);
    Q_EMIT activeAlertChanged();
}

// A source with no recorded status reads as disconnected.
ProviderStatusCases::Value AppState::eventKitStatus() const
{
    const auto it = m_providerStatuses.constFind(QLatin1String(systemSourceKey));
    return it == m_providerStatuses.constEnd() ? ProviderStatus::disconnected : it->kind();
}

// Empty unless the status is an error, because ProviderStatus drops other texts.
QString AppState::eventKitStatusText() const
{
    const auto it = m_providerStatuses.constFind(QLatin1String(systemSourceKey));
    return it == m_providerStatuses.constEnd() ? QString() : it->errorText();
}

} // namespace tellwick
