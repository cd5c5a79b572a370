import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Settings

// The application's icon, name, version, tagline, website and copyright, centred in the
// page (and scrolled like every tab when the window is too short for them).
SettingsPage {
    id: tab

    required property SettingsController controller
    fillsPage: true

    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        Layout.fillHeight: true
        spacing: 20

        Item { Layout.fillHeight: true }

        ApplicationIconItem {
            objectName: "applicationIcon"
            controller: tab.controller
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            Layout.alignment: Qt.AlignHCenter
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            Label {
                objectName: "appName"
                Layout.alignment: Qt.AlignHCenter
                text: "Tellwick"
                font.pixelSize: 22
                font.bold: true
            }
            Label {
                objectName: "version"
                Layout.alignment: Qt.AlignHCenter
                text: "Version 1.0.0"
                font.pixelSize: 12
                color: tab.palette.placeholderText
            }
        }

        Label {
            objectName: "tagline"
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            text: "Never miss a meeting again.\nFullscreen alerts for your calendar events."
            color: tab.palette.placeholderText
        }

        TextLink {
            objectName: "visitWebsite"
            Layout.alignment: Qt.AlignHCenter
            text: "Visit Website"
            pixelSize: 11
            onClicked: tab.controller.openWebsite()
        }

        Item { Layout.preferredHeight: 20 }

        Label {
            objectName: "copyright"
            Layout.alignment: Qt.AlignHCenter
            horizontalAlignment: Text.AlignHCenter
            text: "© 2026 The Tellwick developers.\nAll rights reserved."
            font.pixelSize: 10
            color: tab.palette.placeholderText
        }

        Item { Layout.fillHeight: true }
    }
}
