#include "TellwickApp.h"

#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "CommandAnswers.h"
#include "common/Symbols.h"
#include "menubar/MenuBarModule.h"
#include "monitor/AlertWindow.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/Logging.h"
#include "platform/SystemClock.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tellwick {

namespace {

// White with a dark rim: the panel may be dark or light, and the tray gives no colour.
QImage trayImage(int size)
{
    const QString symbol = QStringLiteral("calendar.badge.clock");
    const int rim = std::max(1, size / 16);
    const QSize glyph(size - 2 * rim, size - 2 * rim);
    const QImage dark = Symbols::render(symbol, glyph, QColor(0, 0, 0, 150));
    const QImage light = Symbols::render(symbol, glyph, QColor(Qt::white));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int dx = -rim; dx <= rim; ++dx)
        for (int dy = -rim; dy <= rim; ++dy)
            if (dx || dy)
                painter.drawImage(rim + dx, rim + dy, dark);
    painter.drawImage(rim, rim, light);
    return image;
}

QIcon trayIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayImage(size)));
    return icon;
}

// How long the views stay after the last one has left the screen: a panel opened again
// soon after comes up at once.
constexpr int kViewReleaseMs = 10 * 1000;

// Freed memory goes back to the system instead of staying in the allocator's free lists.
void trimHeap()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace

TellwickApp::TellwickApp(QObject* parent)
    : QObject(parent), m_clock(std::make_unique<SystemClock>()),
      m_shell(std::make_unique<LinuxDesktopShell>()), m_defaults(std::make_unique<UserDefaults>())
{
    AppServices services{
        *m_clock,
        *m_shell,
        *m_defaults,
        [] { return std::static_pointer_cast<EventStore>(SystemEventStore::create()); },
        AlertViewSource{[this] { return &engine(); }, fullscreenAlertViewUrl()},
    };
    m_appState = std::make_unique<AppState>(std::move(services));
    m_answers = std::make_unique<CommandAnswers>(*m_appState);
    connect(m_shell.get(), &DesktopShell::settingsWindowRequested, this,
            &TellwickApp::showSettings);
    // The first fetch parses every calendar once; what it used is not needed again.
    auto firstFetch = std::make_shared<QMetaObject::Connection>();
    *firstFetch = connect(&m_appState->eventMonitor(), &EventMonitor::lastFetchTimeChanged, this,
                          [firstFetch] {
                              QObject::disconnect(*firstFetch);
                              trimHeap();
                          });
    connect(&m_appState->alertManager(), &AlertManager::isShowingAlertChanged, this,
            &TellwickApp::scheduleViewRelease);
    // Queued: after the application state has dropped an alert built for what is no
    // longer next.
    for (auto changed : {&EventMonitor::nextAlertChanged, &EventMonitor::upcomingEventsChanged})
        connect(&m_appState->eventMonitor(), changed, this, &TellwickApp::scheduleViewRelease,
                Qt::QueuedConnection);
    if (qEnvironmentVariableIntValue("TELLWICK_TRACE_ALERTS") == 1)
        connect(&m_appState->alertManager(), &AlertManager::isShowingAlertChanged, this,
                &TellwickApp::traceAlertFirstFrame, Qt::QueuedConnection);
    setUpTray();
}

void TellwickApp::traceAlertFirstFrame()
{
    AlertManager& manager = m_appState->alertManager();
    AlertWindow* window = manager.isShowingAlert() ? manager.alertWindow() : nullptr;
    if (!window)
        return;
    const QString id = manager.currentEvent() ? manager.currentEvent()->id : QString();
    auto done = std::make_shared<std::atomic_bool>(false);
    // Direct: with the threaded render loop the swap is signalled on the render thread,
    // and the instant is taken there, not when the main thread gets to it.
    const SystemClock* clock = m_clock.get();
    connect(
        window, &QQuickWindow::frameSwapped, window,
        [clock, id, done] {
            if (done->exchange(true))
                return;
            qCInfo(lcApp, "Alert first frame: %lld %s",
                   static_cast<long long>(clock->now().toMSecsSinceEpoch()), qUtf8Printable(id));
        },
        Qt::DirectConnection);
}

void TellwickApp::scheduleViewRelease()
{
    if (!m_engine)
        return;
    if (!m_viewRelease) {
        m_viewRelease = new QTimer(this);
        m_viewRelease->setSingleShot(true);
        m_viewRelease->setInterval(kViewReleaseMs);
        connect(m_viewRelease, &QTimer::timeout, this, &TellwickApp::releaseIdleViews);
    }
    m_viewRelease->start();
}

void TellwickApp::releaseIdleViews()
{
    // Each of these calls scheduleViewRelease again as it ends.
    const AlertManager& alerts = m_appState->alertManager();
    if (!m_engine || alerts.isShowingAlert() || alerts.hasPreparedAlert() ||
        (m_panel && m_panel->isVisible()) || (m_settings && m_settings->isVisible()))
        return;
    // An alert about to be built keeps the engine it would make again at once.
    const QDateTime next = m_appState->eventMonitor().nextAlertTime();
    if (next.isValid() &&
        m_clock->now().msecsTo(next) < (AppState::alertWarmUpSeconds * 1000 + kViewReleaseMs))
        return;
    delete m_panel.data();
    delete m_settings.data();
    // Alert windows closed a moment ago wait for their deletion: the engine outlives them.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (qobject_cast<QQuickWindow*>(window)) {
            scheduleViewRelease();
            return;
        }
    m_engine.reset();
    trimHeap();
}

