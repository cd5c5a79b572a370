#pragma once

#include "model/CalendarEvent.h"

#include <QAbstractListModel>
#include <QList>

namespace tellwick {

// The menu's event list as the views read it: one row per event, in list order, with
// what a row shows (eventID, title, startDate, hasMeetingURL, calendarColor: invalid
// when the calendar has none; calendarName; isTentative; isAllDay; meetingService: the
// service's name, empty without one; location: as views show it, empty without one).
class UpcomingEventsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        EventIDRole = Qt::UserRole + 1,
        TitleRole,
        StartDateRole,
        HasMeetingURLRole,
        CalendarColorRole,
        IsTentativeRole,
        MeetingServiceRole,
        CalendarNameRole,
        IsAllDayRole,
        LocationRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row in one step.
    void setEvents(const QList<CalendarEvent>& events);

    int count() const { return int(m_events.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<CalendarEvent> m_events;
};

} // namespace tellwick
