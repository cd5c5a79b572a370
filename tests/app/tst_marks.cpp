// What the application remembers of the user's answers: a dismissed or joined meeting
// stays quiet across a restart and across a poll that did not list it, for that one
// start only.
#include "../platform/StdoutCapture.h"
#include "AppFixture.h"

#include <QDirIterator>

using namespace apptest;
using namespace tellwick;

namespace {

const QString kLink = QStringLiteral("https://acme.zoom.us/j/123456789");

// Counts the alerts that come up.
struct AlertCounter {
    explicit AlertCounter(AppState& app)
    {
        QObject::connect(&app, &AppState::activeAlertChanged, &app, [this, &app] {
            if (app.activeAlert())
                at << app.now();
        });
    }
    QList<QDateTime> at;
};

struct MarksFixture : Fixture {
    QString work() const { return calendar(QStringLiteral("work.ics")); }

    // Writes the file anew with a later time stamp: the store sees the change at once.
    void writeWork(const QList<IcsEvent>& events)
    {
        writeCalendar(work(), QStringLiteral("Work"), events);
        QFile(work()).setFileTime(QDateTime::currentDateTime().addSecs(++m_stamp * 5),
                                  QFileDevice::FileModificationTime);
    }

    void answer(const QString& how)
    {
        QVERIFY(session());
        if (how == u"dismiss")
            session()->dismiss();
        else if (how == u"join")
            session()->join();
        ManualClock::drainQueuedCalls();
        QVERIFY(!app->activeAlert());
    }

    // A new application over the same settings, state and calendars folder.
    void restart()
    {
        app.reset();
        start();
    }

private:
    int m_stamp = 0;
};

IcsEvent meeting(const QDateTime& start)
{
    return {QStringLiteral("m1"), QStringLiteral("Review"), start, 30,
            QStringLiteral("Join: ") + kLink};
}

} // namespace

