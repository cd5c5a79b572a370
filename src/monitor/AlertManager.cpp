#include "AlertManager.h"

#include "AlertWindow.h"
#include "platform/Logging.h"
#include "preferences/PreferencesManager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>

namespace tellwick {

AlertManager::AlertManager(Clock& clock, DesktopShell& shell, AlertViewSource view, QObject* parent)
    : QObject(parent), m_clock(clock), m_shell(shell), m_view(std::move(view))
{
}

AlertManager::~AlertManager()
{
    m_countdownTimer.reset();
    m_viewTimer.reset();
    delete m_alertWindow.data();
}

QVariant AlertManager::currentEventVariant() const
{
    return m_currentEvent ? QVariant::fromValue(*m_currentEvent) : QVariant();
}

AlertWindow* AlertManager::alertWindow() const
{
    return m_alertWindow.data();
}

double AlertManager::limitedOpacity(double opacity)
{
    return std::max(std::min(opacity, 1.0), 0.3);
}

void AlertManager::applyAppearance(const PreferencesManager& preferences)
{
    setBackgroundOpacity(limitedOpacity(preferences.alertOpacity()));
    setColorScheme(preferences.alertColorScheme());
    setSnoozeStyle(preferences.snoozeStyle());
    setAlertSound(preferences.playSound() ? std::optional<QString>(preferences.soundName())
                                          : std::nullopt);
    setScreenToUse(preferences.screenToUse());
    setShowJoinButton(preferences.showJoinButton());
    setShowEventNotes(preferences.showEventNotes());
}

std::optional<ScreenInfo> AlertManager::alertScreen() const
{
    if (m_screenToUse > 0) {
        const QList<ScreenInfo> screens = m_shell.screens();
        if (m_screenToUse < screens.size())
            return screens.at(m_screenToUse);
    }
    return m_shell.mainScreen();
}

void AlertManager::showAlert(const CalendarEvent& event, ActionHandler actionHandler)
{
    if (m_currentEvent && m_currentEvent->id == event.id)
        return;
    if (m_isShowingAlert)
        dismissAlert();

    Q_EMIT aboutToChange();
    m_currentEvent = event;
    Q_EMIT currentEventChanged();
    m_actionHandler = std::move(actionHandler);
    Q_EMIT aboutToChange();
    m_isShowingAlert = true;
    Q_EMIT isShowingAlertChanged();

    presentWindow(event);
    // Once, as the alert opens; also when no screen could show it.
    if (m_alertSound)
        m_shell.playSound(*m_alertSound);
    startCountdownTimer();
}

QQmlComponent* AlertManager::component()
{
    if (!m_engine && m_view.engine)
        m_engine = m_view.engine();
    if (!m_engine)
        return nullptr;
    if (!m_component)
        m_component =
            new QQmlComponent(m_engine, m_view.url, QQmlComponent::PreferSynchronous, m_engine);
    return m_component.data();
}

void AlertManager::warmUp()
{
    component();
}

void AlertManager::presentWindow(const CalendarEvent& event)
{
    const std::optional<ScreenInfo> screen = alertScreen();
    if (!screen) {
        qCWarning(lcAlert, "No main screen available");
        return;
    }
    const QRect frame = screen->frame;

    QQmlComponent* view = component();
    if (!view || !view->isReady()) {
        // The alert stays in force (the countdown still closes it), only unseen.
        qCWarning(
            lcAlert, "Alert view failed to load: %s",
            qUtf8Printable(view ? view->errorString().trimmed() : QStringLiteral("no QML engine")));
        return;
    }

    auto* window = new AlertWindow;
    auto* session = new AlertSession(
        event,
        {m_backgroundOpacity, m_colorScheme, m_snoozeStyle, m_showJoinButton, m_showEventNotes},
        m_clock.now(), window);
    QObject* root = view->createWithInitialProperties(
        {{QStringLiteral("session"), QVariant::fromValue<QObject*>(session)}});
    auto* item = qobject_cast<QQuickItem*>(root);
    if (!item) {
        qCWarning(lcAlert, "Alert view failed to load: %s",
                  qUtf8Printable(view->errorString().trimmed()));
        delete root;
        delete window;
        return;
    }
    item->setParent(window);
    item->setParentItem(window->contentItem());
    item->setSize(frame.size());
    // The view's last child: it goes after every binding that reads it, and a click still
    // being handled as the window goes finds it alive, and answered.
    session->setParent(item);
    connect(session, &AlertSession::answered, this, &AlertManager::route);
    m_hostingController = item;
    m_session = session;

    // The view's own once-a-second clock, gone with the window.
    QPointer<AlertSession> ticking(session);
    m_viewTimer = m_clock.repeating(1.0, [this, ticking] {
        if (ticking)
            ticking->setCurrentTime(m_clock.now());
    });

    window->create();
    m_shell.showOnAllWorkspaces(*window);
    window->present(frame);
    m_shell.activate();
    // Activating the application may have handed focus to another of its windows.
    window->requestActivate();
    m_alertWindow = window;
}

void AlertManager::startCountdownTimer()
{
    m_countdownTimer.reset();
    QPointer<AlertManager> self(this);
    m_countdownTimer = m_clock.repeating(1.0, [self] {
        // Run after the firing returns, so the tick never lands inside another call.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->updateCountdown();
            },
            Qt::QueuedConnection);
    });
}

void AlertManager::updateCountdown()
{
    if (!m_currentEvent)
        return;
    const QDateTime now = m_clock.now();
    const QDateTime start = m_currentEvent->startDate;
    if (now < start) {
        Q_EMIT aboutToChange();
        return;
    }
    const qint64 minutes = now.msecsTo(start) / 60000; // truncated toward zero
    if (minutes <= -6) {
        route(AlertAction::dismiss());
        return;
    }
    Q_EMIT aboutToChange();
}

void AlertManager::dismissAlert()
{
    m_countdownTimer.reset();
    m_viewTimer.reset();
    if (AlertWindow* window = m_alertWindow.data()) {
        m_alertWindow.clear();
        window->closeAlert();
        // Later: a button of this window may be the caller.
        window->deleteLater();
    }
    m_hostingController.clear();
    // The closing window's session answers nobody any more.
    if (AlertSession* session = m_session.data())
        disconnect(session, nullptr, this, nullptr);
    m_session.clear();
    Q_EMIT aboutToChange();
    m_currentEvent.reset();
    Q_EMIT currentEventChanged();
    Q_EMIT aboutToChange();
    m_isShowingAlert = false;
    Q_EMIT isShowingAlertChanged();
    m_actionHandler = nullptr;
}

void AlertManager::route(const AlertAction& action)
{
    const ActionHandler handler = m_actionHandler;
    dismissAlert();
    if (handler)
        handler(action);
}

} // namespace tellwick
