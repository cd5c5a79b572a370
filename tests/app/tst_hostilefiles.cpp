// Special files where the application reads files: named pipes, devices, oversized and
// looping files beside a good calendar. None is waited on or read without end; each is
// said in one line, and the good meeting still alerts at its instant.
#include "../platform/PipeRelease.h"
#include "../platform/StdoutCapture.h"
#include "ReliabilityFixture.h"

#include <sys/stat.h>

using namespace tellwick;
using namespace tellwick::testing;

namespace {

// All times below count from this instant: Planning starts at 09:10 and Standup at 09:20, so with
// a three-minute lead Planning's alert is due at 09:07.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Creates a pipe only its owner can open. mkfifo fails when the path already exists, so a caller
// replacing a regular file has to remove that file first.
bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace

// Each row starts from the same healthy folder, a root calendar plus a `team` sub-folder with its
// own name and colour files, and spoils or adds exactly one thing. A failing row therefore points
// at one kind of input.
class TestHostileFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goodMeetingAlertsBesideTheBadInput_data()
    {
        // `bad` is a key that the test body turns into files on disk, so a new row needs a
        // matching branch there. Without one, nothing is spoiled and the check for the expected
        // line fails.
        QTest::addColumn<QString>("bad");
        // The temporary paths exist only at run time, so the rows carry @folder@ and @settings@,
        // which the body replaces before comparing.
        QTest::addColumn<QString>("line"); // what the one line says, after the path
        // The calendar name expected on the Standup event. It is "Team" when the displayname file
        // is read, and "team", the directory's own name, when that file is skipped.
        QTest::addColumn<QString>("teamTitle");
        QTest::newRow("named pipe as displayname")
            << QStringLiteral("fifo-displayname")
            << QStringLiteral("Skipping calendar displayname file @folder@/team/displayname: not a "
                              "regular file")
            << QStringLiteral("team");
        QTest::newRow("named pipe as color")
            << QStringLiteral("fifo-color")
            << QStringLiteral(
                   "Skipping calendar color file @folder@/team/color: not a regular file")
            << QStringLiteral("Team");
        // /dev/zero never reports an end of file, so a read without a limit would not come back.
        QTest::newRow("displayname is a link to /dev/zero")
            << QStringLiteral("zero-displayname")
            << QStringLiteral("Skipping calendar displayname file @folder@/team/displayname: not a "
                              "regular file")
            << QStringLiteral("team");
        QTest::newRow("displayname larger than 4 KB")
            << QStringLiteral("large-displayname")
            << QStringLiteral(
                   "Skipping calendar displayname file @folder@/team/displayname: larger "
                   "than 4 KB")
            << QStringLiteral("team");
        QTest::newRow("calendar file larger than 20 MB")
            << QStringLiteral("large-calendar")
            << QStringLiteral("Skipping calendar file @folder@/big.ics: larger than 20 MB")
            << QStringLiteral("Team");
        // Following this link would list Planning a second time, which the exact comparison of
        // titles in the body would catch.
        QTest::newRow("a link to a calendar of the folder")
            << QStringLiteral("link-file")
            << QStringLiteral(
                   "Skipping @folder@/again.ics: a link to @folder@/work.ics, inside the "
                   "calendar folder")
            << QStringLiteral("Team");
        QTest::newRow("a link in a sub-folder to a calendar of the folder")
            << QStringLiteral("link-in-sub")
            << QStringLiteral("Skipping @folder@/team/work.ics: a link to @folder@/work.ics, "
                              "inside the calendar folder")
            << QStringLiteral("Team");
        // The link points at its own parent, so a scan that followed it would descend into the
        // same folder again and again.
        QTest::newRow("a link to the folder itself")
            << QStringLiteral("link-folder")
            << QStringLiteral(
                   "Skipping @folder@/loop: a link to @folder@, inside the calendar folder")
            << QStringLiteral("Team");
        // The calendar folder is untouched in the settings rows, so the team name stays "Team" and
        // both meetings are still expected.
        QTest::newRow("named pipe as settings.json")
            << QStringLiteral("fifo-settings")
            << QStringLiteral("Settings file @settings@ is unreadable (not a regular file)")
            << QStringLiteral("Team");
        QTest::newRow("settings.json is a link to /dev/zero")
            << QStringLiteral("zero-settings")
            << QStringLiteral("Settings file @settings@ is unreadable (not a regular file)")
            << QStringLiteral("Team");
    }
    void goodMeetingAlertsBesideTheBadInput()
    {
        QFETCH(QString, bad);
        QFETCH(QString, line);
        QFETCH(QString, teamTitle);
        AppFixture f(kNow);
        // The expected lines are built from the resolved path, so they can match resolved paths in
        // the output even if the temporary directory is itself reached through a link.
        const QString folder = QFileInfo(f.calendars()).canonicalFilePath();
        const QString settings = f.dir.filePath(QStringLiteral("settings.json"));
        QVERIFY(writeBytes(folder + QStringLiteral("/work.ics"),
                           icsCalendar(icsEvent(QStringLiteral("w"), QStringLiteral("Planning"),
                                                kNow.addSecs(10 * 60)))));
        const QString team = folder + QStringLiteral("/team");
        QVERIFY(QDir().mkdir(team));
        QVERIFY(writeBytes(team + QStringLiteral("/standup.ics"),
                           icsCalendar(icsEvent(QStringLiteral("s"), QStringLiteral("Standup"),
                                                kNow.addSecs(20 * 60)))));
        // Without a line end, as some programs write it.
        QVERIFY(writeBytes(team + QStringLiteral("/displayname"), "Team"));
        QVERIFY(writeBytes(team + QStringLiteral("/color"), "#3366ff\n"));
        // Collects the pipes made below. Both the bounded settings read and the release guard need
        // these paths to free a reader that is stuck on one of them.
        QStringList pipes;
        if (bad == u"fifo-displayname" || bad == u"fifo-color") {
            const QString path = team + (bad == u"fifo-color" ? QStringLiteral("/color")
                                                              : QStringLiteral("/displayname"));
            // The healthy file written above has to go first, and && keeps makeFifo from running
            // if the removal fails.
            QVERIFY(QFile::remove(path) && makeFifo(path));
            pipes << path;
        } else if (bad == u"zero-displayname") {
            const QString path = team + QStringLiteral("/displayname");
            QVERIFY(QFile::remove(path) && QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (bad == u"large-displayname") {
            // 5 bytes of "Team\n" plus 4096 spaces make 4101 bytes, just over the 4 KB limit. The
            // start of the file is still a valid name, so reading only a part of it would give
            // "Team" and fail the row.
            QVERIFY(writeBytes(team + QStringLiteral("/displayname"),
                               "Team\n" + QByteArray(4096, ' ')));
        } else if (bad == u"large-calendar") {
            // Its events would parse: only the size keeps it out.
            QString events;
            // Each event adds a little over 1000 characters, and the loop stops once the text
            // reaches 21 * 1024 * 1024 = 22,020,096 characters. The text is plain ASCII, so the
            // file has at least that many bytes, clearly above 20 MB.
            for (int i = 0; events.size() < 21 * 1024 * 1024; ++i)
                events += icsEvent(QStringLiteral("b%1").arg(i), QStringLiteral("Big %1").arg(i),
                                   kNow.addSecs(3600),
                                   QStringLiteral("DESCRIPTION:") + QString(1000, u'x') +
                                       QStringLiteral("\r\n"));
            QVERIFY(writeBytes(folder + QStringLiteral("/big.ics"), icsCalendar(events)));
        } else if (bad == u"link-file") {
            QVERIFY(QFile::link(folder + QStringLiteral("/work.ics"),
                                folder + QStringLiteral("/again.ics")));
        } else if (bad == u"link-in-sub") {
            QVERIFY(QFile::link(folder + QStringLiteral("/work.ics"),
                                team + QStringLiteral("/work.ics")));
        } else if (bad == u"link-folder") {
            QVERIFY(QFile::link(folder, folder + QStringLiteral("/loop")));
        } else if (bad == u"fifo-settings") {
            // Nothing is removed first here, so this relies on no settings file having been
            // written yet.
            QVERIFY(makeFifo(settings));
            pipes << settings;
        } else if (bad == u"zero-settings") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), settings));
        }
        // Declared after the fixture: a read still blocked lets go before the store goes.
        const PipeRelease release(pipes);

        // Capturing has to begin before the settings are opened, because the settings rows expect
        // a line about that very read.
        StdoutCapture out;
        // The constructor reads the file, so it runs under a time bound and a blocked read becomes
        // a test failure instead of a hang. The lambda holds its own copy of the path and does not
        // depend on this function's locals.
        const auto defaults =
            callBounded<UserDefaults*>([settings] { return new UserDefaults(settings); }, pipes);
        QVERIFY2(defaults, "reading the settings file blocked");
        // The fixture takes ownership of the raw pointer here, before start().
        f.defaults.reset(*defaults);
        f.start();
        // Moves on by one polling interval, so that the folder is polled again and a message
        // repeated at each poll would show up in the count below.
        f.advance(f.app->preferences().pollingIntervalSeconds());

        QStringList titles;
        QString teamCalendar;
        for (const CalendarEvent& e : f.app->eventMonitor().upcomingEvents()) {
            titles << e.title;
            if (e.title == u"Standup")
                teamCalendar = e.calendarName;
        }
        // The exact list, in order of start time, also proves that nothing extra got in: the
        // oversized file's events would start at 10:00 and appear as "Big 0", "Big 1" and so on.
        QCOMPARE(titles, (QStringList{QStringLiteral("Planning"), QStringLiteral("Standup")}));
        QCOMPARE(teamCalendar, teamTitle);

        // The Planning meeting alerts at its instant (three minutes ahead).
        f.advance(7 * 60 - f.app->preferences().pollingIntervalSeconds() - 1);
        // The interval was already spent above, so the clock is now 7 * 60 - 1 = 419 seconds past
        // the start, at 09:06:59. With a 30-second interval the last step was 389 seconds. One
        // more second reaches 09:07.
        QVERIFY(!f.app->activeAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Planning"));

        if (bad == u"large-calendar") {
            // The Calendars tab says it too.
            const QList<StoreProblem> problems = f.app->calendarProblemsModel()->problems();
            QCOMPARE(problems.size(), 1);
            QCOMPARE(problems[0].path, folder + QStringLiteral("/big.ics"));
            QCOMPARE(problems[0].reason, QStringLiteral("Cannot be read: larger than 20 MB"));
        }

        // Said once over all these polls.
        const QString expected = QString(line)
                                     .replace(QStringLiteral("@folder@"), folder)
                                     .replace(QStringLiteral("@settings@"), settings);
        const QStringList lines = out.lines();
        // filter() matches substrings, so this counts the lines containing the expected text. Zero
        // means the problem went unreported, two or more that it was repeated.
        QCOMPARE(lines.filter(expected).size(), 1);
        // A settings line may have further text around the expected part, so only the calendar
        // rows have to match the whole line.
        if (!bad.endsWith(u"settings"))
            QVERIFY2(lines.filter(expected)[0] == expected, qPrintable(lines.join(u'\n')));
    }

    // A file's name may hold a newline or a terminal escape: every line stays one line.
    void controlCharactersInNamesAreEscaped()
    {
        AppFixture f(kNow);
        QVERIFY(writeBytes(f.calendar(QStringLiteral("work.ics")),
                           icsCalendar(icsEvent(QStringLiteral("w"), QStringLiteral("Planning"),
                                                kNow.addSecs(10 * 60)))));
        // Printed raw, the newline would start a second line reading like a message of the
        // application, and the escape sequence would clear the terminal. The hex escape ends at
        // the bracket because that is not a hex digit.
        const QString name = QStringLiteral("evil\nSkipping nothing\x1b[2J.ics");
        QVERIFY(writeBytes(f.calendar(name), "not a calendar"));
        // Starts before the application does, so that the output of the first scan is included.
        StdoutCapture out;
        f.start();
        const QByteArray bytes = out.take();
        // The line end is the one control character allowed. The cast matters where char is
        // signed: bytes of 0x80 and above, as in UTF-8 text, would otherwise be negative and fail
        // the comparison.
        for (const char c : bytes)
            QVERIFY2(c == '\n' || uchar(c) >= 0x20, bytes.constData());
        // The doubled backslashes expect the escapes spelled out as visible characters, with the
        // whole message, including its reason, on a single line.
        QVERIFY2(bytes.contains("evil\\nSkipping nothing\\x1b[2J.ics: not an iCalendar file\n"),
                 bytes.constData());
        QCOMPARE(f.upcomingTitles(), QStringList{QStringLiteral("Planning")});
    }
};

QTEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
