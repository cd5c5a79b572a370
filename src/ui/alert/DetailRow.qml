import QtQuick
import QtQuick.Layouts
import Tellwick.Common

// One line of the details group: a symbol and its text in Title 3.
RowLayout {
    id: row
    property string symbol
    property color symbolColor: Theme.white(0.6)
    property alias text: label.text
    property real maximumTextWidth: -1

    Layout.alignment: Qt.AlignHCenter
    spacing: Theme.defaultSpacing

    Image {
        // Not kept in Qt's image store: its expiry timer wakes the program
        // every 30 s for minutes after the view is gone.
        cache: false
        Layout.alignment: Qt.AlignVCenter
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        sourceSize.width: 24
        sourceSize.height: 24
        source: row.symbol.length > 0 ? Symbols.url(row.symbol, row.symbolColor) : ""
    }
    Text {
        id: label
        objectName: row.objectName + "Text"
        Layout.alignment: Qt.AlignVCenter
        Layout.maximumWidth: row.maximumTextWidth
        font.pixelSize: Theme.title3Size
        color: Theme.white(0.8)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
