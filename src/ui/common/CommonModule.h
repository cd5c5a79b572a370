#pragma once

class QQmlEngine;

namespace tellwick {

// Makes an engine ready for every Tellwick view: the modules in the resources
// (qrc:/Tellwick/...) and the one symbol image provider.
void prepareQmlEngine(QQmlEngine& engine);

} // namespace tellwick
