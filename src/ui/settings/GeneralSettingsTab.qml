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
            text: "Show in Dock"
            helpText: "Show the app icon in the Dock (requires restart)"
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
                onClicked: tab.preferences.resetToDefaults()
            }
        }
    }
}
