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
#include "ViewEngine.h"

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

} // namespace

TellwickApp::TellwickApp(QObject* parent)
    : QObject(parent), m_clock(std::make_unique<SystemClock>()),
      m_shell(std::make_unique<LinuxDesktopShell>()), m_defaults(std::make_unique<UserDefaults>()),
      m_views(std::make_unique<ViewEngine>(*m_clock, [](QQmlEngine& engine) {
          prepareAlertModule(engine);
          prepareMenuBarModule(engine);
          prepareSettingsModule(engine);
      }))
{
    AppServices services{
        *m_clock,
        *m_shell,
        *m_defaults,
        [] { return std::static_pointer_cast<EventStore>(SystemEventStore::create()); },
        AlertViewSource{[this] { return &m_views->engine(); }, fullscreenAlertViewUrl()},
    };
    m_appState = std::make_unique<AppState>(std::move(services));
    // Every view of the program is made on this engine.
    m_views->setClearsTypeRegistrations(true);
    m_answers = std::make_unique<CommandAnswers>(*m_appState);
    connect(m_shell.get(), &DesktopShell::settingsWindowRequested, this,
            &TellwickApp::showSettings);
    // The first fetch parses every calendar once; what it used is not needed again.
    auto firstFetch = std::make_shared<QMetaObject::Connection>();
    *firstFetch = connect(&m_appState->eventMonitor(), &EventMonitor::lastFetchTimeChanged, this,
                          [this, firstFetch] {
                              QObject::disconnect(*firstFetch);
                              trimHeap();
                              // Most of what start-up ran, idle does not run again.
                              if (!m_views->hasEngine())
                                  dropUnusedFilePages();
                          });
    m_views->follow(m_appState->alertManager(), m_appState->eventMonitor());
    if (qEnvironmentVariableIntValue("TELLWICK_TRACE_ALERTS") == 1)
        traceAlerts();
    setUpTray();
}

void TellwickApp::traceAlerts()
{
    AlertManager& manager = m_appState->alertManager();
    // Direct: with the threaded render loop the swap is signalled on the render thread,
    // and the instant is taken there, not when the main thread gets to it. Connected once,
    // not as each alert opens: a main thread starved under load would otherwise get to
    // that after the frame.
    const SystemClock* clock = m_clock.get();
    connect(
        &manager, &AlertManager::firstFrameShown, this,
        [clock](const QString& id) {
            qCInfo(lcApp, "Alert first frame: %lld %s",
                   static_cast<long long>(clock->now().toMSecsSinceEpoch()), qUtf8Printable(id));
        },
        Qt::DirectConnection);
    connect(&manager, &AlertManager::isShowingAlertChanged, this, [&manager] {
        if (!manager.isShowingAlert())
            qCInfo(lcApp, "Alert closed");
    });
}

TellwickApp::~TellwickApp()
{
    // Windows first: they read the state and the engine.
    delete m_panel.data();
    delete m_settings.data();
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
    QQmlComponent component(&m_views->engine(), url);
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
        m_views->adopt(m_panel);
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
        m_views->adopt(m_settings);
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
