/*
 * Checks the panel's rules for texts and colours, the model that keeps the first rows of the event
 * list, and the drawings of the symbols, all without building the panel. Each slot ending in _data
 * fills a table, and Qt Test runs the slot of the same name once per row. The functions that
 * depend on the time get it as an argument, so kNow makes their results the same in every run. The
 * one piece of state shared between rows is the default locale, which startTimeText() changes and
 * puts back.
 */
#include "app/UpcomingEventsModel.h"
#include "ui/common/Symbols.h"
#include "ui/common/Theme.h"
#include "ui/menubar/MenuBarLogic.h"
#include "ui/menubar/VisibleEventsModel.h"

#include <QGuiApplication>
#include <QLocale>
#include <QTest>

using tellwick::MenuBarLogic;
using tellwick::ProviderStatus;
using tellwick::Theme;
using tellwick::ProviderStatusCases::Value;

namespace {
const QDateTime kNow(QDate(2026, 12, 18), QTime(14, 0), Qt::UTC);
}

class TestMenuBarLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void relativeStart_data();
    void relativeStart();
    void statusColor_data();
    void statusColor();
    void calendarDotColor_data();
    void calendarDotColor();
    void startTimeText_data();
    void startTimeText();
    void overflow_data();
    void overflow();
    void symbols_data();
    void symbols();
};

void TestMenuBarLogic::relativeStart_data()
{
    // Negative values are meetings that have already started. Text and colour sit in one table
    // because they change at different points.
    QTest::addColumn<qint64>("msecsToStart");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    const qint64 s = 1000;
    const qint64 min = 60 * s;
    const QColor red = Theme::tintRed();
    const QColor orange = Theme::tintOrange();
    const QColor secondary = Theme::secondaryText();
    // Only whole hours are shown: 90 minutes give "1h" and the rest is dropped, just as 119
    // minutes do below.
    QTest::newRow("90 minutes") << 90 * min << "1h" << secondary;
    QTest::newRow("3 minutes") << 3 * min << "3m" << orange;
    QTest::newRow("started 2 minutes ago") << -2 * min << "now" << red;
    // 359 s are five whole minutes, and that is still orange. One second later in the table, at
    // six minutes, the urgency ends, so the limit works on whole minutes.
    QTest::newRow("5:59 to go") << 5 * min + 59 * s << "5m" << orange;
    QTest::newRow("6 minutes") << 6 * min << "6m" << secondary;
    // Less than a minute after the start, the whole minutes are still 0, so the text stays "0m"
    // while the colour is already red. At exactly 60 s it turns to "now".
    QTest::newRow("started 30 s ago") << -30 * s << "0m" << red;
    QTest::newRow("started 59.9 s ago") << qint64(-59900) << "0m" << red;
    QTest::newRow("started 60 s ago") << -min << "now" << red;
    // This row and the next have the same text but not the same colour: at the start itself the
    // meeting counts as started, one millisecond before it does not.
    QTest::newRow("starts right now") << qint64(0) << "0m" << red;
    QTest::newRow("1 ms to go") << qint64(1) << "0m" << orange;
    QTest::newRow("59:59 to go") << 59 * min + 59 * s << "59m" << secondary;
    QTest::newRow("60 minutes") << 60 * min << "1h" << secondary;
    QTest::newRow("119 minutes") << 119 * min << "1h" << secondary;
    QTest::newRow("120 minutes") << 120 * min << "2h" << secondary;
    // Hours are the largest unit, so a day is not turned into days.
    QTest::newRow("a day") << 24 * 60 * min << "24h" << secondary;
}

void TestMenuBarLogic::relativeStart()
{
    QFETCH(qint64, msecsToStart);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    const QDateTime start = kNow.addMSecs(msecsToStart);
    QCOMPARE(MenuBarLogic::relativeStartText(start, kNow), text);
    QCOMPARE(MenuBarLogic::urgencyColor(start, kNow), color);
}

void TestMenuBarLogic::statusColor_data()
{
    QTest::addColumn<Value>("status");
    QTest::addColumn<QColor>("color");
    // The casts matter: Qt Test insists that a value streamed into a row has exactly the type of
    // its column.
    QTest::newRow("connected") << Value(ProviderStatus::connected) << Theme::tintGreen();
    QTest::newRow("disconnected") << Value(ProviderStatus::disconnected) << Theme::tintGray();
    QTest::newRow("permission denied")
        << Value(ProviderStatus::permissionDenied) << Theme::tintRed();
    QTest::newRow("error") << Value(ProviderStatus::error) << Theme::tintOrange();
}

void TestMenuBarLogic::statusColor()
{
    QFETCH(Value, status);
    QFETCH(QColor, color);
    QCOMPARE(MenuBarLogic::statusColor(status), color);
}

void TestMenuBarLogic::calendarDotColor_data()
{
    QTest::addColumn<QColor>("calendarColor");
    QTest::addColumn<QColor>("dot");
    // A default QColor is invalid, which here means that the calendar has no colour.
    QTest::newRow("none, no calendar name") << QColor() << Theme::tintBlue();
    QTest::newRow("opaque") << QColor(10, 200, 30) << QColor(10, 200, 30);
    // The expected colour has full alpha, so a calendar that is nearly transparent still gets a
    // solid dot.
    QTest::newRow("alpha ignored") << QColor(200, 20, 90, 40) << QColor(200, 20, 90);
}

