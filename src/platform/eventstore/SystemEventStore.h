#pragma once

#include "EventStore.h"
#include "EventStoreBackend.h"

#include <QString>

#include <memory>
#include <vector>

namespace tellwick {

// The store over every backend this desktop offers. A bounded backend answers on its own
// long-lived thread, one call at a time: a caller finding it busy waits its turn within the
// answer timeout. One that hangs costs at most that timeout once and is then left out until
// its pending call returns; what it can answer at once from what it holds
// (nothing changed) it answers on the caller's thread.
class SystemEventStore final : public EventStore {
public:
    explicit SystemEventStore(std::vector<std::unique_ptr<EventStoreBackend>> backends);
    ~SystemEventStore() override;

    // Evolution Data Server (when its registry answers) and the iCalendar folder.
    static std::shared_ptr<SystemEventStore> create();
    // Live: the service's calendars are kept current by views instead of asked at each poll.
    static std::shared_ptr<SystemEventStore> create(const QString& calendarsFolder,
                                                    bool withEvolutionDataServer,
                                                    bool liveEvolutionDataServer = true);
    // $XDG_DATA_HOME/tellwick/calendars
    static QString defaultCalendarsFolder();
    // Whether a calendar listed by this store is one of the calendar folder's.
    static bool isFolderCalendar(const QString& identifier);

    EventAuthorizationStatus authorizationStatus() const override;
    void requestFullAccess(AccessCompletion completion) override;
    QList<StoreCalendar> calendars() override;
    StoreListing listing() override;
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QList<StoreCalendar>& calendars) override;
    // A backend that does not answer in time, or fails, is named in the problems and stands
    // with its last answer; one that fails with none fails the call.
    StoreEvents eventsWithProblems(const QDateTime& start, const QDateTime& end,
                                   const QList<StoreCalendar>& calendars) override;
    // Only when every backend asked answers at once from what it holds.
    std::optional<StoreListing> cachedListing() override;
    // The sum of the backends' own: it grows with each of them.
    std::optional<quint64> cachedGeneration() override;
    std::optional<QList<StoreEvent>> cachedEvents(const QDateTime& start, const QDateTime& end,
                                                  const QList<StoreCalendar>& calendars) override;

    struct Slot; // one backend and its worker

private:
    std::vector<std::shared_ptr<Slot>> m_slots;
};

} // namespace tellwick
