#include "app/AppError.h"
#include "preferences/SnoozeStyle.h"
#include "settings/SettingsController.h"

#include <QTest>

using namespace tellwick;

class TestSettingsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusLabel_data();
    void statusLabel();
    void screenChoices_data();
    void screenChoices();
    void opacityPercent_data();
    void opacityPercent();
    void calendarColor_data();
    void calendarColor();
    void testEvent();
    void colorSchemes();
};

void TestSettingsController::statusLabel_data()
{
    QTest::addColumn<std::optional<ProviderStatus>>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    QTest::newRow("no status yet") << std::optional<ProviderStatus>() << "Disconnected"
                                   << "circle" << QColor();
    QTest::newRow("connected") << std::optional<ProviderStatus>(ProviderStatus::connected)
                               << "Connected"
                               << "checkmark.circle.fill" << QColor(0x28, 0xa7, 0x45);
    QTest::newRow("disconnected") << std::optional<ProviderStatus>(ProviderStatus::disconnected)
                                  << "Disconnected"
                                  << "circle" << QColor();
    QTest::newRow("permission denied")
        << std::optional<ProviderStatus>(ProviderStatus::permissionDenied) << "Permission Denied"
        << "exclamationmark.triangle.fill" << QColor(0xe0, 0x1b, 0x24);
    // Shown as given: never looked up or trimmed.
    QTest::newRow("error, verbatim") << std::optional<ProviderStatus>(ProviderStatus::makeError(
                                            QStringLiteral(" Disconnected <b>x</b> ")))
                                     << " Disconnected <b>x</b> "
                                     << "exclamationmark.circle.fill" << QColor(0xf0, 0x8a, 0x00);
}

void TestSettingsController::statusLabel()
{
    QFETCH(std::optional<ProviderStatus>, status);
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);
    const auto label = SettingsController::statusLabel(status);
    QCOMPARE(label.text, text);
    QCOMPARE(label.symbol, symbol);
    QCOMPARE(label.color, color);
}

void TestSettingsController::screenChoices_data()
{
    QTest::addColumn<QList<ScreenInfo>>("screens");
    QTest::addColumn<QStringList>("names");
    const ScreenInfo a{QStringLiteral("Built-in"), {}, 0};
    const ScreenInfo b{QStringLiteral("DELL U2720Q"), {}, 1};
    const ScreenInfo c{QStringLiteral("LG"), {}, 2};
    QTest::newRow("none") << QList<ScreenInfo>{} << QStringList{};
    QTest::newRow("one: only the main display") << QList<ScreenInfo>{a} << QStringList{};
    QTest::newRow("three: numbered from the full list")
        << QList<ScreenInfo>{a, b, c}
        << QStringList{QStringLiteral("Display 2: DELL U2720Q"), QStringLiteral("Display 3: LG")};
}

void TestSettingsController::screenChoices()
{
    QFETCH(QList<ScreenInfo>, screens);
    QFETCH(QStringList, names);
    QCOMPARE(SettingsController::screenChoiceNames(screens), names);
}

void TestSettingsController::opacityPercent_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << 0.95 << "95%";
    QTest::newRow("slider step") << 0.55 << "55%";
    QTest::newRow("below the slider") << 0.3 << "30%";
    QTest::newRow("truncated, not rounded") << 0.899 << "89%";
    QTest::newRow("full") << 1.0 << "100%";
    // The slider's positions land on the grid the label reads.
    QTest::newRow("snapped step") << SettingsController::snappedOpacity(0.5 + 3 * 0.05) << "65%";
}

void TestSettingsController::opacityPercent()
{
    QFETCH(double, opacity);
    QFETCH(QString, text);
    QCOMPARE(SettingsController::opacityPercentText(opacity), text);
}

void TestSettingsController::calendarColor_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QColor>("color");
    QTest::newRow("its own") << std::optional<QString>(QStringLiteral("#34c759"))
                             << QColor(0x34, 0xc7, 0x59);
    QTest::newRow("none: opaque blue") << std::optional<QString>() << QColor(0, 0, 255);
    QTest::newRow("unreadable: the system blue")
        << std::optional<QString>(QStringLiteral("teal-ish"))
        << QColor::fromRgbF(0, float(122.0 / 255.0), 1);
}

void TestSettingsController::calendarColor()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QColor, color);
    StoreCalendar calendar{QStringLiteral("id"), QStringLiteral("Work"), stored};
    QCOMPARE(SettingsController::calendarColor(calendar).rgba(), color.rgba());
}

void TestSettingsController::testEvent()
{
    const QDateTime now(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    const CalendarEvent a = SettingsController::makeTestEvent(now);
    const CalendarEvent b = SettingsController::makeTestEvent(now);
    QCOMPARE(a.providerID, QStringLiteral("test"));
    QVERIFY(a.originalID.startsWith(QStringLiteral("test-")));
    QCOMPARE(a.originalID.mid(5), a.originalID.mid(5).toUpper());
    QCOMPARE(a.originalID.size(), 5 + 36);
    QCOMPARE(a.id, QStringLiteral("test_") + a.originalID);
    QVERIFY(a.id != b.id);
    QCOMPARE(a.title, QStringLiteral("Test Meeting - Project Sync"));
    QCOMPARE(a.notes->size(), 128);
    QVERIFY(a.notes->contains(QStringLiteral("appear.\n\nYou can")));
    QCOMPARE(a.startDate, now.addSecs(180));
    QCOMPARE(a.endDate, now.addSecs(1980));
    QVERIFY(!a.isAllDay);
    QVERIFY(a.meetingURL.has_value());
    QCOMPARE(a.meetingURL->toString(), *a.location);
    QCOMPARE(a.meetingURL->path(), QStringLiteral("/j/123456789"));
    QCOMPARE(a.meetingType, std::optional<MeetingType>(MeetingType::zoom));
    QCOMPARE(a.calendarName, QStringLiteral("Work Calendar"));
    QVERIFY(!a.calendarColor);
}

void TestSettingsController::colorSchemes()
{
    // Typed, as the preferences' property is.
    QList<AlertColorSchemeCases::Value> values;
    for (const QVariant& v : SettingsController::colorSchemes())
        values << v.toMap().value(QStringLiteral("value")).value<AlertColorSchemeCases::Value>();
    QCOMPARE(values, (QList<AlertColorSchemeCases::Value>{
                         AlertColorSchemeCases::Purple, AlertColorSchemeCases::Dark,
                         AlertColorSchemeCases::Blue, AlertColorSchemeCases::Red,
                         AlertColorSchemeCases::Green, AlertColorSchemeCases::Orange}));
}

QTEST_GUILESS_MAIN(TestSettingsController)
#include "tst_settingscontroller.moc"
