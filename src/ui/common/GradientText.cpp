/*
 * Draws one line of text as an outline path filled with a vertical gradient, over a blurred and
 * tinted copy of the same path. Changes of text, font or shadow radius go through relayout, which
 * recomputes the implicit size and asks for a repaint; colour changes ask for the repaint alone.
 * The setters ignore an unchanged value, so no signal or repaint follows from it.
 */
#include "GradientText.h"

#include "SoftShadow.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tellwick {

GradientText::GradientText(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    relayout();
}

void GradientText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    relayout();
    Q_EMIT textChanged();
}

void GradientText::setFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    relayout();
    Q_EMIT layoutChanged();
}

void GradientText::setTopColor(const QColor& c)
{
    if (c == m_top)
        return;
    m_top = c;
    update();
    Q_EMIT appearanceChanged();
}

void GradientText::setBottomColor(const QColor& c)
{
    if (c == m_bottom)
        return;
    m_bottom = c;
    update();
    Q_EMIT appearanceChanged();
}

void GradientText::setShadowColor(const QColor& c)
{
    if (c == m_shadowColor)
        return;
    m_shadowColor = c;
    update();
    Q_EMIT appearanceChanged();
}

void GradientText::setShadowRadius(int radius)
{
    // Clamped before the comparison, so -3 on an item with radius 0 changes nothing.
    radius = qMax(0, radius);
    if (radius == m_shadowRadius)
        return;
    m_shadowRadius = radius;
    relayout();
    Q_EMIT layoutChanged();
}

void GradientText::relayout()
{
    const QFontMetricsF metrics(m_font);
    // Rounded up so that the last fraction of a pixel is not cut off: an advance of 100.2 with
    // radius 8 gives 101 + 16 = 117.
    setImplicitWidth(std::ceil(metrics.horizontalAdvance(m_text)) + 2 * m_shadowRadius);
    setImplicitHeight(std::ceil(metrics.height()) + 2 * m_shadowRadius);
    update();
}

void GradientText::paint(QPainter* painter)
{
    if (m_text.isEmpty() || width() <= 0 || height() <= 0)
        return;
    const QFontMetricsF metrics(m_font);
    const qreal textWidth = metrics.horizontalAdvance(m_text);
    // addText takes the baseline, hence the ascent is added to the top of the centred line.
    const QPointF origin((width() - textWidth) / 2,
                         (height() - metrics.height()) / 2 + metrics.ascent());
    QPainterPath path;
    path.addText(origin, m_font, m_text);

    if (m_shadowRadius > 0 && m_shadowColor.alpha() > 0) {
        QImage shadow(QSize(int(std::ceil(width())), int(std::ceil(height()))),
                      QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        {
            QPainter p(&shadow);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(path, Qt::black);
        }
        blurAlpha(shadow, m_shadowRadius);
        QPainter p(&shadow);
        // Keeps the blurred coverage and swaps the black for the shadow colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), m_shadowColor);
        p.end();
        painter->drawImage(QPointF(0, 0), shadow);
    }

    const qreal top = origin.y() - metrics.ascent();
    QLinearGradient gradient(0, top, 0, top + metrics.height());
    gradient.setColorAt(0, m_top);
    gradient.setColorAt(1, m_bottom);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, gradient);
}

} // namespace tellwick
