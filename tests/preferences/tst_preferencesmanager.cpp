// The settings store over a real settings file in a temporary folder, with the real
// desktop shell writing its login item under a temporary XDG_CONFIG_HOME.
#include "../platform/StdoutCapture.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <memory>

using namespace tellwick;

// Drives PreferencesManager over a real UserDefaults file and a real desktop shell, both confined
// to a temporary folder. Assignments go in through setters or Qt properties, and results are read
// from the property, the JSON file, the login-item file and the shell's signals. One table
// describes every setting and feeds the table-wide tests of defaults and reset; separate tables
// cover loading rules, limits and stored forms. A restart means destroying the manager and calling
// open() again. Dock icon changes are queued, so tests deliver posted events before they look at
// them.
Q_DECLARE_METATYPE(tellwick::ActivationPolicy)

namespace {

// The real shell, counting the login-item requests it carries out.
class CountingShell : public LinuxDesktopShell {
public:
    // Counts before delegating, so a refused request counts as well. The result is the reason for
    // a failure, or nothing on success.
    std::optional<QString> registerLoginItem() override
    {
        ++registrations;
        return LinuxDesktopShell::registerLoginItem();
    }
    std::optional<QString> unregisterLoginItem() override
    {
        ++unregistrations;
        return LinuxDesktopShell::unregisterLoginItem();
    }
    int registrations = 0;
    int unregistrations = 0;
};

// Records the order in which published properties announce a change.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    // Connects the notify signal of every property that PreferencesManager itself declares to one
    // slot. Starting at propertyOffset() leaves out objectName, which comes from QObject. New
    // properties are picked up without a change here.
    explicit ChangeRecorder(PreferencesManager& prefs)
    {
        const QMetaObject* meta = prefs.metaObject();
        // Looked up by its text, so renaming record() or changing its parameters would compile and
        // then fail to connect.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // The signal index is the only thing the slot can learn about its caller, so it serves
            // as the key. This needs a separate notify signal for each property; with a shared
            // one, the later name would replace the earlier.
            m_names.insert(property.notifySignalIndex(), QLatin1String(property.name()));
            connect(&prefs, property.notifySignal(), this, slot);
        }
    }
    QStringList order;

public Q_SLOTS:
    // senderSignalIndex() is meaningful only while a signal is calling this slot, so a direct call
    // would record an empty name.
    void record() { order << m_names.value(senderSignalIndex()); }

private:
    // Property name by the index of its notify signal.
    QHash<int, QString> m_names;
};

// Reads the file afresh on each call. With no file the object is empty, and value() then gives
// Undefined, which the tests use to mean "not stored".
QJsonObject storedObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The given object becomes the whole file. Used before open(), because the manager loads its
// values when it is constructed.
void writeStored(const QString& path, const QJsonObject& object)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(object).toJson());
}

// Gives 0 when the file does not exist, so callers check for that before comparing two inodes.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Sorted, because the calendars are a set and have no order of their own. An empty list of names
// still gives a valid QVariant, which differs from the null one that stands for "absent".
QVariant ids(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* n : names)
        list << QLatin1String(n);
    list.sort();
    return list;
}

// Keeps the enumeration type inside the QVariant, as the property does, instead of reducing it to
// an int.
QVariant scheme(AlertColorSchemeCases::Value value)
{
    return QVariant::fromValue(value);
}

QVariant style(SnoozeStyleCases::Value value)
{
    return QVariant::fromValue(value);
}

// Every setting as the views see it: its default, what the store has registered for it
// (invalid: nothing), another value it can take, and whether a reset leaves it alone.
struct SettingRow {
    // Both the Qt property name and the key in the settings file; the tests use it for either.
    const char* name;
    QVariant byDefault;
    // The form the store holds, which may differ from the published one: the colour scheme is an
    // enumeration value to the views and the text "purple" in the store.
    QVariant registered;
    // Has to differ from the default, or a reset that did nothing would pass.
    QVariant other;
    // True for settings that resetToDefaults() does not touch.
    bool kept;
};

