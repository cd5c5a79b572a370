// The JSON settings file: registered defaults, typed reads, immediate atomic writes,
// and what happens to a file we cannot use.
#include "platform/UserDefaults.h"
#include "StdoutCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using tellwick::UserDefaults;

using OptString = std::optional<QString>;
using OptList = std::optional<QVariantList>;
// Checks UserDefaults through both of its faces: what the typed getters answer and what the JSON
// file on disk holds. Every test gets a new temporary folder from init(), builds a store on a
// path, and reads the file back with independent helpers instead of asking the store. A restart is
// imitated by building a second store on the same path. Tests of unusable files and failing writes
// also capture standard output, because the number and content of the reported lines are part of
// the behaviour. The two optional types are registered here so that they can serve as test data
// columns or print in comparisons.
Q_DECLARE_METATYPE(OptString)
Q_DECLARE_METATYPE(OptList)

namespace {

// Replaces the whole file; the QFile destructor flushes and closes it, so the bytes are there on
// return. A failed QVERIFY marks the test as failed but leaves only this helper, and the caller
// goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing file, broken JSON and a non-object all give an empty object, so an absent key here
// does not prove that the file exists.
QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Lists folders as well as files, because a folder standing in place of the settings file is kept
// aside too. The result is sorted by name, which makes two listings comparable.
QStringList asideFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("settings.json.corrupt-*")}, QDir::AllEntries,
                               QDir::Name);
}

} // namespace

class TestUserDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void registeredDefaultsAnswerWithoutWriting();
    void typesSurviveARestart();
    void everyWriteIsAtOnceAndAtomic();
    void removeDeletesTheKey();
    void typedReads_data();
    void typedReads();
    void unusableFileIsKeptAside_data();
    void unusableFileIsKeptAside();
    void everyUnusableFileGetsItsOwnName();
    void unwritableFolderKeepsValuesInMemory_data();
    void unwritableFolderKeepsValuesInMemory();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Runs before every test function and every data row. Assigning m_dir deletes the previous folder,
// so no row sees another's files.
void TestUserDefaults::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("settings.json"));
}

void TestUserDefaults::registeredDefaultsAnswerWithoutWriting()
{
    UserDefaults store(m_path);
    store.registerDefaults({{QStringLiteral("a"), 3}, {QStringLiteral("b"), QStringLiteral("x")}});
    QCOMPARE(store.integer(QStringLiteral("a")), 3);
    QCOMPARE(store.string(QStringLiteral("b")), OptString(QStringLiteral("x")));
    // The getter answers 3 while nothing is stored: defaults and stored values are separate
    // layers.
    QVERIFY(!store.hasStoredValue(QStringLiteral("a")));
    QVERIFY(!store.object(QStringLiteral("missing")).isValid());
    QVERIFY(!QFileInfo::exists(m_path));

    // A stored value wins over the default, and re-registering does not disturb it.
    store.set(QStringLiteral("a"), 7);
    store.registerDefaults({{QStringLiteral("a"), 4}});
    QCOMPARE(store.integer(QStringLiteral("a")), 7);
    QVERIFY(store.hasStoredValue(QStringLiteral("a")));
    // The write of "a" must not carry the registered default of "b" into the file, or a later
    // change of that default would have no effect.
    QVERIFY(!readObject(m_path).contains(QStringLiteral("b")));
}

