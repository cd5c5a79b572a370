import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tellwick.Settings
import Tellwick.Common

// The Settings window's content: five tabs, each a form over the settings or the
// application state. The first tab is selected when the view is built.
Page {
    id: view

    required property AppState appState
    required property SettingsController controller
    readonly property alias currentTab: tabs.currentIndex

    function selectTab(index) { tabs.currentIndex = index }

    readonly property var pages: [generalTab, calendarsTab, alertsTab, appearanceTab, aboutTab]
    // How far the shown tab is scrolled.
    readonly property real scrollY: pages[tabs.currentIndex].flickable.contentY
    // Scrolls the shown tab to a control of it the keyboard moved to.
    function reveal(item) {
        const page = pages[tabs.currentIndex]
        for (let p = item; p; p = p.parent) {
            if (p === page) {
                page.ensureVisible(item)
                return
            }
        }
    }

    // The window opens on the first tab.
    readonly property bool shown: Window.visibility !== Window.Hidden
    onShownChanged: if (shown) selectTab(0)

    width: 550
    height: 480
    implicitWidth: 550
    implicitHeight: 480

    header: TabBar {
        id: tabs
        objectName: "tabBar"

        Repeater {
            model: [
                { name: "general", text: "General", symbol: "gear" },
                { name: "calendars", text: "Calendars", symbol: "calendar" },
                { name: "alerts", text: "Alerts", symbol: "bell" },
                { name: "appearance", text: "Appearance", symbol: "paintbrush" },
                { name: "about", text: "About", symbol: "info.circle" }
            ]
            delegate: TabButton {
                required property var modelData
                objectName: "tab_" + modelData.name
                readonly property string symbol: modelData.symbol
                text: modelData.text
                display: AbstractButton.TextUnderIcon
                icon.source: Symbols.url(modelData.symbol, palette.buttonText)
                icon.cache: false // Qt's image store would wake the program every 30 s
                icon.width: 18
                icon.height: 18
                icon.color: Theme.transparent
                padding: 6
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        GeneralSettingsTab {
            id: generalTab
            objectName: "generalTab"
            preferences: view.appState.preferences
        }
        CalendarSettingsTab {
            id: calendarsTab
            objectName: "calendarsTab"
            preferences: view.appState.preferences
            controller: view.controller
        }
        AlertSettingsTab {
            id: alertsTab
            objectName: "alertsTab"
            preferences: view.appState.preferences
            controller: view.controller
        }
        AppearanceSettingsTab {
            id: appearanceTab
            objectName: "appearanceTab"
            preferences: view.appState.preferences
            controller: view.controller
        }
        AboutTab {
            id: aboutTab
            objectName: "aboutTab"
            controller: view.controller
        }
    }

    Window.onActiveFocusItemChanged: if (focusRing.keyboard) reveal(Window.activeFocusItem)

    // One ring, over every tab and dialog, around the control the keyboard moved to.
    FocusRing {
        id: focusRing
        objectName: "focusRing"
        // A control or a text field: `var`, for the focus reason they add to Item.
        readonly property var target: view.Window.activeFocusItem
        readonly property bool keyboard: target !== null
                                         && (target.focusReason === Qt.TabFocusReason
                                             || target.focusReason === Qt.BacktabFocusReason
                                             || target.focusReason === Qt.ShortcutFocusReason)
        // Follows the control as its page scrolls and its row moves.
        readonly property point at: {
            if (!target || !parent)
                return Qt.point(0, 0)
            void (view.scrollY + target.x + target.y + target.width + target.height)
            return target.mapToItem(parent, 0, 0)
        }
        // Above every tab and dialog; asked again once the view is in its window.
        parent: view.Window.window ? Overlay.overlay : view
        z: 1000
        shown: keyboard && target.visible
        x: at.x - 3
        y: at.y - 3
        width: target ? target.width + 6 : 0
        height: target ? target.height + 6 : 0
        radius: 6
        ringWidth: 2
        ringColor: view.palette.highlight
    }
}
