#pragma once

#include "EventStore.h"

#include <chrono>
#include <optional>

namespace tellwick {

// One source of calendars inside the system store. Identifiers are the backend's own;
// the store adds the backend's prefix. Every call may block.
class EventStoreBackend {
public:
    virtual ~EventStoreBackend() = default;

    // Prefix of this backend's identifiers in the store ("ics", "eds").
    virtual QString prefix() const = 0;
    // Cheap: no I/O beyond a stat, no service call.
    virtual EventAuthorizationStatus accessStatus() const = 0;
    // Prepares the backend for reading (creates folders, connects); null Error on success.
    virtual Error requestAccess() = 0;
    // The calendars, and what of them could not be read.
    virtual StoreListing listing() = 0;
    virtual QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                                     const QSet<QString>& calendarIDs) = 0;
    // The answers the backend can give at once on the calling thread, without blocking:
    // when nothing changed since its last answer. None when the answer needs work, which
    // is then asked of the blocking calls above.
    virtual std::optional<StoreListing> cachedListing() { return std::nullopt; }
    virtual std::optional<QList<StoreEvent>>
    cachedEvents(const QDateTime& start, const QDateTime& end, const QSet<QString>& calendarIDs)
    {
        (void)start, (void)end, (void)calendarIDs;
        return std::nullopt;
    }
    // Never blocking: while the cached answers can be given, a number that only grows, and
    // grows whenever what they are made of changes; none when they cannot be given now.
    virtual std::optional<quint64> cachedGeneration() { return std::nullopt; }
    // How long the store waits for one answer before serving the other backends without it.
    virtual std::chrono::milliseconds answerTimeout() const = 0;
};

} // namespace tellwick
