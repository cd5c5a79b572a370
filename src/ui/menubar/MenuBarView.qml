import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Common
import Tellwick.MenuBar

// The tray panel: status and refresh, the next events, Settings and Quit.
Pane {
    id: view

    // Reads upcomingEvents, eventKitStatus and now; Refresh asks it for a refresh.
    required property AppState appState

    // The host opens Settings, dismisses the panel and activates the application.
    signal settingsRequested()
    signal quitRequested()

    width: 280
    implicitWidth: 280
    padding: 0

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: view.settingsRequested()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: view.quitRequested()
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: palette.mid
        opacity: 0.5
    }

    ColumnLayout {
        width: parent.width
        spacing: 0

        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8

            Rectangle {
                objectName: "statusDot"
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                radius: 4
                color: MenuBarLogic.statusColor(view.appState.eventKitStatus)
            }
            Label {
                text: "Tellwick"
                font.pixelSize: 13
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                id: refreshButton
                objectName: "refreshButton"
                readonly property string toolTipText: "Refresh events"
                flat: true
                padding: 2
                focusPolicy: Qt.NoFocus
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                contentItem: Item {
                    Image {
                        // Not kept in Qt's image store: its expiry timer wakes the program
                        // every 30 s for minutes after the view is gone.
                        cache: false
                        anchors.centerIn: parent
                        source: Symbols.url("arrow.clockwise", view.palette.windowText)
                        sourceSize.width: 11
                        sourceSize.height: 11
                    }
                }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: toolTipText
                // Starts the refresh and returns at once.
                onClicked: view.appState.requestRefresh()
            }
        }

        Divider {}

        // Why the dot is not green: a calendar, the folder or a service cannot be read.
        RowLayout {
            objectName: "statusRow"
            readonly property string text: statusRowText.text
            visible: view.appState.eventKitStatus === ProviderStatus.Error
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 8
            spacing: 6
            Image {
                // Not kept in Qt's image store: its expiry timer wakes the program
                // every 30 s for minutes after the view is gone.
                cache: false
                source: Symbols.url("exclamationmark.circle.fill", Theme.tintOrange)
                sourceSize.width: 13
                sourceSize.height: 13
                Layout.preferredWidth: 13
                Layout.preferredHeight: 13
            }
            Label {
                id: statusRowText
                text: view.appState.eventKitStatusText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.statusOrange
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        ColumnLayout {
            objectName: "eventList"
            Layout.fillWidth: true
            spacing: 0

            RowLayout {
                objectName: "emptyRow"
                visible: view.appState.upcomingEvents.count === 0
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                spacing: 6
                Image {
                    // Not kept in Qt's image store: its expiry timer wakes the program
                    // every 30 s for minutes after the view is gone.
                    cache: false
                    source: Symbols.url("checkmark.circle.fill", Theme.tintGreen)
                    sourceSize.width: 13
                    sourceSize.height: 13
                    Layout.preferredWidth: 13
                    Layout.preferredHeight: 13
                }
                Label {
                    text: "No upcoming events"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                    Layout.fillWidth: true
                }
            }

            Repeater {
                objectName: "eventRows"
                model: VisibleEventsModel {
                    sourceModel: view.appState.upcomingEvents
                    now: view.appState.now
                }
                delegate: CompactEventRow {
                    required property string eventID
                    objectName: "eventRow_" + eventID
                    Layout.fillWidth: true
                }
            }

            Label {
                objectName: "overflowLabel"
                visible: text !== ""
                text: MenuBarLogic.overflowText(view.appState.upcomingEvents.count)
                font.pixelSize: 10
                color: Theme.secondaryText
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.topMargin: 4
                Layout.bottomMargin: 4
            }
        }

        Divider {}

        ColumnLayout {
            objectName: "commands"
            Layout.fillWidth: true
            spacing: 0

            MenuButtonStyle {
                objectName: "settingsButton"
                Layout.fillWidth: true
                text: "Settings..."
                iconSource: Symbols.url("gear", view.palette.windowText)
                onClicked: view.settingsRequested()
            }
            Divider {}
            MenuButtonStyle {
                objectName: "quitButton"
                Layout.fillWidth: true
                text: "Quit"
                iconSource: Symbols.url("power", view.palette.windowText)
                onClicked: view.quitRequested()
            }
        }
    }
}
