import QtQuick
import QtQuick.Controls

// A labelled switch; the owner binds `checked` to a setting and writes it back in
// onToggled.
FormRow {
    id: row

    property bool checked
    signal toggled(bool checked)

    Switch {
        objectName: row.objectName.length > 0 ? row.objectName + "Control" : ""
        checked: row.checked
        onToggled: row.toggled(checked)
        padding: 0
        focusPolicy: Qt.StrongFocus
    }
}