void TestUserDefaults::typesSurviveARestart()
{
    {
        UserDefaults store(m_path);
        store.set(QStringLiteral("int"), 42);
        store.set(QStringLiteral("double"), 0.95);
        store.set(QStringLiteral("bool"), true);
        store.set(QStringLiteral("string"), QStringLiteral("Glass"));
        store.set(QStringLiteral("ints"), QVariantList{1, 5, 10, 15});
        store.set(QStringLiteral("strings"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
    }
    // The first store is gone by now, so these values can only come from the file.
    UserDefaults store(m_path);
    // A whole number set as an int comes back as a 64-bit integer, since JSON does not record the
    // C++ type. Callers should not depend on the exact integer type.
    QCOMPARE(store.object(QStringLiteral("int")).typeId(), int(QMetaType::LongLong));
    QCOMPARE(store.integer(QStringLiteral("int")), 42);
    QCOMPARE(store.object(QStringLiteral("double")).typeId(), int(QMetaType::Double));
    QCOMPARE(store.doubleValue(QStringLiteral("double")), 0.95);
    QCOMPARE(store.object(QStringLiteral("bool")).typeId(), int(QMetaType::Bool));
    QCOMPARE(store.boolean(QStringLiteral("bool")), true);
    QCOMPARE(store.string(QStringLiteral("string")), OptString(QStringLiteral("Glass")));
    const auto ints = store.array(QStringLiteral("ints"));
    QVERIFY(ints);
    QCOMPARE(ints->size(), 4);
    for (const QVariant& v : *ints)
        QCOMPARE(v.typeId(), int(QMetaType::LongLong));
    QCOMPARE(ints->at(3).toInt(), 15);
    QCOMPARE(store.stringArray(QStringLiteral("strings")),
             std::optional<QStringList>(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // A list with non-string elements gives no string list at all; the numbers are not converted.
    QCOMPARE(store.stringArray(QStringLiteral("ints")), std::optional<QStringList>());
}

void TestUserDefaults::everyWriteIsAtOnceAndAtomic()
{
    UserDefaults store(m_path);
    store.set(QStringLiteral("a"), 1);
    QCOMPARE(readObject(m_path).value(QStringLiteral("a")).toInt(), 1);

    // The inode identifies the file itself and not its name, so it tells a replacement from a
    // rewrite in place.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &before), 0);
    store.set(QStringLiteral("b"), 2);
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &after), 0);
    // Replaced by a rename, never rewritten in place, and no temporary file is left.
    QVERIFY(before.st_ino != after.st_ino);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.json")});
    const QJsonObject stored = readObject(m_path);
    QCOMPARE(stored.value(QStringLiteral("a")).toInt(), 1);
    QCOMPARE(stored.value(QStringLiteral("b")).toInt(), 2);
}

void TestUserDefaults::removeDeletesTheKey()
{
    UserDefaults store(m_path);
    store.registerDefaults({{QStringLiteral("a"), 3}});
    store.set(QStringLiteral("a"), 9);
    store.remove(QStringLiteral("a"));
    QVERIFY(!readObject(m_path).contains(QStringLiteral("a")));
    QVERIFY(!store.hasStoredValue(QStringLiteral("a")));
    // With the stored 9 gone, the registered 3 shows through again.
    QCOMPARE(store.integer(QStringLiteral("a")), 3);
    store.remove(QStringLiteral("never-set")); // harmless
    QVERIFY(readObject(m_path).isEmpty());
}

// One stored value per row, with the answer of each getter to it. The getters convert
// independently, so a value may be usable as one type and not as another.
void TestUserDefaults::typedReads_data()
{
    QTest::addColumn<QByteArray>("json"); // the stored value as JSON text; empty: no value
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<double>("number");
    QTest::addColumn<OptString>("string");
    QTest::addColumn<bool>("isArray");

    const OptString none;
    QTest::newRow("missing") << QByteArray() << qint64(0) << false << 0.0 << none << false;
    QTest::newRow("integer") << QByteArray("7") << qint64(7) << true << 7.0 << OptString("7")
                             << false;
    QTest::newRow("zero") << QByteArray("0") << qint64(0) << false << 0.0 << OptString("0")
                          << false;
    // Truncation is toward zero: 3.9 gives 3 and, in the next row, -3.9 gives -3 and not -4.
    QTest::newRow("double truncates")
        << QByteArray("3.9") << qint64(3) << true << 3.9 << OptString("3.9") << false;
    QTest::newRow("negative double truncates")
        << QByteArray("-3.9") << qint64(-3) << true << -3.9 << OptString("-3.9") << false;
    // A Boolean reads as the number 1 but has no string form, unlike a number, which does.
    QTest::newRow("true") << QByteArray("true") << qint64(1) << true << 1.0 << none << false;
    QTest::newRow("false") << QByteArray("false") << qint64(0) << false << 0.0 << none << false;
    QTest::newRow("numeric string")
        << QByteArray("\"42\"") << qint64(42) << true << 42.0 << OptString("42") << false;
    // The text "4.5" reads as 4 and as 4.5, yet it is false as a Boolean, while the number 3.9 is
    // true. Boolean reading of text has its own rule: "42" and "YES" are true.
    QTest::newRow("decimal string")
        << QByteArray("\"4.5\"") << qint64(4) << false << 4.5 << OptString("4.5") << false;
    QTest::newRow("YES string") << QByteArray("\"YES\"") << qint64(0) << true << 0.0
                                << OptString("YES") << false;
    QTest::newRow("other string") << QByteArray("\"purple\"") << qint64(0) << false << 0.0
                                  << OptString("purple") << false;
    QTest::newRow("array") << QByteArray("[1, 2]") << qint64(0) << false << 0.0 << none << true;
    QTest::newRow("object") << QByteArray("{\"x\": 1}") << qint64(0) << false << 0.0 << none
                            << false;
    QTest::newRow("null") << QByteArray("null") << qint64(0) << false << 0.0 << none << false;
}

void TestUserDefaults::typedReads()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, integer);
    QFETCH(bool, boolean);
    QFETCH(double, number);
    QFETCH(OptString, string);
    QFETCH(bool, isArray);

    // Wraps the row's text into a document: 7 becomes {"key": 7}. For the "missing" row no file is
    // written at all.
    if (!json.isEmpty())
        writeFile(m_path, "{\"key\": " + json + "}");
    UserDefaults store(m_path);
    const QString key = QStringLiteral("key");
    QCOMPARE(store.integer(key), integer);
    QCOMPARE(store.boolean(key), boolean);
    QCOMPARE(store.doubleValue(key), number);
    QCOMPARE(store.string(key), string);
    QCOMPARE(store.array(key).has_value(), isArray);
}

