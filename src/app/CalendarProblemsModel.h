#pragma once

#include "platform/eventstore/EventStore.h"

#include <QAbstractListModel>
#include <QList>

namespace tellwick {

// What the system source could not read at its last fetch, as the views read it: one row
// per problem, in the store's order (calendarIdentifier: empty for the folder or a
// service; calendarTitle, path, reason).
class CalendarProblemsModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        CalendarIdentifierRole = Qt::UserRole + 1,
        CalendarTitleRole,
        PathRole,
        ReasonRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row in one step.
    void setProblems(const QList<StoreProblem>& problems);
    const QList<StoreProblem>& problems() const { return m_problems; }

    int count() const { return int(m_problems.size()); }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<StoreProblem> m_problems;
};

} // namespace tellwick
