#include "CalendarProvider.h"

#include <QPointer>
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
    QPointer<CalendarProvider> self(this);
    // The future is named: g++ 12 destroys a capturing lambda written inside a co_await
    // expression a second time, at a wrong address.
    QFuture<QDateTime> window = QtConcurrent::run([start] { return upcomingWindowEnd(start); });
    const QDateTime end = co_await window;
    if (!self) // the source went away while the window was computed
        co_return CalendarProviderError(CalendarProviderError::providerUnavailable);
    co_return co_await self->fetchEvents(start, end);
}

} // namespace tellwick
