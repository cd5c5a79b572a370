import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One tab's body: a scrolling column of form sections with the standard margin.
ScrollView {
    id: page

    default property alias content: column.data
    readonly property int margin: 20

    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 2 * margin
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    function scrollToTop() {
        contentItem.contentY = 0
    }
    function scrollToEnd() {
        contentItem.contentY = Math.max(0, contentHeight - height)
    }

    ColumnLayout {
        id: column
        x: page.margin
        y: page.margin
        width: page.availableWidth - 2 * page.margin
        spacing: 18
    }
}
