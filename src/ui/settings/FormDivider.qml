import QtQuick
import QtQuick.Layouts

// The hairline between two rows of a section.
Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    implicitHeight: 1
    color: Qt.darker(palette.window, 1.1)
}
