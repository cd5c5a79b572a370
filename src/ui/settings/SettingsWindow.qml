import QtQuick
import QtQuick.Controls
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
        id: settingsView
        objectName: "settingsView"
        anchors.fill: parent
        appState: window.appState
        controller: window.controller
    }

    onActiveFocusItemChanged: if (focusRing.keyboard) settingsView.reveal(activeFocusItem)

    // One ring, over every tab and dialog, around the control the keyboard moved to.
    FocusRing {
        id: focusRing
        objectName: "focusRing"
        // A control or a text field: `var`, for the focus reason they add to Item.
        readonly property var target: window.activeFocusItem
        readonly property bool keyboard: target !== null
                                         && (target.focusReason === Qt.TabFocusReason
                                             || target.focusReason === Qt.BacktabFocusReason
                                             || target.focusReason === Qt.ShortcutFocusReason)
        // Follows the control as its page scrolls and its row moves.
        readonly property point at: {
            if (!target || !parent)
                return Qt.point(0, 0)
            void (settingsView.scrollY + target.x + target.y + target.width + target.height)
            return target.mapToItem(parent, 0, 0)
        }
        parent: Overlay.overlay
        z: 1000
        shown: keyboard && target.visible
        x: at.x - 3
        y: at.y - 3
        width: target ? target.width + 6 : 0
        height: target ? target.height + 6 : 0
        radius: 6
        ringWidth: 2
        ringColor: window.palette.highlight
    }
}
