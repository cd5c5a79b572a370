#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tellwick {

// Blurs the alpha channel of `image` in place (three box passes, close to a Gaussian
// of the given radius).
void blurAlpha(QImage& image, int radius);

// A blurred rounded-rectangle shadow drawn in software, because the graphical-effects
// module draws nothing with the software scene graph. The shape is the item's rectangle
// shrunk by `blurRadius` on every side, so anchor the item with negative margins.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY appearanceChanged)
    Q_PROPERTY(int blurRadius READ blurRadius WRITE setBlurRadius NOTIFY appearanceChanged)
public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    int blurRadius() const { return m_blurRadius; }
    void setBlurRadius(int radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    QColor m_color = QColor(0, 0, 0, 80);
    qreal m_cornerRadius = 0;
    int m_blurRadius = 10;
};

} // namespace tellwick
