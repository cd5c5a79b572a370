/*
 * Checks the conversions a settings window relies on: stored values become display text, colours
 * and choice lists, and typed text becomes a host list. These are static calls without shared
 * state, mostly run over tables of rows. The calendar list is the exception: one model is filled,
 * edited and reselected in order, with signal spies counting what it reports at each stage.
 */
#include "app/AppError.h"
#include "preferences/SnoozeStyle.h"
#include "settings/CalendarListModel.h"
#include "settings/SettingsController.h"
#include "settings/SettingsLogic.h"

#include <QSignalSpy>
#include <QTest>

using namespace tellwick;

// Qt Test runs the private slots as tests and calls a slot named with the suffix _data first to
// fill the table for its partner. The two names must match exactly, or the test runs without its
// rows.
class TestSettingsController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusLabel_data();
    void statusLabel();
    void screenChoices_data();
    void screenChoices();
    void minuteChoices_data();
    void minuteChoices();
    void choiceIndex_data();
    void choiceIndex();
    void meetingHostsText_data();
    void meetingHostsText();
    void soundChoices();
    void calendarList();
    void opacityPercent_data();
    void opacityPercent();
    void calendarColor_data();
    void calendarColor();
    void testEvent();
    void colorSchemes();
};

void TestSettingsController::statusLabel_data()
{
    // Qt Test requires a streamed value to have its column's type, so the rows wrap each status in
    // std::optional explicitly. Plain string literals are accepted for QString columns.
    QTest::addColumn<std::optional<ProviderStatus>>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    // A missing status gives the same label as a disconnected one. QColor() is an invalid colour,
    // which differs from every real one including black, so these rows demand that no colour is
    // set.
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
    // The first screen is left out, but the others keep their place in the full list: the screen
    // at index 1 becomes "Display 2", not "Display 1".
    QTest::newRow("three: numbered from the full list")
        << QList<ScreenInfo>{a, b, c}
        << QStringList{QStringLiteral("Display 2: DELL U2720Q"), QStringLiteral("Display 3: LG")};
}

void TestSettingsController::screenChoices()
{
    QFETCH(QList<ScreenInfo>, screens);
    QFETCH(QStringList, names);
    QCOMPARE(SettingsController::screenChoiceNames(screens), names);
    // The display picker: the main display, every display, then these, numbered from 1.
    const QVariantList choices = SettingsController::screenChoiceList(names);
    // Two fixed entries precede the names, so entry i carries name i - 2 and value i - 1. With
    // three screens, "Display 2" is entry 2 with value 1 and "Display 3" is entry 3 with value 2.
    // With no names, just the fixed entries remain.
    QCOMPARE(choices.size(), names.size() + 2);
    QCOMPARE(choices.at(0).toMap().value(QStringLiteral("text")).toString(), "Main Display");
    QCOMPARE(choices.at(0).toMap().value(QStringLiteral("value")), QVariant(0));
    QCOMPARE(choices.at(1).toMap().value(QStringLiteral("text")).toString(), "All Displays");
    // A negative value keeps "All Displays" apart from the other entries, whose values count up
    // from 0.
    QCOMPARE(choices.at(1).toMap().value(QStringLiteral("value")), QVariant(-1));
    for (int i = 2; i < choices.size(); ++i) {
        const QVariantMap choice = choices.at(i).toMap();
        QCOMPARE(choice.value(QStringLiteral("text")).toString(), names.at(i - 2));
        QCOMPARE(choice.value(QStringLiteral("value")), QVariant(i - 1));
    }
}

void TestSettingsController::minuteChoices_data()
{
    QTest::addColumn<QList<int>>("minutes");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("one is singular") << QList<int>{1} << QStringList{"1 minute"};
    QTest::newRow("lead times") << QList<int>{1, 2, 3, 5, 10, 15}
                                << QStringList{"1 minute",  "2 minutes",  "3 minutes",
                                               "5 minutes", "10 minutes", "15 minutes"};
    // The list follows the caller's order and is not sorted.
    QTest::newRow("order kept") << QList<int>{30, 1} << QStringList{"30 minutes", "1 minute"};
    QTest::newRow("none") << QList<int>{} << QStringList{};
}

