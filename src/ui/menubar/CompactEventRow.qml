import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Common
import Tellwick.MenuBar

// One upcoming event; no action of its own.
Item {
    id: row

    // One entry of the state's upcomingEvents.
    required property var event
    // The state's clock reading for this redraw.
    required property var now

    readonly property color urgencyColor: MenuBarLogic.urgencyColor(event.startDate, now)

    implicitWidth: layout.implicitWidth + 28
    implicitHeight: layout.implicitHeight + 16

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        Rectangle {
            objectName: "calendarDot"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 6
            Layout.preferredHeight: 6
            radius: 3
            color: MenuBarLogic.calendarDotColor(row.event.calendarColor)
        }
        Label {
            objectName: "startTime"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 52
            Layout.maximumWidth: 52
            horizontalAlignment: Text.AlignLeft
            text: MenuBarLogic.startTimeText(row.event.startDate)
            font.pixelSize: 10
            color: row.urgencyColor
            elide: Text.ElideRight
        }
        Label {
            objectName: "title"
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            text: row.event.title
            font.pixelSize: 12
            maximumLineCount: 1
            elide: Text.ElideRight
            color: palette.windowText
        }
        Image {
            objectName: "videoIcon"
            Layout.alignment: Qt.AlignVCenter
            visible: row.event.hasMeetingURL === true
            source: Symbols.url("video.fill", Theme.tintBlue)
            sourceSize: Qt.size(12, 12)
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
        }
        Label {
            objectName: "relativeStart"
            Layout.alignment: Qt.AlignVCenter
            text: MenuBarLogic.relativeStartText(row.event.startDate, row.now)
            font.pixelSize: 10
            font.weight: Font.Medium
            color: row.urgencyColor
        }
    }
}
