import QtQuick

// The alert view's contract without its looks: the properties the manager hands in,
// the three answers, and the view's own clock.
Item {
    property var event
    property real backgroundOpacity: -1
    property int alertColorScheme: -1
    property int snoozeStyle: -1
    property bool showJoinButton: true
    property bool showEventNotes: false
    property date currentTime
    property QtObject timeSource: null

    signal dismiss()
    signal snooze(int minutes)
    signal joinMeeting()

    Connections {
        target: timeSource
        function onTicked(now) { currentTime = now }
    }
}
