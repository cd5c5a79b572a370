// The command line as a user runs it: the real program in a process of its own, with
// arguments good and bad, with no instance running (it reads the folder calendars
// itself) and with one (a real instance channel over a real application state in this
// process, on the manual clock). Its output is parsed as a status bar would.
#include "../app/AppFixture.h"
#include "entry/CommandAnswers.h"
#include "entry/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using apptest::Fixture;
using apptest::IcsEvent;
using tellwick::SingleInstance;

namespace {

const QString kZoom = QStringLiteral("https://zoom.us/j/123456789");

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// A session of the program's own: fresh folders, no display, no bus, a recording
// xdg-open; standard output in English with 12-hour times, local time UTC.
class Session {
public:
    Session()
    {
        for (const char* sub : {"home", "config", "data/tellwick/calendars", "cache", "bin"})
            QDir().mkpath(path(sub));
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile opener(path("bin/xdg-open"));
        if (opener.open(QIODevice::WriteOnly))
            opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n")
                             .arg(path("opened"))
                             .toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path(const char* sub) const { return m_dir.filePath(QLatin1String(sub)); }
    QString runtime() const { return path("runtime"); }
    QString calendar(const char* file) const
    {
        return path("data/tellwick/calendars/") + QLatin1String(file);
    }

    // Starts the program; the caller waits for it (the instance answers meanwhile).
    std::unique_ptr<QProcess> start(const QStringList& arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                 "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "XDG_CURRENT_DESKTOP"})
            env.remove(QLatin1String(name));
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_RUNTIME_DIR", runtime());
        env.insert("PATH", path("bin") + u':' + env.value("PATH"));
        env.insert("LC_ALL", "en_US.UTF-8");
        env.insert("TZ", "UTC");
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(QStringLiteral(TELLWICK_BINARY), arguments);
        return process;
    }

    static Run finish(QProcess& process)
    {
        // A bound for a hang, not a figure for speed.
        if (process.state() == QProcess::Starting && !process.waitForStarted(kSlowServiceWaitMs))
            return {};
        if (process.error() == QProcess::FailedToStart)
            return {};
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kSlowServiceWaitMs);
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        }();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    Run run(const QStringList& arguments) const { return finish(*start(arguments)); }

    QStringList opened() const
    {
        QFile file(path("opened"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
};

QJsonObject parseObject(const QString& out)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not one JSON object (%s): %s", qPrintable(error.errorString()), qPrintable(out));
    return document.object();
}

QString shortTime(const QDateTime& instant)
{
    return QLocale(QStringLiteral("en_US")).toString(instant.toUTC().time(), QLocale::ShortFormat);
}

// How a line names a start on the real clock: a start that falls tomorrow (near the end of
// the day) also names its day.
QString lineTime(const QDateTime& instant)
{
    const QDate day = instant.toLocalTime().date();
    if (day == QDate::currentDate())
        return shortTime(instant);
    return QLocale(QStringLiteral("en_US")).dayName(day.dayOfWeek(), QLocale::ShortFormat) + u' ' +
           shortTime(instant);
}

// The real instance channel and its answers over the fixture's state, in `runtime`.
struct Instance {
    SingleInstance channel;
    std::unique_ptr<tellwick::CommandAnswers> answers;

    Instance(const QString& runtime, tellwick::AppState* state) : channel(runtime)
    {
        if (!channel.claim())
            qWarning("the test could not take the instance lock: %s",
                     qPrintable(channel.problem()));
        if (!state)
            return; // an instance that knows no questions
        answers =
            std::make_unique<tellwick::CommandAnswers>(*state, QLocale(QStringLiteral("en_US")));
        tellwick::CommandAnswers* a = answers.get();
        channel.setAnswerer([a](SingleInstance::Request q, SingleInstance::Reply reply) {
            a->answer(q, std::move(reply));
        });
    }
};

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(QFileInfo(QStringLiteral(TELLWICK_BINARY)).isExecutable()); }

