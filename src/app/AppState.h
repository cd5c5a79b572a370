#pragma once

#include "AppError.h"
#include "CalendarProblemsModel.h"
#include "model/CalendarEvent.h"
#include "model/CalendarProvider.h"
#include "monitor/AlertAction.h"
#include "monitor/AlertManager.h"
#include "monitor/EventMonitor.h"
#include "platform/Clock.h"
#include "platform/DesktopShell.h"
#include "platform/eventstore/EventStore.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"
#include "UpcomingEventsModel.h"

#include <QDateTime>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tellwick {

class EventKitCalendarProvider;
class OutlookAuthService;
class OutlookCalendarProvider;

// What the application state is built over: the platform's services, and how to make
// the pieces that depend on the desktop (the calendar store, the alert view).
struct AppServices {
    Clock& clock;
    DesktopShell& shell;
    UserDefaults& defaults;
    // A new system event store.
    std::function<std::shared_ptr<EventStore>()> makeEventStore;
    AlertViewSource alertView;
    // Root of the Microsoft Graph service the Outlook source reads from; empty: the
    // outlookGraphBaseURL setting.
    QString outlookGraphBaseURL = {};
    // The folder the system store reads iCalendar files from; empty: the default one.
    QString calendarsFolder = {};
    // False for a run that only answers a question about the calendars and ends: no
    // alerts, no first-start Settings window, no notifications.
    bool interactive = true;
};

// The composition root: settings, alert manager, monitor and calendar sources, the
// start-up sequence, and what the user's answer to an alert does.
class AppState : public QObject {
    Q_OBJECT
    // For the views: the menu's list, the system source's status (disconnected while it
    // has none), the time they are drawn at, and the settings.
    Q_PROPERTY(tellwick::UpcomingEventsModel* upcomingEvents READ upcomingEventsModel CONSTANT)
    Q_PROPERTY(tellwick::ProviderStatusCases::Value eventKitStatus READ eventKitStatus NOTIFY
                   providerStatusesChanged)
    Q_PROPERTY(QString eventKitStatusText READ eventKitStatusText NOTIFY providerStatusesChanged)
    // What the system source could not read at its last fetch.
    Q_PROPERTY(
        tellwick::CalendarProblemsModel* calendarProblems READ calendarProblemsModel CONSTANT)
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
    Q_PROPERTY(tellwick::PreferencesManager* preferences READ preferencesPointer CONSTANT)

public:
    static constexpr const char* systemSourceKey = "EventKit";
    static constexpr const char* outlookSourceKey = "Outlook";

    explicit AppState(AppServices services, QObject* parent = nullptr);
    ~AppState() override;

    const QList<CalendarEvent>& upcomingEvents() const { return m_upcomingEvents; }
    const std::optional<CalendarEvent>& activeAlert() const { return m_activeAlert; }
    const QMap<QString, ProviderStatus>& providerStatuses() const { return m_providerStatuses; }
    const std::optional<AppError>& lastError() const { return m_lastError; }
    QString calendarsFolder() const;

    EventMonitor& eventMonitor() { return *m_eventMonitor; }
    AlertManager& alertManager() { return *m_alertManager; }
    PreferencesManager& preferences() { return *m_preferences; }
    const QList<std::shared_ptr<CalendarProvider>>& calendarProviders() const
    {
        return m_calendarProviders;
    }
    DesktopShell& shell() { return m_services.shell; }
    Clock& clock() { return m_services.clock; }

    // Asks the monitor for a poll at once and completes when it is done; the menu's list
    // is the monitor's, taken after every poll. A source failing in it is kept in
    // lastError.
    QCoro::Task<> refreshEvents();
    // For the views (which cannot await a task): starts a refresh and returns at once.
    Q_INVOKABLE void requestRefresh();

    // Done when the start-up task has finished (access, first list, monitoring).
    bool hasStarted() const { return m_started; }
    // Started, and the first poll of the sources has completed.
    bool hasListedEvents() const;

    // The meeting under way or whose alert is due, else the next to start; all-day
    // events never count.
    std::optional<CalendarEvent> nextMeeting() const;
    // The meeting a join opens now: the alert's on screen, else as nextMeeting() among
    // those with a web link.
    std::optional<CalendarEvent> meetingToJoin() const;
    // Joins as the alert's Join button does: opens the link, marks the meeting answered
    // and closes its alert, on screen or waiting. False when it has no web link.
    bool joinMeeting(const CalendarEvent& event);
    qint64 alertLeadSeconds() const;

    // The monitor's callback target and the alert's answer.
    void presentAlert(const CalendarEvent& event);
    // How long before its instant the next alert is built (AlertManager::warmUp).
    static constexpr qint64 alertWarmUpSeconds = 60;
    void handleAlertAction(const AlertAction& action, const CalendarEvent& event);

