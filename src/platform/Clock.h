#pragma once

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>

namespace tellwick {

// A pending timer. Destroying the handle (or calling cancel) invalidates it; an
// implementation must tolerate the handle being destroyed from inside its own action.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The only source of the current time and of timers. Components take it through
// their constructor so tests can run hours of schedule on a manual clock.
class Clock {
public:
    using Action = std::function<void()>;

    virtual ~Clock() = default;

    // Current instant, in UTC.
    virtual QDateTime now() const = 0;

    // Fires `action` once at the wall-clock instant `when` (at once, via the event loop,
    // when it has passed).
    virtual std::unique_ptr<Timer> singleShotAt(const QDateTime& when, Action action) = 0;

    // Fires `action` every `intervalSeconds` until the handle is gone.
    virtual std::unique_ptr<Timer> repeating(double intervalSeconds, Action action) = 0;

    // Fires `action` once after `seconds` have elapsed. A clock whose wall time can be set
    // keeps this a duration: setting the clock neither shortens nor stretches it.
    virtual std::unique_ptr<Timer> singleShot(double seconds, Action action)
    {
        return singleShotAt(now().addMSecs(qint64(seconds * 1000.0)), std::move(action));
    }

    // Awaitable pause of `seconds` on this clock.
    QCoro::Task<> sleep(double seconds);
};

class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, double seconds) : m_clock(clock), m_seconds(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_timer = m_clock.singleShot(m_seconds, [handle] { handle.resume(); });
    }
    void await_resume() noexcept {}

private:
    Clock& m_clock;
    double m_seconds;
    std::unique_ptr<Timer> m_timer;
};

inline QCoro::Task<> Clock::sleep(double seconds)
{
    co_await SleepAwaiter(*this, seconds);
}

} // namespace tellwick
