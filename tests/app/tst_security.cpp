// What outside input (event text, calendar files) can make the application do: open
// only web links, read no file outside the calendar folders, listen on no network port.
#include "ReliabilityFixture.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace tellwick;
using namespace tellwick::testing;

namespace {

// Some calendar texts below spell out times such as 20260302T091000, ten minutes after this
// instant. Changing the date here means changing them as well.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Reports whether anything opened or read a file in `folder` since the last call.
class FolderWatch {
public:
    // The watch covers the folder and its direct entries, not subfolders. Opening a file to write
    // it counts too, so a test's own writes can show up in the result.
    explicit FolderWatch(const QString& folder)
    {
        // Non-blocking, so that touched() ends once the queue is empty instead of waiting for the
        // next event.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    // Empties the queue, so the next call reports later events alone. A file appears once per
    // event and may be listed several times.
    QStringList touched()
    {
        QStringList names;
        // The buffer is read through inotify_event pointers below and needs that type's alignment,
        // which a plain char array does not guarantee.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue gives -1 with EAGAIN on this descriptor and ends the loop; so does a
            // real read error.
            if (n <= 0)
                break;
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                // A length of 0 means that the event concerns the folder itself. Otherwise the
                // name is padded with NULs, and the conversion stops at the first.
                names << (e->len ? QString::fromUtf8(e->name) : QStringLiteral("(folder)"));
                // Records vary in size. For "zone" the 16-byte header is followed by a name padded
                // to 16 bytes, so the next record starts 32 bytes on.
                p += sizeof(inotify_event) + e->len;
            }
        }
        return names;
    }

private:
    int m_fd = -1;
};

// Socket inodes held by this process.
QSet<QString> ownSocketInodes()
{
    QSet<QString> inodes;
    static const QRegularExpression socket(QStringLiteral(R"(^socket:\[(\d+)\]$)"));
    // A socket's link points to text such as socket:[12345], not to an existing path. Qt lists
    // such broken links under QDir::System; without that flag the sockets would be missed.
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files);
    while (it.hasNext()) {
        it.next();
        char target[256];
        // readlink() writes no terminating NUL, so one byte is kept free for it: socket:[12345]
        // returns 14 and target[14] becomes the end.
        const ssize_t n =
            ::readlink(QFile::encodeName(it.filePath()).constData(), target, sizeof target - 1);
        // A descriptor may have been closed since the folder was listed; its link then cannot be
        // read and is passed over.
        if (n <= 0)
            continue;
        target[n] = 0;
        const auto match = socket.match(QString::fromLatin1(target));
        if (match.hasMatch())
            inodes.insert(match.captured(1));
    }
    return inodes;
}

} // namespace