// The table is built on the first call and shared afterwards, so callers may hold the reference.
// Its order has no meaning; the order in which a reset announces changes is spelled out in
// resetToDefaults().
const QList<SettingRow>& everySetting()
{
    // Published as a typed list of int but registered as a list of variants, which is how a JSON
    // array reads back. The row therefore needs both forms.
    const QVariant options = QVariant::fromValue(QList<int>{1, 5, 10, 15});
    static const QList<SettingRow> rows{
        {"alertMinutesBefore", 3, 3, 10, false},
        {"pollingIntervalSeconds", 30, 30, 120, false},
        {"defaultSnoozeDuration", 5, 5, 9, false},
        {"customSnoozeOptions", options, QVariantList{1, 5, 10, 15},
         QVariant::fromValue(QList<int>{2, 3}), false},
        {"launchAtLogin", false, false, true, false},
        {"showInDock", false, false, true, false},
        {"playSound", true, true, false, false},
        {"soundName", QStringLiteral("Glass"), QStringLiteral("Glass"), QStringLiteral("Ping"),
         false},
        {"showJoinButton", true, true, false, false},
        {"autoDismissAfterStart", true, true, false, false},
        {"autoDismissMinutes", 5, 5, 1, false},
        {"screenToUse", 0, 0, 1, false},
        {"alertOpacity", 0.95, 0.95, 0.4, false},
        {"showEventNotes", false, false, true, false},
        {"minimumMeetingDuration", 0, 0, 15, false},
        {"additionalMeetingHosts", QStringList(), QStringList(),
         QStringList{QStringLiteral("meet.example.org")}, false},
        {"alertColorScheme", scheme(AlertColorSchemeCases::Purple), QStringLiteral("purple"),
         scheme(AlertColorSchemeCases::Red), true},
        {"includeAllDayEvents", false, false, true, false},
        {"myEmailAddresses", QStringList(), QStringList(), QStringList{"me@example.com"}, false},
        {"alertForTentativeMeetings", true, true, false, false},
        {"enabledCalendarIDs", QVariant(), QVariant(), ids({"work"}), false},
        {"outlookEnabled", false, false, true, false},
        {"outlookClientID", OutlookBuildDefaults::clientID(), OutlookBuildDefaults::clientID(),
         QStringLiteral("3f2a8c1e-0000-4000-8000-000000000001"), true},
        {"outlookTenant", OutlookBuildDefaults::tenant(), OutlookBuildDefaults::tenant(),
         QStringLiteral("organizations"), true},
        {"outlookAuthority", OutlookBuildDefaults::authority(), OutlookBuildDefaults::authority(),
         QStringLiteral("https://login.microsoftonline.us"), true},
        {"outlookGraphBaseURL", OutlookBuildDefaults::graphBaseURL(),
         OutlookBuildDefaults::graphBaseURL(), QStringLiteral("https://graph.microsoft.us/v1.0"),
         true},
        {"hasBeenLaunched", false, false, true, true},
        {"snoozeStyle", style(SnoozeStyleCases::Relative), QStringLiteral("Remind me in..."),
         style(SnoozeStyleCases::Absolute), true},
    };
    return rows;
}

// The columns have to match the names and types that the QFETCH lines of defaults() and
// resetRestoresTheDefault() ask for. Each row is tagged with its property name, so a failure names
// the setting.
void addSettingRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("byDefault");
    QTest::addColumn<QVariant>("registered");
    QTest::addColumn<QVariant>("other");
    QTest::addColumn<bool>("kept");
    for (const SettingRow& row : everySetting())
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.byDefault << row.registered
                                << row.other << row.kept;
}

} // namespace

// QTest calls init() before each slot and each data row, so none of them inherits files, counts or
// a login item from another.
class TestPreferencesManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void everySettingIsListed();
    void freshStore();
    void defaults_data();
    void defaults();
    void resetRestoresTheDefault_data();
    void resetRestoresTheDefault();
    void loadingRules_data();
    void loadingRules();
    void enabledCalendarsWrittenBackAtConstruction_data();
    void enabledCalendarsWrittenBackAtConstruction();
    void writeBack_data();
    void writeBack();
    void valuesOutsideAnEnumerationAreIgnored_data();
    void valuesOutsideAnEnumerationAreIgnored();
    void everyAssignmentWritesBack();
    void limitsApplyToTheStoredValue_data();
    void limitsApplyToTheStoredValue();
    void loginItem();
    void loginItemFailureIsOneLine();
    void dockIconFollowsAsynchronously();
    void resetToDefaults();
    void subscriptionSeesValueBeforeItIsStored();

private:
    std::unique_ptr<PreferencesManager> open();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
    QString m_autostart;
    // Replaced by every open(). The manager works on this object by reference, so it has to live
    // as long as the manager does.
    std::unique_ptr<UserDefaults> m_defaults;
    // Made once per test and kept across open(), so its counts add up over restarts.
    std::unique_ptr<CountingShell> m_shell;
};

// Builds the surroundings but no manager, so that a test can first write a settings file or attach
// a spy.
void TestPreferencesManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = m_dir->filePath(QStringLiteral("settings.json"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("config")));
    // Set before the shell is created, so that the login item lands in the temporary folder and
    // not in the real configuration of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("config"))));
    m_autostart = m_dir->filePath(QStringLiteral("config/autostart/tellwick.desktop"));
    m_shell = std::make_unique<CountingShell>();
}

// A fresh start of the application over the same settings file.
std::unique_ptr<PreferencesManager> TestPreferencesManager::open()
{
    // This destroys the previous store, so a manager from an earlier open() has to be reset first;
    // the tests that restart do so.
    m_defaults = std::make_unique<UserDefaults>(m_settings);
    return std::make_unique<PreferencesManager>(*m_defaults, *m_shell);
}

void TestPreferencesManager::freshStore()
{
    // Attached before open(), so a signal sent from within the manager's constructor would be
    // counted too.
    QSignalSpy policy(m_shell.get(), &DesktopShell::activationPolicyChanged);
    auto prefs = open();

    for (const SettingRow& row : everySetting()) {
        QCOMPARE(prefs->property(row.name), row.byDefault);
        // Registered, so the store answers with it, but nothing was stored.
        QVERIFY2(!m_defaults->hasStoredValue(QLatin1String(row.name)), row.name);
    }
    QCOMPARE(prefs->alertColorScheme(), AlertColorScheme::purple);
    QCOMPARE(prefs->snoozeStyle(), SnoozeStyle::relative);
    QVERIFY(!prefs->enabledCalendarIDs().has_value());
    // Absent reaches the views as a null value. It is not the same as an empty set, which is a
    // real choice of no calendars.
    QVERIFY(prefs->property("enabledCalendarIDs").isNull());
    QVERIFY(!m_defaults->object(QStringLiteral("enabledCalendarIDs")).isValid());
    QVERIFY(!storedObject(m_settings).contains(QStringLiteral("enabledCalendarIDs")));

    // Loading has no side effects.
    QCoreApplication::sendPostedEvents();
    // Both counters only ever grow, so a sum of 0 means that neither kind of request was made.
    // Posted events were delivered just before, which rules out a queued change as well.
    QCOMPARE(m_shell->registrations + m_shell->unregistrations, 0);
    QCOMPARE(policy.count(), 0);
    QVERIFY(!QFileInfo::exists(m_autostart));
}

