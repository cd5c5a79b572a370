#include "CalendarProvider.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace tellwick {

QDateTime CalendarProvider::upcomingWindowEnd(const QDateTime& start)
{
    // Adding hours is elapsed time in every calendar, so a DST change does not stretch it.
    const QDateTime end = start.addSecs(24 * 3600);
    return end.isValid() ? end : start;
}

QCoro::Task<EventsResult> CalendarProvider::fetchUpcomingEvents()
{
    const QDateTime start = m_clock.now();
    const QDateTime end = co_await QtConcurrent::run([start] { return upcomingWindowEnd(start); });
    co_return co_await fetchEvents(start, end);
}

} // namespace tellwick
