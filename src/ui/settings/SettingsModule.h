#pragma once

class QQmlEngine;

namespace tellwick {

// Makes an engine ready for the Settings window (qrc:/Tellwick/Settings/SettingsWindow.qml).
void prepareSettingsModule(QQmlEngine& engine);

} // namespace tellwick
