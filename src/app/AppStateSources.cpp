// The settings that act on the calendar sources: the calendar filters, read afresh by
// each fetch, and the Outlook source, registered beside the system source while
// outlookEnabled is on and the user is signed in (the keyring holds an access token).
#include "AppState.h"

#include "sources/EventKitCalendarProvider.h"
#include "sources/OutlookAuthService.h"
#include "sources/OutlookCalendarProvider.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace tellwick {

namespace {

const QString kSeenCalendarsKey = QStringLiteral("seenCalendarIDs");

CalendarProviderConfig outlookConfig(const PreferencesManager& preferences)
{
    // The Graph source reads only the all-day switch and the meeting hosts.
    CalendarProviderConfig config = CalendarProviderConfig::defaultConfig();
    config.includeAllDayEvents = preferences.includeAllDayEvents();
    config.additionalMeetingHosts = preferences.additionalMeetingHosts();
    return config;
}

// Kept out of the lambda: a capturing lambda must not be the coroutine (its captures
// go with it while the task runs on).
QCoro::Task<Result<QString>> tokenFrom(QPointer<OutlookAuthService> auth, bool rejected)
{
    if (!auth)
        co_return AuthError(AuthError::notAuthenticated);
    auto asking = auth->validAccessToken(rejected);
    Result<QString> token = co_await asking;
    co_return token;
}

} // namespace

CalendarProviderConfig AppState::calendarFilterConfig(const PreferencesManager& preferences)
{
    CalendarProviderConfig config = CalendarProviderConfig::defaultConfig();
    config.includedCalendarIDs = preferences.enabledCalendarIDs();
    config.includeAllDayEvents = preferences.includeAllDayEvents();
    config.minimumDurationMinutes = preferences.minimumMeetingDuration();
    config.userAddresses = preferences.myEmailAddresses();
    config.additionalMeetingHosts = preferences.additionalMeetingHosts();
    return config;
}

void AppState::watchSourceSettings()
{
    PreferencesManager* preferences = m_preferences.get();
    for (auto changed : {&PreferencesManager::enabledCalendarIDsChanged,
                         &PreferencesManager::includeAllDayEventsChanged,
                         &PreferencesManager::minimumMeetingDurationChanged,
                         &PreferencesManager::myEmailAddressesChanged,
                         &PreferencesManager::additionalMeetingHostsChanged})
        connect(preferences, changed, this, &AppState::applyCalendarFilters);
    connect(preferences, &PreferencesManager::outlookEnabledChanged, this,
            &AppState::applyOutlookEnabled);
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    DesktopShell* shell = &m_services.shell;
    m_outlookAuth = std::make_unique<OutlookAuthService>(
        m_services.clock, m_network.get(), [shell](const QUrl& url) { shell->openUrl(url); });
    applyOutlookConfig();
    for (auto changed :
         {&PreferencesManager::outlookClientIDChanged, &PreferencesManager::outlookTenantChanged,
          &PreferencesManager::outlookAuthorityChanged,
          &PreferencesManager::outlookGraphBaseURLChanged})
        connect(preferences, changed, this, &AppState::applyOutlookConfig);
    connect(m_outlookAuth.get(), &OutlookAuthService::isAuthenticatedChanged, this,
            &AppState::onOutlookAuthenticationChanged);
    connect(m_eventMonitor.get(), &EventMonitor::providerFetched, this,
            &AppState::onProviderFetched);
    if (m_preferences->outlookEnabled())
        applyOutlookEnabled();
}

void AppState::applyCalendarFilters()
{
    if (m_systemSource)
        m_systemSource->setConfig(systemFilterConfig());
    if (m_outlookSource)
        m_outlookSource->setConfig(outlookConfig(*m_preferences));
}

void AppState::applyOutlookEnabled()
{
    const quint64 generation = ++m_outlookGeneration;
    if (!m_preferences->outlookEnabled()) {
        m_outlookLoading = false;
        unregisterOutlookSource();
        m_outlookAuth->forgetCredentials();
        return;
    }
    if (m_outlookSource)
        return;
    if (m_outlookAuth->isAuthenticated())
        registerOutlookSource();
    else
        loadOutlookSource(generation);
}

void AppState::applyOutlookConfig()
{
    OutlookAuthConfig config;
    config.clientID = m_preferences->outlookClientID().trimmed();
    config.tenant = m_preferences->outlookTenant().trimmed();
    config.authority = m_preferences->outlookAuthority().trimmed();
    config.graphBaseURL = m_services.outlookGraphBaseURL.isEmpty()
                              ? m_preferences->outlookGraphBaseURL().trimmed()
                              : m_services.outlookGraphBaseURL;
    m_outlookAuth->setConfig(config);
}

