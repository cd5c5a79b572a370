import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tellwick.Common
import Tellwick.Settings

// The alert's display, colour scheme, background opacity and notes.
SettingsPage {
    id: tab

    required property PreferencesManager preferences
    required property SettingsController controller

    // Read again every time the tab comes into view: its tab picked, or the window
    // opened again on it.
    readonly property bool shown: visible && Window.visibility !== Window.Hidden
    onShownChanged: if (shown) controller.refreshScreens()
    Component.onCompleted: if (shown) controller.refreshScreens()

    component Swatch: Rectangle {
        id: swatch
        required property var scheme
        implicitWidth: 34
        implicitHeight: 16
        radius: 4
        border.width: 1
        border.color: Theme.swatchBorder
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: swatch.scheme ? swatch.scheme.start : Theme.transparent }
            GradientStop { position: 1; color: swatch.scheme ? swatch.scheme.end : Theme.transparent }
        }
    }

    FormSection {
        title: "Display"
        PickerRow {
            objectName: "screenToUse"
            text: "Show alert on"
            helpText: "Which display to show the fullscreen alert on"
            menuWidth: 220
            choices: tab.controller.screenChoices
            value: tab.preferences.screenToUse
            onPicked: value => tab.preferences.screenToUse = value
        }
    }

    FormSection {
        title: "Alert Style"
        FormRow {
            id: schemeRow
            objectName: "alertColorScheme"
            text: "Color scheme"
            helpText: "Color theme for the fullscreen alert"
            readonly property var schemes: tab.controller.colorSchemes
            readonly property int selected: SettingsLogic.choiceIndex(schemes,
                                                                     tab.preferences.alertColorScheme)
            ComboBox {
                id: schemeBox
                objectName: "alertColorSchemeControl"
                implicitWidth: 180
                model: schemeRow.schemes
                textRole: "label"
                valueRole: "value"
                currentIndex: schemeRow.selected
                onActivated: index => tab.preferences.alertColorScheme = schemeRow.schemes[index].value
                contentItem: RowLayout {
                    spacing: 8
                    Item { implicitWidth: 0 }
                    Swatch {
                        scheme: schemeBox.currentIndex >= 0 ? schemeRow.schemes[schemeBox.currentIndex] : null
                        visible: schemeBox.currentIndex >= 0
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Label {
                        text: schemeBox.currentIndex >= 0 ? schemeRow.schemes[schemeBox.currentIndex].label : ""
                        Layout.fillWidth: true
                        Layout.rightMargin: schemeBox.indicator.width
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
                delegate: ItemDelegate {
                    id: schemeItem
                    required property var modelData
                    objectName: "scheme_" + modelData.value
                    width: ListView.view.width
                    highlighted: ListView.isCurrentItem
                    contentItem: RowLayout {
                        spacing: 8
                        Swatch {
                            objectName: "swatch"
                            scheme: schemeItem.modelData
                            Layout.alignment: Qt.AlignVCenter
                        }
                        Label {
                            text: schemeItem.modelData.label
                            Layout.fillWidth: true
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
            }
        }
        FormDivider {}
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Label { text: "Background opacity" }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "opacityPercent"
                    text: tab.controller.opacityPercentText(tab.preferences.alertOpacity)
                    color: tab.palette.placeholderText
                }
            }
            Slider {
                id: opacitySlider
                objectName: "alertOpacity"
                Layout.fillWidth: true
                from: 0.5
                to: 1.0
                stepSize: 0.05
                snapMode: Slider.SnapAlways
                value: tab.preferences.alertOpacity
                onMoved: tab.preferences.alertOpacity = tab.controller.snappedOpacity(value)
                HoverHandler { id: sliderHover }
                ToolTip.visible: sliderHover.hovered || pressed
                ToolTip.delay: 600
                ToolTip.text: "How opaque the alert background should be"
            }
        }
        FormDivider {}
        ToggleRow {
            objectName: "showEventNotes"
            text: "Show event description"
            helpText: "Display the event notes/description in the alert"
            checked: tab.preferences.showEventNotes
            onToggled: checked => tab.preferences.showEventNotes = checked
        }
    }
}
