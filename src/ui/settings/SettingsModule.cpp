/*
 * Prepares the given engine with the common set-up, then registers the Settings QML types.
 */
#include "SettingsModule.h"

#include "common/CommonModule.h"

void qml_register_types_Tellwick_Settings();

namespace tellwick {

void prepareSettingsModule(QQmlEngine& engine)
{
    prepareQmlEngine(engine);
    qml_register_types_Tellwick_Settings();
}

} // namespace tellwick
