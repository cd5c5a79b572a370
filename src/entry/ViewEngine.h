#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace tellwick {

class AlertManager;
class Clock;
class EventMonitor;
class Timer;

// The QML engine every view is made on. It is made when a view is first needed; once no
// view has been on screen for a while and no alert is on screen, built ahead or due soon,
// it goes with the windows made on it, and what they left in the process's caches and
// heap is given back. It is made again when a view is next needed.
class ViewEngine : public QObject {
    Q_OBJECT
public:
    // How long the views stay after the last one has left the screen: a panel opened
    // again soon after comes up at once.
    static constexpr double releaseDelaySeconds = 10;
    // How long after the release the heap is given back once more: what is freed after
    // the release itself (the engine's threads ending, deferred deletions) goes back too.
    static constexpr double settleSeconds = 5;

    // `prepare` readies a new engine for the views (registers their modules).
    ViewEngine(Clock& clock, std::function<void(QQmlEngine&)> prepare, QObject* parent = nullptr);
    ~ViewEngine() override;

    QQmlEngine& engine();
    bool hasEngine() const { return m_engine != nullptr; }

    // The alerts keep the engine while one is on screen or built ahead, and while the
    // next is due before its build would need the engine again.
    void follow(AlertManager& alerts, EventMonitor& monitor);
    // A window made on the engine: it goes with the engine, which stays while it shows.
    void adopt(QQuickWindow* window);
    // The release is tried once the delay has passed from now.
    void scheduleRelease();
    // This engine is the process's only one: its release also clears Qt's registrations
    // of the QML types (and the property caches made for them), which Qt keeps for the
    // process otherwise; the next engine registers them again. Off by default.
    void setClearsTypeRegistrations(bool clears) { m_clearsTypeRegistrations = clears; }

Q_SIGNALS:
    // The engine and every window made on it are gone.
    void released();

private:
    void release();

    Clock& m_clock;
    std::function<void(QQmlEngine&)> m_prepare;
    std::unique_ptr<QQmlEngine> m_engine;
    AlertManager* m_alerts = nullptr;
    EventMonitor* m_monitor = nullptr;
    QList<QPointer<QQuickWindow>> m_windows;
    std::unique_ptr<Timer> m_releaseTimer;
    std::unique_ptr<Timer> m_settleTimer;
    bool m_clearsTypeRegistrations = false;
};

// Freed memory goes back to the system instead of staying in the allocator's free lists.
void trimHeap();
// The clean pages of the code and constants that stay mapped (the program, its libraries,
// Qt's plugins, the font files) leave the resident set, to be read back from the page
// cache when next run (see dropCleanFilePages): start-up and the views touch far more of
// them than idle runs. The kilobytes taken out.
qint64 dropUnusedFilePages();

} // namespace tellwick
