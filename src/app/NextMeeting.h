#pragma once

#include "model/CalendarEvent.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace tellwick::NextMeeting {

// Among the listed meetings (all-day ones never count): the one whose alert is due or
// which is under way, the latest to start first; else the next to start.
std::optional<CalendarEvent> next(const QList<CalendarEvent>& events, const QDateTime& now,
                                  qint64 leadSeconds);

// What a join now opens: the meeting of the alert on screen when it has a web link, else
// next() among the meetings that have one.
std::optional<CalendarEvent> toJoin(const QList<CalendarEvent>& events,
                                    const std::optional<CalendarEvent>& shownAlert,
                                    const QDateTime& now, qint64 leadSeconds);

// The meeting's link when it is one the desktop may be asked to open (http, https).
std::optional<QUrl> webLink(const CalendarEvent& event);

// One line: the start in the locale's short time form (with the day's short name when it
// is not today), the title and the link's service, two spaces apart. Empty for none.
QString line(const std::optional<CalendarEvent>& event, const QDateTime& now,
             const QLocale& locale);

// The same as one JSON object for status bars: text, tooltip and class (none, upcoming,
// soon, in-progress) for waybar, and the meeting's fields.
QJsonObject json(const std::optional<CalendarEvent>& event, const QDateTime& now,
                 qint64 leadSeconds, const QLocale& locale);

} // namespace tellwick::NextMeeting
