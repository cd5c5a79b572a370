#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

namespace tellwick {

// The panel's computed texts and colours (the theme's); the QML only lays them out.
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

    Q_INVOKABLE static QString relativeStartText(const QDateTime& start, const QDateTime& now);
    Q_INVOKABLE static QColor urgencyColor(const QDateTime& start, const QDateTime& now);
    // Hours and minutes in the locale's short time format, in local time.
    Q_INVOKABLE static QString startTimeText(const QDateTime& start);
    // The header dot for the system calendar source's status name.
    Q_INVOKABLE static QColor statusColor(const QString& status);
    // The calendar's colour at full opacity, or blue when the event has none.
    Q_INVOKABLE static QColor calendarDotColor(const QVariant& calendarColor);
    Q_INVOKABLE static QVariantList visibleEvents(const QVariantList& events);
    // "+ N more" for the events past the visible rows; empty when all are shown.
    Q_INVOKABLE static QString overflowText(int eventCount);
};

} // namespace tellwick
