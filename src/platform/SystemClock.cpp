#include "SystemClock.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

namespace tellwick {

class RealtimeTimer;

struct SystemClock::Private {
    std::set<RealtimeTimer*> timers;
    std::function<qint64()> wallOffsetMs;
    qint64 offset() const { return wallOffsetMs ? wallOffsetMs() : 0; }
};

namespace {

qint64 bootMSecs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

class RealtimeTimer final : public QObject, public Timer {
public:
    // `bootDeadlineMs` set: a delay that ends at that CLOCK_BOOTTIME instant.
    RealtimeTimer(SystemClock* clock, const QDateTime& when, Clock::Action action,
                  std::optional<qint64> bootDeadlineMs = std::nullopt)
        : m_clock(clock), m_when(when.toUTC()), m_action(std::move(action)),
          m_bootDeadlineMs(bootDeadlineMs)
    {
        m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_fd >= 0) {
            // Not parented: the action may delete this timer from inside the notifier's signal.
            m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
            connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
        }
        m_clock->d->timers.insert(this);
        arm();
    }

    ~RealtimeTimer() override
    {
        cancel();
        if (m_notifier)
            m_notifier->deleteLater();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void cancel() override
    {
        if (!m_active)
            return;
        m_active = false;
        if (m_notifier)
            m_notifier->setEnabled(false);
        if (m_fallback)
            m_fallback->stop();
        if (m_clock)
            m_clock->d->timers.erase(this);
    }

    bool isActive() const override { return m_active; }

    // Arms the fd for the absolute instant; a passed instant fires from the event loop.
    void arm()
    {
        if (!m_active)
            return;
        const qint64 offset = m_clock ? m_clock->d->offset() : 0;
        const qint64 wallNow = QDateTime::currentMSecsSinceEpoch() + offset;
        if (m_bootDeadlineMs) // a delay: its end moves with the wall clock
            m_when = QDateTime::fromMSecsSinceEpoch(wallNow + (*m_bootDeadlineMs - bootMSecs()),
                                                    Qt::UTC);
        const qint64 remaining = m_when.toMSecsSinceEpoch() - wallNow;
        // The kernel's own wall clock, without the offset.
        const qint64 ms = m_when.toMSecsSinceEpoch() - offset;
        if (remaining <= 0) {
            fireSoon();
            return;
        }
        itimerspec deadline{};
        deadline.it_value.tv_sec = ms / 1000;
        deadline.it_value.tv_nsec = (ms % 1000) * 1000000;
        if (m_fd < 0 || ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET,
                                          &deadline, nullptr) != 0) {
            // No timerfd (descriptors exhausted): wait on the monotonic clock instead of
            // firing early, and look at the wall clock again when it expires.
            armFallback(remaining);
        }
    }

private:
    void armFallback(qint64 remaining)
    {
        if (!m_fallback) {
            m_fallback = new QTimer(this);
            m_fallback->setSingleShot(true);
            m_fallback->setTimerType(Qt::PreciseTimer);
            connect(m_fallback, &QTimer::timeout, this, [this] { arm(); });
        }
        // Never before the instant: a coarse wake-up a little early just waits again.
        m_fallback->start(int(std::min<qint64>(remaining + 1, 24 * 3600 * 1000)));
    }

    void fireSoon()
    {
        QPointer<RealtimeTimer> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->fire();
        });
    }

    void onReadable()
    {
        quint64 expirations = 0;
        const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
        if (n < 0 && errno == ECANCELED) {
            // The wall clock was set: every timer of this clock re-arms.
            if (m_clock)
                m_clock->handleClockChange();
            return;
        }
        if (n == sizeof expirations)
            fire();
    }

    void fire()
    {
        if (!m_active)
            return;
        cancel();
        Clock::Action action = std::move(m_action); // the action may delete this handle
        action();
    }

    QPointer<SystemClock> m_clock;
    QDateTime m_when;
    Clock::Action m_action;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_fallback = nullptr;
    std::optional<qint64> m_bootDeadlineMs;
    bool m_active = true;
};

class RepeatingTimer final : public Timer {
public:
    RepeatingTimer(double intervalSeconds, Clock::Action action) : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::CoarseTimer);
        m_timer->setInterval(std::max(1, int(intervalSeconds * 1000.0)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer,
                         [action = std::move(action)] { action(); });
        m_timer->start();
    }
    // The action may destroy this handle while the QTimer is emitting.
    ~RepeatingTimer() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }
    void cancel() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
};

SystemClock::SystemClock(QObject* parent, std::function<qint64()> wallOffsetMs)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->wallOffsetMs = std::move(wallOffsetMs);
}

SystemClock::~SystemClock() = default;

QDateTime SystemClock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + d->offset(),
                                          Qt::UTC);
}

std::unique_ptr<Timer> SystemClock::singleShotAt(const QDateTime& when, Action action)
{
    return std::make_unique<RealtimeTimer>(this, when, std::move(action));
}

std::unique_ptr<Timer> SystemClock::singleShot(double seconds, Action action)
{
    const qint64 ms = qint64(seconds * 1000.0);
    return std::make_unique<RealtimeTimer>(this, now().addMSecs(ms), std::move(action),
                                           bootMSecs() + ms);
}

std::unique_ptr<Timer> SystemClock::repeating(double intervalSeconds, Action action)
{
    return std::make_unique<RepeatingTimer>(intervalSeconds, std::move(action));
}

void SystemClock::handleClockChange()
{
    const auto timers = d->timers; // arming may fire and remove
    for (RealtimeTimer* t : timers)
        if (d->timers.count(t))
            t->arm();
    Q_EMIT clockChanged();
}

} // namespace tellwick
