#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tellwick {

struct CalendarProviderConfig {
    int lookAheadHours = 24;
    bool includeAllDayEvents = false;
    std::optional<QSet<QString>> includedCalendarIDs; // absent: every calendar
    QSet<QString> excludedCalendarIDs;                // wins over inclusion
    // With an inclusion list: a calendar not among these has never been seen, and is read
    // (absent: every calendar counts as seen).
    std::optional<QSet<QString>> knownCalendarIDs;
    int minimumDurationMinutes = 0;
    // The user's own addresses beside those the store knows, for telling which attendee
    // the user is; compared without case and without "mailto:".
    QStringList userAddresses;
    // The user's own meeting hosts: their links are meeting links too.
    QStringList additionalMeetingHosts;

    // The one shared default configuration.
    static const CalendarProviderConfig& defaultConfig();

    // Whether a calendar with this identifier is read under this configuration.
    bool includesCalendar(const QString& calendarID) const;

    friend bool operator==(const CalendarProviderConfig&, const CalendarProviderConfig&) = default;
};

} // namespace tellwick
