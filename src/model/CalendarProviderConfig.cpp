/*
 * Decides whether a calendar is read: exclusion is tested first, then the inclusion list, then
 * whether the calendar is new.
 */
#include "CalendarProviderConfig.h"

namespace tellwick {

const CalendarProviderConfig& CalendarProviderConfig::defaultConfig()
{
    static const CalendarProviderConfig config;
    return config;
}

bool CalendarProviderConfig::includesCalendar(const QString& calendarID) const
{
    if (excludedCalendarIDs.contains(calendarID))
        return false;
    if (!includedCalendarIDs || includedCalendarIDs->contains(calendarID))
        return true;
    // Without a known list this is false, so unlisted calendars stay out.
    return knownCalendarIDs && !knownCalendarIDs->contains(calendarID);
}

} // namespace tellwick
