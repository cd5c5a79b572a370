import QtQuick

// The alert view's contract without its looks: the one session the manager hands in.
Item {
    required property QtObject session
}
