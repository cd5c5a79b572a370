// Which meeting the command line names as next and which one a join opens, and the
// line and JSON object it prints (run with TZ=Europe/Berlin: local time is UTC+1).
#include "app/NextMeeting.h"

#include <QJsonObject>
#include <QTest>

using tellwick::CalendarEvent;
using tellwick::MeetingType;
namespace NextMeeting = tellwick::NextMeeting;

namespace {

// Monday, 10:00 in Berlin, which is still on winter time. The expected times follow from it: 30
// minutes on prints as 10:30, and 23 hours on is 08:00 UTC on Tuesday, so 09:00 local.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
// In seconds. A meeting 2 minutes away is inside the lead time, one 5 minutes away is not.
constexpr qint64 kLead = 3 * 60;

// `from` minutes after kNow, lasting `minutes`; `link` empty: none.
CalendarEvent meeting(const QString& id, int from, int minutes = 30, const QString& link = {},
                      bool allDay = false)
{
    // The id doubles as the title, so a table row can name the meeting it expects. A negative
    // `from` gives a meeting that has already started.
    CalendarEvent e;
    e.id = id;
    e.title = id;
    e.startDate = kNow.addSecs(qint64(from) * 60);
    e.endDate = e.startDate.addSecs(qint64(minutes) * 60);
    e.isAllDay = allDay;
    e.calendarName = QStringLiteral("Work");
    if (!link.isEmpty()) {
        e.meetingURL = QUrl(link);
        // The type comes from the link, not from the test, so the "Zoom" expected further down
        // depends on detect() recognising kZoom.
        e.meetingType = MeetingType::detect(e.meetingURL);
    }
    return e;
}

const QString kZoom = QStringLiteral("https://zoom.us/j/123456789");

} // namespace

