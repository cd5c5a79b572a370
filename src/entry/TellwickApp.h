#pragma once

#include "SingleInstance.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariant>

#include <memory>

class QQmlEngine;
class QQuickWindow;
class QTimer;

namespace tellwick {

class AppState;
class CommandAnswers;
class LinuxDesktopShell;
class SettingsController;
class SystemClock;
class Timer;
class UserDefaults;
class ViewEngine;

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
    // A later start's question (--next, --join-next), answered over this state.
    void answer(SingleInstance::Request question, SingleInstance::Reply reply);

private Q_SLOTS:
    void onSettingsRequested();
    void onQuitRequested();

private:
    void setUpTray();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    QQuickWindow* createWindow(const QUrl& url, const char* what, QVariantMap properties = {});
    void placePanel(QQuickWindow* panel);
    // TELLWICK_TRACE_ALERTS=1: each alert's first frame on screen and each close, as lines.
    void traceAlerts();

    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<LinuxDesktopShell> m_shell;
    std::unique_ptr<UserDefaults> m_defaults;
    // Before the state: its alerts' windows are made on the engine and outlive the state's end.
    std::unique_ptr<ViewEngine> m_views;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<CommandAnswers> m_answers;
    // The Settings window's, made with the window; outlives it.
    std::unique_ptr<SettingsController> m_settingsController;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_trayPoll = nullptr;
    QPointer<QQuickWindow> m_panel;
    QPointer<QQuickWindow> m_settings;
    bool m_panelAsWindow = false;
};

} // namespace tellwick
