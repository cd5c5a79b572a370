#pragma once

// The lower libraries stay free of QML: their types are registered here, typed and
// uncreatable, so views bind to real types and qmllint checks every access.

#include "preferences/PreferencesManager.h"
#include "preferences/SnoozeStyle.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace tellwick::qmltypes {

struct ForeignPreferencesManager {
    Q_GADGET
    QML_FOREIGN(tellwick::PreferencesManager)
    QML_NAMED_ELEMENT(PreferencesManager)
    QML_UNCREATABLE("owned by the application")
};

// Enumerations cross as their own types: SnoozeStyle.Absolute, AlertColorScheme.Red.
namespace ForeignSnoozeStyle {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tellwick::SnoozeStyleCases)
QML_NAMED_ELEMENT(SnoozeStyle)
} // namespace ForeignSnoozeStyle

namespace ForeignAlertColorScheme {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tellwick::AlertColorSchemeCases)
QML_NAMED_ELEMENT(AlertColorScheme)
} // namespace ForeignAlertColorScheme

} // namespace tellwick::qmltypes
