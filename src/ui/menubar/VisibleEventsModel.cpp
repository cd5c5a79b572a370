/*
 * Cuts a source list down to its first few top-level rows and works out what a row displays when a
 * view asks for it. The extra roles are derived in data() from the source's own roles by way of
 * MenuBarLogic. Two of them also depend on the stored `now`, so setNow() announces a change to
 * make views read them again.
 */
#include "VisibleEventsModel.h"

#include "app/UpcomingEventsModel.h"
#include "common/Symbols.h"
#include "MenuBarLogic.h"

#include <QColor>

namespace tellwick {

void VisibleEventsModel::setNow(const QDateTime& now)
{
    if (now == m_now)
        return;
    m_now = now;
    Q_EMIT nowChanged();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0),
                           {StartTimeTextRole, RelativeStartTextRole, UrgencyColorRole});
}

bool VisibleEventsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // The limit applies to the source's row number, so the source has to be sorted already. With a
    // limit of 3, rows 0, 1 and 2 pass and row 3 does not.
    return !sourceParent.isValid() && sourceRow < MenuBarLogic::maxVisibleEvents;
}

QVariant VisibleEventsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case StartTimeTextRole:
    case RelativeStartTextRole:
    case UrgencyColorRole: {
        const QDateTime start =
            QSortFilterProxyModel::data(index, UpcomingEventsModel::StartDateRole).toDateTime();
        // Without a usable start date all three time roles are empty.
        if (!start.isValid())
            return {};
        const bool allDay =
            QSortFilterProxyModel::data(index, UpcomingEventsModel::IsAllDayRole).toBool();
        if (role == StartTimeTextRole)
            return MenuBarLogic::startTimeText(start, allDay);
        if (role == RelativeStartTextRole)
            return MenuBarLogic::relativeStartText(start, m_now, allDay);
        return MenuBarLogic::urgencyColor(start, m_now, allDay);
    }
    case DotColorRole:
        return MenuBarLogic::calendarDotColor(
            QSortFilterProxyModel::data(index, UpcomingEventsModel::CalendarColorRole)
                .value<QColor>(),
            QSortFilterProxyModel::data(index, UpcomingEventsModel::CalendarNameRole).toString());
    case ServiceSymbolRole: {
        const auto type = MeetingType::fromRawValue(
            QSortFilterProxyModel::data(index, UpcomingEventsModel::MeetingServiceRole).toString());
        // A missing or unrecognised service name still gets a symbol, the plain video one.
        return type ? Symbols::forMeetingService(*type) : QStringLiteral("video.fill");
    }
    default:
        return QSortFilterProxyModel::data(index, role);
    }
}

QHash<int, QByteArray> VisibleEventsModel::roleNames() const
{
    // Starts from the inherited names so that QML can keep using the source's roles beside the
    // added ones.
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(StartTimeTextRole, "startTimeText");
    names.insert(RelativeStartTextRole, "relativeStartText");
    names.insert(UrgencyColorRole, "urgencyColor");
    names.insert(DotColorRole, "dotColor");
    names.insert(ServiceSymbolRole, "serviceSymbol");
    return names;
}

} // namespace tellwick
