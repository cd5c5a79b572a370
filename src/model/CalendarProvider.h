#pragma once

#include "CalendarEvent.h"
#include "CalendarProviderConfig.h"
#include "CalendarProviderError.h"
#include "platform/Clock.h"
#include "platform/Error.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace tellwick {

using EventsResult = Result<QList<CalendarEvent>>;

// Every calendar source implements this; the system holds sources by shared pointer.
class CalendarProvider : public QObject {
    Q_OBJECT
public:
    explicit CalendarProvider(const Clock& clock, QObject* parent = nullptr)
        : QObject(parent), m_clock(clock)
    {
    }
    ~CalendarProvider() override = default;

    virtual QString providerID() const = 0;
    virtual QString displayName() const = 0;
    // Whether the source may be read now (access granted, signed in).
    virtual QCoro::Task<bool> isAuthorized() = 0;

    // The next 24 hours from now: the window end is computed off the main thread,
    // then fetchEvents is awaited; its failure passes through unchanged.
    virtual QCoro::Task<EventsResult> fetchUpcomingEvents();

    virtual QCoro::Task<EventsResult> fetchEvents(QDateTime from, QDateTime to) = 0;
    // Ask the user or the platform for access; true when granted.
    virtual QCoro::Task<Result<bool>> requestAccess() = 0;
    // The source's calendars, as (identifier, title) pairs.
    virtual QCoro::Task<Result<QList<QPair<QString, QString>>>> availableCalendars() = 0;

    // How long a poll waits for this source's upcoming fetch before it reports the source
    // late and goes on with the others' events.
    virtual double fetchDeadlineSeconds() const { return 30; }

    const Clock& clock() const { return m_clock; }

    // Window end of the shared upcoming fetch: `start` plus 24 hours in the user's
    // calendar, or `start` itself when that cannot be formed.
    static QDateTime upcomingWindowEnd(const QDateTime& start);

private:
    const Clock& m_clock;
};

} // namespace tellwick
