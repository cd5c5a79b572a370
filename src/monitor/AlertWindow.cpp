#include "AlertWindow.h"

#include "platform/DesktopShell.h"
#include "platform/Logging.h"
#include "platform/X11Windows.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>

namespace tellwick {

AlertWindow::AlertWindow(Surface surface, QWindow* parent) : QQuickWindow(parent)
{
    // Not Qt::Tool or the bypass hint: openbox ignores the first for a fullscreen
    // window, and the second breaks focus and painting.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (surface == Surface::translucent) {
        QSurfaceFormat withAlpha = format();
        withAlpha.setAlphaBufferSize(8);
        setFormat(withAlpha);
        setColor(Qt::transparent);
    } else {
        setColor(Qt::black);
    }
    setTitle(QStringLiteral("Tellwick alert"));
    m_onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    connect(
        this, &QQuickWindow::frameSwapped, this,
        [this] {
            if (m_serverExposed && !m_firstShown.exchange(true))
                Q_EMIT firstFrameShown();
        },
        Qt::DirectConnection);
    // Shortcut overrides go to the focused item, not to the window: watch them all.
    QCoreApplication::instance()->installEventFilter(this);
    if (lcAlertTiming().isDebugEnabled()) {
        // Direct: the instant the render loop reaches each step.
        const auto step = [](const char* what) {
            return [what] { qCDebug(lcAlertTiming, "%.3f window %s", wallClockMs(), what); };
        };
        connect(this, &QQuickWindow::beforeSynchronizing, this, step("frame start"),
                Qt::DirectConnection);
        connect(this, &QQuickWindow::afterRendering, this, step("frame drawn"),
                Qt::DirectConnection);
        connect(this, &QQuickWindow::frameSwapped, this, step("frame swapped"),
                Qt::DirectConnection);
    }
}

void AlertWindow::place(const QRect& frame)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry() == frame) {
            setScreen(s);
            break;
        }
    setGeometry(frame);
}

void AlertWindow::present(const QRect& frame)
{
    place(frame);
    // Mapped without the focus (X11: user time 0); keepInFront activates it once its first
    // frame is up. GNOME Shell gives an Xwayland window focused on map, before its surface
    // is known, the focus in name only: the keys go nowhere.
    setProperty("_q_showWithoutActivating", true);
    // Not showFullScreen(): it also asks for activation, which Qt's X11 backend holds until
    // the map is reported and then follows with a round trip, blocking this thread while the
    // server is busiest (compositing the new window).
    setWindowStates(Qt::WindowFullScreen);
    setVisible(true);
    raise();
}

void AlertWindow::keepInFront(DesktopShell& shell)
{
    if (!m_shell) {
        m_shell = &shell;
        connect(this, &QWindow::activeChanged, this, [this] {
            if (isActive())
                return;
            // After the focus change has settled: the window that took it is known then.
            QMetaObject::invokeMethod(this, &AlertWindow::reclaim, Qt::QueuedConnection);
        });
        // Not before the first frame (see present()).
        connect(
            this, &AlertWindow::firstFrameShown, this,
            [this] {
                if (m_framed)
                    return;
                m_framed = true;
                if (m_shell && !m_closing)
                    m_shell->activateWindow(*this);
            },
            Qt::QueuedConnection);
    }
    if (m_framed)
        shell.activateWindow(*this);
    else
        raise();
}

void AlertWindow::reclaim()
{
    if (m_closing || !m_shell || !isVisible() || isActive())
        return;
    // Another alert (one per screen) may hold the keyboard; the two must not fight.
    if (qobject_cast<AlertWindow*>(QGuiApplication::focusWindow()))
        return;
    m_shell->activateWindow(*this);
}

void AlertWindow::closeAlert()
{
    m_closing = true;
    close();
}

bool AlertWindow::isSwallowed(const QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        return true;
    const QKeyCombination combination = event->keyCombination();
    const QKeySequence pressed(combination);
    for (QKeySequence::StandardKey key : {QKeySequence::Quit, QKeySequence::Close})
        for (const QKeySequence& binding : QKeySequence::keyBindings(key))
            if (binding == pressed)
                return true;
    // The plain letters too, in case a platform binds Quit or Close elsewhere.
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers() & ~Qt::KeypadModifier;
    return mods == Qt::ControlModifier &&
           (combination.key() == Qt::Key_Q || combination.key() == Qt::Key_W);
}

void AlertWindow::traceEvent(const QEvent* event) const
{
    const char* name = nullptr;
    switch (event->type()) {
    case QEvent::Show:
        name = "show";
        break;
    case QEvent::Expose:
        name = "expose";
        break;
    case QEvent::UpdateRequest:
        name = "update request";
        break;
    case QEvent::Resize:
        name = "resize";
        break;
    case QEvent::WindowStateChange:
        name = "state change";
        break;
    default:
        return;
    }
    qCDebug(lcAlertTiming, "%.3f window %s, %s, %dx%d", wallClockMs(), name,
            isExposed() ? "exposed" : "not exposed", width(), height());
}

bool AlertWindow::event(QEvent* event)
{
    if (lcAlertTiming().isDebugEnabled())
        traceEvent(event);
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::UpdateRequest:
        // On X11 Qt takes the map notice for exposure, while the window manager still holds
        // the frame unmapped: a frame drawn then is lost, and the next one waits for the
        // server to finish with it. Drawing starts with the server's own Expose (nativeEvent).
        if (m_onX11 && !m_serverExposed)
            return true;
        if (!m_onX11 && event->type() == QEvent::Expose && isExposed())
            m_serverExposed = true;
        break;
    case QEvent::Close:
        if (!m_closing) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::ShortcutOverride:
        // Claim the key so no application shortcut (a Quit action) sees it.
        if (isSwallowed(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QQuickWindow::event(event);
}

bool AlertWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (m_onX11 && x11::isExpose(eventType, message))
        m_serverExposed = true;
    return QQuickWindow::nativeEvent(eventType, message, result);
}

bool AlertWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* item = qobject_cast<QQuickItem*>(watched);
        const bool ours = watched == this || (item && item->window() == this);
        if (ours && isSwallowed(static_cast<QKeyEvent*>(event))) {
            // Accepted: the key goes on as a plain key press, which is dropped below.
            event->accept();
            return true;
        }
    }
    return QQuickWindow::eventFilter(watched, event);
}

void AlertWindow::keyPressEvent(QKeyEvent* event)
{
    if (isSwallowed(event)) {
        event->accept();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

} // namespace tellwick