void TestSettingsController::minuteChoices()
{
    QFETCH(QList<int>, minutes);
    QFETCH(QStringList, texts);
    const QVariantList choices = SettingsLogic::minuteChoices(minutes);
    QCOMPARE(choices.size(), texts.size());
    for (int i = 0; i < choices.size(); ++i) {
        const QVariantMap choice = choices.at(i).toMap();
        QCOMPARE(choice.value(QStringLiteral("text")).toString(), texts.at(i));
        QCOMPARE(choice.value(QStringLiteral("value")), QVariant(minutes.at(i)));
        // The single-value function must word a number exactly as the list does, so a label and
        // its picker entry cannot disagree.
        QCOMPARE(SettingsLogic::minutesText(minutes.at(i)), texts.at(i));
    }
}

void TestSettingsController::meetingHostsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << "" << QStringList() << "";
    QTest::newRow("one host") << "meet.example.org" << QStringList{"meet.example.org"}
                              << "meet.example.org";
    // A run of mixed separators counts as one break, and those at either end add no empty host.
    // The shown form is normalised: whatever separated the hosts, they come back joined by a comma
    // and a space.
    QTest::newRow("commas, spaces, new lines, semicolons")
        << " a.example.org,b.example.org  c.example.org\nd.example.org; ,"
        << QStringList{"a.example.org", "b.example.org", "c.example.org", "d.example.org"}
        << "a.example.org, b.example.org, c.example.org, d.example.org";
    // The scheme, path and port are dropped and capitals lowered, so both entries reduce to
    // meet.example.org. Duplicates are removed after that reduction; comparing the raw text would
    // keep both.
    QTest::newRow("links and capitals, once each")
        << "https://Meet.Example.org/room, meet.example.org:443" << QStringList{"meet.example.org"}
        << "meet.example.org";
}

void TestSettingsController::meetingHostsText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, hosts);
    QFETCH(QString, shown);
    QCOMPARE(SettingsLogic::hostsFromText(text), hosts);
    QCOMPARE(SettingsLogic::hostsText(hosts), shown);
}

void TestSettingsController::choiceIndex_data()
{
    // Builds the same text and value pair that the real choice lists use. The text is the value's
    // string form, so a lookup that wrongly matched on text would be caught by the rows below.
    auto choice = [](const QVariant& value) {
        return QVariant(QVariantMap{{QStringLiteral("text"), value.toString()},
                                    {QStringLiteral("value"), value}});
    };
    const QVariantList numbers{choice(10), choice(30), choice(60)};
    const QVariantList names{choice(QStringLiteral("Basso")), choice(QStringLiteral("Glass"))};
    QTest::addColumn<QVariantList>("choices");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("first") << numbers << QVariant(10) << 0;
    QTest::newRow("last") << numbers << QVariant(60) << 2;
    QTest::newRow("none of them") << numbers << QVariant(45) << -1;
    // A script number arrives as a double.
    QTest::newRow("a double of the same value") << numbers << QVariant(30.0) << 1;
    // The entry for 30 has the text "30" and the number 30 as its value. A string "30" must match
    // neither, although QVariant could convert between them.
    QTest::newRow("a number is not its text") << numbers << QVariant(QStringLiteral("30")) << -1;
    QTest::newRow("a text is not a number")
        << QVariantList{choice(QStringLiteral("5"))} << QVariant(5) << -1;
    // The colour schemes' values are the enumeration; the script hands in a number.
    const QVariantList schemes{choice(QVariant::fromValue(AlertColorSchemeCases::Purple)),
                               choice(QVariant::fromValue(AlertColorSchemeCases::Red))};
    // The stored value is an enumeration and the one looked up is an int, so their variant types
    // differ. They must still match by number: Red is the second entry, hence index 1.
    QTest::newRow("a case by its number")
        << schemes << QVariant(int(AlertColorSchemeCases::Red)) << 1;
    QTest::newRow("a case by itself")
        << schemes << QVariant::fromValue(AlertColorSchemeCases::Purple) << 0;
    QTest::newRow("a case missing") << schemes << QVariant(int(AlertColorSchemeCases::Green)) << -1;
    QTest::newRow("a name") << names << QVariant(QStringLiteral("Glass")) << 1;
    QTest::newRow("names are exact") << names << QVariant(QStringLiteral("glass")) << -1;
    // An invalid variant, such as an unset property gives, selects nothing instead of falling back
    // to the first entry.
    QTest::newRow("no value") << names << QVariant() << -1;
    QTest::newRow("no choices") << QVariantList{} << QVariant(10) << -1;
}

