/*
 * Paints a soft shadow by drawing a black rounded rectangle into an off-screen image, blurring its
 * alpha and then tinting the result. blurAlpha also works on its own and approaches a Gaussian by
 * repeating boxPass, whose cost per pixel does not grow with the radius because it keeps a running
 * sum. The property setters store a value, signal and ask for a repaint; the image is built again
 * on each paint.
 */
#include "SoftShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace tellwick {

namespace {

// One box pass over the alpha bytes of a premultiplied ARGB32 image, rows then columns.
void boxPass(QImage& image, int r)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(size_t(qMax(w, h)));
    const int window = 2 * r + 1;
    auto run = [&](auto get, auto set, int n) {
        // The line is copied first because set overwrites pixels that later sums still need.
        for (int i = 0; i < n; ++i)
            line[size_t(i)] = get(i);
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < n) ? line[size_t(i)] : 0;
        // sum covers i - r to i + r, with positions outside the image counting as 0. With r = 1,
        // moving from pixel 4 to 5 drops pixel 3 and adds pixel 6.
        for (int i = 0; i < n; ++i) {
            set(i, sum / window);
            const int out = i - r;
            const int in = i + r + 1;
            sum += (in < n ? line[size_t(in)] : 0) - (out >= 0 ? line[size_t(out)] : 0);
        }
    };
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        run([&](int x) { return qAlpha(row[x]); },
            [&](int x, int a) { row[x] = qRgba(0, 0, 0, a); }, w);
    }
    for (int x = 0; x < w; ++x) {
        run([&](int y) { return qAlpha(reinterpret_cast<QRgb*>(image.scanLine(y))[x]); },
            [&](int y, int a) {
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, a);
            },
            h);
    }
}

} // namespace

void blurAlpha(QImage& image, int radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of a third of the radius each approximate a Gaussian with sigma ~ radius/2.
    const int box = qMax(1, radius / 3);
    // Radius 10 gives r = 3, a window of 7, so three passes spread the edge by 9 pixels, within
    // the margin of 10 that paint leaves.
    for (int i = 0; i < 3; ++i)
        boxPass(image, box);
}

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SoftShadow::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT appearanceChanged();
    update();
}

void SoftShadow::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    Q_EMIT appearanceChanged();
    update();
}

void SoftShadow::setBlurRadius(int radius)
{
    if (radius == m_blurRadius)
        return;
    m_blurRadius = qMax(0, radius);
    Q_EMIT appearanceChanged();
    update();
}

void SoftShadow::paint(QPainter* painter)
{
    const QSize size(static_cast<int>(width()), static_cast<int>(height()));
    if (size.isEmpty())
        return;
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // An item of 100 by 60 with blur radius 10 gets a shape of 80 by 40.
        const QRectF shape =
            QRectF(QPointF(0, 0), QSizeF(size))
                .adjusted(m_blurRadius, m_blurRadius, -m_blurRadius, -m_blurRadius);
        path.addRoundedRect(shape, m_cornerRadius, m_cornerRadius);
        p.fillPath(path, Qt::black);
    }
    blurAlpha(mask, m_blurRadius);
    QPainter p(&mask);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(mask.rect(), m_color);
    p.end();
    painter->drawImage(QPointF(0, 0), mask);
}

} // namespace tellwick
