import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tellwick.Settings
import Tellwick.Common

// The calendar sources' state, the event filters and one switch per calendar, grouped by
// where the calendars come from.
SettingsPage {
    id: tab

    required property PreferencesManager preferences
    required property SettingsController controller

    // Read again every time the tab comes into view: its tab picked, or the window
    // opened again on it.
    readonly property bool shown: visible && Window.visibility !== Window.Hidden
    onShownChanged: if (shown) controller.refreshCalendars()
    Component.onCompleted: if (shown) controller.refreshCalendars()

    FormSection {
        title: "Calendar Sources"
        FormRow {
            objectName: "sourceRow"
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Image {
                    // Not kept in Qt's image store: its expiry timer wakes the program
                    // every 30 s for minutes after the view is gone.
                    cache: false
                    source: Symbols.url("calendar", tab.palette.windowText)
                    sourceSize.width: 16
                    sourceSize.height: 16
                }
                Label {
                    objectName: "sourceName"
                    text: tab.controller.sourceName
                }
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                objectName: "statusLabel"
                readonly property color tint: tab.controller.statusColor.valid
                                              ? tab.controller.statusColor
                                              : tab.palette.placeholderText
                readonly property string text: statusText.text
                spacing: 4
                Image {
                    // Not kept in Qt's image store: its expiry timer wakes the program
                    // every 30 s for minutes after the view is gone.
                    cache: false
                    objectName: "statusIcon"
                    readonly property string symbol: tab.controller.statusSymbol
                    source: Symbols.url(symbol, parent.tint)
                    sourceSize.width: 12
                    sourceSize.height: 12
                }
                Label {
                    id: statusText
                    objectName: "statusText"
                    text: tab.controller.statusText
                    textFormat: Text.PlainText
                    color: parent.tint
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    Layout.maximumWidth: 300
                }
            }
        }
        // The desktop's accounts bring their calendars (Google, Microsoft 365, CalDAV)
        // through its calendar service.
        FormDivider { visible: tab.controller.onlineAccountsAvailable }
        FormRow {
            visible: tab.controller.onlineAccountsAvailable
            helpText: "Add Google, Microsoft 365 or CalDAV calendars in the desktop's settings"
            Button {
                id: onlineAccounts
                objectName: "openOnlineAccounts"
                visible: tab.controller.onlineAccountsAvailable
                text: "Open Online Accounts"
                onClicked: tab.controller.openOnlineAccounts()
            }
            Item { Layout.fillWidth: true }
        }
        FormDivider {}
        // Signed in: the account, its status and Sign Out.
        FormRow {
            id: outlookRow
            objectName: "outlookRow"
            visible: tab.controller.outlookSignedIn
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Image {
                    // Not kept in Qt's image store: its expiry timer wakes the program
                    // every 30 s for minutes after the view is gone.
                    cache: false
                    source: Symbols.url("calendar", tab.palette.windowText)
                    sourceSize.width: 16
                    sourceSize.height: 16
                }
                ColumnLayout {
                    spacing: 2
                    Label { text: "Outlook" }
                    Label {
                        objectName: "outlookEmail"
                        visible: text !== ""
                        text: tab.controller.outlookEmail
                        textFormat: Text.PlainText
                        color: tab.palette.placeholderText
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        Layout.maximumWidth: 220
                    }
                }
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                objectName: "outlookStatusLabel"
                readonly property color tint: tab.controller.outlookStatusColor.valid
                                              ? tab.controller.outlookStatusColor
                                              : tab.palette.placeholderText
                spacing: 4
                Image {
                    // Not kept in Qt's image store: its expiry timer wakes the program
                    // every 30 s for minutes after the view is gone.
                    cache: false
                    objectName: "outlookStatusIcon"
                    readonly property string symbol: tab.controller.outlookStatusSymbol
                    source: Symbols.url(symbol, parent.tint)
                    sourceSize.width: 12
                    sourceSize.height: 12
                }
                Label {
                    objectName: "outlookStatusText"
                    text: tab.controller.outlookStatusText
                    textFormat: Text.PlainText
                    color: parent.tint
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    Layout.maximumWidth: 220
                }
            }
            Button {
                objectName: "outlookSignOut"
                text: "Sign Out"
                onClicked: tab.controller.signOutOfOutlook()
            }
        }
        // Signed out: Sign in (or how to configure it), the last failure, the browser's wait.
        FormRow {
            objectName: "outlookSignInRow"
            visible: !tab.controller.outlookSignedIn
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Image {
                    // Not kept in Qt's image store: its expiry timer wakes the program
                    // every 30 s for minutes after the view is gone.
                    cache: false
                    Layout.alignment: Qt.AlignTop
                    source: Symbols.url("calendar", tab.palette.windowText)
                    sourceSize.width: 16
                    sourceSize.height: 16
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: "Outlook" }
                    Label {
                        objectName: "outlookNotConfigured"
                        visible: !tab.controller.outlookConfigured
                        text: "To sign in, set an application (client) ID: outlookClientID in "
                              + "settings.json or TELLWICK_OUTLOOK_CLIENT_ID when building "
                              + "(README, section \"Outlook\")."
                        textFormat: Text.PlainText
                        color: tab.palette.placeholderText
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "outlookAuthError"
                        visible: text !== ""
                        text: tab.controller.outlookAuthError
                        textFormat: Text.PlainText
                        color: Theme.statusOrange
                        font.pixelSize: 11
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
            }
            Item { Layout.fillWidth: true }
            BusyIndicator {
                objectName: "outlookSigningIn"
                visible: tab.controller.outlookSigningIn
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
            }
            Button {
                objectName: "outlookSignIn"
                visible: tab.controller.outlookConfigured
                enabled: !tab.controller.outlookSigningIn
                text: "Sign in with Microsoft…"
                onClicked: tab.controller.signInToOutlook()
            }
        }
    }

    FormSection {
        title: "Event Filters"
        ToggleRow {
            objectName: "includeAllDayEvents"
            text: "Include all-day events"
            helpText: "Show alerts for all-day events"
            checked: tab.preferences.includeAllDayEvents
            onToggled: checked => tab.preferences.includeAllDayEvents = checked
        }
        FormDivider {}
        PickerRow {
            objectName: "minimumMeetingDuration"
            text: "Minimum meeting duration"
            helpText: "Only show alerts for meetings longer than this duration"
            choices: [
                { text: "All meetings", value: 0 },
                { text: "5+ minutes", value: 5 },
                { text: "10+ minutes", value: 10 },
                { text: "15+ minutes", value: 15 },
                { text: "30+ minutes", value: 30 }
            ]
            value: tab.preferences.minimumMeetingDuration
            onPicked: value => tab.preferences.minimumMeetingDuration = value
        }
        FormDivider {}
        ToggleRow {
            objectName: "alertForTentativeMeetings"
            text: "Alert for tentative meetings"
            checked: tab.preferences.alertForTentativeMeetings
            onToggled: checked => tab.preferences.alertForTentativeMeetings = checked
        }
        FormDivider {}
        FormRow {
            objectName: "myEmailAddresses"
            text: "My e-mail addresses"
            TextField {
                objectName: "myEmailAddressesField"
                Layout.preferredWidth: 260
                text: SettingsLogic.addressText(tab.preferences.myEmailAddresses)
                onEditingFinished: tab.preferences.myEmailAddresses =
                                   SettingsLogic.addressList(text)
            }
        }
        FormDivider {}
        FormRow {
            objectName: "additionalMeetingHosts"
            text: "Additional meeting hosts"
            TextField {
                objectName: "additionalMeetingHostsControl"
                implicitWidth: 240
                placeholderText: "meet.example.org, bbb.example.org"
                text: SettingsLogic.hostsText(tab.preferences.additionalMeetingHosts)
                onEditingFinished: tab.preferences.additionalMeetingHosts =
                                   SettingsLogic.hostsFromText(text)
            }
        }
    }

    // One calendar's row: its colour, title, what keeps it from being read, its switch;
    // shown in the group of its source.
    component CalendarRow: ColumnLayout {
        id: calendarRow
        required property string group
        required property int index
        required property string identifier
        required property string title
        required property color color
        required property bool selected
        required property string problem
        required property string source
        // The row's model entry: its switch writes `selected` there.
        required property var model
        visible: source === group
        objectName: visible ? "calendarRow" : ""
        Layout.fillWidth: true
        spacing: 0
        FormDivider {}
        FormRow {
            // Named in its own group only: each group's list has a row for every calendar.
            objectName: calendarRow.visible ? "calendar_" + calendarRow.identifier : ""
            readonly property string title: calendarRow.title
            readonly property string source: calendarRow.source
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                spacing: 8
                Rectangle {
                    objectName: "calendarDot"
                    implicitWidth: 10
                    implicitHeight: 10
                    radius: 5
                    color: calendarRow.color
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: calendarRow.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        objectName: "calendarProblem"
                        visible: calendarRow.problem !== ""
                        text: calendarRow.problem
                        textFormat: Text.PlainText
                        color: Theme.statusOrange
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
            Switch {
                objectName: "calendarSwitch"
                padding: 0
                focusPolicy: Qt.StrongFocus
                checked: calendarRow.selected
                onToggled: calendarRow.model.selected = checked
            }
        }
    }

    FormSection {
        title: "Calendars to Monitor"
        // The desktop's calendar service.
        FormRow {
            objectName: "systemGroup"
            visible: tab.controller.availableCalendars.systemCount > 0
            Label {
                text: tab.controller.sourceName
                font.bold: true
            }
            Item { Layout.fillWidth: true }
        }
        Repeater {
            model: tab.controller.availableCalendars
            delegate: CalendarRow { group: "system" }
        }
        FormDivider { visible: tab.controller.availableCalendars.systemCount > 0 }
        // The calendar folder: where it is, a way there, and its calendars.
        FormRow {
            objectName: "folderGroup"
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "Calendar folder"
                    font.bold: true
                }
                Label {
                    objectName: "calendarsFolderPath"
                    text: tab.controller.calendarsFolder
                    textFormat: Text.PlainText
                    color: tab.palette.placeholderText
                    font.pixelSize: 11
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
            }
            Button {
                objectName: "openCalendarFolder"
                text: "Open Calendar Folder"
                onClicked: tab.controller.openCalendarFolder()
            }
        }
        Repeater {
            model: tab.controller.availableCalendars
            delegate: CalendarRow { group: "folder" }
        }
        Label {
            objectName: "noCalendars"
            visible: tab.controller.availableCalendars.count === 0
            Layout.fillWidth: true
            Layout.margins: 12
            text: "No calendars available"
            color: tab.palette.placeholderText
        }
        // What is not one calendar: the folder they are read from, a calendar service.
        Repeater {
            model: tab.controller.calendarProblems
            delegate: ColumnLayout {
                id: problemRow
                required property int index
                required property string calendarIdentifier
                required property string calendarTitle
                required property string path
                required property string reason
                visible: calendarIdentifier === ""
                Layout.fillWidth: true
                spacing: 0
                FormDivider {}
                FormRow {
                    objectName: "storeProblem_" + problemRow.index
                    readonly property string reason: problemRow.reason
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Image {
                            // Not kept in Qt's image store: its expiry timer wakes the program
                            // every 30 s for minutes after the view is gone.
                            cache: false
                            source: Symbols.url("exclamationmark.circle.fill", Theme.tintOrange)
                            sourceSize.width: 12
                            sourceSize.height: 12
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                text: problemRow.calendarTitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "storeProblemReason"
                                text: problemRow.path === ""
                                      ? problemRow.reason
                                      : problemRow.reason + " (" + problemRow.path + ")"
                                textFormat: Text.PlainText
                                color: Theme.statusOrange
                                font.pixelSize: 11
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }
}
