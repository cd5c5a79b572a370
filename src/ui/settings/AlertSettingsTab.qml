import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Common
import Tellwick.Settings

// Timing, sound, snoozing, automatic dismissal, the join button and a test alert.
SettingsPage {
    id: tab

    required property PreferencesManager preferences
    required property SettingsController controller

    FormSection {
        title: "Timing"
        PickerRow {
            objectName: "alertMinutesBefore"
            text: "Show alert before event"
            helpText: "How many minutes before an event to show the alert"
            choices: SettingsLogic.minuteChoices([1, 2, 3, 5, 10, 15])
            value: tab.preferences.alertMinutesBefore
            onPicked: value => tab.preferences.alertMinutesBefore = value
        }
    }

    FormSection {
        title: "Sound"
        ToggleRow {
            objectName: "playSound"
            text: "Play sound"
            helpText: "Play a sound when showing an alert"
            checked: tab.preferences.playSound
            onToggled: checked => tab.preferences.playSound = checked
        }
        FormDivider { visible: tab.preferences.playSound }
        PickerRow {
            objectName: "soundName"
            visible: tab.preferences.playSound
            text: "Alert sound"
            choices: tab.controller.soundChoices
            value: tab.preferences.soundName
            onPicked: value => tab.preferences.soundName = value
        }
        FormRow {
            visible: tab.preferences.playSound
            Layout.topMargin: -6
            TextLink {
                objectName: "previewSound"
                visible: tab.preferences.playSound
                text: "Preview Sound"
                onClicked: tab.controller.previewSound()
            }
            Item { Layout.fillWidth: true }
        }
    }

    FormSection {
        title: "Snooze"
        PickerRow {
            objectName: "defaultSnoozeDuration"
            text: "Default snooze"
            helpText: "Default duration when snoozing an alert"
            choices: SettingsLogic.minuteChoices([1, 2, 5, 10, 15, 30])
            value: tab.preferences.defaultSnoozeDuration
            onPicked: value => tab.preferences.defaultSnoozeDuration = value
        }
        FormDivider {}
        FormRow {
            id: styleRow
            objectName: "snoozeStyle"
            text: "Snooze style"
            helpText: "Choose between relative durations (e.g., 5 min) or absolute reminder times (e.g., 8:55)"
            implicitHeight: styleButtons.implicitHeight + 12
            ColumnLayout {
                id: styleButtons
                spacing: 0
                RadioButton {
                    objectName: "snoozeStyle_0"
                    text: "Remind me in..."
                    checked: tab.preferences.snoozeStyle === SnoozeStyle.Relative
                    onToggled: if (checked) tab.preferences.snoozeStyle = SnoozeStyle.Relative
                }
                RadioButton {
                    objectName: "snoozeStyle_1"
                    text: "Remind me at..."
                    checked: tab.preferences.snoozeStyle === SnoozeStyle.Absolute
                    onToggled: if (checked) tab.preferences.snoozeStyle = SnoozeStyle.Absolute
                }
            }
        }
    }

    FormSection {
        title: "Auto-Dismiss"
        ToggleRow {
            objectName: "autoDismissAfterStart"
            text: "Auto-dismiss after meeting starts"
            helpText: "Automatically dismiss the alert after the meeting has started"
            checked: tab.preferences.autoDismissAfterStart
            onToggled: checked => tab.preferences.autoDismissAfterStart = checked
        }
        FormDivider { visible: tab.preferences.autoDismissAfterStart }
        PickerRow {
            objectName: "autoDismissMinutes"
            visible: tab.preferences.autoDismissAfterStart
            text: "Dismiss after"
            choices: SettingsLogic.minuteChoices([1, 2, 5, 10])
            value: tab.preferences.autoDismissMinutes
            onPicked: value => tab.preferences.autoDismissMinutes = value
        }
    }

    FormSection {
        title: "Meeting Links"
        ToggleRow {
            objectName: "showJoinButton"
            text: "Show Join Meeting button"
            helpText: "Show a button to quickly join video meetings (Zoom, Teams, Meet)"
            checked: tab.preferences.showJoinButton
            onToggled: checked => tab.preferences.showJoinButton = checked
        }
    }

    FormSection {
        title: "Preview"
        FormRow {
            helpText: "Show a test alert to preview the appearance"
            Button {
                objectName: "testAlert"
                text: "Test Alert"
                highlighted: true
                onClicked: tab.controller.showTestAlert()
            }
            Item { Layout.fillWidth: true }
        }
    }
}
