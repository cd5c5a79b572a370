/*
 * Declares a QML item that paints the icon of a SettingsController, which is handed in as a
 * property and is not owned.
 */
#pragma once

#include "SettingsController.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tellwick {

// The running application's icon as the desktop reports it, drawn at the item's size.
class ApplicationIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tellwick::SettingsController* controller READ controller WRITE setController NOTIFY
                   controllerChanged)
    Q_PROPERTY(bool hasIcon READ hasIcon NOTIFY controllerChanged)
public:
    explicit ApplicationIconItem(QQuickItem* parent = nullptr);

    SettingsController* controller() const { return m_controller; }
    void setController(SettingsController* controller);
    bool hasIcon() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void controllerChanged();

private:
    // Becomes null by itself when the controller is destroyed, which is why hasIcon() and paint()
    // test it at each call instead of relying on an earlier check.
    QPointer<SettingsController> m_controller;
};

} // namespace tellwick
