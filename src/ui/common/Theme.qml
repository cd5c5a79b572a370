pragma Singleton
import QtQuick

// The desktop's stand-ins for the named colours and text styles the views use.
QtObject {
    readonly property color systemBlue: "#0a84ff"
    readonly property color systemOrange: "#ff9f0a"
    readonly property color systemYellow: "#ffd60a"

    // Between the desktop's text sizes and a phone's: these are read across a room.
    readonly property int title2Size: 20
    readonly property int title3Size: 18
    readonly property int headlineSize: 15
    readonly property int subheadlineSize: 14
    readonly property int defaultSpacing: 8

    function white(opacity) { return Qt.rgba(1, 1, 1, opacity) }
}
