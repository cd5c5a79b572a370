#include "SingleInstance.h"
#include "TellwickApp.h"

#include <QApplication>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    // The desktop-like style that renders the same offscreen and on screen.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tellwick"));
    QApplication::setApplicationVersion(QStringLiteral(TELLWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tellwick"));
    QApplication::setQuitOnLastWindowClosed(false); // lives in the tray

    tellwick::SingleInstance instance;
    if (!instance.claim()) {
        // Already running: its panel opens and this start ends.
        return instance.sendToPrimary(tellwick::SingleInstance::Request::showPanel) ? 0 : 1;
    }

    tellwick::TellwickApp tellwickApp;
    QObject::connect(&instance, &tellwick::SingleInstance::requested, &tellwickApp,
                     &tellwick::TellwickApp::handle);
    return app.exec();
}
