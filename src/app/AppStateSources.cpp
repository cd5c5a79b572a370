// The settings that act on the calendar sources: the calendar filters of the system
// source, read afresh by its next fetch.
#include "AppState.h"

#include "sources/EventKitCalendarProvider.h"

namespace tellwick {

CalendarProviderConfig AppState::calendarFilterConfig(const PreferencesManager& preferences)
{
    CalendarProviderConfig config = CalendarProviderConfig::defaultConfig();
    config.includedCalendarIDs = preferences.enabledCalendarIDs();
    config.includeAllDayEvents = preferences.includeAllDayEvents();
    config.minimumDurationMinutes = preferences.minimumMeetingDuration();
    return config;
}

void AppState::watchSourceSettings()
{
    PreferencesManager* preferences = m_preferences.get();
    for (auto changed : {&PreferencesManager::enabledCalendarIDsChanged,
                         &PreferencesManager::includeAllDayEventsChanged,
                         &PreferencesManager::minimumMeetingDurationChanged})
        connect(preferences, changed, this, &AppState::applyCalendarFilters);
}

void AppState::applyCalendarFilters()
{
    if (m_systemSource)
        m_systemSource->setConfig(calendarFilterConfig(*m_preferences));
}

} // namespace tellwick
