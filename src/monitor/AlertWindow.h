#pragma once

#include <QPointer>
#include <QQuickWindow>

#include <atomic>

namespace tellwick {

class DesktopShell;

// The borderless window that carries one alert: above other windows, covering a
// screen, translucent unless told otherwise, taking the keyboard. Escape, Quit (Ctrl+Q) and Close
// (Ctrl+W) do nothing while it has focus, and it refuses every close request except its owner's
// closeAlert().
class AlertWindow : public QQuickWindow {
    Q_OBJECT
public:
    enum class Surface { translucent, opaque };
    // An opaque window is cleared to black, which is what a translucent one shows where
    // nothing blends it with the desktop; it maps faster (a translucent fullscreen window
    // makes the X server convert a screenful of pixels).
    explicit AlertWindow(Surface surface = Surface::translucent, QWindow* parent = nullptr);

    // Sizes the window to `frame` (global coordinates) on its screen, without mapping it.
    void place(const QRect& frame);
    // Puts the window over `frame` and in front of everything.
    void present(const QRect& frame);
    // Activates the window through `shell` once its first frame is up, and again whenever
    // it loses the keyboard to a window that is not an alert, so that a window raised,
    // activated or opened later never stays in front of it.
    void keepInFront(DesktopShell& shell);
    // The one way the window goes away.
    void closeAlert();
    // Whether present() asks for the keyboard: of one alert on several screens, only
    // the window on the main screen does.
    void setTakesKeyboard(bool takes) { m_takesKeyboard = takes; }
    bool takesKeyboard() const { return m_takesKeyboard; }

    // Whether the alert swallows this key press.
    static bool isSwallowed(const QKeyEvent* event);

Q_SIGNALS:
    // Once, for the first frame swapped while the window is on screen, on the thread that
    // swapped it. Frames drawn ahead, and on X11 those drawn before the server exposes the
    // window (Qt draws on the map notice), do not count: nobody sees them.
    void firstFrameShown();

protected:
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reclaim();
    // tellwick.alert.timing: the events on the way to the first frame.
    void traceEvent(const QEvent* event) const;

    bool m_closing = false;
    bool m_framed = false; // its first frame is on screen
    bool m_onX11 = false;
    std::atomic_bool m_serverExposed{false}; // X11: the server has exposed it
    std::atomic_bool m_firstShown{false};
    QPointer<DesktopShell> m_shell;
    bool m_takesKeyboard = true;
};

} // namespace tellwick
