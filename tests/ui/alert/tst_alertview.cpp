/*
 * Puts the full-screen alert on screen at a chosen distance from a fixed start time, then checks
 * which items show, what they say, what a click answers and how later ticks change them. A test
 * builds an event, calls show(), finds items by object name through the host, and reads their
 * properties or clicks them. Answers are observed through the session's answered signal, so a spy
 * is attached after show() and before the click. Time moves only when a test calls
 * setCurrentTime().
 */
#include "alert/FullscreenAlertView.h"
#include "AlertViewHost.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tellwick;

namespace {

// The reference point of every time in this program: 10:30 UTC. Moments are given as distances
// from it, so 300 seconds before means 10:25:00.
const QDateTime kStart(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);

// An absent location and an empty one are different inputs here: std::nullopt leaves the field
// unset, while an empty string is stored as it is.
CalendarEvent makeEvent(bool withLink, std::optional<QString> location,
                        std::optional<MeetingType> type)
{
    CalendarEvent e;
    e.id = QStringLiteral("EventKit_1");
    e.title = QStringLiteral("Quarterly planning");
    e.startDate = kStart;
    e.endDate = kStart.addSecs(3600);
    e.calendarName = QStringLiteral("Work");
    e.location = std::move(location);
    e.meetingType = type;
    if (withLink)
        e.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/123"));
    return e;
}

} // namespace

// One host serves all tests and rows. cleanup() closes it after each row, so a new show() does not
// meet the alert of the row before.
class AlertViewTest : public QObject {
    Q_OBJECT

    alerttest::AlertViewHost m_host;

    // A positive secondsBeforeStart places the present before the start, a negative one after it:
    // 300 gives 10:25:00, and -20 gives 10:30:20 with the meeting already running.
    void show(const CalendarEvent& event, double secondsBeforeStart,
              SnoozeStyle style = SnoozeStyle::relative)
    {
        AlertAppearance appearance;
        appearance.colorScheme = AlertColorScheme::blue;
        appearance.snoozeStyle = style;
        // Multiplied before the cast, so fractions of a second survive as milliseconds: 0.5
        // becomes -500 ms, not 0.
        m_host.show(event, appearance, kStart.addMSecs(qint64(-secondsBeforeStart * 1000)));
    }
    AlertSession* session() { return m_host.session(); }

