/*
 * Prepares the given QML engine, then registers the alert module's QML types.
 */
#include "AlertModule.h"

#include "common/CommonModule.h"

void qml_register_types_Tellwick_Alert();

namespace tellwick {

void prepareAlertModule(QQmlEngine& engine)
{
    prepareQmlEngine(engine);
    qml_register_types_Tellwick_Alert();
}

} // namespace tellwick
