#pragma once

// What every snapshot program does first: render offscreen with the software scene graph
// in the Fusion style, print the program's diagnostic lines as the program does, and take
// its one argument, the output folder.
#include "platform/Logging.h"

#include <QDir>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <optional>

namespace tellwick {

// Before the application object is made.
inline void prepareSnapshotRendering()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    installLogHandler();
}

// The output folder named by the only argument, created if need be; none, with a line
// on standard error, otherwise.
inline std::optional<QDir> snapshotOutputDir(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return std::nullopt;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return std::nullopt;
    }
    return dir;
}

} // namespace tellwick