// Every published property has its row in the table above, so the table-wide tests
// below cover a newly added setting too.
void TestPreferencesManager::everySettingIsListed()
{
    // Compares names in both directions: a property without a row fails, and so does a row without
    // a property. Both lists are sorted because declaration order and table order may differ, and
    // a row listed twice would show up too.
    auto prefs = open();
    QStringList published;
    const QMetaObject* meta = prefs->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        published << QLatin1String(meta->property(i).name());
    QStringList listed;
    for (const SettingRow& row : everySetting())
        listed << QLatin1String(row.name);
    published.sort();
    listed.sort();
    QCOMPARE(published, listed);
}

void TestPreferencesManager::defaults_data()
{
    addSettingRows();
}

// A fresh store: each setting publishes its default and the store has registered the
// stored form of that same default.
void TestPreferencesManager::defaults()
{
    QFETCH(QString, name);
    QFETCH(QVariant, byDefault);
    QFETCH(QVariant, registered);

    auto prefs = open();
    QCOMPARE(prefs->property(qPrintable(name)), byDefault);
    // Asks the store directly, where the stored form is expected and not the published one.
    QCOMPARE(m_defaults->object(name), registered);
    QVERIFY(!m_defaults->hasStoredValue(name));
}

void TestPreferencesManager::resetRestoresTheDefault_data()
{
    addSettingRows();
}

// Assigned another value, then reset: back to the default, stored as registered
// (absent when nothing is registered), or left alone when it is kept.
void TestPreferencesManager::resetRestoresTheDefault()
{
    QFETCH(QString, name);
    QFETCH(QVariant, byDefault);
    QFETCH(QVariant, registered);
    QFETCH(QVariant, other);
    QFETCH(bool, kept);

    auto prefs = open();
    // setProperty() gives false when the name is unknown or the value cannot be converted, so a
    // mistake in the table stops the test here.
    QVERIFY(prefs->setProperty(qPrintable(name), other));
    QCOMPARE(prefs->property(qPrintable(name)), other);
    // Taken before the reset, as a kept setting is compared with exactly this.
    const QJsonValue storedOther = storedObject(m_settings).value(name);
    // Without this check a kept setting that was never written would pass, since Undefined equals
    // Undefined.
    QVERIFY(!storedOther.isUndefined());

    prefs->resetToDefaults();
    // Lets the queued dock icon change run before the results are read.
    QCoreApplication::sendPostedEvents();
    const QJsonValue stored = storedObject(m_settings).value(name);
    if (kept) {
        QCOMPARE(prefs->property(qPrintable(name)), other);
        QCOMPARE(stored, storedOther);
    } else {
        QCOMPARE(prefs->property(qPrintable(name)), byDefault);
        // A reset stores the default as an ordinary value: the snooze options become the array [1,
        // 5, 10, 15] in the file. The enabled calendars have nothing registered, so their key
        // disappears and Undefined is expected.
        QCOMPARE(stored, registered.isValid() ? QJsonValue::fromVariant(registered)
                                              : QJsonValue(QJsonValue::Undefined));
    }

    // The manager goes before open() replaces the store it works on.
    prefs.reset();
    auto restarted = open();
    // Shows that the reset reached the file and not just the running manager.
    QCOMPARE(restarted->property(qPrintable(name)), kept ? other : byDefault);
}

