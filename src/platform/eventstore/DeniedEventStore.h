#pragma once

#include "EventStore.h"

namespace tellwick {

// A store the user refused access to: every request is declined and nothing is listed.
// Shows the refused state without a real refusal (the Settings snapshots, tests).
class DeniedEventStore : public EventStore {
public:
    EventAuthorizationStatus authorizationStatus() const override
    {
        return EventAuthorizationStatus::denied;
    }
    void requestFullAccess(AccessCompletion completion) override { completion(false, {}); }
    QList<StoreCalendar> calendars() override { return {}; }
    QList<StoreEvent> events(const QDateTime&, const QDateTime&,
                             const QList<StoreCalendar>&) override
    {
        return {};
    }
};

} // namespace tellwick
