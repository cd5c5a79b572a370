import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Common

// A form section: its header above a rounded group holding the rows.
ColumnLayout {
    id: section

    property string title
    default property alias rows: group.data

    Layout.fillWidth: true
    spacing: 6

    Label {
        visible: section.title.length > 0
        text: section.title
        font.bold: true
        font.pixelSize: 12
        color: section.palette.windowText
        opacity: 0.8
        Layout.leftMargin: 4
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: group.implicitHeight
        radius: 8
        color: Theme.sectionFill(section.palette.window)
        border.color: Theme.sectionBorder(section.palette.window)
        border.width: 1

        ColumnLayout {
            id: group
            width: parent.width
            spacing: 0
        }
    }
}