    QQuickItem* item(const QString& name) { return m_host.item(name); }
    bool shown(const QString& name) { return m_host.shown(name); }
    // A missing item yields a marker holding its name rather than an empty string, so the failed
    // comparison tells which item was not found.
    QString text(const QString& name)
    {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    // A failed check in here returns from click() alone; the calling test records the failure and
    // runs on.
    void click(const QString& name)
    {
        QQuickItem* i = item(name);
        QVERIFY2(i && i->isVisible(), qPrintable(name));
        // The mouse event takes window coordinates, while width and height are the item's own,
        // hence the mapping of the centre to the scene.
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(m_host.window(), Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts are in US English form, such as "10:30 AM", whatever locale the
        // machine uses.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_host.prepare();
    }

    void cleanup() { m_host.close(); }

    void visibleItems_data()
    {
        QTest::addColumn<bool>("withLink");
        QTest::addColumn<QVariant>("location"); // invalid: absent
        QTest::addColumn<QVariant>("meetingType");
        QTest::addColumn<double>("secondsBeforeStart");
        QTest::addColumn<bool>("join");
        QTest::addColumn<bool>("locationRow");
        QTest::addColumn<bool>("serviceRow");
        QTest::addColumn<bool>("snoozeGroup");
        QTest::addColumn<bool>("remindAtStart");
        // An invalid QVariant stands for an absent value. QVariant("") is valid but empty, which
        // is how the two location rows further down differ.
        const QVariant none;
        const QVariant zoom = int(MeetingType::zoom);
        QTest::newRow("everything, 5 min away")
            << true << QVariant("Room 4") << zoom << 300.0 << true << true << true << true << true;
        QTest::newRow("no link") << false << QVariant("Room 4") << none << 300.0 << false << true
                                 << false << true << true;
        QTest::newRow("empty location")
            << true << QVariant("") << zoom << 300.0 << true << false << true << true << true;
        QTest::newRow("absent location")
            << true << none << zoom << 300.0 << true << false << true << true << true;
        // Only the default snooze's length is left.
        QTest::newRow("30 s away: only the default snooze")
            << true << none << zoom << 30.0 << true << false << true << true << true;
        // Twenty seconds into the meeting the snooze choices and the reminder for the start are
        // gone, while joining is still offered.
        QTest::newRow("started") << true << none << zoom << -20.0 << true << false << true << false
                                 << false;
    }
    void visibleItems()
    {
        QFETCH(bool, withLink);
        QFETCH(QVariant, location);
        QFETCH(QVariant, meetingType);
        QFETCH(double, secondsBeforeStart);
        std::optional<QString> loc;
        if (location.isValid())
            loc = location.toString();
        std::optional<MeetingType> type;
        // The enum travels through the data table as an int and is turned back here; without a
        // valid value the type stays unset.
        if (meetingType.isValid())
            type = MeetingType::Value(meetingType.toInt());
        show(makeEvent(withLink, loc, type), secondsBeforeStart);

        QTEST(shown("joinButton"), "join");
        QTEST(shown("locationRow"), "locationRow");
        QTEST(shown("serviceRow"), "serviceRow");
        QTEST(shown("snoozeGroup"), "snoozeGroup");
        // Checked against the group's own column: the heading must come and go together with the
        // choices.
        QTEST(shown("snoozeHeading"), "snoozeGroup");
        QTEST(shown("remindAtStartButton"), "remindAtStart");
        QVERIFY(shown("dismissButton"));
        QVERIFY(shown("calendarRow"));
        QCOMPARE(text("calendarRowText"), "Work");
        QCOMPARE(text("titleText"), "Quarterly planning");
        if (type)
            QCOMPARE(text("serviceRowText"), "Zoom");
        if (loc && !loc->isEmpty())
            QCOMPARE(text("locationRowText"), *loc);
    }

    void texts_data()
    {
        QTest::addColumn<double>("secondsBeforeStart");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("startLine");
        // 125 seconds are 2 minutes and 5 seconds, so the seconds are padded to two digits:
        // "2:05".
        QTest::newRow("125 s before") << 125.0 << "2:05"
                                      << "Starts in"
                                      << "Starts at 10:30 AM";
        QTest::newRow("61 s after") << -61.0 << "Started 1:01 ago"
                                    << "Meeting Started"
                                    << "Started at 10:30 AM";
    }
    void texts()
    {
        // The start is 10:30 in UTC and the expected line reads 10:30 AM, so local time has to be
        // UTC before the view formats it.
        qputenv("TZ", "UTC");
        QFETCH(double, secondsBeforeStart);
        show(makeEvent(true, std::nullopt, MeetingType::zoom), secondsBeforeStart);
        QTEST(text("countdownText"), "countdown");
        QTEST(text("countdownLabel"), "label");
        QTEST(text("startTimeText"), "startLine");
        QCOMPARE(text("upcomingText"), "Upcoming Meeting");
        // The clock shows the present, not the start: 10:27:55 in the first row and 10:31:01 in
        // the second, put through the view's own formatter.
        QCOMPARE(text("clockText"),
                 FullscreenAlertView::shortTime(kStart.addSecs(qint64(-secondsBeforeStart))));
    }

    void snoozeStyles_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QList<int>>("minutes");
        QTest::newRow("relative, 20 min")
            << int(SnoozeStyle::relative) << "Remind me in:" << QList<int>{1, 2, 5, 10};
        // Even in this style the item names carry minutes from now. At 10:10 the choices 5, 10, 15
        // and 17 mean 10:15, 10:20, 10:25 and 10:27, the last being three minutes before the
        // start.
        QTest::newRow("absolute, 20 min")
            << int(SnoozeStyle::absolute) << "Remind me at:" << QList<int>{5, 10, 15, 17};
    }
    void snoozeStyles()
    {
        QFETCH(int, style);
        QFETCH(QList<int>, minutes);
        show(makeEvent(false, std::nullopt, std::nullopt), 1200.0, SnoozeStyle::Value(style));
        QTEST(text("snoozeHeading"), "heading");
        for (int m : minutes)
            QVERIFY2(shown(QStringLiteral("snoozeOption_%1").arg(m)),
                     qPrintable(QString::number(m)));
    }

    void titleIsCutToThreeLines()
    {
        CalendarEvent e = makeEvent(true, std::nullopt, std::nullopt);
        // Hard line breaks give five lines of short text, so the cut does not hang on where longer
        // text would wrap.
        e.title = QStringLiteral("Line one\nLine two\nLine three\nLine four\nLine five");
        show(e, 300.0);
        QQuickItem* title = item("titleText");
        QVERIFY(title);
        QCOMPARE(title->property("lineCount").toInt(), 3);
        QVERIFY(title->property("truncated").toBool());
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<AlertAction>("action");
        QTest::newRow("join") << "joinButton" << AlertAction::joinMeeting();
        QTest::newRow("dismiss") << "dismissButton" << AlertAction::dismiss();
        QTest::newRow("1 min") << "snoozeOption_1" << AlertAction::snooze(1);
        QTest::newRow("2 min") << "snoozeOption_2" << AlertAction::snooze(2);
        QTest::newRow("5 min") << "snoozeOption_5" << AlertAction::snooze(5);
        QTest::newRow("10 min") << "snoozeOption_10" << AlertAction::snooze(10);
        // Zero minutes is the answer for a reminder at the start itself, not a snooze that ends at
        // once.
        QTest::newRow("when it starts") << "remindAtStartButton" << AlertAction::snooze(0);
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(AlertAction, action);
        // Twenty minutes ahead, with a link, every button named in the table is on screen.
        show(makeEvent(true, QStringLiteral("Room 4"), MeetingType::zoom), 1200.0);
        QSignalSpy answered(session(), &AlertSession::answered);
        click(button);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.first().first().value<AlertAction>(), action);
        // The view stays up until its owner closes it; another click is dropped.
        click(QStringLiteral("dismissButton"));
        QCOMPARE(answered.count(), 1);
    }

