import QtQuick
import QtQuick.Controls
import Tellwick.Common

// A button drawn as a text link.
AbstractButton {
    id: link

    property int pixelSize: 13

    hoverEnabled: true
    padding: 2
    focusPolicy: Qt.StrongFocus

    contentItem: Label {
        text: link.text
        color: link.pressed ? Theme.linkPressed : Theme.link
        font.pixelSize: link.pixelSize
        font.underline: link.hovered || link.visualFocus
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
