#pragma once

#include "EventStore.h"

#include <libical/ical.h>

// What an event component says beyond its times, read alike from files and from the
// desktop's calendar service (both hand over libical components).
namespace tellwick::ical {

// The join link the event declares: a CONFERENCE with the VIDEO feature, else the first
// web CONFERENCE, else X-GOOGLE-CONFERENCE, X-MICROSOFT-SKYPETEAMSMEETINGURL or
// X-MICROSOFT-ONLINEMEETINGCONFLINK. Only http and https links count.
std::optional<QUrl> declaredJoinLink(icalcomponent* event);

// The attendees with PARTSTAT DECLINED or TENTATIVE, by address (and EMAIL parameter).
QList<StoreAttendeeResponse> attendeeResponses(icalcomponent* event);

// "MAILTO:Me@Example.com" → "me@example.com"; empty for an empty address.
QString normalizedAddress(const QString& address);

} // namespace tellwick::ical
