import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One tab's body: a scrolling column of form sections with the standard margin. While
// the content is taller than the page its scroll bar stays in sight, so what lies below
// the fold is known to be there; a control the keyboard reaches is scrolled into view.
ScrollView {
    id: page

    default property alias content: column.data
    readonly property int margin: 20
    readonly property bool overflows: contentHeight > height
    // The view's Flickable (`var`: the type checker knows it only as an Item).
    readonly property var flickable: contentItem
    // The column is at least the page's height, so that a tab may centre its content.
    property bool fillsPage: false

    clip: true
    contentWidth: availableWidth
    contentHeight: column.implicitHeight + 2 * margin
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: overflows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

    function scrollToTop() {
        contentItem.contentY = 0
    }
    function scrollToEnd() {
        contentItem.contentY = Math.max(0, contentHeight - height)
    }
    // Scrolls the least that shows `item` whole, when it is on this page.
    function ensureVisible(item) {
        if (!item || !overflows)
            return
        const top = column.y + item.mapToItem(column, 0, 0).y
        const y = flickable.contentY
        if (top - 8 < y)
            flickable.contentY = Math.max(0, top - 8)
        else if (top + item.height + 8 > y + height)
            flickable.contentY = Math.min(contentHeight - height, top + item.height + 8 - height)
    }

    ColumnLayout {
        id: column
        x: page.margin
        y: page.margin
        width: page.availableWidth - 2 * page.margin
        height: page.fillsPage ? Math.max(implicitHeight, page.availableHeight - 2 * page.margin)
                               : implicitHeight
        spacing: 18
    }
}
