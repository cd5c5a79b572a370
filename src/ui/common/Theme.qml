pragma Singleton
import QtQuick

// The desktop's stand-ins for the named colours and text styles the views use.
QtObject {
    readonly property color systemBlue: "#0a84ff"
    readonly property color systemOrange: "#ff9f0a"
    readonly property color systemYellow: "#ffd60a"

    readonly property int title2Size: 22
    readonly property int title3Size: 20
    readonly property int headlineSize: 17
    readonly property int subheadlineSize: 15
    readonly property int defaultSpacing: 8

    function white(opacity) { return Qt.rgba(1, 1, 1, opacity) }
}