class TestSecurity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Joining hands the desktop only http and https links, whatever the event carries.
    void joinOpensOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("https://acme.zoom.us/j/1") << true;
        QTest::newRow("http") << QStringLiteral("http://meet.example.com/x") << true;
        // QUrl turns the scheme into lower case when parsing, so a comparison with "https" holds
        // here as well.
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://meet.google.com/abc") << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("smb") << QStringLiteral("smb://host/share") << false;
        QTest::newRow("custom handler")
            << QStringLiteral("zoommtg://zoom.us/join?confno=1") << false;
        QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>") << false;
        // This one has no scheme at all, so a rule that merely listed forbidden schemes would let
        // it through.
        QTest::newRow("relative") << QStringLiteral("/usr/bin/xterm") << false;
    }
    void joinOpensOnlyWebLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        AppFixture f(kNow);
        f.start();
        CalendarEvent e;
        e.id = QStringLiteral("x");
        e.title = QStringLiteral("Crafted");
        e.startDate = kNow.addSecs(60);
        e.endDate = kNow.addSecs(1800);
        e.meetingURL = QUrl(link);
        // The event goes straight to the action without passing through a calendar file, so the
        // check made on joining has to hold by itself, whatever the parsing filters out.
        f.app->handleAlertAction(AlertAction::joinMeeting(), e);
        QCOMPARE(f.shell.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(f.shell.opened.first(), QUrl(link));
        // Joining still dismisses the alert.
        QVERIFY(f.app->eventMonitor().isDismissed(e.id));
    }

    // Links in event text that are not web links never become the meeting link.
    void nonWebLinksInEventTextAreNotMeetingLinks()
    {
        AppFixture f(kNow);
        QVERIFY(
            writeBytes(f.calendars() + QStringLiteral("/work.ics"),
                       icsCalendar(icsEvent(
                           QStringLiteral("m"), QStringLiteral("Crafted"), kNow.addSecs(120),
                           QStringLiteral("DESCRIPTION:file:///etc/passwd zoommtg://zoom.us/"
                                          "join?confno=1 javascript:open('https://zoom.us/j/1')\r\n"
                                          "URL:file:///etc/shadow\r\n"
                                          "LOCATION:smb://zoom.us/j/2\r\n")))));
        // The meeting is 120 s away, inside the lead time, so its alert is already up after
        // start-up and can be joined without moving the clock.
        f.start();
        QVERIFY(f.app->activeAlert());
        QVERIFY(f.app->alertManager().alertSession());
        f.app->alertManager().alertSession()->join();
        ManualClock::drainQueuedCalls();
        // Opening nothing passes too. The description has an https link inside the javascript:
        // text, and picking that one out is allowed; the rule concerns the scheme of what is
        // opened.
        for (const QUrl& url : f.shell.opened)
            QVERIFY2(url.scheme() == u"https" || url.scheme() == u"http",
                     qPrintable(url.toString()));
    }

    // Calendar text that names other files: none of them is opened or read.
    void calendarTextReadsNoOtherFile_data()
    {
        QTest::addColumn<QString>("text"); // %1: the outside folder, %2: it without the leading /
        QTest::newRow("ATTACH file URI") << QStringLiteral("ATTACH:file://%1/secret.ics\r\n");
        QTest::newRow("ATTACH plain path") << QStringLiteral("ATTACH:%1/secret.ics\r\n");
        QTest::newRow("URL") << QStringLiteral("URL;VALUE=URI:file://%1/secret.ics\r\n");
        QTest::newRow("include property") << QStringLiteral("X-INCLUDE:%1/secret.ics\r\n");
        // Surplus ".." steps stop at the root, so the path reaches the outside folder from a zone
        // folder of lesser depth. The last slash before %2 stands in for the one that mid(1)
        // removes.
        QTest::newRow("TZID climbing out of the zone folder") << QStringLiteral(
            "X-T:1\r\nDTSTART;TZID=../../../../../../../../%2/zone:20260302T091000\r\n");
        QTest::newRow("TZID as an absolute path")
            << QStringLiteral("X-T:1\r\nDTSTART;TZID=%1/zone:20260302T091000\r\n");
        QTest::newRow("TZURL in a VTIMEZONE") << QStringLiteral("TZURL:file://%1/zone\r\n");
    }
    void calendarTextReadsNoOtherFile()
    {
        QFETCH(QString, text);
        QTemporaryDir outside;
        // A valid calendar, so that a reader following the reference would also bring "Secret"
        // into the list: the watch and the titles are two separate signs.
        QVERIFY(writeBytes(outside.filePath(QStringLiteral("secret.ics")),
                           icsCalendar(icsEvent(QStringLiteral("s"), QStringLiteral("Secret"),
                                                kNow.addSecs(300)))));
        // A real zone file, so that a reader that gets there would succeed.
        QVERIFY(QFile::copy(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin"),
                            outside.filePath(QStringLiteral("zone"))));
        const QString line = QString(text)
                                 .replace(QStringLiteral("%1"), outside.path())
                                 .replace(QStringLiteral("%2"), outside.path().mid(1));
        QString body;
        // TZURL belongs to a time zone, not to an event. The event refers to that zone by its
        // TZID, which gives the application a reason to resolve it.
        if (line.startsWith(QStringLiteral("TZURL"))) {
            body = QStringLiteral("BEGIN:VTIMEZONE\r\nTZID:Custom/Zone\r\n") + line +
                   QStringLiteral(
                       "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:m\r\nDTSTAMP:20260101T000000Z\r\n"
                       "DTSTART;TZID=Custom/Zone:20260302T091000\r\nDURATION:PT30M\r\n"
                       "SUMMARY:Planning\r\nEND:VEVENT\r\n");
        } else if (line.startsWith(QStringLiteral("X-T"))) {
            body = QStringLiteral("BEGIN:VEVENT\r\nUID:m\r\nDTSTAMP:20260101T000000Z\r\n") + line +
                   QStringLiteral("DURATION:PT30M\r\nSUMMARY:Planning\r\nEND:VEVENT\r\n");
        } else {
            body =
                icsEvent(QStringLiteral("m"), QStringLiteral("Planning"), kNow.addSecs(600), line);
        }
        // Created after both files are in place, since writing them would count as opening them.
        FolderWatch watch(outside.path());
        QVERIFY(watch.valid());
        AppFixture f(kNow);
        QVERIFY(writeBytes(f.calendars() + QStringLiteral("/work.ics"), icsCalendar(body)));
        watch.touched(); // our own writes
        f.start();
        // The extra minute also catches reads that happen after start-up rather than during it.
        f.advance(60);
        QCOMPARE(watch.touched(), QStringList());
        QVERIFY(!f.upcomingTitles().contains(QStringLiteral("Secret")));
    }

    // The application, started and alerting, holds no listening TCP socket and no UDP
    // socket (from /proc/net against this process's descriptors).
    void nothingListensOnANetworkPort()
    {
        AppFixture f(kNow);
        QVERIFY(writeBytes(f.calendars() + QStringLiteral("/work.ics"),
                           icsCalendar(icsEvent(QStringLiteral("m"), QStringLiteral("Planning"),
                                                kNow.addSecs(120)))));
        f.start();
        QVERIFY(f.app->activeAlert());
        // /proc/net lists sockets of other processes too; the inode numbers pick out those of this
        // one.
        const QSet<QString> mine = ownSocketInodes();
        for (const QString& table : {QStringLiteral("tcp"), QStringLiteral("tcp6"),
                                     QStringLiteral("udp"), QStringLiteral("udp6")}) {
            QFile file(QStringLiteral("/proc/net/") + table);
            // A table can be absent, for example the IPv6 ones on a system without IPv6; it then
            // has no rows to check.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> rows = file.readAll().split('\n');
            // Row 0 holds the column titles. The final newline leaves an empty last row, which the
            // column count below drops.
            for (qsizetype i = 1; i < rows.size(); ++i) {
                const QList<QByteArray> cols = rows[i].simplified().split(' ');
                if (cols.size() < 10 || !mine.contains(QString::fromLatin1(cols[9])))
                    continue;
                // Column 3 is the state and column 9 the inode. 0A is TCP's LISTEN, so outgoing
                // TCP connections pass; UDP has no such state, so a UDP socket of this process
                // counts whatever its state.
                const bool listening = table.startsWith(u"udp") || cols[3] == "0A";
                QVERIFY2(!listening,
                         qPrintable(table + QStringLiteral(": ") + QString::fromLatin1(rows[i])));
            }
        }
    }
};

QTEST_MAIN(TestSecurity)
#include "tst_security.moc"
