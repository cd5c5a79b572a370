import QtQuick
import QtQuick.Controls
import Tellwick.Settings

// A labelled pop-up menu over [{text, value}] choices. A value that is none of the
// choices selects nothing (and stays until a choice is picked).
FormRow {
    id: row

    property var choices: []
    property var value
    property int menuWidth: 180
    readonly property alias comboBox: box
    signal picked(var value)

    ComboBox {
        id: box
        objectName: row.objectName.length > 0 ? row.objectName + "Control" : ""
        implicitWidth: row.menuWidth
        model: row.choices
        textRole: "text"
        valueRole: "value"
        currentIndex: SettingsLogic.choiceIndex(row.choices, row.value)
        displayText: currentIndex >= 0 ? row.choices[currentIndex].text : ""
        onActivated: index => row.picked(row.choices[index].value)
    }
}
