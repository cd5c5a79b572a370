// Settings: the store and the preferences built over a settings file holding every
// setting, and one assignment with its atomic write-back.
#include "platform/LinuxDesktopShell.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tellwick;

namespace {

// The file sits inside dir, and QTemporaryDir deletes its folder when destroyed, so callers must
// keep dir alive for as long as they use the returned path.
QString fullSettingsFile(const QTemporaryDir& dir)
{
    QJsonArray calendars;
    for (int i = 0; i < 20; ++i)
        calendars.append(QStringLiteral("EventKit_calendar-%1").arg(i));
    const QJsonObject all{
        {QStringLiteral("alertMinutesBefore"), 5},
        {QStringLiteral("pollingIntervalSeconds"), 60},
        {QStringLiteral("launchAtLogin"), false},
        {QStringLiteral("showInDock"), false},
        {QStringLiteral("playSound"), true},
        {QStringLiteral("soundName"), QStringLiteral("Ping")},
        {QStringLiteral("includeAllDayEvents"), true},
        {QStringLiteral("outlookEnabled"), true},
        {QStringLiteral("defaultSnoozeDuration"), 10},
        {QStringLiteral("customSnoozeOptions"), QJsonArray{1, 2, 5, 10, 15, 30}},
        {QStringLiteral("showJoinButton"), true},
        {QStringLiteral("autoDismissAfterStart"), true},
        {QStringLiteral("autoDismissMinutes"), 7},
        {QStringLiteral("screenToUse"), 1},
        {QStringLiteral("alertOpacity"), 0.8},
        {QStringLiteral("showEventNotes"), true},
        {QStringLiteral("minimumMeetingDuration"), 15},
        {QStringLiteral("alertColorScheme"), QStringLiteral("blue")},
        {QStringLiteral("hasBeenLaunched"), true},
        {QStringLiteral("snoozeStyle"), QStringLiteral("absolute")},
        {QStringLiteral("enabledCalendarIDs"), calendars},
    };
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile file(path);
    // Stops the run here, because the timings would otherwise be taken without the stored values.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("could not write the settings file");
    // The write is buffered; the QFile destructor flushes and closes it on return, so the caller
    // finds complete JSON at the path.
    file.write(QJsonDocument(all).toJson());
    return path;
}

void BM_Construction(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = fullSettingsFile(dir);
    // Built outside the loop to keep its cost out of the timing.
    LinuxDesktopShell shell;
    for (auto _ : state) {
        // Both objects die at the end of the loop body, so an iteration measures their destruction
        // as well as the load and one read.
        UserDefaults defaults(path);
        PreferencesManager preferences(defaults, shell);
        benchmark::DoNotOptimize(preferences.alertMinutesBefore());
    }
}
BENCHMARK(BM_Construction)->Unit(benchmark::kMicrosecond);

void BM_AssignmentWriteBack(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = fullSettingsFile(dir);
    LinuxDesktopShell shell;
    UserDefaults defaults(path);
    PreferencesManager preferences(defaults, shell);
    // Starting from 1, the assigned values run 2, 3, up to 15, then 15 % 15 + 1 gives 1 again.
    // Neighbours differ, the range stays 1 to 15, and the first value, 2, differs from the 5 in
    // the file.
    int minutes = 1;
    for (auto _ : state) {
        minutes = minutes % 15 + 1; // a new value each time, so it is written
        preferences.setAlertMinutesBefore(minutes);
    }
}
BENCHMARK(BM_AssignmentWriteBack)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Comes first, so that Qt removes its own options from argv before the benchmark library
    // parses the rest, and the application object outlives the benchmarks.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
