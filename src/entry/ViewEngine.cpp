#include "ViewEngine.h"

#include "app/AppState.h"
#include "monitor/AlertManager.h"
#include "monitor/EventMonitor.h"
#include "platform/Clock.h"
#include "platform/ResidentPages.h"

#include <QGuiApplication>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tellwick {

void trimHeap()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

namespace {

// Code and constants that stay mapped as they are until the program ends: the program and
// the libraries loaded with it, Qt's libraries and plugins (Qt never unloads a plugin),
// and the font files the views' text is drawn from (opened and closed on this thread).
bool staysMapped(QByteArrayView path)
{
    const QByteArrayView file = path.sliced(path.lastIndexOf('/') + 1);
    return isProgramFile(path) || file.startsWith("libQt6") || path.contains("/qt6/plugins/") ||
           path.contains("/qt6/qml/") || path.contains("/fonts/");
}

} // namespace

qint64 dropUnusedFilePages()
{
    return dropCleanFilePages(staysMapped);
}

ViewEngine::ViewEngine(Clock& clock, std::function<void(QQmlEngine&)> prepare, QObject* parent)
    : QObject(parent), m_clock(clock), m_prepare(std::move(prepare))
{
}

ViewEngine::~ViewEngine()
{
    m_releaseTimer.reset();
    m_settleTimer.reset();
    for (const QPointer<QQuickWindow>& window : std::as_const(m_windows))
        delete window.data();
}

QQmlEngine& ViewEngine::engine()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        if (m_prepare)
            m_prepare(*m_engine);
    }
    return *m_engine;
}

void ViewEngine::follow(AlertManager& alerts, EventMonitor& monitor)
{
    m_alerts = &alerts;
    m_monitor = &monitor;
    connect(&alerts, &AlertManager::isShowingAlertChanged, this, &ViewEngine::scheduleRelease);
    // Queued: after the application state has dropped an alert built for what is no
    // longer next.
    for (auto changed : {&EventMonitor::nextAlertChanged, &EventMonitor::upcomingEventsChanged})
        connect(&monitor, changed, this, &ViewEngine::scheduleRelease, Qt::QueuedConnection);
}

void ViewEngine::adopt(QQuickWindow* window)
{
    m_windows.removeAll(nullptr);
    m_windows << window;
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            scheduleRelease();
    });
}

void ViewEngine::scheduleRelease()
{
    if (!m_engine)
        return;
    m_releaseTimer = m_clock.singleShot(releaseDelaySeconds, [this] { release(); });
}

void ViewEngine::release()
{
    // Each of these schedules the release again as it ends.
    if (!m_engine || (m_alerts && (m_alerts->isShowingAlert() || m_alerts->hasPreparedAlert())))
        return;
    for (const QPointer<QQuickWindow>& window : std::as_const(m_windows))
        if (window && window->isVisible())
            return;
    // An alert about to be built keeps the engine it would make again at once.
    const QDateTime next = m_monitor ? m_monitor->nextAlertTime() : QDateTime();
    if (next.isValid() && m_clock.now().msecsTo(next) <
                              qint64((AppState::alertWarmUpSeconds + releaseDelaySeconds) * 1000))
        return;
    for (const QPointer<QQuickWindow>& window : std::exchange(m_windows, {}))
        delete window.data();
    // Alert windows closed a moment ago wait for their deletion: the engine outlives them.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (qobject_cast<QQuickWindow*>(window)) {
            scheduleRelease();
            return;
        }
    // Nothing made from its components is left.
    m_engine->clearComponentCache();
    m_engine.reset();
    if (m_clearsTypeRegistrations)
        qmlClearTypeRegistrations();
    // The views' images (icons drawn for them) are not needed until the next view.
    QPixmapCache::clear();
    trimHeap();
    dropUnusedFilePages();
    m_settleTimer = m_clock.singleShot(settleSeconds, [] { trimHeap(); });
    Q_EMIT released();
}

} // namespace tellwick
