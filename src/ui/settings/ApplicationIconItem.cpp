/*
 * Paints the icon supplied by the settings controller over the whole item, and repaints when a
 * different controller is set.
 */
#include "ApplicationIconItem.h"

#include "SettingsController.h"

#include <QPainter>
#include <QQuickWindow>

namespace tellwick {

ApplicationIconItem::ApplicationIconItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ApplicationIconItem::setController(SettingsController* controller)
{
    if (m_controller == controller)
        return;
    m_controller = controller;
    Q_EMIT controllerChanged();
    update();
}

bool ApplicationIconItem::hasIcon() const
{
    return m_controller && !m_controller->applicationIcon().isNull();
}

void ApplicationIconItem::paint(QPainter* painter)
{
    if (!m_controller)
        return;
    const QRect target = boundingRect().toAlignedRect();
    // Outside a window there is no pixel ratio to ask for, so 1.0 is used. At a ratio of 2, a 64
    // by 64 item asks for 128 by 128 pixels.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QPixmap pixmap = m_controller->applicationIcon().pixmap(target.size(), dpr);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, pixmap);
}

} // namespace tellwick
