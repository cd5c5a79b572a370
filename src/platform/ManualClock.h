#pragma once

#include "Clock.h"

#include <list>

namespace tellwick {

// A clock for tests: time stands still until advance() moves it, firing every
// timer that falls due on the way, in order of due instant, each with now() set to
// its instant, and running the main thread's queued calls after each firing.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    std::unique_ptr<Timer> singleShotAt(const QDateTime& when, Action action) override;
    std::unique_ptr<Timer> repeating(double intervalSeconds, Action action) override;

    void advance(double seconds);
    void advanceTo(const QDateTime& instant);
    // Sets the time without firing anything (a wall-clock jump); the next advance fires
    // what became due.
    void setNow(const QDateTime& instant) { m_now = instant; }

    // Number of live timers; the earliest due instant, or invalid when none.
    int pendingTimers() const;
    QDateTime nextDue() const;

    // Runs queued main-thread calls without moving time.
    static void drainQueuedCalls();

    struct Entry;

private:
    friend class ManualTimer;
    void remove(Entry* entry);

    QDateTime m_now;
    std::list<std::shared_ptr<Entry>> m_entries;
    quint64 m_sequence = 0;
};

} // namespace tellwick
