#pragma once

#include "EventStoreBackend.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tellwick {

// The desktop's Evolution Data Server: every enabled calendar source of its registry on the
// session bus, with instances expanded by libecal. libecal stays behind this header.
class EdsBackend final : public EventStoreBackend {
public:
    // Live: each calendar is read once through a view over the window (plus a margin) that
    // the service keeps current; polls answer from what the views told. Otherwise every
    // poll asks the service.
    enum class Mode { query, live };
    explicit EdsBackend(Mode mode = Mode::query);
    ~EdsBackend() override;

    QString prefix() const override { return QStringLiteral("eds"); }
    EventAuthorizationStatus accessStatus() const override;
    Error requestAccess() override;
    StoreListing listing() override;
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QSet<QString>& calendarIDs) override;
    // From the views, when no call is out and nothing arrived since the last answer.
    std::optional<StoreListing> cachedListing() override;
    std::optional<QList<StoreEvent>> cachedEvents(const QDateTime& start, const QDateTime& end,
                                                  const QSet<QString>& calendarIDs) override;
    // Counts the blocking calls: only they take in what the service and the registry tell.
    std::optional<quint64> cachedGeneration() override;
    // A hung service answers only after tens of seconds.
    std::chrono::milliseconds answerTimeout() const override { return std::chrono::seconds(5); }

    // Calls that make the service read a calendar (a query or a view's first load), and
    // times its calendar service was seen leaving the bus, by every backend of the process.
    static int queryCount();
    static int serviceLosses();

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<EventAuthorizationStatus> m_status{EventAuthorizationStatus::notDetermined};
};

} // namespace tellwick
