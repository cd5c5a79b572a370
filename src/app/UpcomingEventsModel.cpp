/*
 * Serves a copied list of calendar events to item views as flat, read-only rows. setEvents() swaps
 * the whole list inside a model reset, rowCount() and data() then answer from that list, and
 * roleNames() gives the names under which QML reads the same roles.
 */
#include "UpcomingEventsModel.h"

#include <QColor>

namespace tellwick {

void UpcomingEventsModel::setEvents(const QList<CalendarEvent>& events)
{
    // Read before the swap, because count() looks at m_events: replacing 3 events by 3 others
    // resets the rows but emits no countChanged.
    const int before = count();
    beginResetModel();
    m_events = events;
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

int UpcomingEventsModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent gets 0; only the root has the events.
    return parent.isValid() ? 0 : count();
}

QVariant UpcomingEventsModel::data(const QModelIndex& index, int role) const
{
    // An index outside the list yields an empty QVariant, so at() below is reached only with an
    // existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CalendarEvent& event = m_events.at(index.row());
    switch (role) {
    case EventIDRole:
        return event.id;
    case TitleRole:
        return event.title;
    case StartDateRole:
        return event.startDate;
    case HasMeetingURLRole:
        return event.meetingURL.has_value();
    case CalendarColorRole:
        if (!event.calendarColor)
            return QColor();
        return QColor::fromRgbF(float(event.calendarColor->red), float(event.calendarColor->green),
                                float(event.calendarColor->blue));
    case IsTentativeRole:
        return event.isTentative;
    case MeetingServiceRole:
        return event.meetingType ? event.meetingType->rawValue() : QString();
    case CalendarNameRole:
        return event.calendarName;
    case IsAllDayRole:
        return event.isAllDay;
    case LocationRole:
        return CalendarEvent::shownLocation(event.location);
    default:
        return {};
    }
}

QHash<int, QByteArray> UpcomingEventsModel::roleNames() const
{
    return {{EventIDRole, "eventID"},
            {TitleRole, "title"},
            {StartDateRole, "startDate"},
            {HasMeetingURLRole, "hasMeetingURL"},
            {CalendarColorRole, "calendarColor"},
            {IsTentativeRole, "isTentative"},
            {MeetingServiceRole, "meetingService"},
            {CalendarNameRole, "calendarName"},
            {IsAllDayRole, "isAllDay"},
            {LocationRole, "location"}};
}

} // namespace tellwick
