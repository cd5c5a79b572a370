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
//
// Expansion is bounded: a series over its bounds is skipped, and a file whose expansion
// takes too long is left out of the answer; both verdicts hold until the file changes.
// A file with rules expands on a thread of its own, so a call into libical that never
// returns costs that file alone.
class IcsFolderBackend final : public EventStoreBackend {
public:
    struct Limits {
        int stepsPerRule = 100000;     // occurrences one rule may walk through
        int instancesPerSeries = 5000; // in the window expanded at once (two days or more)
        int instancesPerFile = 50000;  // likewise, over all the file's series
        std::chrono::milliseconds fileCpu{2000};    // processor time of one file's expansion
        std::chrono::milliseconds fileWait{5000};   // waited for a file that does not return
        std::chrono::milliseconds answerWait{5000}; // all files of one answer together
    };

    explicit IcsFolderBackend(QString folder) : IcsFolderBackend(std::move(folder), Limits{}) {}
    IcsFolderBackend(QString folder, Limits limits);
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

    QString m_folder;
    Limits m_limits;
    std::mutex m_mutex; // libical components are not safe to walk from two threads
    QHash<QString, std::shared_ptr<const ParsedFile>> m_cache;
    // The links and side files the last scan skipped, with their lines: each said once.
    QHash<QString, QString> m_reportedSkips;
};

} // namespace tellwick
