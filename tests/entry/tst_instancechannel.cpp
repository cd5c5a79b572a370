// The single-instance channel: only this user reaches it, and what it does not
// understand changes nothing.
#include "entry/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

using tellwick::SingleInstance;

namespace {

constexpr uid_t kNobody = 65534;

// Uses lstat so that a symbolic link reports its own mode and not its target's. The mask keeps the
// permission bits along with set-id and sticky. A path that cannot be read gives 0, which fails a
// comparison with 0700.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The folder is read back from the socket path, which is how a test learns where the channel
// settled.
QString folderOf(const SingleInstance& instance)
{
    return QFileInfo(instance.socketPath()).absolutePath();
}

// Runs ten passes because one pass may only accept a connection, while reading it and noticing its
// end come in later ones. It does not wait for anything to arrive, so it suits checks that nothing
// happened; expected events are awaited with QTRY macros.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

class TestInstanceChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // usesBase holds only where the given folder is itself private. reachable is false where the
    // per-user path is taken by something unusable: the first instance then settles elsewhere, and
    // a second start claims for itself too.
    void folderIsPrivate_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("usesBase");
        QTest::addColumn<bool>("reachable"); // a second start finds the first
        QTest::newRow("private runtime folder") << QStringLiteral("private") << true << true;
        QTest::newRow("world-writable runtime folder") << QStringLiteral("open") << false << true;
        QTest::newRow("our folder in it left open to all")
            << QStringLiteral("own-open") << false << true;
        QTest::newRow("a link where our folder goes") << QStringLiteral("link") << false << false;
        QTest::newRow("another user's folder where ours goes")
            << QStringLiteral("foreign") << false << false;
    }
    void folderIsPrivate()
    {
        QFETCH(QString, setup);
        QFETCH(bool, usesBase);
        QFETCH(bool, reachable);
        QTemporaryDir base;
        QTemporaryDir elsewhere;
        // The per-user fallback inside the base folder; effective uid 1000 gives
        // "<base>/tellwick-1000".
        const QString own =
            base.path() + QStringLiteral("/tellwick-") + QString::number(::geteuid());
        // QTemporaryDir starts out owner-only, which is what the "private" row relies on. The
        // other rows make it writable by all with the sticky bit, as a shared temp folder is.
        if (setup != u"private")
            QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 01777) == 0);
        if (setup == u"own-open") {
            QVERIFY(QDir().mkdir(own));
            // The mode given by mkdir is narrowed by the umask, so chmod sets it exactly. This row
            // still expects the folder to be used and to end up 0700, so claiming has to tighten
            // it.
            QVERIFY(::chmod(QFile::encodeName(own).constData(), 0777) == 0);
        } else if (setup == u"link") {
            QVERIFY(QFile::link(elsewhere.path(), own));
        } else if (setup == u"foreign") {
            if (::geteuid() != 0)
                QSKIP("needs root to make a folder of another user");
            QVERIFY(QDir().mkdir(own));
            QVERIFY(::chown(QFile::encodeName(own).constData(), kNobody, kNobody) == 0);
        }

        SingleInstance primary(base.path());
        QVERIFY(primary.claim());
        const QString folder = folderOf(primary);
        QCOMPARE(folder == base.path(), usesBase);
        // Only the "open" and "own-open" rows get here; for the link and foreign rows the exact
        // folder is left open, and just its mode, type and owner are checked.
        if (!usesBase && reachable)
            QCOMPARE(folder, own);
        QCOMPARE(modeOf(folder) & 0777, mode_t(0700));
        QVERIFY(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink());
        QCOMPARE(QFileInfo(folder).ownerId(), uint(::geteuid()));
        // Nothing was put where the link pointed.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());

        QSignalSpy spy(&primary, &SingleInstance::requested);
        SingleInstance second(base.path());
        // A failed claim means the second start found the first one's lock; a successful one means
        // the two do not meet.
        QCOMPARE(!second.claim(), reachable);
        if (reachable) {
            QVERIFY(second.sendToPrimary(SingleInstance::Request::showSettings));
            QTRY_COMPARE(spy.count(), 1);
        }
        // A folder chosen outside the base is not removed along with the temporary directory, so
        // it is cleared here.
        if (folder != base.path() && folder != own)
            QDir(folder).removeRecursively();
    }

    // Another user cannot connect (as root: a child that becomes "nobody").
    void anotherUserCannotConnect()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        QTemporaryDir base;
        // Left owner-only, the base folder alone would keep the child out. Opening it for entry
        // makes the refusal depend on what the channel sets up.
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0); // enterable
        SingleInstance primary(base.path());
        QVERIFY(primary.claim());
        QSignalSpy spy(&primary, &SingleInstance::requested);
        // Encoded before the fork, so the child only reads bytes that are already there.
        const QByteArray path = QFile::encodeName(primary.socketPath());
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, since a process that has given up root can no longer change
            // it. Exit code 3 keeps a failed switch apart from a refused connect (1) and a request
            // that was sent (0).
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The structure is zeroed and one byte is held back, so the path stays terminated.
            std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(1);
            const char request[] = "show-panel\n";
            (void)!::write(fd, request, sizeof request - 1);
            ::_exit(0);
        }
        int status = 0;
        // Blocking the primary's event loop here does not affect the result: the kernel accepts or
        // refuses a connect to a listening local socket without the server calling accept.
        QVERIFY(::waitpid(child, &status, 0) == child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 1); // refused at connect
        settle();
        QCOMPARE(spy.count(), 0);
    }

    // The request with its line end is 11 bytes. After 53 filler bytes it ends exactly at the
    // 64-byte read, after 63 it is split across two reads, and after 64 or 128 it starts a fresh
    // read, looking just like a proper line.
    void malformedMessagesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The length is passed because the data begins with a zero byte, which would otherwise end
        // the string at once: 4 bytes, "garbage" and the line end make 12.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01garbage\n", 12);
        QTest::newRow("100 KB without a line end") << QByteArray(100 * 1024, 'a');
        // Read 64 bytes at a time, the tail of a long line must not pass for a request.
        for (int n : {53, 63, 64, 128})
            QTest::addRow("%d bytes, then a request on the same line", n)
                << QByteArray(n, 'a') + QByteArray("show-panel\n");
        QTest::newRow("request without its line end") << QByteArray("show-panel");
        QTest::newRow("upper case") << QByteArray("SHOW-PANEL\n");
        QTest::newRow("carriage return") << QByteArray("show-panel\r\n");
        QTest::newRow("trailing text") << QByteArray("show-settings now\n");
        QTest::newRow("empty lines") << QByteArray("\n\n\n");
        QTest::newRow("question without its line end") << QByteArray("next");
        QTest::newRow("question in upper case") << QByteArray("NEXT\n");
        QTest::newRow("question with trailing text") << QByteArray("next-json now\n");
        QTest::newRow("question with a carriage return") << QByteArray("join-next\r\n");
    }
    void malformedMessagesAreIgnored()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir base;
        SingleInstance primary(base.path());
        QVERIFY(primary.claim());
        QSignalSpy spy(&primary, &SingleInstance::requested);
        // Requests come out as a signal and questions go to the answerer, so both are counted to
        // show that neither path was taken.
        int questions = 0;
        primary.setAnswerer([&questions](SingleInstance::Request, SingleInstance::Reply reply) {
            ++questions;
            reply({0, "answer"});
        });
        {
            QLocalSocket bad;
            bad.connectToServer(primary.socketPath());
            QVERIFY(bad.waitForConnected(5000));
            bad.write(bytes);
            bad.waitForBytesWritten(5000);
            // The primary shares this thread and reads only while events are processed. Settling
            // before the disconnect lets it see the bytes on an open connection; settling again
            // afterwards covers the close, when an unfinished line such as "show-panel" must still
            // not count.
            settle();
            bad.disconnectFromServer();
        }
        settle();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(questions, 0);
        // The channel still serves a proper request.
        SingleInstance second(base.path());
        // The send can finish before the primary has handled it, so the signal is awaited with the
        // event loop running.
        QVERIFY(second.sendToPrimary(SingleInstance::Request::showPanel));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SingleInstance::Request>(),
                 SingleInstance::Request::showPanel);
    }

    // One question per connection, answered once; lines after it are not read.
    void oneQuestionPerConnection()
    {
        QTemporaryDir base;
        SingleInstance primary(base.path());
        QVERIFY(primary.claim());
        QSignalSpy spy(&primary, &SingleInstance::requested);
        QList<SingleInstance::Request> asked;
        primary.setAnswerer([&asked](SingleInstance::Request q, SingleInstance::Reply reply) {
            asked << q;
            reply({0, "09:30  Planning\nsecond line"});
        });
        QLocalSocket client;
        client.connectToServer(primary.socketPath());
        QVERIFY(client.waitForConnected(5000));
        // All three lines go in one write, so the later question and the request are already there
        // when the first is answered.
        client.write("next-json\njoin-next\nshow-panel\n");
        // Waiting for the disconnect shows that the primary closes the connection after its
        // answer, and that the whole reply has arrived before it is read.
        QTRY_VERIFY(client.state() == QLocalSocket::UnconnectedState);
        // The answer's newline cannot start a second line of the reply.
        QCOMPARE(client.readAll(), QByteArray("0 09:30  Planning second line\n"));
        // The reply was the exit code, a space and the text on one line. Here neither "join-next"
        // reached the answerer nor "show-panel" the signal.
        QCOMPARE(asked, QList{SingleInstance::Request::nextJson});
        QCOMPARE(spy.count(), 0);
    }

    // An instance without answers (an older one) closes the question unanswered, and
    // the asking side says so instead of waiting on.
    void unansweredQuestion()
    {
        QTemporaryDir base;
        SingleInstance primary(base.path());
        QVERIFY(primary.claim());
        // With no answerer set, the question stays open until this limit closes it. 50 ms is far
        // below the 5000 ms the asking side is given, so the primary ends the wait first.
        primary.setConnectionTimeout(std::chrono::milliseconds(50));
        std::optional<SingleInstance::Answer> answer;
        std::atomic_bool done = false;
        // The asking side blocks; it runs beside the primary's event loop.
        std::thread asking([&] {
            // Created inside the thread so that the object and its socket belong to the thread
            // that uses them.
            SingleInstance second(base.path());
            answer = second.ask(SingleInstance::Request::next, 5000, kSlowServiceWaitMs);
            // Set after the answer is stored, so once the main thread sees it the result is
            // complete.
            done = true;
        });
        // Waiting this way keeps the event loop turning, which the primary needs to accept the
        // connection and to run its timeout; joining straight away would block both.
        QTRY_VERIFY_WITH_TIMEOUT(done, kSlowServiceWaitMs);
        asking.join();
        QVERIFY(!answer);
        // Shows that the empty answer came from the primary's timeout and not from a failed
        // connect.
        QCOMPARE(primary.timedOutConnections(), 1);
    }
};

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
