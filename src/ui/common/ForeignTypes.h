#pragma once

// The lower libraries stay free of QML: their types are registered here, typed and
// uncreatable, so views bind to real types and qmllint checks every access.

#include "app/AppState.h"
#include "app/CalendarProblemsModel.h"
#include "app/UpcomingEventsModel.h"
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

// The application state the views are built over, and the menu's event list.
struct ForeignAppState {
    Q_GADGET
    QML_FOREIGN(tellwick::AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_UNCREATABLE("owned by the application")
};

struct ForeignUpcomingEventsModel {
    Q_GADGET
    QML_FOREIGN(tellwick::UpcomingEventsModel)
    QML_NAMED_ELEMENT(UpcomingEventsModel)
    QML_UNCREATABLE("owned by the application state")
};

struct ForeignCalendarProblemsModel {
    Q_GADGET
    QML_FOREIGN(tellwick::CalendarProblemsModel)
    QML_NAMED_ELEMENT(CalendarProblemsModel)
    QML_UNCREATABLE("owned by the application state")
};

// Enumerations cross as their own types: SnoozeStyle.Absolute, AlertColorScheme.Red,
// ProviderStatus.Connected.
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

namespace ForeignProviderStatus {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tellwick::ProviderStatusCases)
QML_NAMED_ELEMENT(ProviderStatus)
} // namespace ForeignProviderStatus

} // namespace tellwick::qmltypes
