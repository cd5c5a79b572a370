import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Common

// Start-up options, the calendar refresh interval and the reset of every setting.
SettingsPage {
    id: tab

    required property PreferencesManager preferences

    FormSection {
        title: "Startup"
        ToggleRow {
            objectName: "launchAtLogin"
            text: "Launch at login"
            helpText: "Automatically start Tellwick when you log in"
            checked: tab.preferences.launchAtLogin
            onToggled: checked => tab.preferences.launchAtLogin = checked
        }
        FormDivider {}
        ToggleRow {
            objectName: "showInDock"
            text: "Show in taskbar"
            helpText: "Show the Settings window in the taskbar and the window switcher"
            checked: tab.preferences.showInDock
            onToggled: checked => tab.preferences.showInDock = checked
        }
    }

    FormSection {
        title: "Calendar Refresh"
        PickerRow {
            objectName: "pollingInterval"
            text: "Refresh calendar every"
            helpText: "How often to check your calendars for new or updated events"
            choices: [
                { text: "10 seconds", value: 10 },
                { text: "30 seconds", value: 30 },
                { text: "1 minute", value: 60 },
                { text: "2 minutes", value: 120 },
                { text: "5 minutes", value: 300 }
            ]
            value: tab.preferences.pollingIntervalSeconds
            onPicked: value => tab.preferences.pollingIntervalSeconds = value
        }
        Label {
            objectName: "pollingNote"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 10
            text: "More frequent updates use more battery but catch last-minute calendar changes faster."
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: tab.palette.placeholderText
        }
    }

    FormSection {
        FormRow {
            Button {
                objectName: "resetToDefaults"
                text: "Reset to Defaults"
                onClicked: resetConfirmation.open()
            }
        }
    }

    // Every setting is lost at one click: asked first, Cancel has the focus.
    Popup {
        id: resetConfirmation
        objectName: "resetConfirmation"
        parent: Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: Math.round((parent.height - height) / 2)
        modal: true
        padding: 20
        onOpened: cancelReset.forceActiveFocus(Qt.TabFocusReason)

        ColumnLayout {
            spacing: 12
            Label {
                objectName: "resetConfirmationTitle"
                text: "Reset all settings?"
                font.bold: true
            }
            Label {
                objectName: "resetConfirmationText"
                Layout.preferredWidth: 320
                text: "Every setting returns to its default value. Your calendars and accounts are not changed."
                wrapMode: Text.WordWrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    id: cancelReset
                    objectName: "cancelReset"
                    text: "Cancel"
                    onClicked: resetConfirmation.close()
                }
                Button {
                    objectName: "confirmReset"
                    text: "Reset"
                    onClicked: {
                        resetConfirmation.close()
                        tab.preferences.resetToDefaults()
                    }
                }
            }
        }
    }
}
