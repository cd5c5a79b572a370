import QtQuick
import QtQuick.Window
import Tellwick.Common

// The frameless window the tray icon opens; it hides when it loses focus.
Window {
    id: panel

    required property AppState appState

    signal settingsRequested()
    signal quitRequested()

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: view.width
    height: view.implicitHeight
    color: view.palette.window
    title: "Tellwick"

    // Off where there is no tray and the panel stands in as an ordinary window.
    property bool hideOnDeactivate: true

    onActiveChanged: {
        if (!active && hideOnDeactivate)
            panel.hide()
    }

    MenuBarView {
        id: view
        objectName: "menuBarView"
        appState: panel.appState
        // Dismissed first; the host then opens Settings and activates the application.
        onSettingsRequested: {
            panel.hide()
            panel.settingsRequested()
        }
        onQuitRequested: panel.quitRequested()
    }
}
