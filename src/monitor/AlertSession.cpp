/*
 * Gives the view its event data and turns its button calls into a single answered signal. The time
 * and the waiting titles change while the alert is open, and their setters signal only on a real
 * change, so bindings don't update needlessly.
 */
#include "AlertSession.h"

namespace tellwick {

AlertSession::AlertSession(CalendarEvent event, AlertAppearance appearance, QDateTime currentTime,
                           QObject* parent)
    : QObject(parent), m_event(std::move(event)), m_appearance(appearance),
      m_currentTime(currentTime.toUTC())
{
}

QColor AlertSession::calendarColor() const
{
    // An invalid QColor tells the view that the calendar has no colour.
    if (!m_event.calendarColor)
        return {};
    const CalendarColor& c = *m_event.calendarColor;
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QString AlertSession::meetingService() const
{
    return m_event.meetingType ? m_event.meetingType->rawValue() : QString();
}

void AlertSession::setCurrentTime(const QDateTime& now)
{
    // Kept in UTC, as in the constructor.
    const QDateTime utc = now.toUTC();
    if (utc == m_currentTime)
        return;
    m_currentTime = utc;
    Q_EMIT currentTimeChanged();
}

void AlertSession::setWaitingTitles(const QStringList& titles)
{
    if (titles == m_waitingTitles)
        return;
    m_waitingTitles = titles;
    Q_EMIT waitingTitlesChanged();
}

void AlertSession::join()
{
    answer(AlertAction::joinMeeting());
}

void AlertSession::snooze(int minutes)
{
    answer(AlertAction::snooze(minutes));
}

void AlertSession::dismiss()
{
    answer(AlertAction::dismiss());
}

void AlertSession::answer(const AlertAction& action)
{
    // A second click can land before the window has gone.
    if (m_answered)
        return;
    // Set before the signal, so a call made while it is being handled is dropped too.
    m_answered = true;
    Q_EMIT answered(action);
}

} // namespace tellwick
