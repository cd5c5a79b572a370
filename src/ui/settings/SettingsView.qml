import QtQuick
import QtQuick.Controls
Pane { required property QtObject appState }