class TestMarks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answeredStaysQuietAfterARestart_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("alertsAfterRestart");
        QTest::newRow("dismissed") << "dismiss" << 0;
        QTest::newRow("joined") << "join" << 0;
        // An alert nobody answered comes up again: it may never have been seen.
        QTest::newRow("unanswered") << "" << 1;
    }
    void answeredStaysQuietAfterARestart()
    {
        QFETCH(QString, answer);
        QFETCH(int, alertsAfterRestart);

        MarksFixture f;
        f.writeWork({meeting(kStart.addSecs(10 * 60))});
        f.start();
        f.advance(7 * 60); // lead time 3 minutes
        QVERIFY(f.app->activeAlert());
        if (!answer.isEmpty())
            f.answer(answer);

        f.restart();
        const int atStartUp = f.app->activeAlert() ? 1 : 0;
        AlertCounter alerts(*f.app);
        f.advance(10 * 60); // past its start and the late window
        QCOMPARE(atStartUp + alerts.at.size(), alertsAfterRestart);
        QVERIFY(QFile::exists(f.dir.filePath(QStringLiteral("state.json"))));
        QVERIFY(!f.storedSettings().hasStoredValue(QStringLiteral("dismissedEvents")));
    }

    void missingForOnePollKeepsTheMarks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("unparsable"); // else removed
        QTest::addColumn<int>("alertsAfter");
        QTest::newRow("dismissed, file removed") << "dismiss" << false << 0;
        QTest::newRow("dismissed, file unparsable") << "dismiss" << true << 0;
        // Unanswered: gone from a calendar that was read is a deleted meeting, so its alert
        // closes; once it is back, nobody has answered it yet.
        QTest::newRow("alert still up, file removed") << "" << false << 1;
    }
    void missingForOnePollKeepsTheMarks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, unparsable);
        QFETCH(int, alertsAfter);

        MarksFixture f;
        f.writeWork({meeting(kStart.addSecs(10 * 60))});
        f.start();
        f.advance(7 * 60);
        QVERIFY(f.app->activeAlert());
        if (!answer.isEmpty())
            f.answer(answer);

        AlertCounter alerts(*f.app);
        if (unparsable) {
            QFile file(f.work());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n");
            file.close();
            QFile(f.work()).setFileTime(QDateTime::currentDateTime().addSecs(60),
                                        QFileDevice::FileModificationTime);
        } else {
            QVERIFY(QFile::remove(f.work()));
        }
        f.nextPoll();
        QVERIFY(f.polledTitles().isEmpty());
        f.writeWork({meeting(kStart.addSecs(10 * 60))});
        f.nextPoll();
        QCOMPARE(f.polledTitles(), QStringList{"Review"});
        f.advance(5 * 60);
        QCOMPARE(alerts.at.size(), alertsAfter);
    }

    void aMovedMeetingAlertsAgainAtItsNewTime_data()
    {
        QTest::addColumn<bool>("restartBetween");
        QTest::newRow("same run") << false;
        QTest::newRow("restarted after the dismissal") << true;
    }
    void aMovedMeetingAlertsAgainAtItsNewTime()
    {
        QFETCH(bool, restartBetween);

        MarksFixture f;
        f.writeWork({meeting(kStart.addSecs(10 * 60))});
        f.start();
        f.advance(7 * 60);
        QVERIFY(f.app->activeAlert());
        f.answer(QStringLiteral("dismiss"));
        if (restartBetween)
            f.restart();

        AlertCounter alerts(*f.app);
        const QDateTime moved = kStart.addSecs(10 * 60 + 2 * 3600);
        f.writeWork({meeting(moved)});
        f.app->preferences().setPollingIntervalSeconds(300); // two hours in fewer polls
        f.advance(2 * 3600 + 10 * 60, 25);                   // steps inside the source's deadline
        QCOMPARE(alerts.at.size(), 1);
        QVERIFY(alerts.at.first() >= moved.addSecs(-3 * 60));
        QVERIFY(alerts.at.first() < moved.addSecs(-3 * 60 + 1));
    }

    // Marks go once the meeting has ended; the state file keeps no old entries.
    void marksArePrunedAfterTheEnd()
    {
        MarksFixture f;
        f.writeWork({meeting(kStart.addSecs(10 * 60))});
        f.start();
        f.advance(7 * 60);
        f.answer(QStringLiteral("dismiss"));
        const QString state = f.dir.filePath(QStringLiteral("state.json"));
        QVERIFY(UserDefaults(state).array(QStringLiteral("dismissedEvents"))->size() == 1);
        QVERIFY(QFile::remove(f.work()));
        f.advance(34 * 60); // ended at 40 minutes
        QVERIFY(UserDefaults(state).array(QStringLiteral("dismissedEvents"))->isEmpty());
    }

    // A calendar created after the user chose some is on; one turned off stays off, and
    // the stored choice names the new one too, for versions that read only that.
    void aCalendarCreatedLaterIsMonitored()
    {
        MarksFixture f;
        f.writeWork({{QStringLiteral("w1"), QStringLiteral("Work item"), kStart.addDays(2)}});
        writeCalendar(f.calendar(QStringLiteral("home.ics")), QStringLiteral("Home"), {});
        f.start();
        f.app->preferences().setEnabledCalendarIDs(QSet<QString>{QStringLiteral("ics:work.ics")});
        f.nextPoll();

        writeCalendar(
            f.calendar(QStringLiteral("home.ics")), QStringLiteral("Home"),
            {{QStringLiteral("h1"), QStringLiteral("Home call"), kStart.addSecs(8 * 60)}});
        QFile(f.calendar(QStringLiteral("home.ics")))
            .setFileTime(QDateTime::currentDateTime().addSecs(30),
                         QFileDevice::FileModificationTime);
        writeCalendar(
            f.calendar(QStringLiteral("team.ics")), QStringLiteral("Team"),
            {{QStringLiteral("t1"), QStringLiteral("Team sync"), kStart.addSecs(6 * 60)}});
        AlertCounter alerts(*f.app);
        f.advance(4 * 60);
        QCOMPARE(f.polledTitles(), QStringList{"Team sync"});
        QCOMPARE(alerts.at.size(), 1);
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Team sync"));
        QCOMPARE(UserDefaults(f.dir.filePath(QStringLiteral("settings.json")))
                     .stringArray(QStringLiteral("enabledCalendarIDs"))
                     .value_or(QStringList())
                     .size(),
                 2);
        QCOMPARE(f.app->preferences().enabledCalendarIDs().value_or(QSet<QString>()),
                 (QSet<QString>{QStringLiteral("ics:work.ics"), QStringLiteral("ics:team.ics")}));
    }

    void aCorruptStateFileIsKeptAside()
    {
        MarksFixture f;
        const QString state = f.dir.filePath(QStringLiteral("state.json"));
        {
            QFile file(state);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"dismissedEvents\": [");
        }
        f.writeWork({meeting(kStart.addSecs(10 * 60))});
        StdoutCapture out;
        f.start();
        QStringList aside;
        QDirIterator it(f.dir.path(), {QStringLiteral("state.json.corrupt-*")}, QDir::Files);
        while (it.hasNext())
            aside << it.next();
        QCOMPARE(aside.size(), 1);
        QFile kept(aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"dismissedEvents\": ["));
        QVERIFY(out.lines().filter(QStringLiteral("State file ")).size() == 1);

        // It carries on: alerts come, and an answer is stored afresh.
        f.advance(7 * 60);
        QVERIFY(f.app->activeAlert());
        f.answer(QStringLiteral("dismiss"));
        QCOMPARE(UserDefaults(state).array(QStringLiteral("dismissedEvents"))->size(), 1);
    }
};

QTEST_MAIN(TestMarks)
#include "tst_marks.moc"
