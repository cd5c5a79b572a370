#include "platform/Logging.h"
#include "SingleInstance.h"
#include "TellwickApp.h"

#include <QApplication>
#include <QQuickStyle>
#include <QQuickWindow>

#include <sys/resource.h>

namespace {

// The session's soft limit (often 1,024) is far below what the system allows; the
// calendar service, the sound server and the display all take descriptors, and running
// out of them makes GLib abort.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    raiseDescriptorLimit();
    // Our diagnostic lines on standard output; Qt's and QML's messages stay on standard error.
    tellwick::installLogHandler();
    // The desktop-like style that renders the same offscreen and on screen.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The software scene graph unless asked otherwise: a GL driver adds about 100 MB that
    // stay after the first alert, and its first frame takes half a second; these views are
    // flat and draw fast enough without it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // In a Wayland session, through Xwayland unless the user chose a platform: Wayland has
    // no way for the alert to stay above a window opened after it or to take the keyboard
    // back (GNOME Shell 43, KWin 5.27), while X11 has both.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland"); // Wayland only when Xwayland fails
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tellwick"));
    QApplication::setApplicationVersion(QStringLiteral(TELLWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tellwick"));
    QApplication::setQuitOnLastWindowClosed(false); // lives in the tray

    tellwick::SingleInstance instance;
    if (!instance.claim()) {
        if (!instance.problem().isEmpty()) {
            // Alerts matter more than one instance: run, and say so.
            qCWarning(tellwick::lcApp, "%s; running without the single-instance check",
                      qUtf8Printable(instance.problem()));
        } else {
            // Already running: its panel opens and this start ends.
            return instance.sendToPrimary(tellwick::SingleInstance::Request::showPanel) ? 0 : 1;
        }
    }

    tellwick::TellwickApp tellwickApp;
    QObject::connect(&instance, &tellwick::SingleInstance::requested, &tellwickApp,
                     &tellwick::TellwickApp::handle);
    return app.exec();
}
