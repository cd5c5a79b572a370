#pragma once

#include <QByteArray>
#include <QString>

#include <span>

// Outlook on the web names zones by the display names Windows shows for them.
namespace tellwick::ical {

struct WindowsZoneName {
    const char* displayName; // "(UTC-05:00) Eastern Time (US & Canada)"
    const char* windowsId;   // "Eastern Standard Time"
};

// Display names of current and older Windows releases.
std::span<const WindowsZoneName> windowsZoneNames();

// The Windows zone ID a display name stands for, or empty when the name is not known.
// Only the text after "(UTC±hh:mm)" is compared: Windows changes that offset with a
// country's rules, and exporters write "GMT" for "UTC".
QByteArray windowsIdOfDisplayName(const QString& displayName);

} // namespace tellwick::ical