void TestSettingsController::choiceIndex()
{
    QFETCH(QVariantList, choices);
    QFETCH(QVariant, value);
    QFETCH(int, index);
    QCOMPARE(SettingsLogic::choiceIndex(choices, value), index);
}

void TestSettingsController::soundChoices()
{
    const QVariantList choices = SettingsController::soundChoices();
    // The count and both ends agree with the fourteen names the sound test expects, so adding or
    // removing a sound means updating both tests.
    QCOMPARE(choices.size(), 14);
    QCOMPARE(choices.first().toMap().value(QStringLiteral("text")).toString(),
             QStringLiteral("Basso"));
    QCOMPARE(choices.last().toMap().value(QStringLiteral("value")).toString(),
             QStringLiteral("Tink"));
    // A sound's name is both its label and its value, so the picker's text is exactly what gets
    // selected.
    for (const QVariant& c : choices)
        QCOMPARE(c.toMap().value(QStringLiteral("text")), c.toMap().value(QStringLiteral("value")));
}

// The Calendars tab's rows: the switch writes `selected`, which is reported; a new
// selection from the controller is followed without being reported back.
void TestSettingsController::calendarList()
{
    CalendarListModel model;
    // The spies are attached before the model is filled, so they also catch signals sent while the
    // calendars are being set.
    QSignalSpy edited(&model, &CalendarListModel::selectionEdited);
    QSignalSpy count(&model, &CalendarListModel::countChanged);
    // The second argument holds the identifiers of the selected calendars, so "b" starts switched
    // on and "a" off.
    model.setCalendars({{QStringLiteral("a"), QStringLiteral("Work"), QColor(Qt::red)},
                        {QStringLiteral("b"), QStringLiteral("Home"), QColor(Qt::blue)}},
                       {QStringLiteral("b")});
    QCOMPARE(model.count(), 2);
    QCOMPARE(count.size(), 1);
    // Views written in QML reach the data by these names, so renaming a role breaks them without a
    // compile error.
    const QHash<int, QByteArray> roles = model.roleNames();
    QCOMPARE(roles.value(CalendarListModel::IdentifierRole), QByteArray("identifier"));
    QCOMPARE(roles.value(CalendarListModel::SelectedRole), QByteArray("selected"));
    QCOMPARE(model.index(0).data(CalendarListModel::TitleRole).toString(), QStringLiteral("Work"));
    QCOMPARE(model.index(0).data(CalendarListModel::ColorRole).value<QColor>(), QColor(Qt::red));
    QCOMPARE(model.index(0).data(CalendarListModel::SelectedRole).toBool(), false);
    QCOMPARE(model.index(1).data(CalendarListModel::SelectedRole).toBool(), true);

    QVERIFY(model.flags(model.index(0)).testFlag(Qt::ItemIsEditable));
    QVERIFY(model.setData(model.index(0), true, CalendarListModel::SelectedRole));
    // Exactly one report also proves that filling the model with "b" selected was not taken for an
    // edit.
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.first(), (QVariantList{QStringLiteral("a"), true}));
    QCOMPARE(model.index(0).data(CalendarListModel::SelectedRole).toBool(), true);
    // Only the switch is editable.
    QVERIFY(!model.setData(model.index(0), QStringLiteral("x"), CalendarListModel::TitleRole));

    // Created after the edit above, so a change signal from that edit is not counted here.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Replaces the selection instead of adding to it. "a" was already on through the edit, so "b"
    // going off is the difference, announced by a single signal.
    model.setSelection({QStringLiteral("a")});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.index(1).data(CalendarListModel::SelectedRole).toBool(), false);
    // Still the one report from the edit. If following the controller counted as an edit, a
    // controller that answers edits by setting the selection could loop.
    QCOMPARE(edited.size(), 1);
}