// Each row puts one value into the file and says what the property then shows. Values that cannot
// be used fall back to the default, while integers outside their limits are moved to the nearest
// limit.
void TestPreferencesManager::loadingRules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QVariant>("loaded"); // as the published property reads

    const QVariant defaultOptions = QVariant::fromValue(QList<int>{1, 5, 10, 15});

    QTest::newRow("snoozeStyle absolute")
        << "snoozeStyle" << QJsonValue("Remind me at...") << style(SnoozeStyleCases::Absolute);
    QTest::newRow("snoozeStyle unknown text")
        << "snoozeStyle" << QJsonValue("Remind me later") << style(SnoozeStyleCases::Relative);
    // Only the exact stored text counts. The name of the case is not accepted, and neither is a
    // different capitalisation or the label shown to the user, as the colour scheme rows check.
    QTest::newRow("snoozeStyle case name")
        << "snoozeStyle" << QJsonValue("absolute") << style(SnoozeStyleCases::Relative);
    QTest::newRow("snoozeStyle number")
        << "snoozeStyle" << QJsonValue(1) << style(SnoozeStyleCases::Relative);
    QTest::newRow("alertColorScheme red")
        << "alertColorScheme" << QJsonValue("red") << scheme(AlertColorSchemeCases::Red);
    QTest::newRow("alertColorScheme capitalised")
        << "alertColorScheme" << QJsonValue("Red") << scheme(AlertColorSchemeCases::Purple);
    QTest::newRow("alertColorScheme label")
        << "alertColorScheme" << QJsonValue("Dark") << scheme(AlertColorSchemeCases::Purple);
    // Zero is read as "not set" and gives the default 0.95. The other two rows show that 0.5 and
    // 1.0 load unchanged.
    QTest::newRow("alertOpacity zero") << "alertOpacity" << QJsonValue(0.0) << QVariant(0.95);
    QTest::newRow("alertOpacity half") << "alertOpacity" << QJsonValue(0.5) << QVariant(0.5);
    QTest::newRow("alertOpacity one") << "alertOpacity" << QJsonValue(1.0) << QVariant(1.0);
    QTest::newRow("customSnoozeOptions integers")
        << "customSnoozeOptions" << QJsonValue(QJsonArray{2, 4})
        << QVariant::fromValue(QList<int>{2, 4});
    // One unsuitable element rejects the whole list; the good elements are not salvaged.
    QTest::newRow("customSnoozeOptions with a string")
        << "customSnoozeOptions" << QJsonValue(QJsonArray{1, "5"}) << defaultOptions;
    QTest::newRow("customSnoozeOptions with a fraction")
        << "customSnoozeOptions" << QJsonValue(QJsonArray{1, 2.5}) << defaultOptions;
    // A Boolean is not taken as a list element, although a single stored true reads as the integer
    // 1 in UserDefaults.
    QTest::newRow("customSnoozeOptions with a Boolean")
        << "customSnoozeOptions" << QJsonValue(QJsonArray{1, true}) << defaultOptions;
    QTest::newRow("customSnoozeOptions not an array")
        << "customSnoozeOptions" << QJsonValue("1,5") << defaultOptions;
    // An empty array is a valid choice and stays empty, unlike an unusable one.
    QTest::newRow("customSnoozeOptions empty")
        << "customSnoozeOptions" << QJsonValue(QJsonArray{}) << QVariant::fromValue(QList<int>{});
    QTest::newRow("soundName") << "soundName" << QJsonValue("Ping") << QVariant("Ping");
    QTest::newRow("soundName not a string")
        << "soundName" << QJsonValue(QJsonArray{"Ping"}) << QVariant("Glass");
    // Integers with limits are limited as they load, not only when written back.
    QTest::newRow("alertMinutesBefore beyond its limit")
        << "alertMinutesBefore" << QJsonValue(40) << QVariant(15);
    // Below the range of 1 to 15, so the lower limit applies and not the default of 3.
    QTest::newRow("alertMinutesBefore -1") << "alertMinutesBefore" << QJsonValue(-1) << QVariant(1);
    QTest::newRow("alertMinutesBefore int max")
        << "alertMinutesBefore" << QJsonValue(2147483647) << QVariant(15);
    QTest::newRow("pollingIntervalSeconds 0")
        << "pollingIntervalSeconds" << QJsonValue(0) << QVariant(10);
    QTest::newRow("pollingIntervalSeconds an hour")
        << "pollingIntervalSeconds" << QJsonValue(3600) << QVariant(300);
    // Single integers are read leniently: the text "12" becomes 12. List elements are held to a
    // stricter rule.
    QTest::newRow("alertMinutesBefore numeric string")
        << "alertMinutesBefore" << QJsonValue("12") << QVariant(12);
    // The fraction is cut off, not rounded, so 45.9 gives 45, which lies within 10 to 300.
    QTest::newRow("pollingIntervalSeconds fraction")
        << "pollingIntervalSeconds" << QJsonValue(45.9) << QVariant(45);
    QTest::newRow("playSound false") << "playSound" << QJsonValue(false) << QVariant(false);
    QTest::newRow("hasBeenLaunched as number")
        << "hasBeenLaunched" << QJsonValue(1) << QVariant(true);
    QTest::newRow("showInDock true") << "showInDock" << QJsonValue(true) << QVariant(true);
    QTest::newRow("additionalMeetingHosts strings")
        << "additionalMeetingHosts" << QJsonValue(QJsonArray{"a.example.org", "b.example.org"})
        << QVariant(QStringList{QStringLiteral("a.example.org"), QStringLiteral("b.example.org")});
    // Again all or nothing: the number drops the valid host with it, and the default here is an
    // empty list.
    QTest::newRow("additionalMeetingHosts with a number")
        << "additionalMeetingHosts" << QJsonValue(QJsonArray{"a.example.org", 5})
        << QVariant(QStringList());
    QTest::newRow("additionalMeetingHosts not an array")
        << "additionalMeetingHosts" << QJsonValue("a.example.org") << QVariant(QStringList());
}

void TestPreferencesManager::loadingRules()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, stored);
    QFETCH(QVariant, loaded);

    // The file holds this one key, so every other setting loads its default beside it.
    writeStored(m_settings, {{key, stored}});
    QSignalSpy policy(m_shell.get(), &DesktopShell::activationPolicyChanged);
    auto prefs = open();

    // The next check reads the file again: a stored 40 shows as 15 here but stays 40 on disk until
    // something is assigned.
    QCOMPARE(prefs->property(qPrintable(key)), loaded);
    // A loaded value is not written back, whatever rule applied.
    QCOMPARE(storedObject(m_settings).value(key), stored);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(policy.count(), 0);
    QCOMPARE(m_shell->registrations + m_shell->unregistrations, 0);
}

// Covers the one setting whose constructor does write. The rows separate three states: a set with
// members, an empty set that is still present, and absent.
void TestPreferencesManager::enabledCalendarsWrittenBackAtConstruction_data()
{
    QTest::addColumn<QJsonValue>("stored"); // undefined: no key
    QTest::addColumn<QVariant>("loaded");   // null: absent

    QTest::newRow("duplicates collapse")
        << QJsonValue(QJsonArray{"work", "home", "work"}) << ids({"home", "work"});
    QTest::newRow("empty set stays present") << QJsonValue(QJsonArray{}) << ids({});
    // The number makes the whole array unusable, so the setting becomes absent and "work" is lost
    // with it.
    QTest::newRow("non-string element") << QJsonValue(QJsonArray{"work", 3}) << QVariant();
    QTest::newRow("not an array") << QJsonValue("work") << QVariant();
    QTest::newRow("no key") << QJsonValue(QJsonValue::Undefined) << QVariant();
}

