import QtQuick
import QtQuick.Controls
import Tellwick.Common

// A snooze choice: plain text (and an optional symbol) on a white veil, corner radius 8.
Button {
    id: control
    property string symbol
    property real fillOpacity: 0.1
    // The default snooze: a stronger veil and a border.
    property bool emphasized: false

    contentItem: Row {
        spacing: Theme.defaultSpacing
        Image {
            // Not kept in Qt's image store: its expiry timer wakes the program
            // every 30 s for minutes after the view is gone.
            cache: false
            visible: control.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: control.font.pixelSize + 2; height: width
            sourceSize.width: width
            sourceSize.height: height
            source: control.symbol.length > 0 ? Symbols.url(control.symbol, Theme.white(0.8)) : ""
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: Theme.white(control.emphasized ? 1 : 0.8)
        }
    }
    background: Rectangle {
        radius: 8
        color: Theme.white(control.emphasized ? control.fillOpacity + 0.15 : control.fillOpacity)
        border.width: control.emphasized ? 2 : 0
        border.color: Theme.white(0.6)
        FocusRing {
            anchors.fill: parent
            anchors.margins: -4
            shown: control.visualFocus
            radius: 11
        }
    }
}
