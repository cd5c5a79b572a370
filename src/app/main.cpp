#include "platform/LinuxDesktopShell.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tellwick"));
    tellwick::UserDefaults defaults;
    tellwick::LinuxDesktopShell shell;
    tellwick::PreferencesManager preferences(defaults, shell);
    std::printf("Tellwick %s: settings loaded from %s (alert %d minutes before).\n"
                "The tray icon and alerts are not part of this build yet.\n",
                TELLWICK_VERSION, qUtf8Printable(defaults.filePath()),
                preferences.alertMinutesBefore());
    return 0;
}
