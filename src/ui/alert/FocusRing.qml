import QtQuick
import Tellwick.Common

// The ring around a button that has the keyboard's focus, just outside its background.
Rectangle {
    required property bool shown
    anchors.fill: parent
    anchors.margins: -4
    visible: shown
    color: Theme.transparent
    border.width: 3
    border.color: Theme.white(0.95)
}