    void absoluteChoiceHandsItsMinutes()
    {
        show(makeEvent(false, std::nullopt, std::nullopt), 300.0, SnoozeStyle::absolute);
        QSignalSpy answered(session(), &AlertSession::answered);
        click("snoozeOption_4"); // one minute before the start, four minutes from now
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.first().first().value<AlertAction>(), AlertAction::snooze(4));
    }

    void aChoicePressedAcrossATickStillAnswers()
    {
        show(makeEvent(false, std::nullopt, std::nullopt), 1200.0);
        // The pointer turns null if the item is destroyed, so the comparison after the tick also
        // catches a new item made under the same name.
        QPointer<QQuickItem> choice = item("snoozeOption_2");
        QVERIFY(choice);
        QSignalSpy answered(session(), &AlertSession::answered);
        const QPoint centre =
            choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2)).toPoint();
        // Press and release are sent apart to let the tick fall between them. A button rebuilt
        // meanwhile would never see the release as its click.
        QTest::mousePress(m_host.window(), Qt::LeftButton, {}, centre);
        // The same four choices a second later: the pressed button stays.
        session()->setCurrentTime(kStart.addSecs(-1199));
        QCOMPARE(QPointer<QQuickItem>(item("snoozeOption_2")), choice);
        QTest::mouseRelease(m_host.window(), Qt::LeftButton, {}, centre);
        QCOMPARE(answered.count(), 1);
        QCOMPARE(answered.first().first().value<AlertAction>(), AlertAction::snooze(2));
    }

    void ticksMoveTheCountdown()
    {
        show(makeEvent(false, std::nullopt, std::nullopt), 106.0, SnoozeStyle::relative);
        QCOMPARE(text("countdownText"), "1:46");
        // At 106 seconds a one-minute snooze still leaves 46 seconds, which is enough for the
        // choice to be offered.
        QVERIFY(shown("snoozeOption_1"));
        // One minute from now would leave 44 s: that choice goes, the default stays.
        session()->setCurrentTime(kStart.addSecs(-104));
        QCOMPARE(text("countdownText"), "1:44");
        QVERIFY(!shown("snoozeOption_1"));
        QVERIFY(shown("snoozeOption_5"));
        // The exact start already counts as started: the label changes and the reminder for the
        // start goes.
        session()->setCurrentTime(kStart);
        QCOMPARE(text("countdownText"), "Starting now!");
        QCOMPARE(text("countdownLabel"), "Meeting Started");
        QVERIFY(!shown("remindAtStartButton"));
    }

    // The background covers the window: a tick that handed its gradient the same colours
    // again would have every pixel drawn anew each second, and in the first frame.
    void ticksLeaveTheBackgroundAlone()
    {
        show(makeEvent(false, std::nullopt, std::nullopt), 106.0);
        QQuickItem* background = item("background");
        QVERIFY(background);
        QObject* path = nullptr;
        // The gradient's path is a plain child object, not a visual item, so it is recognised by a
        // signal it has; indexOfSignal gives -1 for children without it.
        for (QObject* child : background->children())
            if (child->metaObject()->indexOfSignal("shapePathChanged()") >= 0)
                path = child;
        QVERIFY(path);
        // Attached once the view is up, so changes made while building it are not counted.
        QSignalSpy changed(path, SIGNAL(shapePathChanged()));
        session()->setCurrentTime(kStart.addSecs(-105));
        session()->setWaitingTitles({QStringLiteral("Review")});
        session()->setCurrentTime(kStart);
        // Shows that the ticks did reach the view; without this, a count of zero could also mean
        // that nothing was updated.
        QCOMPARE(text("countdownText"), "Starting now!");
        QCOMPARE(changed.count(), 0);
    }
};

// Windows and mouse events need a GUI application object, which the guiless variant of this macro
// does not create.
QTEST_MAIN(AlertViewTest)
#include "tst_alertview.moc"
