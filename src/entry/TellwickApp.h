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
    QQmlEngine& engine();
    void setUpTray();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    QQuickWindow* createWindow(const QUrl& url, const char* what, QVariantMap properties = {});
    void placePanel(QQuickWindow* panel);
    // TELLWICK_TRACE_ALERTS=1: one line with the wall-clock time of each alert's first frame.
    void traceAlertFirstFrame();
    // Once no view has been on screen for a while and no alert is being built, the views
    // and the QML engine go, and the heap is given back; they are made again when needed.
    void scheduleViewRelease();
    void releaseIdleViews();
    void watchVisibility(QQuickWindow* window);

    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<LinuxDesktopShell> m_shell;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<CommandAnswers> m_answers;
    // The Settings window's, made with the window; outlives it.
    std::unique_ptr<SettingsController> m_settingsController;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_trayPoll = nullptr;
    QTimer* m_viewRelease = nullptr;
    QPointer<QQuickWindow> m_panel;
    QPointer<QQuickWindow> m_settings;
    bool m_panelAsWindow = false;
};

} // namespace tellwick