    UpcomingEventsModel* upcomingEventsModel() { return &m_upcomingEventsModel; }
    CalendarProblemsModel* calendarProblemsModel() { return &m_calendarProblems; }
    // The system source's status as the views show it, from what these problems say.
    static ProviderStatus withProblems(const ProviderStatus& status,
                                       const QList<StoreProblem>& problems);
    ProviderStatusCases::Value eventKitStatus() const;
    QString eventKitStatusText() const;
    QDateTime now() const { return m_services.clock.now(); }
    // Views call this when they are drawn anew (the panel opening).
    Q_INVOKABLE void touchNow() { Q_EMIT nowChanged(); }

    PreferencesManager* preferencesPointer() const { return m_preferences.get(); }
    // Where the sources and the Settings window's calendar list read from.
    const std::function<std::shared_ptr<EventStore>()>& eventStoreFactory() const
    {
        return m_services.makeEventStore;
    }

    // The state file beside the settings file `settingsPath`.
    static QString stateFilePath(const QString& settingsPath);

    // What the calendar filters of the settings ask of the sources: the enabled
    // calendars (absent: all), all-day events, the minimum duration.
    static CalendarProviderConfig calendarFilterConfig(const PreferencesManager& preferences);

    // The Outlook source while it is registered (outlookEnabled and a stored token).
    const std::shared_ptr<OutlookCalendarProvider>& outlookSource() const
    {
        return m_outlookSource;
    }
    // While the stored token is being read from the keyring.
    bool isLoadingOutlookSource() const { return m_outlookLoading; }
    // The Outlook sign-in: signing in sets outlookEnabled, signing out (or a refresh
    // refused) clears it and removes the source.
    OutlookAuthService& outlookAuth() { return *m_outlookAuth; }

Q_SIGNALS:
    void upcomingEventsChanged();
    // The system source found other problems than before (calendarProblems).
    void calendarProblemsChanged();
    void activeAlertChanged();
    void providerStatusesChanged();
    void lastErrorChanged();
    void nowChanged();
    void startUpFinished();
    // A source was registered or removed.
    void calendarProvidersChanged();

private:
    void setupProviders();
    // Settings that act on the sources (AppStateSources.cpp).
    void watchSourceSettings();
    void applyCalendarFilters();
    void applyOutlookEnabled();
    QCoro::Task<> loadOutlookSource(quint64 generation);
    void registerOutlookSource();
    void applyOutlookConfig();
    void onOutlookAuthenticationChanged();
    void unregisterOutlookSource();
    void updateMonitoredSources();
    void onProviderFetched(const QString& providerID, bool succeeded, const QString& error);
    void takeMonitoredEvents();
    // The filters with the calendars seen so far: one never seen is read.
    CalendarProviderConfig systemFilterConfig() const;
    QCoro::Task<> recordSeenCalendars();
    QCoro::Task<> startUp();
    QCoro::Task<> startUpTask();
    void setProviderStatus(const QString& key, ProviderStatus status);
    void setActiveAlert(std::optional<CalendarEvent> event);
    void setSystemAccess(ProviderStatus status);
    void onSystemProblemsChanged();
    // After each poll: alerts shown or waiting whose meeting is gone, moved or
    // answered elsewhere go unanswered.
    void watchShownAlerts();
    // Arms the build of the next alert ahead of its instant; drops one built for an
    // alert that is no longer next.
    void scheduleAlertWarmUp();
    void warmUpNextAlert();
    void dropStaleAlerts(const QSet<QString>& unreadProviders);

    AppServices m_services;
    QList<CalendarEvent> m_upcomingEvents;
    // Parented, so a view never takes it over.
    UpcomingEventsModel m_upcomingEventsModel{this};
    CalendarProblemsModel m_calendarProblems{this};
    // The system source's status from its access alone, before its problems are told.
    ProviderStatus m_systemAccess;
    // The problems already told by a notification; one put right is forgotten, so it is
    // told again when it comes back.
    QSet<QString> m_notifiedProblems;
    std::optional<CalendarEvent> m_activeAlert;
    QMap<QString, ProviderStatus> m_providerStatuses;
    std::optional<AppError> m_lastError;

    // Our own small state beside the settings (state.json): the dismissed marks and the
    // calendars seen.
    std::unique_ptr<UserDefaults> m_state;
    // The Outlook source's HTTP client; outlives every source and the monitor.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<OutlookAuthService> m_outlookAuth;
    std::unique_ptr<PreferencesManager> m_preferences;
    std::unique_ptr<AlertManager> m_alertManager;
    std::unique_ptr<EventMonitor> m_eventMonitor;
    QList<std::shared_ptr<CalendarProvider>> m_calendarProviders;
    std::shared_ptr<EventKitCalendarProvider> m_systemSource;
    std::shared_ptr<OutlookCalendarProvider> m_outlookSource;
    quint64 m_outlookGeneration = 0; // a newer switch of outlookEnabled drops older reads
    bool m_outlookLoading = false;
    bool m_started = false;
    QSet<QString> m_unreadProviders; // sources that failed in the poll under way
    bool m_listedThisPoll = false;   // the poll under way published its list
    int m_refreshing = 0;            // refreshes waiting for their poll
    std::unique_ptr<Timer> m_warmUpTimer;
    QDateTime m_warmUpFor;
};

} // namespace tellwick
