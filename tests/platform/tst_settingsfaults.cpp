// The settings file under faults: a process killed while writing, files that do not
// load, and a folder that cannot be written.
#include "PipeRelease.h"
#include "platform/UserDefaults.h"
#include "StdoutCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using tellwick::UserDefaults;

namespace {

// Both the number of assignments in the child and the length of the list after a run that was not
// killed.
constexpr int kAssignments = 1000;
// As the first argument it makes this same binary act as the child that gets killed.
const QString kChildFlag = QStringLiteral("--assign");

// The child: 1,000 assignments of a growing list (the file grows with it), each
// acknowledged on standard output once set() has returned.
int runAssignments(const QString& path)
{
    UserDefaults defaults(path);
    QVariantList list;
    // Counting from 1 makes a list of n entries end in "calendar-n", which lets the parent check
    // the last entry against the size alone.
    for (int n = 1; n <= kAssignments; ++n) {
        list.append(QStringLiteral("calendar-%1").arg(n));
        defaults.set(QStringLiteral("selectedCalendarIDs"), list);
        // Printed only after set() has returned, so a number the parent reads stands for a
        // finished assignment. Output to a pipe is buffered in blocks; without the flush the
        // numbers would arrive late and in bulk, and the kill would discard some.
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
    return 0;
}

// True only if the file opened and took all the bytes; write() returns -1 on an error, which fails
// the comparison too. The file is closed on return.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that does not open reads as empty, just like an empty one. The caller takes the name from
// a folder listing, so it already knows that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSettingsFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWhileAssigningLeavesALoadableFile()
    {
        // One folder serves all rounds, so each child after the first starts from whatever the
        // round before left behind, including the remains of a write cut short.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        auto* rng = QRandomGenerator::global();
        // Round 0 lets the child finish and gives the full list of 1000. The other eleven pick
        // from 1 to 999, as the upper bound of bounded() is excluded.
        for (int round = 0; round < 12; ++round) {
            // Kill after a random number of acknowledged assignments: the process is
            // then somewhere inside a later one.
            const int killAfter = round == 0 ? kAssignments : int(rng->bounded(1, kAssignments));
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({kChildFlag, path});
            // Only standard error is passed through, so complaints from the child show in the
            // test's output while standard output carries just the numbers.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start();
            QVERIFY(child.waitForStarted());
            int acknowledged = 0;
            while (acknowledged < killAfter && child.state() != QProcess::NotRunning) {
                // Buffered lines are looked for first: waitForReadyRead() waits for new data and
                // would not report what has already arrived. Thirty seconds of silence end the
                // loop, and the count check below then fails the test.
                if (!child.canReadLine() && !child.waitForReadyRead(30000))
                    break;
                // Takes all the lines at hand and keeps the last number, so the count can pass the
                // goal: with a goal of 400 and lines up to 412 waiting, it becomes 412.
                while (child.canReadLine())
                    acknowledged = child.readLine().trimmed().toInt();
            }
            // A child that acknowledged everything ends by itself. SIGKILL cannot be caught, so no
            // destructor or cleanup runs in the others.
            if (acknowledged < kAssignments)
                ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(30000));
            QVERIFY2(acknowledged >= killAfter, qPrintable(QString::number(acknowledged)));

            // Set up before the constructor, since that is where the file is loaded and a failed
            // load would print its line.
            StdoutCapture out;
            UserDefaults defaults(path);
            const QStringList lines = out.lines();
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
            // Every acknowledged assignment is in the file, and the file is whole.
            const auto ids = defaults.stringArray(QStringLiteral("selectedCalendarIDs"));
            QVERIFY(ids);
            // The child works on until the signal lands, so the file may be ahead of the last
            // number read: after 412 it may hold 415 entries, the last being "calendar-415". Fewer
            // than 412 would mean a finished assignment was lost.
            QVERIFY2(ids->size() >= acknowledged, qPrintable(QString::number(ids->size())));
            QCOMPARE(ids->last(), QStringLiteral("calendar-%1").arg(ids->size()));
            if (round == 0)
                QCOMPARE(ids->size(), kAssignments);
        }
        // Nothing was ever kept aside: no load failed.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.corrupt-*")}), QStringList());
    }

