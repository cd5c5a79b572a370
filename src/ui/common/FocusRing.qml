import QtQuick
import Tellwick.Common

// The ring around the control that has the keyboard's focus. Its owner places it (just
// outside the control's background) and picks the colour that stands out there.
Rectangle {
    required property bool shown
    property color ringColor: Theme.white(0.95)
    property int ringWidth: 3

    visible: shown
    color: Theme.transparent
    border.width: ringWidth
    border.color: ringColor
}