void TellwickApp::watchVisibility(QQuickWindow* window)
{
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            scheduleViewRelease();
    });
}

TellwickApp::~TellwickApp()
{
    // Windows first: they read the state and the engine.
    delete m_panel.data();
    delete m_settings.data();
}

QQmlEngine& TellwickApp::engine()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        prepareAlertModule(*m_engine);
        prepareMenuBarModule(*m_engine);
        prepareSettingsModule(*m_engine);
    }
    return *m_engine;
}

void TellwickApp::setUpTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcApp, "No system tray found: Tellwick opens its panel as a window (start it again "
                      "to bring it back).");
        m_panelAsWindow = true;
        showPanel();
        // A tray may come later (the panel of a desktop that starts after us): looked for
        // often while the desktop starts, then once a minute.
        m_trayPoll = new QTimer(this);
        m_trayPoll->setInterval(5000);
        connect(m_trayPoll, &QTimer::timeout, this, [this, looks = 0]() mutable {
            if (QSystemTrayIcon::isSystemTrayAvailable()) {
                m_trayPoll->stop();
                m_panelAsWindow = false;
                setUpTray();
                return;
            }
            if (++looks == 24)
                m_trayPoll->setInterval(60 * 1000);
        });
        m_trayPoll->start();
        return;
    }
    m_tray = new QSystemTrayIcon(trayIcon(), this);
    m_tray->setToolTip(QStringLiteral("Tellwick"));
    connect(m_tray, &QSystemTrayIcon::activated, this, &TellwickApp::onTrayActivated);
    m_tray->show();
}

void TellwickApp::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context &&
        reason != QSystemTrayIcon::DoubleClick)
        return;
    if (m_panel && m_panel->isVisible()) {
        m_panel->hide();
        return;
    }
    showPanel();
}

QQuickWindow* TellwickApp::createWindow(const QUrl& url, const char* what, QVariantMap properties)
{
    QQmlComponent component(&engine(), url);
    properties.insert(QStringLiteral("appState"), QVariant::fromValue(m_appState.get()));
    QObject* object = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        qCWarning(lcApp, "Could not create the %s: %s", what,
                  qUtf8Printable(component.errorString()));
        delete object;
        return nullptr;
    }
    return window;
}

void TellwickApp::placePanel(QQuickWindow* panel)
{
    QRect anchor = m_tray ? m_tray->geometry() : QRect();
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    if (!anchor.isValid())
        anchor = QRect(area.right() - 1, area.top(), 1, 1);
    // Below the icon when the tray is at the top, above it otherwise; inside the screen.
    int x = anchor.center().x() - panel->width() / 2;
    int y = anchor.center().y() < area.center().y() ? anchor.bottom() + 4
                                                    : anchor.top() - panel->height() - 4;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() - panel->width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - panel->height()));
    panel->setPosition(x, y);
}

void TellwickApp::showPanel()
{
    m_appState->touchNow();
    if (!m_panel) {
        m_panel =
            createWindow(QUrl(QStringLiteral("qrc:/Tellwick/MenuBar/MenuBarPanel.qml")), "panel");
        if (!m_panel)
            return;
        watchVisibility(m_panel);
        connect(m_panel, SIGNAL(settingsRequested()), this, SLOT(onSettingsRequested()));
        connect(m_panel, SIGNAL(quitRequested()), this, SLOT(onQuitRequested()));
        if (m_panelAsWindow) {
            // No tray: an ordinary window that stays until closed.
            m_panel->setFlags(Qt::Window);
            m_panel->setProperty("hideOnDeactivate", false);
        }
    }
    if (!m_panelAsWindow)
        placePanel(m_panel);
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
}

void TellwickApp::showSettings()
{
    if (!m_settings) {
        if (!m_settingsController)
            m_settingsController = std::make_unique<SettingsController>(*m_appState);
        m_settings = createWindow(
            QUrl(QStringLiteral("qrc:/Tellwick/Settings/SettingsWindow.qml")), "Settings window",
            {{QStringLiteral("controller"), QVariant::fromValue(m_settingsController.get())}});
        if (!m_settings)
            return;
        m_settings->setProperty(LinuxDesktopShell::taskbarManagedProperty, true);
        watchVisibility(m_settings);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->requestActivate();
}

void TellwickApp::onSettingsRequested()
{
    // The panel has dismissed itself; the Settings window comes to the front.
    showSettings();
    m_shell->activate();
}

void TellwickApp::onQuitRequested()
{
    m_shell->terminate();
}

void TellwickApp::handle(SingleInstance::Request request)
{
    if (request == SingleInstance::Request::showSettings)
        showSettings();
    else if (request == SingleInstance::Request::showPanel)
        showPanel();
}

void TellwickApp::answer(SingleInstance::Request question, SingleInstance::Reply reply)
{
    m_answers->answer(question, std::move(reply));
}

} // namespace tellwick