void TestSettingsController::opacityPercent_data()
{
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QString>("text");
    QTest::newRow("default") << 0.95 << "95%";
    QTest::newRow("slider step") << 0.55 << "55%";
    QTest::newRow("below the slider") << 0.3 << "30%";
    // 0.899 is 89.9 percent; the fraction is cut off to give 89, where rounding would give 90.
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
    // The same colour for "Work" in every run and on every machine.
    QTest::newRow("none: the palette's for its title")
        << std::optional<QString>() << QColor(0x5b, 0x8a, 0x9e);
    // Text that is present but does not parse as a colour takes a fixed blue, not the title's
    // palette colour, which is kept for calendars with no stored colour.
    QTest::newRow("unreadable: the system blue")
        << std::optional<QString>(QStringLiteral("teal-ish"))
        << QColor::fromRgbF(0, float(122.0 / 255.0), 1);
}

void TestSettingsController::calendarColor()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QColor, color);
    // The title has to stay "Work", since the palette row's expected colour is derived from it.
    StoreCalendar calendar{QStringLiteral("id"), QStringLiteral("Work"), stored};
    // Compared at eight bits a channel, so it does not matter how the blue built from
    // floating-point values is held inside QColor.
    QCOMPARE(SettingsController::calendarColor(calendar).rgba(), color.rgba());
}

void TestSettingsController::testEvent()
{
    // The time is passed in, not read from the clock, so the offsets are exact: the event starts
    // at 09:03 and ends at 09:33, three minutes ahead and half an hour long.
    const QDateTime now(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC);
    const CalendarEvent a = SettingsController::makeTestEvent(now);
    // Built from the same instant as the first, so their differing identifiers cannot come from
    // the time alone.
    const CalendarEvent b = SettingsController::makeTestEvent(now);
    QCOMPARE(a.providerID, QStringLiteral("test"));
    QVERIFY(a.originalID.startsWith(QStringLiteral("test-")));
    // Skips the five characters of "test-". The rest must already be upper case, and its 36
    // characters are the length of a UUID with hyphens and no braces.
    QCOMPARE(a.originalID.mid(5), a.originalID.mid(5).toUpper());
    QCOMPARE(a.originalID.size(), 5 + 36);
    // The provider's identifier, an underscore and the original identifier, so the full value
    // begins with "test_test-".
    QCOMPARE(a.id, QStringLiteral("test_") + a.originalID);
    QVERIFY(a.id != b.id);
    QCOMPARE(a.title, QStringLiteral("Test Meeting - Project Sync"));
    // An exact length, so any rewording of the notes that changes it must be matched here.
    QCOMPARE(a.notes->size(), 128);
    QVERIFY(a.notes->contains(QStringLiteral("appear.\n\nYou can")));
    QCOMPARE(a.startDate, now.addSecs(180));
    QCOMPARE(a.endDate, now.addSecs(1980));
    QVERIFY(!a.isAllDay);
    QVERIFY(a.meetingURL.has_value());
    // The location and the meeting URL carry the same link and must be changed together.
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
    // Comparing whole lists fixes the order as well as the members, so a moved, repeated or extra
    // scheme fails.
    QCOMPARE(values, (QList<AlertColorSchemeCases::Value>{
                         AlertColorSchemeCases::Purple, AlertColorSchemeCases::Dark,
                         AlertColorSchemeCases::Blue, AlertColorSchemeCases::Red,
                         AlertColorSchemeCases::Green, AlertColorSchemeCases::Orange}));
}

// Starts a QCoreApplication only, so the tests run without a display. QColor works there, but code
// that needs a QGuiApplication cannot be tested here.
QTEST_GUILESS_MAIN(TestSettingsController)
#include "tst_settingscontroller.moc"
