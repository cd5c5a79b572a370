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
    return !includedCalendarIDs || includedCalendarIDs->contains(calendarID);
}

} // namespace tellwick
