#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tellwick {

// The Calendars tab's list: one row per calendar of the store, grouped by where it comes
// from (the desktop's calendar service first, then the calendar folder), in the store's
// order within a group, with its identifier, title, colour, source, place in its group,
// whether it is monitored, and why it cannot be read (empty when it can). A row's switch
// writes `selected`, which the model reports as selectionEdited.
class CalendarListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the Settings controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Rows of each source, for the group headings.
    Q_PROPERTY(int systemCount READ systemCount NOTIFY countChanged)
    Q_PROPERTY(int folderCount READ folderCount NOTIFY countChanged)

public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,
        TitleRole,
        ColorRole,
        SelectedRole,
        ProblemRole,
        SourceRole,     // systemSource or folderSource
        GroupIndexRole, // 0 for the first row of its source
    };
    Q_ENUM(Role)

    static constexpr const char* systemSource = "system";
    static constexpr const char* folderSource = "folder";

    struct Calendar {
        QString identifier;
        QString title;
        QColor color;
        QString source = QLatin1String(systemSource);
    };

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row.
    void setCalendars(const QList<Calendar>& calendars, const QSet<QString>& selected);
    // Follows a new selection without reporting it.
    void setSelection(const QSet<QString>& selected);
    // Why calendars cannot be read, by identifier; kept for the rows listed later.
    void setProblems(const QHash<QString, QString>& reasons);

    int count() const { return int(m_rows.size()); }
    int systemCount() const { return count() - m_folderCount; }
    int folderCount() const { return m_folderCount; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    // A row's switch was turned.
    void selectionEdited(const QString& identifier, bool selected);

private:
    struct Row {
        Calendar calendar;
        bool selected = false;
        int groupIndex = 0;
    };
    QList<Row> m_rows;
    int m_folderCount = 0;
    QHash<QString, QString> m_problems;
};

} // namespace tellwick