void AppState::onOutlookAuthenticationChanged()
{
    // Signed in: the source comes with the setting. Signed out: both go. Nothing is
    // cleared when a locked keyring reads as empty at start: that sends no change.
    if (m_outlookAuth->isAuthenticated()) {
        if (!m_preferences->outlookEnabled())
            m_preferences->setOutlookEnabled(true);
        else if (!m_outlookSource)
            registerOutlookSource();
        return;
    }
    unregisterOutlookSource();
    if (m_preferences->outlookEnabled())
        m_preferences->setOutlookEnabled(false);
}

QCoro::Task<> AppState::loadOutlookSource(quint64 generation)
{
    QPointer<AppState> self(this);
    m_outlookLoading = true;
    // The keyring answers within its time-out, but never on the main thread.
    auto read = QtConcurrent::run(&OutlookAuthService::readCredentials);
    OutlookCredentials credentials = co_await read;
    if (!self || generation != m_outlookGeneration)
        co_return;
    m_outlookLoading = false;
    if (credentials.accessToken && credentials.accessToken->isEmpty())
        credentials.accessToken.reset();
    // Signed in registers the source (onOutlookAuthenticationChanged).
    m_outlookAuth->setCredentials(credentials);
}

void AppState::registerOutlookSource()
{
    auto source = std::make_shared<OutlookCalendarProvider>(
        m_services.clock, QStringLiteral("outlook"), QLatin1String(outlookSourceKey),
        m_outlookAuth->config().graphBaseURL, m_network.get());
    source->setAccessToken(m_outlookAuth->accessToken());
    QPointer<OutlookAuthService> auth = m_outlookAuth.get();
    source->setAccessTokenSource([auth](bool rejected) { return tokenFrom(auth, rejected); });
    source->setConfig(outlookConfig(*m_preferences));
    m_outlookSource = source;
    m_calendarProviders.append(source);
    setProviderStatus(QLatin1String(outlookSourceKey), ProviderStatus::connected);
    updateMonitoredSources();
}

void AppState::unregisterOutlookSource()
{
    if (!m_outlookSource)
        return;
    m_calendarProviders.removeAll(m_outlookSource);
    m_outlookSource.reset();
    m_providerStatuses.remove(QLatin1String(outlookSourceKey));
    Q_EMIT providerStatusesChanged();
    updateMonitoredSources();
}

void AppState::updateMonitoredSources()
{
    // Before start-up has started the monitor, it takes the list as it then is.
    if (m_eventMonitor->isRunning())
        m_eventMonitor->startMonitoring(m_calendarProviders);
    Q_EMIT calendarProvidersChanged();
}

CalendarProviderConfig AppState::systemFilterConfig() const
{
    CalendarProviderConfig config = calendarFilterConfig(*m_preferences);
    if (const auto seen = m_state->stringArray(kSeenCalendarsKey))
        config.knownCalendarIDs = QSet<QString>(seen->cbegin(), seen->cend());
    return config;
}

QCoro::Task<> AppState::recordSeenCalendars()
{
    QPointer<AppState> self(this);
    std::shared_ptr<EventKitCalendarProvider> source = m_systemSource;
    auto listing = source->availableCalendars();
    const auto calendars = co_await listing;
    if (!self || !calendars.ok())
        co_return;
    const std::optional<QStringList> stored = m_state->stringArray(kSeenCalendarsKey);
    QStringList seen = stored.value_or(QStringList());
    QStringList added;
    for (const auto& calendar : calendars.value())
        if (!seen.contains(calendar.first))
            added << calendar.first;
    if (added.isEmpty())
        co_return;
    seen += added;
    m_state->set(kSeenCalendarsKey, seen);
    // The first listing only learns what is there: the stored choice stays as it was.
    std::optional<QSet<QString>> enabled = m_preferences->enabledCalendarIDs();
    if (stored && enabled) {
        // A new calendar is on, in the stored list too, which older versions read alone.
        for (const QString& id : std::as_const(added))
            enabled->insert(id);
        m_preferences->setEnabledCalendarIDs(enabled);
    }
    applyCalendarFilters();
}

void AppState::onProviderFetched(const QString& providerID, bool succeeded, const QString& error)
{
    if (succeeded && m_systemSource && providerID == m_systemSource->providerID())
        recordSeenCalendars();
    if (!succeeded && m_refreshing > 0) {
        m_lastError = AppError(AppError::fetchFailed, error);
        Q_EMIT lastErrorChanged();
    }
    if (!m_outlookSource || providerID != m_outlookSource->providerID())
        return;
    setProviderStatus(QLatin1String(outlookSourceKey),
                      succeeded ? ProviderStatus(ProviderStatus::connected)
                                : ProviderStatus::makeError(error));
}

} // namespace tellwick
