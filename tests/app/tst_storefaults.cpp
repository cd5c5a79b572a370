// Calendar files that break while the application runs: each fault stays inside its own
// calendar, and the other calendar's meeting still alerts on time.
#include "../platform/StdoutCapture.h"
#include "ReliabilityFixture.h"

#include <QRandomGenerator>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace tellwick;
using namespace tellwick::testing;

namespace {

// A fixed UTC instant from which the event times are derived, so results do not depend on the day
// of the run.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Planning starts 10 minutes after kNow. With the 3-minute lead time, its alert is due after 7
// minutes, or 420 seconds.
QByteArray workCalendar()
{
    return icsCalendar(
        icsEvent(QStringLiteral("w"), QStringLiteral("Planning"), kNow.addSecs(10 * 60)));
}

// Forty events, one a minute from 10:00 to 10:39 UTC, give the file enough length that half of it
// ends among the events.
QByteArray homeCalendar()
{
    QString events;
    for (int i = 0; i < 40; ++i)
        events += icsEvent(QStringLiteral("h%1").arg(i), QStringLiteral("Home %1").arg(i),
                           kNow.addSecs(3600 + i * 60));
    return icsCalendar(events);
}

} // namespace

class TestStoreFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faultStaysInItsCalendar_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("homeRemains"); // some of its events still listed
        QTest::newRow("file disappears") << QStringLiteral("remove") << false;
        QTest::newRow("garbage") << QStringLiteral("garbage") << false;
        // libical refuses a calendar that never ends: the whole file is skipped, with a line.
        QTest::newRow("cut off in the middle") << QStringLiteral("truncate") << false;
        QTest::newRow("emptied") << QStringLiteral("empty") << false;
        QTest::newRow("replaced by a named pipe") << QStringLiteral("fifo") << false;
        QTest::newRow("replaced by a dangling link") << QStringLiteral("dangling") << false;
        QTest::newRow("replaced by a folder") << QStringLiteral("folder") << false;
        QTest::newRow("replaced atomically") << QStringLiteral("rename") << true;
    }
    void faultStaysInItsCalendar()
    {
        QFETCH(QString, fault);
        QFETCH(bool, homeRemains);
        AppFixture f(kNow);
        const QString home = f.calendars() + QStringLiteral("/home.ics");
        QVERIFY(writeBytes(f.calendars() + QStringLiteral("/work.ics"), workCalendar()));
        QVERIFY(writeBytes(home, homeCalendar()));
        f.start();
        // 40 home events and the one work event.
        QCOMPARE(f.upcomingTitles().size(), 41);

        const QByteArray good = homeCalendar();
        if (fault == u"remove") {
            QVERIFY(QFile::remove(home));
        } else if (fault == u"garbage") {
            // The bytes start uninitialised, and the loop overwrites each of them. The global
            // generator is not seeded here, so the garbage differs from run to run.
            QByteArray noise(64 * 1024, Qt::Uninitialized);
            for (char& c : noise)
                c = char(QRandomGenerator::global()->bounded(256));
            QVERIFY(writeBytes(home, noise));
        } else if (fault == u"truncate") {
            QVERIFY(writeBytes(home, good.left(good.size() / 2)));
        } else if (fault == u"empty") {
            QVERIFY(writeBytes(home, QByteArray()));
        } else if (fault == u"fifo") {
            // mkfifo fails if the path exists, so the file goes first. Opening a pipe for reading
            // normally waits for a writer, and none comes here: a plain open in the poll would
            // hang the test.
            QVERIFY(QFile::remove(home));
            QVERIFY(::mkfifo(QFile::encodeName(home).constData(), 0600) == 0);
        } else if (fault == u"dangling") {
            QVERIFY(QFile::remove(home));
            // The target, gone.ics, is not created, so the link exists but leads nowhere.
            QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("gone.ics")), home));
        } else if (fault == u"folder") {
            QVERIFY(QFile::remove(home));
            QVERIFY(QDir().mkdir(home));
        } else if (fault == u"rename") {
            // The new file lies beside the old one, on the same file system, which lets rename
            // swap them in one step. The C function is used because QFile::rename refuses to
            // replace an existing file.
            const QString next = home + QStringLiteral(".new");
            QVERIFY(writeBytes(next,
                               icsCalendar(icsEvent(QStringLiteral("h0"), QStringLiteral("Home 0"),
                                                    kNow.addSecs(3600)))));
            QVERIFY(::rename(QFile::encodeName(next).constData(),
                             QFile::encodeName(home).constData()) == 0);
        }

        // The next poll (the default interval), then the work meeting's alert instant.
        f.advance(f.app->preferences().pollingIntervalSeconds());
        const QStringList titles = f.upcomingTitles();
        QVERIFY2(titles.contains(QStringLiteral("Planning")), qPrintable(titles.join(u',')));
        QCOMPARE(titles.contains(QStringLiteral("Home 0")), homeRemains);
        // Planning and Home 0: the other 39 home events must not linger from the replaced file.
        if (fault == u"rename")
            QCOMPARE(titles.size(), 2);
        // The time already spent on the poll is subtracted, which leaves the clock at 419 seconds,
        // one before the alert. This needs a default polling interval below 420 seconds.
        f.advance(7 * 60 - f.app->preferences().pollingIntervalSeconds() - 1);
        QVERIFY(!f.app->activeAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Planning"));

        // Mended, the calendar's events come back at the next poll.
        if (QFileInfo(home).isDir())
            QDir(home).removeRecursively();
        else
            QFile::remove(home);
        // The replacement was removed first because a write would otherwise follow it: through the
        // dangling link it would create gone.ics, and on the pipe it would wait for a reader.
        QVERIFY(writeBytes(home, good));
        f.advance(f.app->preferences().pollingIntervalSeconds());
        QVERIFY(f.upcomingTitles().contains(QStringLiteral("Home 39")));
    }

    // A writer rewriting the file in place while polls read it: every poll has the
    // work meeting, the half-written calendar never breaks anything, and once the writer
    // is done the whole calendar is back (nothing stale kept from a torn read).
    void rewrittenWhileRead()
    {
        AppFixture f(kNow);
        const QString home = f.calendars() + QStringLiteral("/home.ics");
        QVERIFY(writeBytes(f.calendars() + QStringLiteral("/work.ics"), workCalendar()));
        const QByteArray full = homeCalendar();
        QVERIFY(writeBytes(home, full));
        f.start();
        std::atomic<bool> stop{false};
        // The thread works on home, full and stop by reference, so they have to outlive it. The
        // flag is atomic because both threads use it.
        std::thread writer([&] {
            const QByteArray small = icsCalendar(
                icsEvent(QStringLiteral("h0"), QStringLiteral("Home 0"), kNow.addSecs(3600)));
            // Even rounds write the full calendar and odd ones the one-event calendar, so the file
            // changes in length as well as in completeness.
            for (int round = 0; !stop; ++round) {
                const QByteArray& bytes = round % 2 ? small : full;
                QFile file(home);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    continue;
                const qsizetype half = bytes.size() / 2;
                file.write(bytes.left(half));
                // Flushing hands the first half to the system before the second is written, so a
                // poll can really meet half a file. Just after the truncating open it can also
                // meet an empty one.
                file.flush();
                file.write(bytes.mid(half));
            }
        });
        for (int poll = 0; poll < 5; ++poll) {
            f.advance(f.app->preferences().pollingIntervalSeconds());
            // Home events are not checked here, since a poll may read the full, the small or a
            // torn file.
            QVERIFY(f.upcomingTitles().contains(QStringLiteral("Planning")));
        }
        // The join comes before the last write; a writer still running could truncate the file
        // again after it.
        stop = true;
        writer.join();
        // The writer may have ended on the small calendar, so the full one is written once more
        // before counting 41.
        QVERIFY(writeBytes(home, full));
        f.advance(f.app->preferences().pollingIntervalSeconds());
        QCOMPARE(f.upcomingTitles().size(), 41);
    }
};

QTEST_MAIN(TestStoreFaults)
#include "tst_storefaults.moc"
