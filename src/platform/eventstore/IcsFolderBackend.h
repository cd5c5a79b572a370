#pragma once

#include "EventStoreBackend.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace tellwick {

// iCalendar files in one folder: each *.ics file is a calendar, and each sub-folder of
// *.ics files is one (vdir layout, with optional "displayname" and "color" files).
// Parsed files, and their instances over the last window asked for (widened), are kept
// until their modification time or size changes.
class IcsFolderBackend final : public EventStoreBackend {
public:
    explicit IcsFolderBackend(QString folder);
    ~IcsFolderBackend() override;

    QString prefix() const override { return QStringLiteral("ics"); }
    EventAuthorizationStatus accessStatus() const override;
    Error requestAccess() override;
    StoreListing listing() override;
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QSet<QString>& calendarIDs) override;
    std::chrono::milliseconds answerTimeout() const override
    {
        return std::chrono::milliseconds::max(); // local files: always waited for
    }

    struct ParsedFile;

private:
    struct CalendarEntry;
    // `problems`, when given, gets what could not be read.
    QList<CalendarEntry> scan(QList<StoreProblem>* problems = nullptr);
    std::shared_ptr<const ParsedFile> load(const QString& path);
    // Every instance of the file's events overlapping [from, to), in file order; false
    // when a rule was cut short.
    static bool expand(const ParsedFile& file, const QString& idPrefix, const QDateTime& from,
                       const QDateTime& to, QList<StoreEvent>& out);

    QString m_folder;
    std::mutex m_mutex; // libical components are not safe to walk from two threads
    QHash<QString, std::shared_ptr<const ParsedFile>> m_cache;
};

} // namespace tellwick