void TestUserDefaults::unusableFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: a folder stands where the file should
    QTest::newRow("not JSON") << QByteArray("{\"alertMinutesBefore\": 5,");
    QTest::newRow("JSON but not an object") << QByteArray("[1, 2, 3]");
    // The length is given explicitly because the data starts with a zero byte, at which a plain C
    // string would end: 3 bytes plus the 8 of " garbage" make 11.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe garbage", 11);
    QTest::newRow("a folder in its place") << QByteArray();
}

void TestUserDefaults::unusableFileIsKeptAside()
{
    QFETCH(QByteArray, content);
    if (content.isEmpty()) {
        // Makes a folder with the settings file's own name. The file put inside later shows that
        // the folder was moved with its content.
        QVERIFY(QDir().mkpath(m_path));
        writeFile(m_path + QStringLiteral("/inside"), "kept");
    } else {
        writeFile(m_path, content);
    }

    // Optional, so that the store can be built inside the capture block and still be used after
    // it.
    std::optional<UserDefaults> store;
    QStringList output;
    {
        StdoutCapture capture;
        store.emplace(m_path);
        store->registerDefaults({{QStringLiteral("alertMinutesBefore"), 3}});
        output = capture.lines();
    }

    // One line for the whole incident, naming both the original path and the new name so that the
    // user can find the file.
    QCOMPARE(output.size(), 1);
    QVERIFY2(output[0].contains(m_path), qPrintable(output[0]));
    QCOMPARE(store->integer(QStringLiteral("alertMinutesBefore")), 3);
    QVERIFY(!store->hasStoredValue(QStringLiteral("alertMinutesBefore")));

    const QStringList aside = asideFiles(m_dir->path());
    QCOMPARE(aside.size(), 1);
    QVERIFY2(output[0].contains(aside[0]), qPrintable(output[0]));
    const QString kept = m_dir->filePath(aside[0]);
    if (content.isEmpty())
        QCOMPARE(readFile(kept + QStringLiteral("/inside")), QByteArray("kept"));
    else
        QCOMPARE(readFile(kept), content);

    // The next write starts a fresh file and leaves the kept one alone.
    store->set(QStringLiteral("alertMinutesBefore"), 10);
    QCOMPARE(readObject(m_path).value(QStringLiteral("alertMinutesBefore")).toInt(), 10);
    // The same list as before: a write over a fresh path sets nothing further aside.
    QCOMPARE(asideFiles(m_dir->path()), aside);
    if (!content.isEmpty())
        QCOMPARE(readFile(kept), content);
}