// Calls the NextMeeting functions directly with a fixed time and hand-made events; no application
// or calendar source is started.
class NextMeetingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void picks_data()
    {
        QTest::addColumn<QList<CalendarEvent>>("events");
        QTest::addColumn<QString>("alert"); // id of the alert on screen, or empty
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("join");

        // Runs from 00:00 UTC for 24 hours, so it is under way at kNow, and it has a link. Only
        // its all-day flag can keep it from being picked.
        const CalendarEvent allDay = meeting(QStringLiteral("holiday"), -540, 1440, kZoom, true);
        QTest::newRow("none") << QList<CalendarEvent>{} << QString() << QString() << QString();
        QTest::newRow("all-day only")
            << QList<CalendarEvent>{allDay} << QString() << QString() << QString();
        // The later meeting is listed first, so taking the first element would fail here.
        QTest::newRow("earliest to start")
            << QList{meeting("later", 90, 30, kZoom), meeting("sooner", 40, 30, kZoom), allDay}
            << QString() << "sooner"
            << "sooner";
        QTest::newRow("under way before a later one")
            << QList{meeting("now", -10, 30, kZoom), meeting("later", 40, 30, kZoom)} << QString()
            << "now"
            << "now";
        // It ended 10 minutes before kNow. The later meeting has no link, so a join finds nothing
        // and must not fall back to the ended one's.
        QTest::newRow("ended is gone")
            << QList{meeting("ended", -40, 30, kZoom), meeting("later", 40)} << QString() << "later"
            << QString();
        // Its alert is due: the meeting about to start goes before the one ending.
        QTest::newRow("alert due beats under way")
            << QList{meeting("long", -50, 60, kZoom), meeting("coming", 2, 30, kZoom)} << QString()
            << "coming"
            << "coming";
        // The long meeting runs for another 10 minutes. The other starts in 5, outside the 3
        // minute lead, and so does not displace it yet.
        QTest::newRow("not yet due: the one under way")
            << QList{meeting("long", -50, 60, kZoom), meeting("coming", 5, 30, kZoom)} << QString()
            << "long"
            << "long";
        // The two answers may differ: next still names the meeting in the room, while join looks
        // past it to one 20 minutes ahead.
        QTest::newRow("join skips a meeting without a link")
            << QList{meeting("room", -5, 30), meeting("call", 20, 30, kZoom)} << QString() << "room"
            << "call";
        QTest::newRow("join never opens other schemes")
            << QList{meeting("file", 5, 30, QStringLiteral("file:///etc/passwd"))} << QString()
            << "file" << QString();
        // The snoozed meeting starts in a minute, so next prefers it to the one under way. Join
        // follows the alert the user is looking at instead.
        QTest::newRow("the alert on screen first")
            << QList{meeting("snoozed", 1, 30, kZoom), meeting("shown", -2, 30, kZoom)} << "shown"
            << "snoozed"
            << "shown";
        QTest::newRow("an alert without a link is passed over")
            << QList{meeting("shown", -2, 30), meeting("call", 20, 30, kZoom)} << "shown"
            << "shown"
            << "call";
    }
    void picks()
    {
        QFETCH(QList<CalendarEvent>, events);
        QFETCH(QString, alert);
        QFETCH(QString, next);
        QFETCH(QString, join);
        // An empty alert id matches no event, so `shown` stays empty and stands for no alert on
        // screen.
        std::optional<CalendarEvent> shown;
        for (const CalendarEvent& e : events)
            if (e.id == alert)
                shown = e;
        // No meeting becomes a default event, whose empty id equals the empty string in the table.
        QCOMPARE(NextMeeting::next(events, kNow, kLead).value_or(CalendarEvent()).id, next);
        QCOMPARE(NextMeeting::toJoin(events, shown, kNow, kLead).value_or(CalendarEvent()).id,
                 join);
    }

    void line_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected");
        QTest::newRow("24-hour, service") << "de_DE" << 30 << kZoom << "10:30  Stand-up  Zoom";
        QTest::newRow("12-hour, service")
            << "en_US" << 30 << kZoom << QStringLiteral("10:30\u202fAM  Stand-up  Zoom");
        QTest::newRow("no link, no service") << "de_DE" << 30 << QString() << "10:30  Stand-up";
        QTest::newRow("tomorrow names the day")
            << "de_DE" << 23 * 60 << kZoom << "Di. 09:00  Stand-up  Zoom";
    }
    void line()
    {
        QFETCH(QString, locale);
        QFETCH(int, from);
        QFETCH(QString, link);
        QFETCH(QString, expected);
        CalendarEvent e = meeting(QStringLiteral("x"), from, 30, link);
        e.title =
            QStringLiteral("\tStand-up\x1b\n"); // neither splits the line nor reaches a terminal
        const QString got = NextMeeting::line(e, kNow, QLocale(locale));
        // Qt's locale data decides between a space and a narrow one before "AM".
        QCOMPARE(QString(got).replace(u'\u202f', u' '), QString(expected).replace(u'\u202f', u' '));
        // Without a meeting the line is empty in either locale.
        QCOMPARE(NextMeeting::line(std::nullopt, kNow, QLocale(locale)), QString());
    }

    void json_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<int>("minutesUntil");
        QTest::addColumn<bool>("inProgress");
        // The start is moved 20 seconds earlier below, so 10 minutes becomes 580 seconds and must
        // round up to 10. In the next row 100 seconds gives 2, where cutting off would give 1.
        QTest::newRow("upcoming") << 10 << "upcoming" << 10 << false;
        QTest::newRow("alert due") << 2 << "soon" << 2 << false;
        QTest::newRow("under way") << -5 << "in-progress" << 0 << true;
    }
    void json()
    {
        QFETCH(int, from);
        QFETCH(QString, cls);
        QFETCH(int, minutesUntil);
        QFETCH(bool, inProgress);
        CalendarEvent e = meeting(QStringLiteral("Review"), from, 30, kZoom);
        e.startDate = e.startDate.addSecs(-20); // a part minute counts as a whole one
        e.location = QStringLiteral("Room 4");
        const QJsonObject o = NextMeeting::json(e, kNow, kLead, QLocale(QStringLiteral("de_DE")));
        QCOMPARE(o.value("class").toString(), cls);
        // The fallbacks here and on the next check are values that cannot match, so a missing key
        // fails instead of passing as 0 or false.
        QCOMPARE(o.value("minutes_until").toInt(-1), minutesUntil);
        QCOMPARE(o.value("in_progress").toBool(!inProgress), inProgress);
        QCOMPARE(o.value("title").toString(), QStringLiteral("Review"));
        QCOMPARE(o.value("text").toString(), NextMeeting::line(e, kNow, QLocale("de_DE")));
        QVERIFY(o.value("tooltip").toString().startsWith(QStringLiteral("Review\n")));
        // Local time with its offset, the same instants.
        const QString start = o.value("start").toString();
        // Depends on the TZ the test is run with; a UTC start would end in "Z".
        QVERIFY2(start.endsWith(QStringLiteral("+01:00")), qPrintable(start));
        QCOMPARE(QDateTime::fromString(start, Qt::ISODate), e.startDate);
        QCOMPARE(QDateTime::fromString(o.value("end").toString(), Qt::ISODate), e.endDate);
        QCOMPARE(o.value("calendar").toString(), QStringLiteral("Work"));
        QCOMPARE(o.value("service").toString(), QStringLiteral("Zoom"));
        QCOMPARE(o.value("join_url").toString(), kZoom);
        QCOMPARE(o.value("location").toString(), QStringLiteral("Room 4"));
    }

    void jsonWithoutLinkOrMeeting()
    {
        const QLocale de(QStringLiteral("de_DE"));
        const QJsonObject plain = NextMeeting::json(meeting("Lunch", 10), kNow, kLead, de);
        // The keys have to be present and null: a key left out gives an undefined value, for which
        // isNull() is false.
        for (const char* key : {"service", "join_url", "location"})
            QVERIFY2(plain.value(key).isNull(), key);
        const QJsonObject none = NextMeeting::json(std::nullopt, kNow, kLead, de);
        // The "?" tells a missing text from an empty one, which is what a reader of the object
        // gets when there is no meeting.
        QCOMPARE(none.value("text").toString(QStringLiteral("?")), QString());
        QCOMPARE(none.value("class").toString(), QStringLiteral("none"));
    }
};

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(NextMeetingTest)
#include "tst_nextmeeting.moc"
