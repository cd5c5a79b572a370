#pragma once

class QQmlEngine;

namespace tellwick {

// Makes an engine ready for the tray panel (qrc:/Tellwick/MenuBar/MenuBarView.qml,
// MenuBarPanel.qml): the shared modules, the symbol images and this module's types.
void prepareMenuBarModule(QQmlEngine& engine);

} // namespace tellwick