    // Needs no display, no calendar and no instance.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--join-next" << QString();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "Usage: tellwick" << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "tellwick 1." << QString();
        QTest::newRow("unknown option")
            << QStringList{"--nex"} << 2 << QString() << "Unknown option 'nex'";
        QTest::newRow("--json alone")
            << QStringList{"--json"} << 2 << QString() << "--json goes with --next";
        QTest::newRow("two questions")
            << QStringList{"--next", "--join-next"} << 2 << QString() << "cannot be combined";
        QTest::newRow("an argument")
            << QStringList{"--next", "today"} << 2 << QString() << "unexpected argument 'today'";
        QTest::newRow("missing value")
            << QStringList{"-platform"} << 2 << QString() << "Missing value after '-platform'";
    }
    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        Session session;
        const Run run = session.run(arguments);
        QCOMPARE(run.exitCode, exitCode);
        if (out.isEmpty())
            QCOMPARE(run.out, QString());
        else
            QVERIFY2(run.out.contains(out), qPrintable(run.out));
        if (err.isEmpty()) {
            QCOMPARE(run.err, QString());
        } else {
            QVERIFY2(run.err.contains(err), qPrintable(run.err));
            QVERIFY2(run.err.contains("tellwick --help"), qPrintable(run.err));
        }
    }

    // Without an instance the program reads the calendars itself, answers and ends,
    // leaving no socket and no first-start mark behind.
    void withoutInstance()
    {
        Session session;
        // Whole seconds from now, as the calendar file holds them.
        const QDateTime start =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 20 * 60, Qt::UTC);
        apptest::writeCalendar(session.calendar("work.ics"), QStringLiteral("Work"),
                               {IcsEvent{"plan", "Planning", start, 30, "Join: " + kZoom},
                                IcsEvent{"later", "Later", start.addSecs(3600)},
                                IcsEvent{"day", "Holiday", start, 30, "", true}});

        const Run next = session.run({"--next"});
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.out, lineTime(start) + QStringLiteral("  Planning  Zoom\n"));
        QCOMPARE(next.err, QString());

        const Run json = session.run({"--next", "--json"});
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(json.out.count(u'\n'), 1);
        const QJsonObject o = parseObject(json.out);
        QCOMPARE(o.value("title").toString(), QStringLiteral("Planning"));
        QCOMPARE(QDateTime::fromString(o.value("start").toString(), Qt::ISODate), start);
        QCOMPARE(QDateTime::fromString(o.value("end").toString(), Qt::ISODate),
                 start.addSecs(1800));
        QVERIFY(o.value("minutes_until").toInt() >= 1 && o.value("minutes_until").toInt() <= 20);
        QCOMPARE(o.value("in_progress").toBool(true), false);
        QCOMPARE(o.value("class").toString(), QStringLiteral("upcoming"));
        QCOMPARE(o.value("calendar").toString(), QStringLiteral("Work"));
        QCOMPARE(o.value("service").toString(), QStringLiteral("Zoom"));
        QCOMPARE(o.value("join_url").toString(), kZoom);
        QCOMPARE(o.value("text").toString() + u'\n', next.out);
        QVERIFY(o.value("tooltip").toString().startsWith(QStringLiteral("Planning\n")));

        const Run join = session.run({"--join-next"});
        QCOMPARE(join.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(session.opened(), QStringList{kZoom}, kSlowServiceWaitMs);

        QVERIFY(!QFileInfo::exists(session.runtime() + QStringLiteral("/tellwick.socket")));
        QFile settings(session.path("config/tellwick/settings.json"));
        QVERIFY(!settings.open(QIODevice::ReadOnly) || !settings.readAll().contains("Launched"));
    }

    void nothingToShow_data()
    {
        QTest::addColumn<bool>("withInstance");
        QTest::newRow("no instance") << false;
        QTest::newRow("instance") << true;
    }
    // No meeting with a time (an all-day one does not count): exit 1, and for a bar still
    // one valid JSON object.
    void nothingToShow()
    {
        QFETCH(bool, withInstance);
        Session session;
        const QDateTime today = QDateTime::currentDateTimeUtc();
        apptest::writeCalendar(session.calendar("home.ics"), QStringLiteral("Home"),
                               {IcsEvent{"day", "Holiday", today, 30, kZoom, true}});
        Fixture fixture;
        std::unique_ptr<Instance> instance;
        if (withInstance) {
            fixture.start();
            instance = std::make_unique<Instance>(session.runtime(), fixture.app.get());
        }
        const Run next = session.run({"--next"});
        QCOMPARE(next.exitCode, 1);
        QCOMPARE(next.out, QString());
        const Run json = session.run({"--next", "--json"});
        QCOMPARE(json.exitCode, 1);
        const QJsonObject o = parseObject(json.out);
        QCOMPARE(o.value("text").toString(QStringLiteral("?")), QString());
        QCOMPARE(o.value("class").toString(), QStringLiteral("none"));
        const Run join = session.run({"--join-next"});
        QCOMPARE(join.exitCode, 1);
        QCOMPARE(join.out, QString());
        QVERIFY2(join.err.contains(QStringLiteral("no meeting to join")), qPrintable(join.err));
        QCOMPARE(session.opened(), QStringList());
    }

    // With an instance running, it answers from its own state: the asking program's own
    // calendar folder is empty, and the instance's clock is not the real one.
    void withInstance()
    {
        Session session;
        Fixture fixture;
        const QDateTime start = apptest::kStart.addSecs(10 * 60);
        apptest::writeCalendar(fixture.calendar("work.ics"), QStringLiteral("Work"),
                               {IcsEvent{"plan", "Planning", start, 30, "Join: " + kZoom}});
        fixture.start();
        Instance instance(session.runtime(), fixture.app.get());

        Run next = session.run({"--next"});
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.out, shortTime(start) + QStringLiteral("  Planning  Zoom\n"));

        QJsonObject o = parseObject(session.run({"--next", "--json"}).out);
        QCOMPARE(o.value("start").toString(), QStringLiteral("2026-03-02T09:10:00Z"));
        QCOMPARE(o.value("minutes_until").toInt(), 10);
        QCOMPARE(o.value("class").toString(), QStringLiteral("upcoming"));

        // The alert comes up three minutes ahead; a join then joins it and closes it.
        fixture.advance(7 * 60 + 5);
        QTRY_VERIFY(fixture.app->alertManager().isShowingAlert());
        o = parseObject(session.run({"--next", "--json"}).out);
        QCOMPARE(o.value("class").toString(), QStringLiteral("soon"));
        QCOMPARE(o.value("minutes_until").toInt(), 3);

        const Run join = session.run({"--join-next"});
        QCOMPARE(join.exitCode, 0);
        QCOMPARE(fixture.shell.opened, QList<QUrl>{QUrl(kZoom)});
        QVERIFY(!fixture.app->alertManager().isShowingAlert());
        QVERIFY(fixture.app->eventMonitor().isDismissed(fixture.app->upcomingEvents().at(0).id));
        QCOMPARE(session.opened(), QStringList()); // not opened by the asking program

        // Under way it is still the next meeting.
        fixture.advance(5 * 60);
        o = parseObject(session.run({"--next", "--json"}).out);
        QCOMPARE(o.value("in_progress").toBool(), true);
        QCOMPARE(o.value("class").toString(), QStringLiteral("in-progress"));
        QCOMPARE(o.value("minutes_until").toInt(-1), 0);
    }

    // A question that comes while the instance is still reading its calendars waits for
    // the answer instead of being told "nothing".
    void askedWhileStarting()
    {
        Session session;
        Fixture fixture;
        apptest::writeCalendar(
            fixture.calendar("work.ics"), QStringLiteral("Work"),
            {IcsEvent{"plan", "Planning", apptest::kStart.addSecs(600), 30, kZoom}});
        fixture.holdAccess = true;
        fixture.start();
        Instance instance(session.runtime(), fixture.app.get());
        std::unique_ptr<QProcess> asking = session.start({"--next"});
        QVERIFY(asking->waitForStarted(kSlowServiceWaitMs));
        // Connected and waiting: the instance holds the question.
        QTRY_COMPARE_WITH_TIMEOUT(instance.channel.openConnections(), 1, kSlowServiceWaitMs);
        QCOMPARE(asking->state(), QProcess::Running);
        fixture.answerAccess(true);
        const Run next = Session::finish(*asking);
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(next.out.contains(QStringLiteral("Planning  Zoom")), qPrintable(next.out));
    }

    // An instance that does not know the questions (an older version still running) lets
    // the asking program answer on its own.
    void instanceWithoutAnswers()
    {
        Session session;
        const QDateTime start =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 3600, Qt::UTC);
        apptest::writeCalendar(session.calendar("work.ics"), QStringLiteral("Work"),
                               {IcsEvent{"own", "Read here", start}});
        Instance instance(session.runtime(), nullptr);
        const Run next = session.run({"--next"});
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(next.out, lineTime(start) + QStringLiteral("  Read here\n"));
    }
};

QTEST_MAIN(CommandLineTest)
#include "tst_commandline.moc"
