/*
 * Keeps a simulated time and a list of pending timers, and runs their actions only while time is
 * being advanced. Arming adds an entry that the clock's list and the returned handle share;
 * advanceTo repeatedly picks the earliest entry, moves the time to it and runs its action.
 * Cancelling or destroying the handle takes the entry out of the list. Code that drops the handle
 * therefore drops the timer too.
 */
#include "ManualClock.h"

#include <QCoreApplication>

#include <algorithm>

namespace tellwick {

struct ManualClock::Entry {
    QDateTime due;
    qint64 intervalMs = 0; // 0: one-shot
    quint64 sequence = 0;  // ties fire in the order the timers were armed
    Clock::Action action;
    bool alive = true;
};

class ManualTimer final : public Timer {
public:
    ManualTimer(ManualClock* clock, std::shared_ptr<ManualClock::Entry> entry)
        : m_clock(clock), m_entry(std::move(entry))
    {
    }
    ~ManualTimer() override { cancel(); }
    void cancel() override
    {
        // The clock's destructor clears this flag in its remaining entries, so a handle that
        // outlives the clock never follows the dangling pointer.
        if (m_entry && m_entry->alive) {
            m_entry->alive = false;
            m_clock->remove(m_entry.get());
        }
    }
    bool isActive() const override { return m_entry && m_entry->alive; }

private:
    ManualClock* m_clock;
    std::shared_ptr<ManualClock::Entry> m_entry;
};

ManualClock::ManualClock(QDateTime start) : m_now(start.toUTC()) {}

ManualClock::~ManualClock()
{
    for (auto& e : m_entries)
        e->alive = false;
}

std::unique_ptr<Timer> ManualClock::singleShotAt(const QDateTime& when, Action action)
{
    auto entry = std::make_shared<Entry>();
    // An instant already past counts as due now, so even advance(0) fires it.
    entry->due = std::max(when.toUTC(), m_now);
    entry->sequence = m_sequence++;
    entry->action = std::move(action);
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>(this, entry);
}

std::unique_ptr<Timer> ManualClock::repeating(double intervalSeconds, Action action)
{
    auto entry = std::make_shared<Entry>();
    // At least 1 ms: with a zero step the entry would stay due and advanceTo would never finish.
    entry->intervalMs = std::max<qint64>(1, qint64(intervalSeconds * 1000.0));
    entry->due = m_now.addMSecs(entry->intervalMs);
    entry->sequence = m_sequence++;
    entry->action = std::move(action);
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>(this, entry);
}

void ManualClock::remove(Entry* entry)
{
    m_entries.remove_if([entry](const auto& e) { return e.get() == entry; });
}

void ManualClock::drainQueuedCalls()
{
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents();
}

void ManualClock::advance(double seconds)
{
    advanceTo(m_now.addMSecs(qint64(seconds * 1000.0)));
}

void ManualClock::advanceTo(const QDateTime& instant)
{
    const QDateTime target = instant.toUTC();
    drainQueuedCalls();
    for (;;) {
        auto it = std::min_element(m_entries.begin(), m_entries.end(), [](auto& a, auto& b) {
            return a->due < b->due || (a->due == b->due && a->sequence < b->sequence);
        });
        // A timer due exactly at the target still fires.
        if (it == m_entries.end() || (*it)->due > target)
            break;
        std::shared_ptr<Entry> entry = *it;
        m_now = std::max(m_now, entry->due);
        Action action = entry->action; // the action may destroy its own handle
        // Rescheduled or removed before the action runs, so the action sees the finished state and
        // may cancel or arm timers. The next due time counts from the last one: with a 10 s
        // interval, advance(25) fires at 10 and 20 and leaves 30 pending.
        if (entry->intervalMs > 0) {
            entry->due = entry->due.addMSecs(entry->intervalMs);
            entry->sequence = m_sequence++;
        } else {
            entry->alive = false;
            m_entries.erase(it);
        }
        action();
        drainQueuedCalls();
    }
    // A target before the current time leaves the clock where it is.
    m_now = std::max(m_now, target);
    drainQueuedCalls();
}

int ManualClock::pendingTimers() const
{
    return int(m_entries.size());
}

QDateTime ManualClock::nextDue() const
{
    QDateTime best;
    for (auto& e : m_entries)
        if (!best.isValid() || e->due < best)
            best = e->due;
    return best;
}

} // namespace tellwick
