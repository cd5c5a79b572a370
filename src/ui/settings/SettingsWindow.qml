import QtQuick
import QtQuick.Controls
Window { id: w; required property QtObject appState; title: "Tellwick Settings"; width: 550; height: 480
 SettingsView { anchors.fill: parent; appState: w.appState } }
