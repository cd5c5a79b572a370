#pragma once

#include "DesktopShell.h"

#include <memory>

namespace tellwick {

class SoundPlayer;
class X11Activation;
namespace x11 {
class ServerClock;
}

// The desktop shell on a freedesktop.org desktop (X11 or Wayland through Qt).
class LinuxDesktopShell : public DesktopShell {
    Q_OBJECT
public:
    // `applicationId` names the autostart entry; `executable` is what it starts
    // (empty: this process's binary).
    explicit LinuxDesktopShell(QString applicationId = QStringLiteral("tellwick"),
                               QString executable = {}, QObject* parent = nullptr);
    ~LinuxDesktopShell() override;

    void activate() override;
    // Without a display connection, through xdg-open.
    void openUrl(const QUrl& url) override;
    std::optional<ScreenInfo> mainScreen() const override;
    QList<ScreenInfo> screens() const override;
    void playSound(const QString& name) override;
    // org.freedesktop.Notifications on the session bus; not waited for.
    void showNotification(const QString& summary, const QString& body) override;
    std::optional<QString> registerLoginItem() override;
    std::optional<QString> unregisterLoginItem() override;
    void setActivationPolicy(ActivationPolicy policy) override;
    ActivationPolicy activationPolicy() const override { return m_policy; }
    void terminate() override;
    QIcon applicationIcon() const override;
    // GNOME Settings' online-accounts panel where gnome-control-center is on PATH, else
    // KDE's accounts module in systemsettings; neither: none.
    bool hasOnlineAccountsSettings() const override;
    bool openOnlineAccountsSettings() override;
    // The fixed command line for them, found on `searchPath` (PATH's folders; empty: PATH);
    // empty when neither program is there.
    static QStringList onlineAccountsCommand(const QStringList& searchPath = {});
    // X11: only with a compositing manager; elsewhere (Wayland) always.
    bool blendsTranslucentWindows() const override;
    // X11: _NET_WM_DESKTOP = all desktops (EWMH); elsewhere nothing.
    void showOnAllWorkspaces(QWindow& window) override;
    // X11: the root window's _NET_ACTIVE_WINDOW; elsewhere none.
    std::optional<quint64> activeWindow() const override;
    std::function<std::optional<quint64>()> askActiveWindow() const override;
    // X11: _NET_ACTIVE_WINDOW as a pager sends it, with the server's current time.
    void restoreActiveWindow(quint64 window) override;
    // X11: _NET_ACTIVE_WINDOW with a current server timestamp, so that a window manager's
    // focus-stealing check compares it with the user's last input rather than with the
    // stale user time Qt mapped the window with, asked again with a fresh one while the
    // manager answers by marking the window as demanding attention; elsewhere Qt's
    // activation request.
    void activateWindow(QWindow& window) override;

    // $XDG_CONFIG_HOME/autostart/<applicationId>.desktop
    QString autostartFilePath() const;

    // Windows that take part in the taskbar presence carry this dynamic property.
    static constexpr const char* taskbarManagedProperty = "tellwickTaskbarManaged";
    static void applyActivationPolicy(QWindow* window, ActivationPolicy policy);

private:
    // X11: activates `window` once it is exposed (Qt holds an earlier request until the map
    // is reported, then blocks on a round trip).
    void activateOnceExposed(QWindow& window);

    QString m_applicationId;
    QString m_executable;
    ActivationPolicy m_policy = ActivationPolicy::accessory;
    SoundPlayer* m_sounds = nullptr;
    std::unique_ptr<x11::ServerClock> m_serverClock; // opened on first use
    std::shared_ptr<X11Activation> m_x11Activation;  // made on first use
};

} // namespace tellwick
