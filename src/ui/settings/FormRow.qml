import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A row of a section: its label at the leading edge, its control at the trailing edge.
// The help text shows as a tooltip while the pointer rests on the row.
Item {
    id: row

    property string text
    property string helpText
    default property alias control: trailing.data
    readonly property alias hovered: hover.hovered

    Layout.fillWidth: true
    implicitHeight: Math.max(36, layout.implicitHeight + 12)

    HoverHandler { id: hover }

    ToolTip.visible: helpText.length > 0 && hover.hovered
    ToolTip.delay: 600
    ToolTip.text: helpText

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        Label {
            objectName: "rowLabel"
            visible: row.text.length > 0
            text: row.text
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        RowLayout {
            id: trailing
            // Without a label the row's own content spans it.
            Layout.fillWidth: row.text.length === 0
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: 8
        }
    }
}
