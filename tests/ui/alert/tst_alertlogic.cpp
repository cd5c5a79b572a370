/*
 * Checks the alert's texts, snooze choices, colours and symbols through functions that take the
 * time as an argument, so no view, timer or real clock is involved. The time rows share one fixed
 * start and give "now" as seconds before it, negative once the meeting has begun. Most checks come
 * in pairs, a _data function with the rows and a function of the same name that Qt Test runs once
 * for each row. The rows gather around the limits where an answer changes.
 */
#include "alert/FullscreenAlertView.h"
#include "common/Symbols.h"
#include "common/Theme.h"

#include <QSet>
#include <QTest>

using namespace tellwick;

namespace {

// Fixed in UTC, while expected clock times are converted with toLocalTime(), so the results hold
// in whatever time zone the tests run.
const QDateTime kStart(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);

// Works in milliseconds so that rows can use fractions: 0.5 gives 500 ms before the start, -61
// gives 61 s after it.
QDateTime secondsBefore(double seconds)
{
    return kStart.addMSecs(qint64(-seconds * 1000.0));
}

QList<int> minutesOf(const QList<FullscreenAlertView::SnoozeOption>& options)
{
    QList<int> minutes;
    for (const auto& o : options)
        minutes << o.minutes;
    return minutes;
}

} // namespace

class AlertLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Time is cut to whole seconds towards zero, then split into minutes and seconds without
    // hours: 3725 s is 62 × 60 + 5, so "62:05". Both 0.9 and -0.9 become 0, which is why "Starting
    // now!" covers almost a second on each side of the start.
    void countdownText_data()
    {
        QTest::addColumn<double>("secondsBeforeStart");
        QTest::addColumn<QString>("text");
        QTest::newRow("2:05") << 125.0 << "2:05";
        QTest::newRow("hours stay minutes") << 3725.0 << "62:05";
        QTest::newRow("one second") << 1.0 << "0:01";
        QTest::newRow("fraction truncates") << 59.9 << "0:59";
        QTest::newRow("start") << 0.0 << "Starting now!";
        QTest::newRow("just before") << 0.9 << "Starting now!";
        QTest::newRow("just after") << -0.9 << "Starting now!";
        QTest::newRow("started 1:01") << -61.0 << "Started 1:01 ago";
        QTest::newRow("started 6:00") << -360.0 << "Started 6:00 ago";
    }
    void countdownText()
    {
        QFETCH(double, secondsBeforeStart);
        QFETCH(QString, text);
        QCOMPARE(FullscreenAlertView::countdownText(kStart, secondsBefore(secondsBeforeStart)),
                 text);
    }

    // These labels change at the exact start, not at the whole second: half a second before still
    // reads "Starts in", though the countdown text already says "Starting now!" by then. The start
    // itself counts as started.
    void labels_data()
    {
        QTest::addColumn<double>("secondsBeforeStart");
        QTest::addColumn<QString>("countdownLabel");
        QTest::addColumn<QString>("startPrefix");
        QTest::newRow("125 s before") << 125.0 << "Starts in"
                                      << "Starts at ";
        QTest::newRow("half a second before") << 0.5 << "Starts in"
                                              << "Starts at ";
        QTest::newRow("at the start") << 0.0 << "Meeting Started"
                                      << "Started at ";
        QTest::newRow("61 s after") << -61.0 << "Meeting Started"
                                    << "Started at ";
    }
    void labels()
    {
        QFETCH(double, secondsBeforeStart);
        QFETCH(QString, countdownLabel);
        QFETCH(QString, startPrefix);
        // A fixed locale keeps the short time format the same on every machine.
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        const QDateTime now = secondsBefore(secondsBeforeStart);
        QCOMPARE(FullscreenAlertView::countdownLabel(kStart, now), countdownLabel);
        const QString line = FullscreenAlertView::startTimeText(kStart, now, locale);
        QVERIFY2(line.startsWith(startPrefix), qPrintable(line));
        // With the prefix known to match, what is left must be exactly the start time, with
        // nothing after it.
        QCOMPARE(line.mid(startPrefix.size()),
                 locale.toString(kStart.toLocalTime().time(), QLocale::ShortFormat));
    }

    // A choice is offered only if at least 45 s remain once it has run out, and at most four are
    // given. With 180 s left, 1 min leaves 120 s and 2 min leaves 60 s, but 5 min would pass the
    // start. The limit itself counts: 105 - 60 = 45 is offered, 104 - 60 = 44 is not.
    void relativeOptions_data()
    {
        QTest::addColumn<double>("secondsBeforeStart");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("180 s: 5 min would pass the start")
            << 180.0 << QStringList{"1 min", "2 min"};
        QTest::newRow("20 min: limited to four")
            << 1200.0 << QStringList{"1 min", "2 min", "5 min", "10 min"};
        QTest::newRow("105 s: exactly 45 s left after 1 min") << 105.0 << QStringList{"1 min"};
        QTest::newRow("104 s: 44 s left is too late") << 104.0 << QStringList{};
        QTest::newRow("44 s") << 44.0 << QStringList{};
        QTest::newRow("started") << -30.0 << QStringList{};
    }
    void relativeOptions()
    {
        QFETCH(double, secondsBeforeStart);
        QFETCH(QStringList, labels);
        const auto options = FullscreenAlertView::snoozeOptions(SnoozeStyle::relative, kStart,
                                                                secondsBefore(secondsBeforeStart));
        QStringList got;
        for (const auto& o : options) {
            got << o.label;
            // Ties the text to the number, so a button can't promise one length and carry another.
            QCOMPARE(o.label, QString::number(o.minutes) + " min");
        }
        QCOMPARE(got, labels);
    }

    // Each reminder is a set number of minutes before the start and must be at least 45 s away.
    // Its distance is rounded to the nearest minute: at 149 s the 1-minute reminder is 89 s away
    // and gives 1, at 150 s it is 90 s away and gives 2. At 300 s the reminders 3, 2 and 1 minutes
    // before lie 120, 180 and 240 s ahead, hence 2, 3, 4. At 1200 s the cut to four keeps the
    // earliest ones.
    void absoluteOptions_data()
    {
        QTest::addColumn<double>("secondsBeforeStart");
        QTest::addColumn<QList<int>>("minutesBefore"); // which reminder instants are offered
        QTest::addColumn<QList<int>>("minutes");       // what each one hands to snooze
        QTest::newRow("300 s") << 300.0 << QList<int>{3, 2, 1} << QList<int>{2, 3, 4};
        QTest::newRow("reminder 50 s away") << 110.0 << QList<int>{1} << QList<int>{1};
        QTest::newRow("reminder 89 s away") << 149.0 << QList<int>{1} << QList<int>{1};
        QTest::newRow("reminder 90 s away") << 150.0 << QList<int>{1} << QList<int>{2};
        QTest::newRow("reminder 44 s away") << 104.0 << QList<int>{} << QList<int>{};
        QTest::newRow("20 min: four of six")
            << 1200.0 << QList<int>{15, 10, 5, 3} << QList<int>{5, 10, 15, 17};
        QTest::newRow("started") << -10.0 << QList<int>{} << QList<int>{};
    }
    void absoluteOptions()
    {
        QFETCH(double, secondsBeforeStart);
        QFETCH(QList<int>, minutesBefore);
        QFETCH(QList<int>, minutes);
        const QLocale locale(QLocale::English, QLocale::UnitedStates);
        const auto options = FullscreenAlertView::snoozeOptions(
            SnoozeStyle::absolute, kStart, secondsBefore(secondsBeforeStart), locale);
        // Has to come before the loop: it ends the test if the number of options is wrong, and the
        // loop indexes minutesBefore by option. Both lists in a row must therefore have the same
        // length.
        QCOMPARE(minutesOf(options), minutes);
        for (int i = 0; i < options.size(); ++i)
            QCOMPARE(options[i].label,
                     locale.toString(kStart.addSecs(-60 * minutesBefore[i]).toLocalTime().time(),
                                     QLocale::ShortFormat));
    }

    // The 45 s limit of the snooze choices does not apply here: 30 s before is still offered. What
    // counts is one full second left, so 1.0 is offered and 0.5 is not.
    void remindAtStart_data()
    {
        QTest::addColumn<double>("secondsBeforeStart");
        QTest::addColumn<bool>("offered");
        QTest::newRow("10 min") << 600.0 << true;
        QTest::newRow("under 45 s") << 30.0 << true;
        QTest::newRow("1 s") << 1.0 << true;
        QTest::newRow("half a second") << 0.5 << false;
        QTest::newRow("start") << 0.0 << false;
        QTest::newRow("started") << -5.0 << false;
    }
    void remindAtStart()
    {
        QFETCH(double, secondsBeforeStart);
        QFETCH(bool, offered);
        QCOMPARE(
            FullscreenAlertView::offersRemindAtStart(kStart, secondsBefore(secondsBeforeStart)),
            offered);
    }

    // The six numbers are red, green and blue of the first colour, then of the second. The scheme
    // travels as an int, which Qt Test can store without registering a type, and is cast back in
    // the test.
    void alertGradient_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QList<double>>("stops");
        QTest::newRow("purple") << int(AlertColorScheme::purple)
                                << QList<double>{0.10, 0.10, 0.20, 0.15, 0.10, 0.25};
        QTest::newRow("dark") << int(AlertColorScheme::dark)
                              << QList<double>{0.05, 0.05, 0.08, 0.10, 0.10, 0.12};
        QTest::newRow("blue") << int(AlertColorScheme::blue)
                              << QList<double>{0.05, 0.10, 0.20, 0.10, 0.15, 0.30};
        QTest::newRow("red") << int(AlertColorScheme::red)
                             << QList<double>{0.20, 0.05, 0.08, 0.25, 0.08, 0.10};
        QTest::newRow("green") << int(AlertColorScheme::green)
                               << QList<double>{0.05, 0.15, 0.10, 0.08, 0.20, 0.12};
        QTest::newRow("orange") << int(AlertColorScheme::orange)
                                << QList<double>{0.20, 0.10, 0.05, 0.25, 0.12, 0.05};
    }
    void alertGradient()
    {
        QFETCH(int, scheme);
        QFETCH(QList<double>, stops);
        const auto [first, second] =
            Theme::alertGradient(AlertColorScheme(AlertColorScheme::Value(scheme)));
        const QList<double> got{first.redF(),  first.greenF(),  first.blueF(),
                                second.redF(), second.greenF(), second.blueF()};
        // QColor keeps 16 bits per channel, so 0.10 does not come back exactly; the step of about
        // 0.000015 is well inside the tolerance. A failure prints the index, where 4 means the
        // second colour's green.
        for (int i = 0; i < stops.size(); ++i)
            QVERIFY2(qAbs(got[i] - stops[i]) < 1e-4, qPrintable(QString::number(i)));
        QCOMPARE(first.alphaF(), 1.0f);
        QCOMPARE(second.alphaF(), 1.0f);
        QCOMPARE(first.spec(), QColor::Rgb);
    }

    // The symbol and name a user sees for each meeting type. A new type needs a row here for its
    // exact values; the test after this one only checks that its symbol has a fallback and is not
    // shared.
    void meetingService_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("name");
        QTest::newRow("zoom") << int(MeetingType::zoom) << "video.fill"
                              << "Zoom";
        QTest::newRow("teams") << int(MeetingType::teams) << "person.3.fill"
                               << "Microsoft Teams";
        QTest::newRow("googleMeet") << int(MeetingType::googleMeet) << "video.circle.fill"
                                    << "Google Meet";
        QTest::newRow("webex") << int(MeetingType::webex) << "video.badge.checkmark"
                               << "Webex";
        // Names the row after the expected service name, so a failure shows which service it was.
        const auto row = [](MeetingType::Value type, const char* symbol, const char* name) {
            QTest::newRow(name) << int(type) << QString::fromLatin1(symbol)
                                << QString::fromLatin1(name);
        };
        row(MeetingType::goToMeeting, "arrow.right.circle.fill", "GoTo Meeting");
        row(MeetingType::blueJeans, "video.bubble.left.fill", "BlueJeans");
        row(MeetingType::jitsiMeet, "video.square.fill", "Jitsi Meet");
        row(MeetingType::whereby, "door.left.hand.open", "Whereby");
        row(MeetingType::ringCentral, "phone.circle.fill", "RingCentral");
        row(MeetingType::amazonChime, "waveform.circle.fill", "Amazon Chime");
        row(MeetingType::slackHuddle, "headphones", "Slack huddles");
        row(MeetingType::skype, "bubble.left.and.bubble.right.fill", "Skype");
        row(MeetingType::zohoMeeting, "person.2.fill", "Zoho Meeting");
        row(MeetingType::bigBlueButton, "graduationcap.fill", "BigBlueButton");
        QTest::newRow("other") << int(MeetingType::other) << "link"
                               << "Meeting";
    }
    void meetingService()
    {
        QFETCH(int, type);
        QFETCH(QString, symbol);
        QFETCH(QString, name);
        const auto service = FullscreenAlertView::meetingService(MeetingType::Value(type));
        QCOMPARE(service.symbol, symbol);
        QCOMPARE(service.name, name);
        QVERIFY(Symbols::hasFallback(symbol));
    }

    // Each service is told apart by its symbol, in the alert and the panel.
    void everyServiceHasItsOwnSymbol()
    {
        QSet<QString> seen;
        // Walks allCases() instead of a list kept here, so a type added there is checked without
        // touching this test. The lookup has to come before the insert, or each symbol would clash
        // with itself.
        for (MeetingType type : MeetingType::allCases()) {
            const QString symbol = FullscreenAlertView::meetingService(type).symbol;
            QVERIFY2(Symbols::hasFallback(symbol), qPrintable(symbol));
            QVERIFY2(!seen.contains(symbol), qPrintable(symbol));
            seen.insert(symbol);
        }
    }

    // The headings fit the option labels: relative choices are lengths such as "1 min", absolute
    // ones are clock times.
    void snoozeHeading()
    {
        QCOMPARE(FullscreenAlertView::snoozeHeading(SnoozeStyle::relative), "Remind me in:");
        QCOMPARE(FullscreenAlertView::snoozeHeading(SnoozeStyle::absolute), "Remind me at:");
    }
};

// Runs on a QCoreApplication, so no display or platform plugin is needed; a check that makes a
// window or an item belongs in a test with the full main.
QTEST_GUILESS_MAIN(AlertLogicTest)
#include "tst_alertlogic.moc"
