import QtQuick
import QtQuick.Window
import Tellwick.Common
import Tellwick.Settings

// The Settings window: the settings view at its fixed size.
Window {
    id: window

    required property AppState appState
    required property SettingsController controller

    title: "Tellwick Settings"
    width: 550
    height: 480
    minimumWidth: 550
    minimumHeight: 480
    maximumWidth: 550
    maximumHeight: 480
    color: palette.window

    SettingsView {
        objectName: "settingsView"
        anchors.fill: parent
        appState: window.appState
        controller: window.controller
    }
}