void TestMenuBarLogic::calendarDotColor()
{
    QFETCH(QColor, calendarColor);
    QFETCH(QColor, dot);
    QCOMPARE(MenuBarLogic::calendarDotColor(calendarColor), dot);
}

void TestMenuBarLogic::startTimeText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QTime>("localTime");
    QTest::addColumn<QString>("text");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale fi(QLocale::Finnish, QLocale::Finland);
    // The 42 seconds are there to show that they are left out of every text.
    const QTime afternoon(14, 5, 42);
    // The US texts are taken from QLocale instead of being spelled out, since the space before AM
    // or PM differs with the locale data Qt was built with.
    QTest::newRow("US afternoon") << us << afternoon
                                  << us.toString(QTime(14, 5), QLocale::ShortFormat);
    QTest::newRow("US morning") << us << QTime(9, 30)
                                << us.toString(QTime(9, 30), QLocale::ShortFormat);
    QTest::newRow("German") << de << afternoon << "14:05";
    QTest::newRow("Finnish") << fi << afternoon << "14.05";
    // The C locale's short format has seconds; they are left out.
    QTest::newRow("C") << QLocale::c() << afternoon << "14:05";
}

void TestMenuBarLogic::startTimeText()
{
    QFETCH(QLocale, locale);
    QFETCH(QTime, localTime);
    QFETCH(QString, text);
    // A default-made QLocale is a copy of the current default, so it has to be taken before the
    // default is replaced.
    const QLocale previous;
    QLocale::setDefault(locale);
    // An instant in UTC is shown in local time, hours and minutes only.
    const QDateTime start = QDateTime(QDate(2026, 12, 18), localTime, Qt::LocalTime).toUTC();
    const QString shown = MenuBarLogic::startTimeText(start);
    // Put back before the comparison: a failed QCOMPARE returns at once and would leave this row's
    // locale to the tests that follow.
    QLocale::setDefault(previous);

    QCOMPARE(shown, text);
}

void TestMenuBarLogic::overflow_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("visible");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << 0 << "";
    QTest::newRow("five") << 5 << 5 << "";
    // Five rows are shown at most, and the text counts the rest: 6 - 5 = 1, and for twelve 12 - 5
    // = 7.
    QTest::newRow("six") << 6 << 5 << "+ 1 more";
    QTest::newRow("twelve") << 12 << 5 << "+ 7 more";
}

void TestMenuBarLogic::overflow()
{
    QFETCH(int, count);
    QFETCH(int, visible);
    QFETCH(QString, text);
    QList<tellwick::CalendarEvent> events(count);
    // The events differ only in their ids, which equal their positions, so a row's id tells which
    // event it shows.
    for (int i = 0; i < count; ++i)
        events[i].id = QString::number(i);
    tellwick::UpcomingEventsModel all;
    tellwick::VisibleEventsModel shown;
    // The source is connected while it is still empty, so the rows can only appear if the model
    // follows later changes of its source.
    shown.setSourceModel(&all);
    all.setEvents(events);
    // The first rows, in the list's order.
    QCOMPARE(shown.rowCount(), visible);
    for (int row = 0; row < visible; ++row)
        QCOMPARE(shown.index(row, 0).data(tellwick::UpcomingEventsModel::EventIDRole).toString(),
                 QString::number(row));
    QCOMPARE(MenuBarLogic::overflowText(count), text);
    // A new list replaces the rows.
    all.setEvents(events.mid(0, 1));
    // Going from twelve events to one has to shrink the visible rows as well. With a count of 0,
    // mid() gives an empty list and min(0, 1) = 0 rows.
    QCOMPARE(shown.rowCount(), std::min(count, 1));
}

void TestMenuBarLogic::symbols_data()
{
    QTest::addColumn<QString>("symbol");
    // The panel's and the tray's symbols.
    for (const char* name : {"calendar.badge.clock", "arrow.clockwise", "checkmark.circle.fill",
                             "gear", "power", "video.fill"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestMenuBarLogic::symbols()
{
    QFETCH(QString, symbol);
    QVERIFY(tellwick::Symbols::hasFallback(symbol));
    // Drawn at tray size, in the tint asked for, with some coverage but not all of it.
    const QColor tint(0x12, 0x34, 0x56);
    const QImage image = tellwick::Symbols::render(symbol, QSize(22, 22), tint);
    QCOMPARE(image.size(), QSize(22, 22));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The tint is compared only where the pixel is fully opaque; at smoothed edges the
            // colour may be off by rounding.
            if (c.alpha() == 255) {
                ++opaque;
                QCOMPARE(c.rgb(), tint.rgb());
            }
        }
    // More than 22 pixels, one row's worth, and fewer than all 484: neither an empty image nor a
    // filled square passes.
    QVERIFY2(opaque > 22 && opaque < 22 * 22, qPrintable(QString::number(opaque)));
}

QTEST_MAIN(TestMenuBarLogic)
#include "tst_menubarlogic.moc"
