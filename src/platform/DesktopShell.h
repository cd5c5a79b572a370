#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <optional>

namespace tellwick {

enum class ActivationPolicy {
    regular,   // taskbar/dock presence and a main menu
    accessory, // tray only
};

struct ScreenInfo {
    QString name;  // the screen's human-readable name
    QRect frame;   // full geometry in global coordinates
    int index = 0; // position in the platform's screen list (0 = primary)
};

// Desktop operations the application relies on; one Linux implementation, and room
// for a macOS one later. Every call happens on the main thread.
class DesktopShell : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopShell() override = default;

    // Bring the application to the front with keyboard focus.
    virtual void activate() = 0;
    // Route the "showSettingsWindow:" action to whoever opens the Settings window.
    virtual void showSettingsWindow() { Q_EMIT settingsWindowRequested(); }
    // Open a URL with the desktop's default handler; the result is ignored.
    virtual void openUrl(const QUrl& url) = 0;
    // The screen holding the active window (of any program), else the one under the
    // pointer, else the primary screen; none without a screen.
    virtual std::optional<ScreenInfo> mainScreen() const = 0;
    // Every screen in the platform's order, the primary first.
    virtual QList<ScreenInfo> screens() const = 0;
    // Play a named sound once; an unknown name plays nothing and reports nothing.
    virtual void playSound(const QString& name) = 0;
    // Login item: nullopt on success, else the error's description.
    virtual std::optional<QString> registerLoginItem() = 0;
    virtual std::optional<QString> unregisterLoginItem() = 0;
    // Taskbar/dock presence of the application's windows.
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void terminate() = 0;
    virtual QIcon applicationIcon() const = 0;
    // The desktop's own settings for its online accounts (where calendar services are
    // added): whether this desktop has them, and opening them; false when it could not.
    virtual bool hasOnlineAccountsSettings() const { return false; }
    virtual bool openOnlineAccountsSettings() { return false; }
    // A desktop notification; nothing where the desktop shows none.
    virtual void showNotification(const QString& summary, const QString& body)
    {
        Q_UNUSED(summary);
        Q_UNUSED(body);
    }
    // Whether what is behind a translucent window shows through its clear pixels.
    virtual bool blendsTranslucentWindows() const { return true; }
    // Keep `window` (an alert) on every workspace; nothing where the desktop has no way.
    virtual void showOnAllWorkspaces(QWindow& window) { Q_UNUSED(window); }
    // Raise `window` and give it the keyboard, as far as the desktop lets a program.
    virtual void activateWindow(QWindow& window)
    {
        window.raise();
        window.requestActivate();
    }
    // The window that has the keyboard now, of any program, as a handle for
    // restoreActiveWindow; none where the desktop does not say.
    virtual std::optional<quint64> activeWindow() const { return std::nullopt; }
    // activeWindow() asked now and answered when the function is called, once: where the
    // desktop answers in order, what is sent after it (a window mapped) does not wait.
    virtual std::function<std::optional<quint64>()> askActiveWindow() const
    {
        return [active = activeWindow()] { return active; };
    }
    // Hands the keyboard back to a window activeWindow() named, if it is still there.
    virtual void restoreActiveWindow(quint64 window) { Q_UNUSED(window); }

Q_SIGNALS:
    void settingsWindowRequested();
    void activationPolicyChanged(tellwick::ActivationPolicy policy);
};

} // namespace tellwick