void TestPreferencesManager::enabledCalendarsWrittenBackAtConstruction()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QVariant, loaded);

    // A second setting in the file shows that writing the calendars back leaves other keys alone.
    QJsonObject initial{{QStringLiteral("soundName"), QStringLiteral("Ping")}};
    // An Undefined value means that the key is not written at all, which differs from writing a
    // JSON null.
    if (!stored.isUndefined())
        initial.insert(QStringLiteral("enabledCalendarIDs"), stored);
    writeStored(m_settings, initial);

    auto prefs = open();

    QCOMPARE(prefs->property("enabledCalendarIDs"), loaded);
    const QJsonObject after = storedObject(m_settings);
    // Absent is stored as no key, so an unusable value is removed from the file when the manager
    // is constructed.
    if (loaded.isNull()) {
        QVERIFY(!after.contains(QStringLiteral("enabledCalendarIDs")));
    } else {
        QStringList written;
        for (const QJsonValue& v : after.value(QStringLiteral("enabledCalendarIDs")).toArray())
            written << v.toString();
        // A set is written in no particular order, so both sides are compared sorted. For "work",
        // "home", "work" the file then holds "home" and "work" once each.
        written.sort();
        QCOMPARE(QVariant(written), loaded);
    }
    QCOMPARE(after.value(QStringLiteral("soundName")).toString(), QStringLiteral("Ping"));
}

// One row for each kind of stored form. Enumerations are the interesting ones, as their text in
// the file has to stay the same for existing settings files to load.
void TestPreferencesManager::writeBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("assigned"); // through the property, as the views assign
    QTest::addColumn<QJsonValue>("stored");

    QTest::newRow("integer") << "defaultSnoozeDuration" << QVariant(7) << QJsonValue(7);
    QTest::newRow("Boolean") << "showEventNotes" << QVariant(true) << QJsonValue(true);
    QTest::newRow("string") << "soundName" << QVariant("Ping") << QJsonValue("Ping");
    QTest::newRow("double") << "alertOpacity" << QVariant(0.5) << QJsonValue(0.5);
    QTest::newRow("integer list") << "customSnoozeOptions" << QVariant::fromValue(QList<int>{3, 6})
                                  << QJsonValue(QJsonArray{3, 6});
    QTest::newRow("colour scheme")
        << "alertColorScheme" << scheme(AlertColorSchemeCases::Orange) << QJsonValue("orange");
    QTest::newRow("snooze style") << "snoozeStyle" << style(SnoozeStyleCases::Absolute)
                                  << QJsonValue("Remind me at...");
    // A single member, because the written order of several would not be predictable.
    QTest::newRow("calendar set") << "enabledCalendarIDs" << QVariant(QStringList{"work"})
                                  << QJsonValue(QJsonArray{"work"});
    QTest::newRow("first-launch flag") << "hasBeenLaunched" << QVariant(true) << QJsonValue(true);
    QTest::newRow("screen") << "screenToUse" << QVariant(2) << QJsonValue(2);
}

void TestPreferencesManager::writeBack()
{
    QFETCH(QString, name);
    QFETCH(QVariant, assigned);
    QFETCH(QJsonValue, stored);

    auto prefs = open();
    QVERIFY(prefs->setProperty(qPrintable(name), assigned));
    // The file is read straight after the assignment: writing is immediate and needs no event
    // loop.
    QCOMPARE(storedObject(m_settings).value(name), stored);

    // A restart reads back what was assigned.
    prefs.reset();
    auto restarted = open();
    QCOMPARE(restarted->property(qPrintable(name)), assigned);
}

void TestPreferencesManager::valuesOutsideAnEnumerationAreIgnored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("assigned"); // as a view assigns: a number

    // Views can hand over any number, so the setter has to guard the range. Six is past the last
    // colour scheme and two is past the last snooze style.
    QTest::newRow("colour scheme past the last") << "alertColorScheme" << 6;
    QTest::newRow("colour scheme negative") << "alertColorScheme" << -1;
    QTest::newRow("snooze style past the last") << "snoozeStyle" << 2;
}

void TestPreferencesManager::valuesOutsideAnEnumerationAreIgnored()
{
    QFETCH(QString, name);
    QFETCH(int, assigned);

    auto prefs = open();
    const QVariant before = prefs->property(qPrintable(name));
    // Created after loading, so an empty record means that the rejected assignment announced
    // nothing.
    ChangeRecorder recorder(*prefs);
    // The return value is left unchecked on purpose of the checks that follow: the property is
    // unchanged, no signal was sent and no key was stored.
    prefs->setProperty(qPrintable(name), assigned);
    QCOMPARE(prefs->property(qPrintable(name)), before);
    QVERIFY(recorder.order.isEmpty());
    QVERIFY(!m_defaults->hasStoredValue(name));

    // A number inside the enumeration is taken.
    QVERIFY(prefs->setProperty(qPrintable(name), 1));
    // The number 1 is valid in both enumerations, so the same check serves every row.
    QCOMPARE(prefs->property(qPrintable(name)).toInt(), 1);
}

