#pragma once

#include <QUrl>

class QQmlEngine;

namespace tellwick {

// Registers Tellwick.Alert (and Tellwick.Common) with `engine`.
void prepareAlertModule(QQmlEngine& engine);

// The view the alert manager shows.
inline QUrl fullscreenAlertViewUrl()
{
    return QUrl(QStringLiteral("qrc:/Tellwick/Alert/FullscreenAlertView.qml"));
}

} // namespace tellwick
