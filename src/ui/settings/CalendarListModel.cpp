/*
 * Keeps the calendars as a flat list of rows and serves them to views through roles.
 * setCalendars() rebuilds the rows inside a model reset, while setSelection() and setProblems()
 * leave them in place and announce a single role. An edit from a view enters through setData() and
 * leaves as selectionEdited. If the receiver answers with setSelection(), that row already matches
 * and nothing more is emitted for it.
 */
#include "CalendarListModel.h"

namespace tellwick {

void CalendarListModel::setCalendars(const QList<Calendar>& calendars,
                                     const QSet<QString>& selected)
{
    const int before = count();
    const int foldersBefore = m_folderCount;
    beginResetModel();
    m_rows.clear();
    m_folderCount = 0;
    int systemRows = 0;
    // Two passes form the groups. Calendars from system, folder, system become system 0, system 1,
    // folder 0. A source that is neither name counts as system.
    for (const Calendar& c : calendars)
        if (c.source != QLatin1String(folderSource))
            m_rows.append({c, selected.contains(c.identifier), systemRows++});
    for (const Calendar& c : calendars)
        if (c.source == QLatin1String(folderSource))
            m_rows.append({c, selected.contains(c.identifier), m_folderCount++});
    endResetModel();
    // Comparing the total alone is not enough: replacing a system calendar by a folder one keeps
    // the total but changes both group counts.
    if (count() != before || m_folderCount != foldersBefore)
        Q_EMIT countChanged();
}

void CalendarListModel::setSelection(const QSet<QString>& selected)
{
    for (int i = 0; i < count(); ++i) {
        Row& row = m_rows[i];
        const bool on = selected.contains(row.calendar.identifier);
        if (row.selected == on)
            continue;
        // Stored before the signal, because views read the new value back while handling it.
        row.selected = on;
        Q_EMIT dataChanged(index(i), index(i), {SelectedRole});
    }
}

void CalendarListModel::setProblems(const QHash<QString, QString>& reasons)
{
    if (reasons == m_problems)
        return;
    m_problems = reasons;
    if (count() > 0)
        Q_EMIT dataChanged(index(0), index(count() - 1), {ProblemRole});
}

int CalendarListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant CalendarListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case IdentifierRole:
        return row.calendar.identifier;
    case TitleRole:
        return row.calendar.title;
    case ColorRole:
        return row.calendar.color;
    case SelectedRole:
        return row.selected;
    case ProblemRole:
        // Gives an empty string when no problem is known for the calendar.
        return m_problems.value(row.calendar.identifier);
    case SourceRole:
        return row.calendar.source;
    case GroupIndexRole:
        return row.groupIndex;
    default:
        return {};
    }
}

bool CalendarListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != SelectedRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    Row& row = m_rows[index.row()];
    row.selected = value.toBool();
    Q_EMIT dataChanged(index, index, {SelectedRole});
    Q_EMIT selectionEdited(row.calendar.identifier, row.selected);
    return true;
}

Qt::ItemFlags CalendarListModel::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

QHash<int, QByteArray> CalendarListModel::roleNames() const
{
    return {{IdentifierRole, "identifier"}, {TitleRole, "title"},     {ColorRole, "color"},
            {SelectedRole, "selected"},     {ProblemRole, "problem"}, {SourceRole, "source"},
            {GroupIndexRole, "groupIndex"}};
}

} // namespace tellwick