void TestUserDefaults::everyUnusableFileGetsItsOwnName()
{
    // Broken again and again within the same moment: each one is kept.
    QStringList contents;
    for (int i = 0; i < 5; ++i) {
        // The open brace makes the text invalid JSON, and the number makes each content
        // recognisable later.
        contents << QStringLiteral("broken %1 {").arg(i);
        writeFile(m_path, contents.last().toUtf8());
        StdoutCapture capture;
        // Construction alone moves the broken file away, which frees the path for the next round.
        UserDefaults store(m_path);
        capture.lines();
    }
    const QStringList aside = asideFiles(m_dir->path());
    QCOMPARE(aside.size(), 5);
    QStringList keptContents;
    for (const QString& name : aside)
        keptContents << QString::fromUtf8(readFile(m_dir->filePath(name)));
    // The order of the names need not be the order of creation, so the contents are sorted.
    // "broken 0 {" to "broken 4 {" were made in sorted order already.
    keptContents.sort();
    QCOMPARE(keptContents, contents);
}

void TestUserDefaults::unwritableFolderKeepsValuesInMemory_data()
{
    QTest::addColumn<bool>("readOnlyMode");
    // A file where the folder should be stops even root.
    QTest::newRow("folder path runs through a file") << false;
    QTest::newRow("read-only folder") << true;
}

// Makes writing impossible in one of two ways, checks that the store goes on from memory, then
// removes the obstacle and checks that the next write catches up.
void TestUserDefaults::unwritableFolderKeepsValuesInMemory()
{
    QFETCH(bool, readOnlyMode);
    const QString folder = m_dir->filePath(QStringLiteral("config"));
    const QString path = folder + QStringLiteral("/settings.json");
    if (readOnlyMode) {
        // Permission bits do not stop root, so the write would succeed and the test would prove
        // nothing.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QDir().mkpath(folder));
        // Without write permission no file can be created in the folder, though it can still be
        // entered and read.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else {
        writeFile(folder, "not a folder");
    }

    UserDefaults store(path);
    QStringList output;
    {
        StdoutCapture capture;
        store.set(QStringLiteral("a"), 1);
        store.set(QStringLiteral("b"), 2);
        store.remove(QStringLiteral("a"));
        output = capture.lines();
    }

    // Three changes failed to reach the disk but only one line was printed: a lasting failure is
    // not reported again for each write.
    QCOMPARE(output.size(), 1);
    QVERIFY2(output[0].contains(path), qPrintable(output[0]));
    QVERIFY(!store.lastWriteError().isEmpty());
    // Removal takes effect in memory even though its write failed.
    QVERIFY(!store.hasStoredValue(QStringLiteral("a")));
    QCOMPARE(store.integer(QStringLiteral("b")), 2);

    // Once the folder can be written, the next write saves everything held in memory.
    if (readOnlyMode) {
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    } else {
        // This leaves no folder at all, so the next write has to create it first.
        QVERIFY(QFile::remove(folder));
    }
    store.set(QStringLiteral("c"), 3);
    QVERIFY(store.lastWriteError().isEmpty());
    // Setting "c" wrote the complete state: "b" from the failed period is there, and "a" stays
    // removed.
    const QJsonObject stored = readObject(path);
    QCOMPARE(stored.value(QStringLiteral("b")).toInt(), 2);
    QCOMPARE(stored.value(QStringLiteral("c")).toInt(), 3);
    QVERIFY(!stored.contains(QStringLiteral("a")));
}

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
