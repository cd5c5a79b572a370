#pragma once

#include "EventStoreBackend.h"

#include <QHash>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

namespace tellwick {

// iCalendar files in one folder: each *.ics file is a calendar, and each sub-folder of
// *.ics files is one (vdir layout, with optional "displayname" and "color" files).
// Files are kept read as compact records of their events, and their instances over the
// last window asked for (widened), until their modification time or size changes.
//
// The folder, its sub-folders and its calendar files are watched (inotify): while nothing
// was reported since the last look, an answer comes from what is kept, without touching
// the files. A watch that cannot be made leaves the look at every call as the check.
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
        // inotify watches the folder may take (a folder and each of its calendar files one):
        // the user's quota is shared with every program. Beyond them every call looks.
        int watches = 4096;
    };

    explicit IcsFolderBackend(QString folder) : IcsFolderBackend(std::move(folder), Limits{}) {}
    IcsFolderBackend(QString folder, Limits limits);
    ~IcsFolderBackend() override;

    static constexpr QLatin1String identifierPrefix{"ics"};
    QString prefix() const override { return identifierPrefix; }
    EventAuthorizationStatus accessStatus() const override;
    Error requestAccess() override;
    StoreListing listing() override;
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QSet<QString>& calendarIDs) override;
    // From what is kept, when nothing changed since the last look (see above); never
    // waiting for another call.
    std::optional<StoreListing> cachedListing() override;
    std::optional<QList<StoreEvent>> cachedEvents(const QDateTime& start, const QDateTime& end,
                                                  const QSet<QString>& calendarIDs) override;
    // Counts the blocking calls: only they read what changed.
    std::optional<quint64> cachedGeneration() override;
    std::chrono::milliseconds answerTimeout() const override
    {
        return std::chrono::milliseconds::max(); // local files: always waited for
    }

    // Calls into the file system so far (listings, stats, reads); what an unchanged
    // folder costs a poll.
    quint64 fileSystemCalls() const { return m_fileSystemCalls.load(); }

    struct ParsedFile;

private:
    struct CalendarEntry {
        StoreCalendar calendar;
        QStringList files;
    };
    // The calendars: kept while the watches report nothing, else looked up again.
    // `problems`, when given, gets what could not be read.
    QList<CalendarEntry> current(QList<StoreProblem>* problems = nullptr);
    QList<CalendarEntry> scan(QList<StoreProblem>* problems = nullptr);
    // Whether the file must be read (again): new, changed, or reported changed.
    bool needsReading(const QString& path);
    // Reads the files into the cache, several at once, and says what they hold that
    // cannot be read, in their order.
    void readFiles(const QStringList& paths);
    // Reads what the watches reported; true when something may have changed.
    bool takeChanges();
    // The last look is current and nothing was reported since (the mutex held).
    bool unchanged() const;
    // What the kept files could not be read of (the mutex held).
    void keptProblems(QList<StoreProblem>& problems) const;
    void watch(const QString& path);
    void counted(int calls = 1) const { m_fileSystemCalls += quint64(calls); }

    QString m_folder;
    Limits m_limits;
    std::mutex m_mutex; // one look at the folder at a time: the cache and the watches
    QHash<QString, std::shared_ptr<const ParsedFile>> m_cache;
    // The links and side files the last scan skipped, with their lines: each said once.
    QHash<QString, QString> m_reportedSkips;

    int m_inotify = -1;
    QHash<int, QStringList> m_watched;     // watch → the paths it stands for
    QHash<int, QStringList> m_watchedNext; // the watches the running look makes
    bool m_watchFailed = false;            // in the running look
    // The last look is current while the watches report nothing.
    bool m_upToDate = false;
    quint64 m_generation = 0;            // blocking calls so far
    std::atomic<bool> m_readable{false}; // the last current look opened the folder
    QList<CalendarEntry> m_entries;
    QSet<QString> m_touched;       // paths reported changed: read again whatever their stat says
    bool m_touchedUnknown = false; // reports were lost: read every file again
    mutable std::atomic<quint64> m_fileSystemCalls{0};
    QThreadPool m_readers; // reads the files of a first look side by side
};

} // namespace tellwick
