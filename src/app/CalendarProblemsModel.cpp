/*
 * Holds the store's problems as a flat list for the views. setProblems() swaps the whole list
 * inside a model reset, and data() then reads it by row, under the role names that roleNames()
 * gives out.
 */
#include "CalendarProblemsModel.h"

namespace tellwick {

void CalendarProblemsModel::setProblems(const QList<StoreProblem>& problems)
{
    // Taken before the swap: two problems replaced by two others reset the rows without
    // countChanged.
    const int before = count();
    beginResetModel();
    m_problems = problems;
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

int CalendarProblemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant CalendarProblemsModel::data(const QModelIndex& index, int role) const
{
    // Turns away foreign or out-of-range indexes, so at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StoreProblem& problem = m_problems.at(index.row());
    switch (role) {
    case CalendarIdentifierRole:
        return problem.calendarIdentifier;
    case CalendarTitleRole:
        return problem.calendarTitle;
    case PathRole:
        return problem.path;
    case ReasonRole:
        return problem.reason;
    default:
        return {};
    }
}

QHash<int, QByteArray> CalendarProblemsModel::roleNames() const
{
    return {{CalendarIdentifierRole, "calendarIdentifier"},
            {CalendarTitleRole, "calendarTitle"},
            {PathRole, "path"},
            {ReasonRole, "reason"}};
}

} // namespace tellwick
