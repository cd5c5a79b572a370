#pragma once

#include "Clock.h"

#include <QObject>

#include <functional>

namespace tellwick {

// The real clock. One-shot timers wait for a wall-clock instant on a CLOCK_REALTIME
// timerfd with an absolute deadline, so they fire on time after a suspend and are
// re-armed when the clock is set (cancel-on-set). Delays (singleShot) count elapsed time
// including suspend, so a clock set back never holds them up. Repeating ticks use QTimer.
class SystemClock final : public QObject, public Clock {
    Q_OBJECT
public:
    // `wallOffsetMs`, when given, is added to the kernel's wall clock on every read. It
    // stands for a clock set or a suspend that a test process cannot cause itself.
    explicit SystemClock(QObject* parent = nullptr, std::function<qint64()> wallOffsetMs = {});
    ~SystemClock() override;

    QDateTime now() const override;
    std::unique_ptr<Timer> singleShotAt(const QDateTime& when, Action action) override;
    // Counts CLOCK_BOOTTIME (suspended time included), re-aimed when the wall clock is set.
    std::unique_ptr<Timer> singleShot(double seconds, Action action) override;
    std::unique_ptr<Timer> repeating(double intervalSeconds, Action action) override;

    // What the kernel's clock-was-set notification runs: every one-shot timer is
    // re-armed against the new wall clock, and those now due fire at once.
    void handleClockChange();

Q_SIGNALS:
    // Emitted after the wall clock was set or the machine resumed with a changed clock.
    void clockChanged();

private:
    friend class RealtimeTimer;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tellwick
