#pragma once

#include "app/AppError.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tellwick {

// The panel's computed texts and colours (the theme's); the QML only lays them out (a
// row's through VisibleEventsModel).
class MenuBarLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class Urgency { started, soon, later };
    Q_ENUM(Urgency)

    // Rows shown before the "+ N more" line.
    static constexpr int maxVisibleEvents = 5;

    using QObject::QObject;

    // Whole minutes from now to start, the fraction dropped towards zero.
    static qint64 wholeMinutesToStart(const QDateTime& start, const QDateTime& now);
    static Urgency urgency(const QDateTime& start, const QDateTime& now);

    // An all-day event has no start time to count down to: its row reads "All day", with
    // no relative text, in the secondary colour.
    static QString relativeStartText(const QDateTime& start, const QDateTime& now,
                                     bool allDay = false);
    static QColor urgencyColor(const QDateTime& start, const QDateTime& now, bool allDay = false);
    // Hours and minutes in the locale's short time format, in local time.
    static QString startTimeText(const QDateTime& start, bool allDay = false);
    // The header dot for the system calendar source's status.
    Q_INVOKABLE static QColor statusColor(tellwick::ProviderStatusCases::Value status);
    // The calendar's colour at full opacity; when the event has none (invalid), the calm
    // palette's colour for the calendar's name, or blue without a name.
    static QColor calendarDotColor(const QColor& calendarColor, const QString& calendarName = {});
    // "+ N more" for the events past the visible rows; empty when all are shown.
    Q_INVOKABLE static QString overflowText(int eventCount);
};

} // namespace tellwick
