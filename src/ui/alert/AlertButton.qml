import QtQuick
import QtQuick.Controls
import Tellwick.Common

// Join and Dismiss: the primary style (blue gradient with a blue shadow) or the
// secondary one (white veil with a thin border), both pressing in to 0.98.
Button {
    id: control
    property bool primary: false
    property string symbol

    padding: 0
    topPadding: 18
    bottomPadding: 18
    scale: down ? 0.98 : 1.0
    Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    font.pixelSize: Theme.title2Size
    font.weight: Font.DemiBold

    contentItem: ButtonLabel {
        symbol: control.symbol
        text: control.text
        font: control.font
        color: Theme.white(control.primary ? 1 : 0.9)
    }

    background: Item {
        implicitHeight: 62
        SoftShadow {
            visible: control.primary
            anchors.fill: parent
            anchors.leftMargin: -blurRadius
            anchors.rightMargin: -blurRadius
            anchors.topMargin: -blurRadius + 5
            anchors.bottomMargin: -blurRadius - 5
            blurRadius: 10
            cornerRadius: 14
            color: Theme.withAlpha(Theme.systemBlue, 0.3)
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            visible: control.primary
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.withAlpha(Theme.systemBlue, control.down ? 0.8 : 1.0) }
                GradientStop { position: 1; color: Theme.withAlpha(Theme.systemBlue, control.down ? 0.6 : 0.8) }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            visible: !control.primary
            color: Theme.white(control.down ? 0.15 : 0.1)
            border.width: 1
            border.color: Theme.white(0.2)
        }
        FocusRing {
            anchors.fill: parent
            anchors.margins: -4
            shown: control.visualFocus
            radius: 18
        }
    }

    // The symbol and the text side by side, centred in the button's width.
    component ButtonLabel: Item {
        id: label
        property string symbol
        property string text
        property font font
        property color color
        implicitWidth: labelRow.implicitWidth
        implicitHeight: labelRow.implicitHeight
        Row {
            id: labelRow
            anchors.centerIn: parent
            spacing: Theme.defaultSpacing
            Image {
                // Not kept in Qt's image store: its expiry timer wakes the program
                // every 30 s for minutes after the view is gone.
                cache: false
                anchors.verticalCenter: parent.verticalCenter
                width: 24; height: 24
                sourceSize.width: 24
                sourceSize.height: 24
                source: Symbols.url(label.symbol, label.color)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: label.text
                font: label.font
                color: label.color
            }
        }
    }
}
