#pragma once

#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace tellwick {

// The panel's rows: the first MenuBarLogic::maxVisibleEvents events of its source (the
// state's upcomingEvents), in the source's order, each with what its row shows at `now`
// (startTimeText, relativeStartText, urgencyColor, dotColor, serviceSymbol: the meeting
// service's symbol) beside the source's roles.
class VisibleEventsModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDateTime now READ now WRITE setNow NOTIFY nowChanged)

public:
    enum Role {
        StartTimeTextRole = Qt::UserRole + 100,
        RelativeStartTextRole,
        UrgencyColorRole,
        DotColorRole,
        ServiceSymbolRole,
    };
    Q_ENUM(Role)

    using QSortFilterProxyModel::QSortFilterProxyModel;

    QDateTime now() const { return m_now; }
    void setNow(const QDateTime& now);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void nowChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QDateTime m_now;
};

} // namespace tellwick
