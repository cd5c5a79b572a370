// Clean pages of read-only file mappings leave the resident set and read back the same;
// pages written since the mapping was made, and files not named, are left alone; the
// program's own files are told from the others by the paths the mappings show.
#include "platform/ResidentPages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

using namespace tellwick;

namespace {

constexpr qsizetype kSize = 64 * 4096;

// Resident and anonymous kilobytes of this process's mapping that starts at `at`.
std::pair<qint64, qint64> residentAt(const void* at)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {-1, -1};
    const QByteArray start = QByteArray::number(quintptr(at), 16) + '-';
    bool inside = false;
    qint64 rss = -1, anonymous = -1;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        if (line.startsWith(start))
            inside = true;
        else if (inside && !line.isEmpty() && !(line.front() >= 'A' && line.front() <= 'Z'))
            break; // the next mapping's line; figures start with a capital letter
        else if (inside && line.startsWith("Rss:"))
            rss = line.sliced(4).simplified().split(' ').value(0).toLongLong();
        else if (inside && line.startsWith("Anonymous:"))
            anonymous = line.sliced(10).simplified().split(' ').value(0).toLongLong();
    }
    return {rss, anonymous};
}

} // namespace

class TestResidentPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mappingOfAFile_data();
    void mappingOfAFile();
    void programFilesAreThoseLoadedWithIt();
};

void TestResidentPages::mappingOfAFile_data()
{
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("named, as the file") << true << false << true;
    QTest::newRow("named, one page written") << true << true << false;
    QTest::newRow("not named") << false << false << false;
}

void TestResidentPages::mappingOfAFile()
{
    QFETCH(bool, named);
    QFETCH(bool, written);
    QFETCH(bool, dropped);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.so"));
    QByteArray bytes(kSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kSize; ++i)
        bytes[i] = char((i * 7 + i / 4096) & 0xff);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.write(bytes), kSize);
    QVERIFY(file.flush());
    // As the loader maps relocated data: written while writable, then read-only.
    void* mapped = ::mmap(nullptr, kSize, written ? PROT_READ | PROT_WRITE : PROT_READ, MAP_PRIVATE,
                          file.handle(), 0);
    QVERIFY(mapped != MAP_FAILED);
    auto* data = static_cast<char*>(mapped);
    if (written) {
        data[4096] = 'x';
        QCOMPARE(::mprotect(mapped, kSize, PROT_READ), 0);
    }
    const QByteArray expected = written ? QByteArray(bytes).replace(4096, 1, "x") : bytes;
    QCOMPARE(QByteArray(data, kSize), expected); // every page touched
    const auto [rssBefore, anonymousBefore] = residentAt(mapped);
    QCOMPARE(rssBefore, kSize / 1024);
    QCOMPARE(anonymousBefore > 0, written);

    const QByteArray wanted = QFile::encodeName(path);
    const qint64 kb = dropCleanFilePages([&](QByteArrayView p) { return named && p == wanted; });
    const auto [rssAfter, anonymousAfter] = residentAt(mapped);
    QCOMPARE(kb, dropped ? kSize / 1024 : 0);
    QCOMPARE(rssAfter, dropped ? 0 : rssBefore);
    QCOMPARE(anonymousAfter, anonymousBefore);
    // Read back as they were.
    QCOMPARE(QByteArray(data, kSize), expected);
    ::munmap(mapped, kSize);
}

void TestResidentPages::programFilesAreThoseLoadedWithIt()
{
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("plugin.so"));
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(!isProgramFile("/proc/self/exe"));
    rememberProgramFiles();
    // As the mappings name them: the program and Qt Core by their canonical paths.
    QByteArray core;
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/libQt6Core.so"))
            core = line.sliced(line.indexOf('/'));
    QVERIFY(!core.isEmpty());
    QVERIFY(isProgramFile(core));
    QVERIFY(isProgramFile(
        QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())));
    QVERIFY(!isProgramFile(QFile::encodeName(other)));
    QVERIFY(!isProgramFile("/proc/self/exe"));
}

QTEST_GUILESS_MAIN(TestResidentPages)
#include "tst_residentpages.moc"
