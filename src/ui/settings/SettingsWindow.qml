import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The Settings window: the settings view at its fixed size.
Window {
    id: window

    required property QtObject appState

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
    }
}