void TestPreferencesManager::everyAssignmentWritesBack()
{
    auto prefs = open();
    // True is already the default, yet the assignment stores it.
    prefs->setPlaySound(true);
    const ino_t first = inodeOf(m_settings);
    QVERIFY(first != 0);
    // The same value again: the file is still written (atomically, so a new inode).
    prefs->setPlaySound(true);
    // The replacement is created while the old file still exists, so the two cannot share an
    // inode. An unchanged one would mean that the second assignment was skipped.
    QVERIFY(inodeOf(m_settings) != first);
    QCOMPARE(storedObject(m_settings).value(QStringLiteral("playSound")), QJsonValue(true));

    // Absent removes the key.
    prefs->setEnabledCalendarIDs(QSet<QString>{QStringLiteral("work")});
    QVERIFY(storedObject(m_settings).contains(QStringLiteral("enabledCalendarIDs")));
    // Goes back to absent, which has to delete the key; storing an empty array would mean "no
    // calendars" after a restart.
    prefs->setEnabledCalendarIDs(std::nullopt);
    QVERIFY(!storedObject(m_settings).contains(QStringLiteral("enabledCalendarIDs")));
    QVERIFY(!prefs->enabledCalendarIDs().has_value());
}

// The limits are 1 to 15 for the lead time and 10 to 300 for polling, both ends included. The last
// row checks that a setting without limits keeps even a large number.
void TestPreferencesManager::limitsApplyToTheStoredValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("assigned");
    QTest::addColumn<int>("stored");

    QTest::newRow("lead time above") << "alertMinutesBefore" << 20 << 15;
    QTest::newRow("lead time below") << "alertMinutesBefore" << 0 << 1;
    QTest::newRow("lead time negative") << "alertMinutesBefore" << -5 << 1;
    QTest::newRow("lead time inside") << "alertMinutesBefore" << 15 << 15;
    QTest::newRow("polling below") << "pollingIntervalSeconds" << 5 << 10;
    QTest::newRow("polling above") << "pollingIntervalSeconds" << 301 << 300;
    QTest::newRow("polling inside") << "pollingIntervalSeconds" << 10 << 10;
    QTest::newRow("other integers are not limited") << "autoDismissMinutes" << 500 << 500;
}

// The running manager and the file may disagree for a while. Assigning a lead time of 20 publishes
// 20 and stores 15, and only the restart brings the property to 15. Code that reads the property
// must therefore not assume that it is within the limits.
void TestPreferencesManager::limitsApplyToTheStoredValue()
{
    QFETCH(QString, name);
    QFETCH(int, assigned);
    QFETCH(int, stored);

    auto prefs = open();
    QVERIFY(prefs->setProperty(qPrintable(name), assigned));
    QCOMPARE(prefs->property(qPrintable(name)).toInt(), assigned); // published as assigned
    QCOMPARE(storedObject(m_settings).value(name), QJsonValue(stored));

    prefs.reset();
    auto restarted = open();
    QCOMPARE(restarted->property(qPrintable(name)).toInt(), stored);
}

// Follows the login item through on, on again, off and a restart, comparing the shell's counters
// with the desktop file that really exists.
void TestPreferencesManager::loginItem()
{
    auto prefs = open();

    prefs->setLaunchAtLogin(true);
    QCOMPARE(m_shell->registrations, 1);
    QVERIFY(QFileInfo::exists(m_autostart));
    QCOMPARE(storedObject(m_settings).value(QStringLiteral("launchAtLogin")), QJsonValue(true));

    // Asked again: registered again.
    const ino_t first = inodeOf(m_autostart);
    prefs->setLaunchAtLogin(true);
    QCOMPARE(m_shell->registrations, 2);
    // A new inode shows that the entry was written again, which also renews one that has become
    // stale.
    QVERIFY(inodeOf(m_autostart) != first);

    prefs->setLaunchAtLogin(false);
    QCOMPARE(m_shell->unregistrations, 1);
    QVERIFY(!QFileInfo::exists(m_autostart));
    QCOMPARE(storedObject(m_settings).value(QStringLiteral("launchAtLogin")), QJsonValue(false));

    // A stored true at start-up registers nothing by itself.
    prefs->setLaunchAtLogin(true);
    prefs.reset();
    // Removed by hand after the manager is gone. If loading the stored true registered anything,
    // the file would be back.
    QFile::remove(m_autostart);
    auto restarted = open();
    QVERIFY(restarted->launchAtLogin());
    // The third registration is the assignment made before the restart, so the restart added none.
    QCOMPARE(m_shell->registrations, 3);
    QVERIFY(!QFileInfo::exists(m_autostart));
}

