import QtQuick
import QtQuick.Controls

// A button drawn as a text link.
AbstractButton {
    id: link

    property color linkColor: "#1a73e8"
    property int pixelSize: 13

    hoverEnabled: true
    padding: 2
    focusPolicy: Qt.StrongFocus

    contentItem: Label {
        text: link.text
        color: link.pressed ? Qt.darker(link.linkColor, 1.3) : link.linkColor
        font.pixelSize: link.pixelSize
        font.underline: link.hovered || link.visualFocus
    }

    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
