#include "CalendarProvider.h"

namespace tellwick {

QDateTime CalendarProvider::upcomingWindowEnd(const QDateTime& start)
{
    // Adding hours is elapsed time in every calendar, so a DST change does not stretch it.
    const QDateTime end = start.addSecs(24 * 3600);
    return end.isValid() ? end : start;
}

QCoro::Task<EventsResult> CalendarProvider::fetchUpcomingEvents()
{
    // The window is computed here: adding hours costs less than waking another thread,
    // and a poll should wake nothing it does not need.
    const QDateTime start = m_clock.now();
    // Named: g++ 12 destroys some temporaries of a co_await expression twice.
    auto fetch = fetchEvents(start, upcomingWindowEnd(start));
    co_return co_await fetch;
}

} // namespace tellwick