void TestPreferencesManager::loginItemFailureIsOneLine()
{
    // A file where the autostart folder belongs makes the desktop refuse the entry.
    const QString autostartDir = QFileInfo(m_autostart).absolutePath();
    {
        // Opening for writing creates an empty file with the name of the folder, and the folder
        // then cannot be created or entered.
        QFile blocker(autostartDir);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Asks the shell directly for its reason, so the expected line is built from the actual text
    // of the failure. The counter is then cleared, as this request was not made by the manager.
    const std::optional<QString> reason = m_shell->registerLoginItem();
    QVERIFY(reason.has_value());
    m_shell->registrations = 0;

    auto prefs = open();
    QStringList output;
    {
        StdoutCapture capture;
        prefs->setLaunchAtLogin(true);
        prefs->setLaunchAtLogin(true);
        output = capture.lines();
    }

    const QString line = QStringLiteral("Failed to update launch at login: ") + *reason;
    // Two assignments give two lines: a repeated failure is reported each time, with the same
    // text.
    QCOMPARE(output, (QStringList{line, line}));
    QVERIFY(line.contains(QStringLiteral("Not a directory")));
    QCOMPARE(m_shell->registrations, 2);
    // The setting keeps the assigned value, in memory and in the store; nothing is undone.
    QVERIFY(prefs->launchAtLogin());
    QCOMPARE(storedObject(m_settings).value(QStringLiteral("launchAtLogin")), QJsonValue(true));
    // A failed registration is not answered with an unregistration.
    QCOMPARE(m_shell->unregistrations, 0);
}

// The icon setting is stored at once but reaches the shell through a posted event. Each check
// therefore comes in two halves, before and after sendPostedEvents().
void TestPreferencesManager::dockIconFollowsAsynchronously()
{
    writeStored(m_settings, {{QStringLiteral("showInDock"), true}});
    auto prefs = open();
    QSignalSpy policy(m_shell.get(), &DesktopShell::activationPolicyChanged);
    // The spy was attached after the manager was built, so this delivers anything the constructor
    // might have queued, and the spy would see it.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(policy.count(), 0); // the stored value is not applied at start-up

    // The loaded value was true already. Assigning it again still has an effect, because the shell
    // has not been told yet.
    prefs->setShowInDock(true);
    QCOMPARE(policy.count(), 0); // queued, after the assignment returns
    QCOMPARE(storedObject(m_settings).value(QStringLiteral("showInDock")), QJsonValue(true));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(policy.count(), 1);
    QCOMPARE(m_shell->activationPolicy(), ActivationPolicy::regular);

    prefs->setShowInDock(false);
    // The shell still has the previous policy here, though the setting has changed.
    QCOMPARE(m_shell->activationPolicy(), ActivationPolicy::regular);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(policy.count(), 2);
    QCOMPARE(m_shell->activationPolicy(), ActivationPolicy::accessory);

    // A manager gone before its queued change runs changes nothing.
    prefs->setShowInDock(true);
    // The manager is destroyed while its change is still queued. The pending call has to vanish
    // with it; otherwise it would run on a deleted object.
    prefs.reset();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(policy.count(), 2);
}

// Moves the settings away from their defaults, resets once and checks everything a reset touches:
// properties, the order of the signals, the shell, the login item and the file.
void TestPreferencesManager::resetToDefaults()
{
    auto prefs = open();
    prefs->setAlertMinutesBefore(10);
    prefs->setPollingIntervalSeconds(120);
    prefs->setLaunchAtLogin(true);
    prefs->setShowInDock(true);
    prefs->setPlaySound(false);
    prefs->setSoundName(QStringLiteral("Ping"));
    prefs->setIncludeAllDayEvents(true);
    prefs->setMyEmailAddresses({QStringLiteral("me@example.com")});
    prefs->setAlertForTentativeMeetings(false);
    prefs->setOutlookEnabled(true);
    prefs->setDefaultSnoozeDuration(9);
    prefs->setCustomSnoozeOptions({2, 3});
    prefs->setEnabledCalendarIDs(QSet<QString>{QStringLiteral("work")});
    prefs->setShowJoinButton(false);
    prefs->setAutoDismissAfterStart(false);
    prefs->setAutoDismissMinutes(1);
    prefs->setScreenToUse(1);
    prefs->setAlertOpacity(0.4);
    prefs->setShowEventNotes(true);
    prefs->setMinimumMeetingDuration(15);
    prefs->setAlertColorScheme(AlertColorScheme::red);
    prefs->setSnoozeStyle(SnoozeStyle::absolute);
    prefs->setHasBeenLaunched(true);
    // Brings the shell to the regular policy first, so that the later change to accessory can only
    // come from the reset.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_shell->activationPolicy(), ActivationPolicy::regular);
    QVERIFY(QFileInfo::exists(m_autostart));

    // Attached after the assignments, so it records the signals of the reset alone.
    ChangeRecorder recorder(*prefs);
    prefs->resetToDefaults();
    QCoreApplication::sendPostedEvents();

    // The order is part of the expected behaviour. The last entry, additionalMeetingHosts, was
    // never changed above and is announced all the same: a reset assigns every setting it covers,
    // whether or not the value differs.
    const QStringList expectedOrder{"alertMinutesBefore",
                                    "pollingIntervalSeconds",
                                    "launchAtLogin",
                                    "showInDock",
                                    "playSound",
                                    "soundName",
                                    "includeAllDayEvents",
                                    "myEmailAddresses",
                                    "alertForTentativeMeetings",
                                    "outlookEnabled",
                                    "defaultSnoozeDuration",
                                    "customSnoozeOptions",
                                    "enabledCalendarIDs",
                                    "showJoinButton",
                                    "autoDismissAfterStart",
                                    "autoDismissMinutes",
                                    "screenToUse",
                                    "alertOpacity",
                                    "showEventNotes",
                                    "minimumMeetingDuration",
                                    "additionalMeetingHosts"};
    // Equality of the lists also means that each setting is announced once and that the kept ones
    // are not announced at all.
    QCOMPARE(recorder.order, expectedOrder);

    QCOMPARE(prefs->alertMinutesBefore(), 3);
    QCOMPARE(prefs->pollingIntervalSeconds(), 30);
    QCOMPARE(prefs->launchAtLogin(), false);
    QCOMPARE(prefs->showInDock(), false);
    QCOMPARE(prefs->playSound(), true);
    QCOMPARE(prefs->soundName(), QStringLiteral("Glass"));
    QCOMPARE(prefs->includeAllDayEvents(), false);
    QCOMPARE(prefs->myEmailAddresses(), QStringList());
    QCOMPARE(prefs->alertForTentativeMeetings(), true);
    QCOMPARE(prefs->outlookEnabled(), false);
    QCOMPARE(prefs->defaultSnoozeDuration(), 5);
    QCOMPARE(prefs->customSnoozeOptions(), (QList<int>{1, 5, 10, 15}));
    QVERIFY(!prefs->enabledCalendarIDs().has_value());
    QCOMPARE(prefs->showJoinButton(), true);
    QCOMPARE(prefs->autoDismissAfterStart(), true);
    QCOMPARE(prefs->autoDismissMinutes(), 5);
    QCOMPARE(prefs->screenToUse(), 0);
    QCOMPARE(prefs->alertOpacity(), 0.95);
    QCOMPARE(prefs->showEventNotes(), false);
    QCOMPARE(prefs->minimumMeetingDuration(), 0);
    // Left as they were.
    QCOMPARE(prefs->alertColorScheme(), AlertColorScheme::red);
    // These three were set to something other than their defaults above, so a reset that touched
    // them would be noticed.
    QCOMPARE(prefs->snoozeStyle(), SnoozeStyle::absolute);
    QCOMPARE(prefs->hasBeenLaunched(), true);

    // The side effects ran, and everything was written back.
    QCOMPARE(m_shell->activationPolicy(), ActivationPolicy::accessory);
    // Resetting the launch setting goes through the same path as assigning false, so the desktop
    // file is removed too.
    QVERIFY(!QFileInfo::exists(m_autostart));
    const QJsonObject stored = storedObject(m_settings);
    QVERIFY(!stored.contains(QStringLiteral("enabledCalendarIDs")));
    // Defaults are stored as explicit values after a reset. Only the enabled calendars, which have
    // no registered default, lose their key.
    QCOMPARE(stored.value(QStringLiteral("alertMinutesBefore")), QJsonValue(3));
    QCOMPARE(stored.value(QStringLiteral("customSnoozeOptions")),
             QJsonValue(QJsonArray{1, 5, 10, 15}));
    QCOMPARE(stored.value(QStringLiteral("alertColorScheme")), QJsonValue("red"));
    QCOMPARE(stored.value(QStringLiteral("snoozeStyle")), QJsonValue("Remind me at..."));
    QCOMPARE(stored.value(QStringLiteral("hasBeenLaunched")), QJsonValue(true));
}

// Fixes the order within one assignment: subscribers are called first, and only then do the
// property and the file change. A subscriber has to use the value it is handed, as the getter
// still gives the old one.
void TestPreferencesManager::subscriptionSeesValueBeforeItIsStored()
{
    auto prefs = open();
    struct Delivery {
        // The value handed to the subscriber.
        int value;
        // What the getter answered during the same call.
        int published;
        // What the file held at that moment; Undefined if the key was not there.
        QJsonValue stored;
    };
    QList<Delivery> deliveries;
    // Bounds the life of the subscriptions. It is declared after deliveries, so on leaving the
    // test it goes first and no callback can reach a destroyed list.
    auto context = std::make_unique<QObject>();
    // Takes the getter for the first delivery, which happens inside this call, and the assigned
    // signal for those that follow.
    prefs->subscribe(&PreferencesManager::alertMinutesBefore,
                     &PreferencesManager::alertMinutesBeforeAssigned, context.get(),
                     [&](int value) {
                         // Samples the property and the file while the delivery is under way;
                         // reading them afterwards would show the new value.
                         deliveries << Delivery{
                             value, prefs->alertMinutesBefore(),
                             storedObject(m_settings).value(QStringLiteral("alertMinutesBefore"))};
                     });
    QCOMPARE(deliveries.size(), 1);
    QCOMPARE(deliveries[0].value, 3); // the current value, at once

    prefs->setAlertMinutesBefore(7);
    // Above the limit of 15, to show that subscribers receive the number before it is limited.
    prefs->setAlertMinutesBefore(20);
    QCOMPARE(deliveries.size(), 3);
    QCOMPARE(deliveries[1].value, 7);
    QCOMPARE(deliveries[1].published, 3); // still the previous value
    // The first assignment has not been stored yet, and a registered default never appears in the
    // file.
    QVERIFY(deliveries[1].stored.isUndefined());
    QCOMPARE(deliveries[2].value, 20); // the assigned value, not the limited one
    QCOMPARE(deliveries[2].published, 7);
    // By the second assignment the first is complete, so both the property and the file hold 7.
    QCOMPARE(deliveries[2].stored, QJsonValue(7));

    // Other settings deliver only their own assignments.
    QList<std::optional<QSet<QString>>> calendars;
    prefs->subscribe(&PreferencesManager::enabledCalendarIDs,
                     &PreferencesManager::enabledCalendarIDsAssigned, context.get(),
                     [&](std::optional<QSet<QString>> value) { calendars << value; });
    prefs->setEnabledCalendarIDs(QSet<QString>{QStringLiteral("work")});
    // The first entry is the current value, which is absent, and the second is the assigned set.
    QCOMPARE(calendars.size(), 2);
    QVERIFY(!calendars[0].has_value());
    QCOMPARE(calendars[1], std::optional<QSet<QString>>(QSet<QString>{QStringLiteral("work")}));
    QCOMPARE(deliveries.size(), 3);

    // A subscriber that is gone receives nothing more.
    context.reset();
    // The assignment itself still works; only the delivery has stopped, so the count stays at 3.
    prefs->setAlertMinutesBefore(9);
    QCOMPARE(deliveries.size(), 3);
}

QTEST_GUILESS_MAIN(TestPreferencesManager)
#include "tst_preferencesmanager.moc"
