#pragma once

#include "model/CalendarProvider.h"
#include "platform/eventstore/EventStore.h"

#include <memory>
#include <optional>

namespace tellwick {

struct SystemFetch;

// The system calendar source: the desktop's calendar store read through EventStore.
// Keeps no cache; every fetch asks the store anew: on the calling thread when the store
// answers at once from what it holds, else off the main thread.
class EventKitCalendarProvider final : public CalendarProvider {
    Q_OBJECT
public:
    EventKitCalendarProvider(
        const Clock& clock, std::shared_ptr<EventStore> eventStore,
        CalendarProviderConfig config = CalendarProviderConfig::defaultConfig(),
        QString providerID = QStringLiteral("eventkit"),
        QString displayName = systemCalendarStoreName(), QObject* parent = nullptr);
    ~EventKitCalendarProvider() override;

    QString providerID() const override { return m_providerID; }
    QString displayName() const override { return m_displayName; }
    // Full access to the user's events right now.
    QCoro::Task<bool> isAuthorized() override;
    // Never fails: false when access is missing, refused or the request failed.
    QCoro::Task<Result<bool>> requestAccess() override;
    QCoro::Task<EventsResult> fetchEvents(QDateTime from, QDateTime to) override;
    QCoro::Task<Result<QList<QPair<QString, QString>>>> availableCalendars() override;

    const std::shared_ptr<EventStore>& eventStore() const { return m_eventStore; }
    // Read afresh by every fetch.
    const CalendarProviderConfig& config() const { return m_config; }
    void setConfig(CalendarProviderConfig config);
    // What the last fetch could not read, in the store's order.
    const QList<StoreProblem>& problems() const { return m_problems; }

Q_SIGNALS:
    void configChanged();
    void problemsChanged();

private:
    const QString m_providerID;
    const QString m_displayName;
    const std::shared_ptr<EventStore> m_eventStore;
    CalendarProviderConfig m_config;
    QList<StoreProblem> m_problems;
    // The events last mapped from an answer the store gave at once, over a window wider
    // than the one asked: while the store's generation stays, the polls that follow are
    // answered from it (the same list while no event enters or leaves the window).
    struct Kept;
    std::unique_ptr<Kept> m_kept;
    // The fetch, when the store answers at once: none when it has work to do.
    std::optional<SystemFetch> fetchAtOnce(const QDateTime& from, const QDateTime& to);
};

} // namespace tellwick
