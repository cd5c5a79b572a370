#pragma once

#include "SingleInstance.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QQmlEngine;
class QQuickWindow;
class QTimer;

namespace tellwick {

class AppState;
class LinuxDesktopShell;
class SystemClock;
class UserDefaults;

// The program's two scenes over the one AppState: the tray icon with its panel, and
// the Settings window. The QML engine is made when a view is first needed.
class TellwickApp : public QObject {
    Q_OBJECT
public:
    explicit TellwickApp(QObject* parent = nullptr);
    ~TellwickApp() override;

    AppState& appState() { return *m_appState; }

    void showPanel();
    void showSettings();
    void handle(SingleInstance::Request request);

private Q_SLOTS:
    void onSettingsRequested();
    void onQuitRequested();

private:
    QQmlEngine& engine();
    void setUpTray();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    QQuickWindow* createWindow(const QUrl& url, const char* what);
    void placePanel(QQuickWindow* panel);

    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<LinuxDesktopShell> m_shell;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppState> m_appState;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_trayPoll = nullptr;
    QPointer<QQuickWindow> m_panel;
    QPointer<QQuickWindow> m_settings;
    bool m_panelAsWindow = false;
};

} // namespace tellwick
