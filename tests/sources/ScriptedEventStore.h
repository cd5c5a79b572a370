/*
 * Implements an event store in memory that answers from public fields the test fills in, and
 * counts the requests for access, for calendars and for events. An access request runs its
 * completion on a second thread, which is joined before the call returns. The event query filters
 * the scripted list by calendar and time range while holding a mutex. The settable fields have no
 * lock of their own, so set them before the code under test starts asking.
 */
#pragma once

#include "platform/eventstore/EventStore.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace tellwick::test {

// A store whose authorization and contents the test sets: stands in for a permission
// state this desktop cannot produce. Records what it was asked.
class ScriptedEventStore final : public EventStore {
public:
    // With drop the completion is not called at all; with twice it gets a grant and then an error.
    enum class Reply { grant, refuse, fail, drop, twice };

    EventAuthorizationStatus status = EventAuthorizationStatus::fullAccess;
    Reply reply = Reply::grant;
    QList<StoreCalendar> calendarList;
    QList<StoreEvent> eventList;

    std::atomic_int accessRequests{0};
    std::atomic_int calendarQueries{0};
    std::atomic_int eventQueries{0};
    // Holds the calendars of the latest events() call, in the order passed; an earlier call's are
    // cleared.
    QStringList queriedCalendarIDs;

    EventAuthorizationStatus authorizationStatus() const override { return status; }

    // Blocks until the completion has run, so a completion that waits for the calling thread would
    // deadlock.
    void requestFullAccess(AccessCompletion completion) override
    {
        ++accessRequests;
        // Answer from another thread, as the platform may.
        std::thread([this, completion] {
            switch (reply) {
            case Reply::grant:
                completion(true, {});
                break;
            case Reply::refuse:
                completion(false, {});
                break;
            case Reply::fail:
                completion(false, GenericError(QStringLiteral("the prompt could not be shown")));
                break;
            case Reply::drop:
                break;
            case Reply::twice:
                completion(true, {});
                completion(false, GenericError(QStringLiteral("late second answer")));
                break;
            }
        }).join();
    }

    QList<StoreCalendar> calendars() override
    {
        ++calendarQueries;
        return calendarList;
    }

    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QList<StoreCalendar>& calendars) override
    {
        ++eventQueries;
        std::lock_guard lock(m_mutex);
        queriedCalendarIDs.clear();
        QSet<QString> ids;
        for (const auto& c : calendars) {
            queriedCalendarIDs.append(c.identifier);
            ids.insert(c.identifier);
        }
        QList<StoreEvent> out;
        for (const auto& e : eventList) {
            // For a range of 09:00 to 10:00, an event ending at 09:00 is returned and one starting
            // at 10:00 is not.
            if (ids.contains(e.calendar.identifier) && e.start < end && e.end >= start)
                out.append(e);
        }
        return out;
    }

private:
    std::mutex m_mutex;
};

} // namespace tellwick::test
