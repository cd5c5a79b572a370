import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tellwick.Common

// Full-width, menu-like command: icon and text at the leading edge; only a
// press shows a background, in the accent colour at 20 % opacity.
Button {
    id: control

    property url iconSource

    flat: true
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    focusPolicy: Qt.NoFocus

    contentItem: RowLayout {
        spacing: 8
        Image {
            // Not kept in Qt's image store: its expiry timer wakes the program
            // every 30 s for minutes after the view is gone.
            cache: false
            source: control.iconSource
            sourceSize.width: 14
            sourceSize.height: 14
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            visible: status !== Image.Null
        }
        Label {
            text: control.text
            font.pixelSize: 13
            color: control.palette.windowText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
        }
    }

    background: Rectangle {
        implicitHeight: 28
        color: control.down ? Theme.pressedFill(control.palette.highlight) : Theme.transparent
    }
}
