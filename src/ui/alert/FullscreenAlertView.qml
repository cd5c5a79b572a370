import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Tellwick.Common
import Tellwick.Alert

// The fullscreen meeting alert. Every text, flag and colour comes from the session and
// its logic; this file only lays them out and hands the three answers to the session.
Item {
    id: root

    required property AlertSession session
    property bool animationsEnabled: true
    // Built ahead of its instant, the view waits in an unmapped window: nothing moves then.
    // Nor in its first frame on screen, the one drawn ahead: anything moving would have
    // the whole window drawn again before that frame is up.
    property bool framed: false
    readonly property bool onScreen: root.framed && root.visible
                                     && root.Window.visibility !== Window.Hidden
    Connections {
        target: root.Window.window
        enabled: !root.framed
        function onFrameSwapped() { root.framed = true }
    }

    implicitWidth: 1920
    implicitHeight: 1080
    // Enter joins, S snoozes by the default length, D dismisses; Tab moves between the
    // buttons and Space presses the focused one.
    focus: true
    Keys.onPressed: (event) => { event.accepted = logic.answerKey(event.key, event.modifiers) }

    FullscreenAlertModel {
        id: logic
        session: root.session
    }

    // (a) Background: the theme gradient corner to corner, then a faint white veil.
    Shape {
        id: background
        objectName: "background"
        anchors.fill: parent
        opacity: root.session.backgroundOpacity
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: background.width; y2: background.height
                GradientStop { position: 0; color: logic.gradientStart }
                GradientStop { position: 1; color: logic.gradientEnd }
            }
            startX: 0; startY: 0
            PathLine { x: background.width; y: 0 }
            PathLine { x: background.width; y: background.height }
            PathLine { x: 0; y: background.height }
            PathLine { x: 0; y: 0 }
        }
    }
    Rectangle {
        anchors.fill: parent
        color: Theme.white(0.02)
    }

    // (b) Content column. With every group shown its sizes add up to more than a
    // 1080-pixel screen holds: the gaps between the groups give way first (down to 12),
    // and only a still smaller screen scales the column as a whole rather than clip it.
    ColumnLayout {
        id: content
        objectName: "content"
        readonly property real groupsHeight: bell.implicitHeight + heading.implicitHeight
                                             + countdownGroup.implicitHeight + 40
                                             + details.implicitHeight + actions.implicitHeight + 60
        anchors.centerIn: parent
        width: root.width - 120
        height: Math.max(root.height - 120, implicitHeight)
        scale: implicitHeight > 0 ? Math.min(1, (root.height - 120) / implicitHeight) : 1
        spacing: Math.max(12, Math.min(40, (root.height - 120 - groupsHeight) / 7))

        Item { Layout.fillHeight: true }

        // Bell with its glow.
        Item {
            id: bell
            objectName: "bell"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 160
            implicitHeight: 160
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeWidth: -1
                    fillGradient: RadialGradient {
                        centerX: 80; centerY: 80; centerRadius: 80
                        focalX: 80; focalY: 80; focalRadius: 0
                        GradientStop { position: 0; color: Theme.withAlpha(Theme.systemOrange, 0.3) }
                        GradientStop { position: 0.5; color: Theme.withAlpha(Theme.systemOrange, 0.1) }
                        GradientStop { position: 1; color: Theme.transparent }
                    }
                    PathAngleArc { centerX: 80; centerY: 80; radiusX: 80; radiusY: 80; startAngle: 0; sweepAngle: 360 }
                }
            }
            Image {
                id: bellSymbol
                // Not kept in Qt's image store: its expiry timer wakes the program
                // every 30 s for minutes after the view is gone.
                cache: false
                anchors.centerIn: parent
                width: 68; height: 68
                sourceSize.width: width
                sourceSize.height: height
                source: Symbols.url("bell.fill", Theme.systemOrange, Theme.systemYellow)
                SequentialAnimation on opacity {
                    running: root.animationsEnabled && root.onScreen
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.45; duration: 600; easing.type: Easing.InOutQuad }
                    NumberAnimation { to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
                    PauseAnimation { duration: 300 }
                }
            }
        }

        // Heading group.
        ColumnLayout {
            id: heading
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            spacing: 12
            Text {
                objectName: "upcomingText"
                Layout.alignment: Qt.AlignHCenter
                text: "Upcoming Meeting"
                font.pixelSize: Theme.title2Size
                font.weight: Font.Medium
                color: Theme.white(0.7)
            }
            Text {
                id: title
                objectName: "titleText"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: root.session.title
                font.pixelSize: 42
                font.bold: true
                color: Theme.white(1)
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            Text {
                objectName: "startTimeText"
                Layout.alignment: Qt.AlignHCenter
                text: logic.startTimeText
                font.pixelSize: Theme.title2Size
                font.weight: Font.Medium
                color: Theme.white(0.8)
            }
        }

        // Countdown group.
        ColumnLayout {
            id: countdownGroup
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            spacing: 8
            Text {
                objectName: "countdownLabel"
                Layout.alignment: Qt.AlignHCenter
                text: logic.countdownLabel
                font.pixelSize: Theme.title3Size
                color: Theme.white(0.6)
            }
            // Never wider than the column: on a narrow screen a long countdown
            // ("Started 12:05 ago") is drawn smaller rather than widen the column, which
            // would push every group, the buttons too, sideways as the text changes.
            Item {
                Layout.alignment: Qt.AlignHCenter
                // The shadow margin is part of the item; keep the group's spacing honest.
                Layout.topMargin: -countdown.shadowRadius
                Layout.bottomMargin: -countdown.shadowRadius
                implicitWidth: Math.min(countdown.implicitWidth, content.width)
                implicitHeight: countdown.implicitHeight
                GradientText {
                    id: countdown
                    objectName: "countdownText"
                    anchors.centerIn: parent
                    scale: implicitWidth > parent.width ? parent.width / implicitWidth : 1
                    text: logic.countdownText
                    font.pixelSize: 72
                    font.bold: true
                    topColor: Theme.white(1)
                    bottomColor: Theme.white(logic.beforeStart ? 0.8 : 1)
                    shadowRadius: 10
                    shadowColor: Theme.textShadow
                    transform: Translate { id: roll }
                    onTextChanged: if (root.animationsEnabled && root.onScreen) rollIn.restart()
                    ParallelAnimation {
                        id: rollIn
                        NumberAnimation { target: roll; property: "y"; from: 12; to: 0; duration: 100; easing.type: Easing.Linear }
                        NumberAnimation { target: countdown; property: "opacity"; from: 0.4; to: 1; duration: 100; easing.type: Easing.Linear }
                    }
                }
            }
        }

        // Details group.
        ColumnLayout {
            id: details
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            DetailRow {
                objectName: "calendarRow"
                symbol: "calendar"
                symbolColor: Theme.white(0.6)
                text: root.session.calendarTitle
            }
            DetailRow {
                objectName: "locationRow"
                visible: logic.hasLocation
                symbol: "location.fill"
                symbolColor: Theme.white(0.6)
                text: logic.locationText
                maximumTextWidth: root.width - 240
            }
            DetailRow {
                objectName: "serviceRow"
                visible: logic.hasService
                symbol: logic.serviceSymbol
                symbolColor: Theme.systemBlue
                text: root.session.meetingService
            }

            // The notes as plain text (nothing in them is a link), six lines at most,
            // the rest scrolled.
            Flickable {
                id: notes
                objectName: "notesArea"
                visible: logic.showsNotes
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                // As wide as its longest line, so the block sits centred under the rows.
                Layout.preferredWidth: Math.min(800, root.width - 240,
                                                Math.ceil(notesNaturalWidth.implicitWidth)
                                                + (interactive ? 16 : 0))
                Layout.preferredHeight: notesText.lineCount <= logic.maximumNotesLines
                                        ? notesText.implicitHeight
                                        : notesText.implicitHeight / notesText.lineCount
                                          * logic.maximumNotesLines
                contentWidth: width
                contentHeight: notesText.implicitHeight
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    objectName: "notesScrollBar"
                    policy: notes.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                // The unwrapped text, only measured.
                Text {
                    id: notesNaturalWidth
                    visible: false
                    text: notesText.text
                    textFormat: Text.PlainText
                    font: notesText.font
                }
                Text {
                    id: notesText
                    objectName: "notesText"
                    width: notes.width - (notes.interactive ? 16 : 0)
                    text: logic.notesText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.subheadlineSize + 2
                    color: Theme.white(0.7)
                }
            }
        }

        Item { Layout.fillHeight: true }

        // Action group.
        ColumnLayout {
            id: actions
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            spacing: 20

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 600
                Layout.maximumWidth: 600
                spacing: 20
                AlertButton {
                    objectName: "joinButton"
                    visible: logic.showsJoinButton
                    primary: true
                    Layout.fillWidth: true
                    Layout.preferredWidth: 300
                    symbol: "video.fill"
                    text: "Join Meeting"
                    onClicked: root.session.join()
                }
                AlertButton {
                    objectName: "dismissButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 300
                    symbol: "xmark"
                    text: "Dismiss"
                    onClicked: root.session.dismiss()
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 16

                // Its height is kept while choices come and go, so nothing above moves.
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: snoozeGroup.implicitWidth
                    implicitHeight: snoozeHeading.implicitHeight + 12 + choiceHeight.implicitHeight
                    ChoiceButton {
                        id: choiceHeight
                        visible: false
                        text: "1 min"
                        font.pixelSize: Theme.headlineSize
                        font.weight: Font.DemiBold
                        verticalPadding: 10
                    }
                    ColumnLayout {
                        id: snoozeGroup
                        objectName: "snoozeGroup"
                        anchors.top: parent.top
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: logic.hasSnoozeChoices
                        spacing: 12
                        Text {
                            id: snoozeHeading
                            objectName: "snoozeHeading"
                            Layout.alignment: Qt.AlignHCenter
                            text: logic.snoozeHeading
                            font.pixelSize: Theme.title3Size
                            color: Theme.white(0.7)
                        }
                        RowLayout {
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 12
                            Repeater {
                                model: logic.snoozeChoices
                                delegate: ChoiceButton {
                                    required property SnoozeChoice modelData
                                    objectName: "snoozeOption_" + modelData.minutes
                                    text: modelData.label
                                    font.pixelSize: Theme.headlineSize
                                    font.weight: Font.DemiBold
                                    horizontalPadding: 16
                                    verticalPadding: 10
                                    fillOpacity: 0.1
                                    emphasized: modelData.emphasized
                                    onClicked: modelData.session.snooze(modelData.minutes)
                                }
                            }
                        }
                    }
                }

                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: remindAtStart.implicitWidth
                    implicitHeight: remindAtStart.implicitHeight
                    ChoiceButton {
                        id: remindAtStart
                        objectName: "remindAtStartButton"
                        anchors.centerIn: parent
                        visible: logic.offersRemindAtStart
                        symbol: "bell.badge"
                        text: "Remind me when meeting starts"
                        font.pixelSize: Theme.subheadlineSize
                        font.weight: Font.Medium
                        horizontalPadding: 20
                        verticalPadding: 10
                        fillOpacity: 0.15
                        onClicked: root.session.snooze(0)
                    }
                }
            }
        }

        Item { Layout.minimumHeight: 60; Layout.preferredHeight: 60 }
    }

    // Who is next: over the content, so the buttons never move when it appears.
    Rectangle {
        objectName: "waitingBanner"
        visible: logic.waitingText.length > 0
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 28
        width: Math.min(waitingLabel.implicitWidth + 40, root.width - 360)
        height: waitingLabel.implicitHeight + 20
        radius: height / 2
        color: Theme.white(0.15)
        border.width: 1
        border.color: Theme.white(0.3)
        Text {
            id: waitingLabel
            objectName: "waitingText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 40)
            text: logic.waitingText
            elide: Text.ElideRight
            font.pixelSize: Theme.title3Size
            font.weight: Font.DemiBold
            color: Theme.white(0.95)
        }
    }

    // (c) Live clock.
    Text {
        objectName: "clockText"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 32
        text: logic.clockText
        font.pixelSize: 24
        font.weight: Font.Medium
        color: Theme.white(0.5)
    }
}
