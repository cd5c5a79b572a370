import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Common
import Tellwick.MenuBar

// One upcoming event: a row of the panel's VisibleEventsModel; no action of its own.
Item {
    id: row

    required property string title
    required property bool hasMeetingURL
    required property string meetingService
    required property string serviceSymbol
    required property string startTimeText
    required property string relativeStartText
    required property color urgencyColor
    required property color dotColor
    required property bool isTentative
    required property string location

    // Where the meeting is, while the pointer rests on the row.
    HoverHandler { id: hover }
    ToolTip.visible: row.location !== "" && hover.hovered
    ToolTip.delay: 600
    ToolTip.text: row.location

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
            color: row.dotColor
        }
        Label {
            objectName: "startTime"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 52
            Layout.maximumWidth: 52
            horizontalAlignment: Text.AlignLeft
            text: row.startTimeText
            font.pixelSize: 10
            color: row.urgencyColor
            elide: Text.ElideRight
        }
        Label {
            objectName: "title"
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            text: row.title
            font.pixelSize: 12
            maximumLineCount: 1
            elide: Text.ElideRight
            color: palette.windowText
        }
        Image {
            // Not kept in Qt's image store: its expiry timer wakes the program
            // every 30 s for minutes after the view is gone.
            cache: false
            objectName: "tentativeMarker"
            Layout.alignment: Qt.AlignVCenter
            visible: row.isTentative
            source: Symbols.url("questionmark.circle", palette.placeholderText)
            sourceSize.width: 12
            sourceSize.height: 12
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
        }
        Image {
            // Not kept in Qt's image store: its expiry timer wakes the program
            // every 30 s for minutes after the view is gone.
            cache: false
            objectName: "videoIcon"
            Layout.alignment: Qt.AlignVCenter
            visible: row.hasMeetingURL
            readonly property string symbol: row.serviceSymbol
            source: Symbols.url(symbol, Theme.tintBlue)
            Accessible.name: row.meetingService
            sourceSize.width: 12
            sourceSize.height: 12
            Layout.preferredWidth: 12
            Layout.preferredHeight: 12
        }
        Label {
            objectName: "relativeStart"
            Layout.alignment: Qt.AlignVCenter
            text: row.relativeStartText
            font.pixelSize: 10
            font.weight: Font.Medium
            color: row.urgencyColor
        }
    }
}