    // Where a row contains alertMinutesBefore it says 10, while the test registers 3 as the
    // default, so a value rescued from a broken file would show.
    void unloadableFileIsKeptAsideAndDefaultsApply_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\n  \"alertMinutesBefore\": 10,\n  \"soun");
        QTest::newRow("empty") << QByteArray();
        // The length is given because the bytes begin with a zero; without it the constructor
        // would stop there and this row would repeat the empty one.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x89PNG\r\n\x1a\n\x00\x01", 12);
        QTest::newRow("array instead of object") << QByteArray("[{\"alertMinutesBefore\": 10}]");
        QTest::newRow("bare number") << QByteArray("10");
        QTest::newRow("UTF-16") << QByteArray("\xff\xfe{\x00}\x00", 6);
        // The part before the garbage is a complete object, yet nothing of it may be used.
        QTest::newRow("object followed by garbage") << QByteArray("{\"alertMinutesBefore\": 10} x");
    }
    void unloadableFileIsKeptAsideAndDefaultsApply()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        {
            // The block ends the life of the QFile, which flushes and closes it before
            // UserDefaults reads the path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        StdoutCapture out;
        UserDefaults defaults(path);
        defaults.registerDefaults({{QStringLiteral("alertMinutesBefore"), 3}});
        QCOMPARE(defaults.integer(QStringLiteral("alertMinutesBefore")), 3);
        // Shows that the 3 came from the registered defaults and not from anything loaded.
        QVERIFY(!defaults.hasStoredValue(QStringLiteral("alertMinutesBefore")));
        // The first write after a failed load: it must create a new file without touching the copy
        // kept aside.
        defaults.set(QStringLiteral("soundName"), QStringLiteral("Glass"));
        const QStringList lines = out.lines();
        // One line covers both the failed load and the write after it.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Settings file ")), qPrintable(lines[0]));

        // The user's bytes are kept, unchanged, beside a fresh file that loads.
        const QStringList kept =
            QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")});
        QCOMPARE(kept.size(), 1);
        QVERIFY(lines[0].contains(kept[0]));
        QCOMPARE(readAll(dir.filePath(kept[0])), content);
        StdoutCapture again;
        // A second object has to read the file, so finding "Glass" here proves that it reached the
        // disk and not just the memory of the first.
        UserDefaults reloaded(path);
        QCOMPARE(again.lines(), QStringList());
        QCOMPARE(reloaded.string(QStringLiteral("soundName")), QStringLiteral("Glass"));
    }

    // Something other than a regular file, or one far larger than settings ever are: not
    // waited on, not read without end; kept aside like a file that does not parse.
    void specialFileIsNotReadAndDefaultsApply_data()
    {
        // "kind" picks what is put at the settings path, and "problem" is the reason expected in
        // the printed line.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("named pipe")
            << QStringLiteral("fifo") << QStringLiteral("(not a regular file)");
        QTest::newRow("link to /dev/zero")
            << QStringLiteral("zero") << QStringLiteral("(not a regular file)");
        QTest::newRow("link to a folder")
            << QStringLiteral("folder") << QStringLiteral("(not a regular file)");
        QTest::newRow("larger than 1 MB")
            << QStringLiteral("large") << QStringLiteral("(larger than 1 MB)");
    }
    void specialFileIsNotReadAndDefaultsApply()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        const QByteArray native = QFile::encodeName(path);
        if (kind == u"fifo") {
            // Nobody writes to this pipe, so a plain blocking open for reading would never return.
            QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        } else if (kind == u"zero") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == u"folder") {
            QVERIFY(QFile::link(dir.path(), path));
        } else {
            // Valid JSON: only its size keeps it from being read.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The padding alone is 1024 * 1024 = 1,048,576 bytes; the text around it takes the
            // file over the limit.
            f.write("{\"alertMinutesBefore\": 10, \"pad\": \"" + QByteArray(1024 * 1024, 'x') +
                    "\"}");
        }
        StdoutCapture out;
        // The constructor runs under a time limit, as it would hang if it opened the pipe. The
        // outer result is empty when the limit passed; the inner pointer holds the object, hence
        // the double dereference below. The path is copied into the call, so it does not depend on
        // this function's variable.
        const auto defaults = callBounded<std::shared_ptr<UserDefaults>>(
            [path] { return std::make_shared<UserDefaults>(path); }, {path});
        QVERIFY2(defaults, "reading the settings file blocked");
        (*defaults)->registerDefaults({{QStringLiteral("alertMinutesBefore"), 3}});
        QCOMPARE((*defaults)->integer(QStringLiteral("alertMinutesBefore")), 3);
        (*defaults)->set(QStringLiteral("soundName"), QStringLiteral("Glass"));
        const QStringList lines = out.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Settings file ") + path +
                                     QStringLiteral(" is unreadable ") + problem),
                 qPrintable(lines[0]));
        // Kept aside as it was; a regular file now holds what was set.
        const QStringList kept = QDir(dir.path())
                                     .entryList({QStringLiteral("settings.json.corrupt-*")},
                                                QDir::System | QDir::AllEntries);
        // The listing asks for QDir::System because entryList() otherwise leaves out pipes and
        // devices, and the kept pipe would not be found.
        QCOMPARE(kept.size(), 1);
        QVERIFY(lines[0].contains(kept[0]));
        // isFile() follows links, so a link to a regular file would pass it; the second check
        // makes sure that the link itself was replaced.
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        QCOMPARE(UserDefaults(path).string(QStringLiteral("soundName")), QStringLiteral("Glass"));
    }

    // A write cut short leaves QSaveFile's temporary file beside the settings; the next
    // start removes it, and only it.
    void leftoverTemporaryFilesAreRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QVERIFY(writeFile(path, "{\"alertMinutesBefore\": 10}"));
        // Both have the full settings name, a dot and six letters or digits, the form of
        // QSaveFile's temporary names.
        const QStringList leftovers{QStringLiteral("settings.json.aB3xYz"),
                                    QStringLiteral("settings.json.Q00000")};
        // Each misses that form in one way: a longer suffix with a hyphen, only three characters,
        // six characters with a hyphen among them, or the name of another file before the dot.
        const QStringList kept{
            QStringLiteral("settings.json.corrupt-20260101T000000000"),
            QStringLiteral("settings.json.bak"), QStringLiteral("settings.json.abc-12"),
            QStringLiteral("state.json.aB3xYz"), QStringLiteral("other.json.aB3xYz")};
        // These hold 5 and are cut short, while the settings file holds 10, so reading the wrong
        // file would give another value or a printed line.
        for (const QString& name : leftovers + kept)
            QVERIFY(writeFile(dir.filePath(name), "{\"alertMinutesBefore\": 5"));
        StdoutCapture out;
        UserDefaults defaults(path);
        QCOMPARE(defaults.integer(QStringLiteral("alertMinutesBefore")), 10);
        QCOMPARE(out.lines(), QStringList()); // nothing the user has to know
        for (const QString& name : leftovers)
            QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    }

    // Numbers beyond the integer range (found by fuzzing: the conversion was undefined).
    void outOfRangeNumbersReadAsTheNearestLimit_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("huge double") << QByteArray("{\"n\": 5.5e107}") << max;
        QTest::newRow("huge negative double") << QByteArray("{\"n\": -1e300}") << min;
        // One more than the largest qint64, which is 2^63 - 1. As a double the two are the same
        // number, so a check against the limit converted to double has to treat equality as out of
        // range.
        QTest::newRow("2^63 exactly") << QByteArray("{\"n\": 9223372036854775808}") << max;
        // A number stored as a string goes through the same limits.
        QTest::newRow("huge numeric string") << QByteArray("{\"n\": \"1e40\"}") << max;
        // The lower limit is a power of two and exact as a double, so it is in range and must come
        // through unchanged.
        QTest::newRow("-2^63 fits") << QByteArray("{\"n\": -9223372036854775808.0}") << min;
        // Towards zero: -7.9 becomes -7, where rounding down would give -8.
        QTest::newRow("fraction truncates") << QByteArray("{\"n\": -7.9}") << qint64(-7);
    }
    void outOfRangeNumbersReadAsTheNearestLimit()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        // f stays in scope to the end of the test, so it is closed by hand; otherwise the text
        // could still be in its buffer when UserDefaults reads the path.
        f.close();
        UserDefaults defaults(path);
        QCOMPARE(defaults.integer(QStringLiteral("n")), expected);
    }

    // As root permission bits do not stop a write, so the settings folder is made
    // impossible by a file standing where the folder should be; a folder without write
    // permission is tried as well when the test does not run as root.
    void unwritableFolderKeepsSettingsInMemory_data()
    {
        QTest::addColumn<bool>("fileInPlaceOfFolder");
        QTest::newRow("a file where the folder should be") << true;
        QTest::newRow("folder without write permission") << false;
    }
    void unwritableFolderKeepsSettingsInMemory()
    {
        QFETCH(bool, fileInPlaceOfFolder);
        if (!fileInPlaceOfFolder && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("tellwick"));
        if (fileInPlaceOfFolder) {
            // An empty regular file takes the folder's name, so neither the folder nor anything
            // below it can be created, whoever runs the test.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder));
            // Read and execute let the owner enter and list the folder, but no file can be created
            // in it, not even a temporary one.
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QString path = folder + QStringLiteral("/settings.json");
        StdoutCapture out;
        UserDefaults defaults(path);
        // Six assignments fail in all, counting the sound name, yet one line is expected: a
        // lasting failure is reported once and not for each write.
        for (int n = 1; n <= 5; ++n)
            defaults.set(QStringLiteral("alertMinutesBefore"), n);
        defaults.set(QStringLiteral("soundName"), QStringLiteral("Glass"));
        const QStringList lines = out.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Settings could not be saved to ")),
                 qPrintable(lines[0]));
        // The last of the five values, so later assignments still take effect in memory after the
        // first write has failed.
        QCOMPARE(defaults.integer(QStringLiteral("alertMinutesBefore")), 5);
        QCOMPARE(defaults.string(QStringLiteral("soundName")), QStringLiteral("Glass"));
        QVERIFY(!defaults.lastWriteError().isEmpty());
        QVERIFY(!QFile::exists(path));
        // Write permission comes back before the temporary folder is removed with everything in
        // it.
        if (!fileInPlaceOfFolder)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

int main(int argc, char** argv)
{
    // Decided before Qt Test sees the arguments, as it would reject the flag as an unknown option.
    // The three are the program, the flag and the settings path.
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == kChildFlag)
        return runAssignments(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestSettingsFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfaults.moc"
