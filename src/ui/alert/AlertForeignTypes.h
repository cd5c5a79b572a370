#pragma once

// The monitor library stays free of QML: the alert's session is registered here, typed
// and uncreatable, so the view's calls and bindings are checked by qmllint.

#include "monitor/AlertSession.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace tellwick::qmltypes {

struct ForeignAlertSession {
    Q_GADGET
    QML_FOREIGN(tellwick::AlertSession)
    QML_NAMED_ELEMENT(AlertSession)
    QML_UNCREATABLE("made by the alert manager")
};

} // namespace tellwick::qmltypes
