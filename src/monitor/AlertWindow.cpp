#include "AlertWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>

namespace tellwick {

AlertWindow::AlertWindow(QWindow* parent) : QQuickWindow(parent)
{
    // Not Qt::Tool or the bypass hint: openbox ignores the first for a fullscreen
    // window, and the second breaks focus and painting.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setTitle(QStringLiteral("Tellwick alert"));
    // Shortcut overrides go to the focused item, not to the window: watch them all.
    QCoreApplication::instance()->installEventFilter(this);
}

void AlertWindow::present(const QRect& frame)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->geometry() == frame) {
            setScreen(s);
            break;
        }
    setGeometry(frame);
    showFullScreen();
    raise();
    if (m_takesKeyboard)
        requestActivate();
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

bool AlertWindow::event(QEvent* event)
{
    switch (event->type()) {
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
