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
    EdsBackend();
    ~EdsBackend() override;

    QString prefix() const override { return QStringLiteral("eds"); }
    EventAuthorizationStatus accessStatus() const override;
    Error requestAccess() override;
    StoreListing listing() override;
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QSet<QString>& calendarIDs) override;
    // A hung service answers only after tens of seconds.
    std::chrono::milliseconds answerTimeout() const override { return std::chrono::seconds(5); }

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<EventAuthorizationStatus> m_status{EventAuthorizationStatus::notDetermined};
};

} // namespace tellwick
