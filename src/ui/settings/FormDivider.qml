import QtQuick
import QtQuick.Layouts
import Tellwick.Common

// The hairline between two rows of a section.
Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    implicitHeight: 1
    color: Theme.divider(palette.window)
}
