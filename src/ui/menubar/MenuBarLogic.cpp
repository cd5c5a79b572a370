/*
 * Computes the texts and colours of the panel's rows from an event's start, the current time and
 * the all-day flag. The caller passes the time in, so results for one row agree when they are
 * given the same `now`. Both the countdown text and the urgency rest on wholeMinutesToStart, and
 * the colours come from Theme.
 */
#include "MenuBarLogic.h"

#include "common/Theme.h"
#include "model/ClockTime.h"

namespace tellwick {

qint64 MenuBarLogic::wholeMinutesToStart(const QDateTime& start, const QDateTime& now)
{
    // Integer division truncates towards zero, as the row text wants.
    return now.msecsTo(start) / 60000;
}

MenuBarLogic::Urgency MenuBarLogic::urgency(const QDateTime& start, const QDateTime& now)
{
    if (now >= start)
        return Urgency::started;
    // A start 5 min 59 s away counts as 5 whole minutes and is soon; at 6 min it is later.
    return wholeMinutesToStart(start, now) <= 5 ? Urgency::soon : Urgency::later;
}

QString MenuBarLogic::relativeStartText(const QDateTime& start, const QDateTime& now, bool allDay)
{
    if (allDay)
        return {};
    const qint64 m = wholeMinutesToStart(start, now);
    // Truncation makes a start 30 seconds ago 0, shown as "0m"; "now" begins a full minute after
    // the start.
    if (m < 0)
        return QStringLiteral("now");
    if (m <= 59)
        return QString::number(m) + QLatin1Char('m');
    // Hours are cut, not rounded: 60 and 119 minutes both read "1h".
    return QString::number(m / 60) + QLatin1Char('h');
}

QColor MenuBarLogic::urgencyColor(const QDateTime& start, const QDateTime& now, bool allDay)
{
    // Tested before the times, which would otherwise mark the event as started.
    if (allDay)
        return Theme::secondaryText();
    switch (urgency(start, now)) {
    case Urgency::started:
        return Theme::tintRed();
    case Urgency::soon:
        return Theme::tintOrange();
    case Urgency::later:
        break;
    }
    return Theme::secondaryText();
}

QString MenuBarLogic::startTimeText(const QDateTime& start, bool allDay)
{
    if (allDay)
        return QStringLiteral("All day");
    return shortClockTime(start);
}

QColor MenuBarLogic::statusColor(ProviderStatusCases::Value status)
{
    switch (status) {
    case ProviderStatus::connected:
        return Theme::tintGreen();
    case ProviderStatus::permissionDenied:
        return Theme::tintRed();
    case ProviderStatus::error:
        return Theme::tintOrange();
    case ProviderStatus::disconnected:
        break;
    }
    return Theme::tintGray();
}

QColor MenuBarLogic::calendarDotColor(const QColor& calendarColor, const QString& calendarName)
{
    if (!calendarColor.isValid())
        return calendarName.isEmpty() ? Theme::tintBlue()
                                      : Theme::calendarPaletteColor(calendarName);
    QColor c = calendarColor;
    c.setAlphaF(1.0);
    return c;
}

QString MenuBarLogic::overflowText(int eventCount)
{
    if (eventCount <= maxVisibleEvents)
        return {};
    return QStringLiteral("+ %1 more").arg(eventCount - maxVisibleEvents);
}

} // namespace tellwick
