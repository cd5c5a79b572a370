// Every clock time the views show, over the real application state, in the form the
// user's locale writes it. CTest runs this program once per locale, the locale given the
// way a session gives it (LC_TIME), so the system locale itself is what is read.
#include "AppFixture.h"
#include "menubar/MenuBarModule.h"
#include "preferences/PreferencesManager.h"

#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace apptest;
using namespace tellwick;

namespace {

const QDateTime kMeeting = kStart.addSecs(5 * 3600 + 5 * 60); // 14:05 UTC
// A morning time shows what the afternoon one cannot: the leading zero in "09:30" against "9:30
// AM".
const QDateTime kMorning(QDate(2026, 3, 3), QTime(9, 30), Qt::UTC);

// A missing item gives a marker text, so the comparison fails with a readable value instead of
// dereferencing null.
QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

} // namespace

class TestLocaleTimes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shownTimes_data();
    void shownTimes();
};

void TestLocaleTimes::shownTimes_data()
{
    // Either the name of an item in the alert, or "row:" and a meeting title for a row of the
    // panel. shownTimes() branches on that prefix.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("american");
    QTest::newRow("alert start") << "startTimeText"
                                 << "Starts at 14:05"
                                 << "Starts at 2:05 PM";
    // The lead time is set to 15 minutes, so the alert for the 14:05 meeting opens at 13:50 and
    // its clock shows that instant.
    QTest::newRow("alert clock") << "clockText"
                                 << "13:50"
                                 << "1:50 PM";
    QTest::newRow("panel, afternoon") << "row:Planning"
                                      << "14:05"
                                      << "2:05 PM";
    QTest::newRow("panel, morning") << "row:Stand-up"
                                    << "09:30"
                                    << "9:30 AM";
    // The alert opens at 13:50; each choice is named by its minutes from then.
    QTest::newRow("remind at, 10 before") << "snoozeOption_5"
                                          << "13:55"
                                          << "1:55 PM";
    // 13:50 plus 10 minutes is 14:00, which is 5 minutes before the meeting. The number in the
    // row's name counts back from the start, the one in the item's name forward from the opening.
    QTest::newRow("remind at, 5 before") << "snoozeOption_10"
                                         << "14:00"
                                         << "2:00 PM";
    QTest::newRow("remind at, 2 before") << "snoozeOption_13"
                                         << "14:03"
                                         << "2:03 PM";
}

void TestLocaleTimes::shownTimes()
{
    QFETCH(QString, where);
    QFETCH(QString, german);
    QFETCH(QString, american);
    // Picks the expected column by exact spelling. Any other value fails the test, so a run under
    // an unplanned locale cannot pass unnoticed.
    const QByteArray lcTime = qgetenv("LC_TIME");
    // LC_ALL takes precedence over LC_TIME, so with it set the column chosen below might not
    // belong to the locale in effect.
    QVERIFY2(qEnvironmentVariableIsEmpty("LC_ALL"), "LC_ALL would hide LC_TIME");
    QString expected;
    if (lcTime == "de_DE.UTF-8")
        expected = german;
    else if (lcTime == "en_US.UTF-8")
        expected = american;
    else
        QFAIL(qPrintable(
            QStringLiteral("no expectations for LC_TIME=%1").arg(QString::fromLatin1(lcTime))));
    // What the session asks for is what the program was given.
    QCOMPARE(QLocale().name(), QLocale::system().name());

    // The clock starts at 13:45, five minutes before the alert is due, so the panel rows are
    // checked with no alert open.
    Fixture f(kMeeting.addSecs(-20 * 60));
    // Both settings are stored before start(), so that the application comes up with them. The
    // absolute style is what makes the snooze choices show clock times.
    f.storedSettings().set(QStringLiteral("alertMinutesBefore"), 15);
    f.storedSettings().set(QStringLiteral("snoozeStyle"),
                           SnoozeStyle(SnoozeStyle::absolute).rawValue());
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("afternoon"), QStringLiteral("Planning"), kMeeting},
                   {QStringLiteral("morning"), QStringLiteral("Stand-up"), kMorning}});
    f.start();
    QCOMPARE(f.app->preferences().snoozeStyle(), SnoozeStyle::absolute);

    if (where.startsWith(u"row:")) {
        prepareMenuBarModule(f.engine);
        std::unique_ptr<QQuickWindow> panel = f.showPanel();
        QVERIFY(panel);
        const QString title = where.mid(4);
        // Rows are named by event id, so the title has to be resolved to an id first. The two
        // iterators belong together only while upcomingEvents() returns a reference to one list,
        // not a fresh copy per call.
        const auto it =
            std::find_if(f.app->upcomingEvents().cbegin(), f.app->upcomingEvents().cend(),
                         [&title](const CalendarEvent& e) { return e.title == title; });
        QVERIFY(it != f.app->upcomingEvents().cend());
        QQuickItem* row =
            Fixture::findItem(panel->contentItem(), QStringLiteral("eventRow_") + it->id);
        QVERIFY(row);
        // The search begins at the row, so the start time of another meeting cannot be matched by
        // mistake.
        QCOMPARE(text(Fixture::findItem(row, QStringLiteral("startTime"))), expected);
        return;
    }
    // The alert, fifteen minutes before the meeting.
    f.advance(5 * 60);
    QVERIFY(f.app->alertManager().isShowingAlert());
    // The Latin-1 bytes are a temporary that lives until the end of the full expression, long
    // enough for the lookup by name.
    QCOMPARE(text(f.viewItem(where.toLatin1().constData())), expected);
    f.app->alertManager().dismissAlert();
    // Waits with the event loop running until the alert is gone, before the fixture is destroyed.
    QTRY_VERIFY(!f.app->alertManager().isShowingAlert());
}

QTEST_MAIN(TestLocaleTimes)
#include "tst_localetimes.moc"
