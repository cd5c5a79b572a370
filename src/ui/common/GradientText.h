#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tellwick {

// One line of text filled with a vertical gradient and a soft shadow, drawn in software
// (Text cannot take a gradient fill, and the effects module draws nothing here).
// The item is `shadowRadius` larger than the text on every side so the shadow fits.
class GradientText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY layoutChanged)
    Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY appearanceChanged)
    Q_PROPERTY(int shadowRadius READ shadowRadius WRITE setShadowRadius NOTIFY layoutChanged)
public:
    explicit GradientText(QQuickItem* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor topColor() const { return m_top; }
    void setTopColor(const QColor& c);
    QColor bottomColor() const { return m_bottom; }
    void setBottomColor(const QColor& c);
    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor& c);
    int shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(int radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void textChanged();
    void layoutChanged();
    void appearanceChanged();

private:
    void relayout();

    QString m_text;
    QFont m_font;
    QColor m_top = Qt::white;
    QColor m_bottom = Qt::white;
    QColor m_shadowColor = QColor(0, 0, 0, 84);
    int m_shadowRadius = 0;
};

} // namespace tellwick
