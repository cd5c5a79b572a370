#include "PreferencesManager.h"

#include "platform/DesktopShell.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace tellwick {

namespace {

const QList<int> kDefaultSnoozeOptions{1, 5, 10, 15};

QVariantList toVariantList(const QList<int>& values)
{
    QVariantList list;
    for (int v : values)
        list << v;
    return list;
}

QVariant storedForm(int v)
{
    return v;
}
QVariant storedForm(bool v)
{
    return v;
}
QVariant storedForm(double v)
{
    return v;
}
QVariant storedForm(const QString& v)
{
    return v;
}

} // namespace

PreferencesManager::PreferencesManager(UserDefaults& defaults, DesktopShell& shell, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_shell(shell)
{
    m_defaults.registerDefaults({
        {QStringLiteral("alertMinutesBefore"), 3},
        {QStringLiteral("pollingIntervalSeconds"), 30},
        {QStringLiteral("launchAtLogin"), false},
        {QStringLiteral("showInDock"), false},
        {QStringLiteral("playSound"), true},
        {QStringLiteral("soundName"), QStringLiteral("Glass")},
        {QStringLiteral("includeAllDayEvents"), false},
        {QStringLiteral("outlookEnabled"), false},
        {QStringLiteral("defaultSnoozeDuration"), 5},
        {QStringLiteral("customSnoozeOptions"), toVariantList(kDefaultSnoozeOptions)},
        {QStringLiteral("showJoinButton"), true},
        {QStringLiteral("autoDismissAfterStart"), true},
        {QStringLiteral("autoDismissMinutes"), 5},
        {QStringLiteral("screenToUse"), 0},
        {QStringLiteral("alertOpacity"), 0.95},
        {QStringLiteral("showEventNotes"), false},
        {QStringLiteral("minimumMeetingDuration"), 0},
        {QStringLiteral("alertColorScheme"), QStringLiteral("purple")},
        {QStringLiteral("hasBeenLaunched"), false},
        {QStringLiteral("snoozeStyle"), SnoozeStyle(SnoozeStyle::relative).rawValue()},
    });

    // Saturating: a stored 2^32 + 5 must not read as 5.
    auto integer = [this](const char* key) {
        return int(std::clamp<qint64>(m_defaults.integer(QLatin1String(key)),
                                      std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
    };
    auto boolean = [this](const char* key) { return m_defaults.boolean(QLatin1String(key)); };

    m_alertMinutesBefore = integer("alertMinutesBefore");
    m_pollingIntervalSeconds = integer("pollingIntervalSeconds");
    m_launchAtLogin = boolean("launchAtLogin");
    m_showInDock = boolean("showInDock");
    m_playSound = boolean("playSound");
    m_includeAllDayEvents = boolean("includeAllDayEvents");
    m_outlookEnabled = boolean("outlookEnabled");
    m_defaultSnoozeDuration = integer("defaultSnoozeDuration");
    m_soundName = m_defaults.string(QStringLiteral("soundName")).value_or(QStringLiteral("Glass"));
    m_showJoinButton = boolean("showJoinButton");
    m_autoDismissAfterStart = boolean("autoDismissAfterStart");
    m_autoDismissMinutes = integer("autoDismissMinutes");
    m_screenToUse = integer("screenToUse");
    m_showEventNotes = boolean("showEventNotes");
    m_minimumMeetingDuration = integer("minimumMeetingDuration");
    m_hasBeenLaunched = boolean("hasBeenLaunched");

    const auto styleText = m_defaults.string(QStringLiteral("snoozeStyle"));
    m_snoozeStyle =
        SnoozeStyle::fromRawValue(styleText.value_or(QString())).value_or(SnoozeStyle::relative);
    const auto schemeText = m_defaults.string(QStringLiteral("alertColorScheme"));
    m_alertColorScheme = AlertColorScheme::fromRawValue(schemeText.value_or(QString()))
                             .value_or(AlertColorScheme::purple);

    const double opacity = m_defaults.doubleValue(QStringLiteral("alertOpacity"));
    m_alertOpacity = opacity == 0.0 ? 0.95 : opacity;

    m_customSnoozeOptions = kDefaultSnoozeOptions;
    if (const auto stored = m_defaults.array(QStringLiteral("customSnoozeOptions"))) {
        QList<int> options;
        bool allIntegers = true;
        for (const QVariant& v : *stored) {
            // Booleans and doubles are not integers, whatever they convert to.
            const int type = v.typeId();
            if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
                type != QMetaType::ULongLong) {
                allIntegers = false;
                break;
            }
            options << v.toInt();
        }
        if (allIntegers)
            m_customSnoozeOptions = options;
    }

    // Written back at once: duplicates collapse, a malformed value removes the key.
    std::optional<QSet<QString>> calendars;
    if (const auto ids = m_defaults.stringArray(QStringLiteral("enabledCalendarIDs")))
        calendars = QSet<QString>(ids->begin(), ids->end());
    setEnabledCalendarIDs(calendars);
}

PreferencesManager::~PreferencesManager() = default;

void PreferencesManager::writeBack(const QString& key, const QVariant& value)
{
    m_defaults.set(key, value);
}

#define TELLWICK_DEFINE_SETTER(Type, name, Name)                                                   \
    void PreferencesManager::set##Name(Type value)                                                 \
    {                                                                                              \
        Q_EMIT name##Assigned(value);                                                              \
        m_##name = value;                                                                          \
        Q_EMIT name##Changed();                                                                    \
        writeBack(QStringLiteral(#name), storedForm(value));                                       \
    }
TELLWICK_DEFINE_SETTER(int, defaultSnoozeDuration, DefaultSnoozeDuration)
TELLWICK_DEFINE_SETTER(bool, playSound, PlaySound)
TELLWICK_DEFINE_SETTER(QString, soundName, SoundName)
TELLWICK_DEFINE_SETTER(bool, showJoinButton, ShowJoinButton)
TELLWICK_DEFINE_SETTER(bool, autoDismissAfterStart, AutoDismissAfterStart)
TELLWICK_DEFINE_SETTER(int, autoDismissMinutes, AutoDismissMinutes)
TELLWICK_DEFINE_SETTER(int, screenToUse, ScreenToUse)
TELLWICK_DEFINE_SETTER(double, alertOpacity, AlertOpacity)
TELLWICK_DEFINE_SETTER(bool, showEventNotes, ShowEventNotes)
TELLWICK_DEFINE_SETTER(int, minimumMeetingDuration, MinimumMeetingDuration)
TELLWICK_DEFINE_SETTER(bool, includeAllDayEvents, IncludeAllDayEvents)
TELLWICK_DEFINE_SETTER(bool, outlookEnabled, OutlookEnabled)
TELLWICK_DEFINE_SETTER(bool, hasBeenLaunched, HasBeenLaunched)
#undef TELLWICK_DEFINE_SETTER

void PreferencesManager::setAlertMinutesBefore(int value)
{
    Q_EMIT alertMinutesBeforeAssigned(value);
    m_alertMinutesBefore = value; // published as assigned; the store keeps it in range
    Q_EMIT alertMinutesBeforeChanged();
    writeBack(QStringLiteral("alertMinutesBefore"), std::clamp(value, 1, 15));
}

void PreferencesManager::setPollingIntervalSeconds(int value)
{
    Q_EMIT pollingIntervalSecondsAssigned(value);
    m_pollingIntervalSeconds = value;
    Q_EMIT pollingIntervalSecondsChanged();
    writeBack(QStringLiteral("pollingIntervalSeconds"), std::clamp(value, 10, 300));
}

void PreferencesManager::setLaunchAtLogin(bool value)
{
    Q_EMIT launchAtLoginAssigned(value);
    m_launchAtLogin = value;
    Q_EMIT launchAtLoginChanged();
    writeBack(QStringLiteral("launchAtLogin"), value);
    applyLoginItem();
}

void PreferencesManager::setShowInDock(bool value)
{
    Q_EMIT showInDockAssigned(value);
    m_showInDock = value;
    Q_EMIT showInDockChanged();
    writeBack(QStringLiteral("showInDock"), value);
    applyDockIcon();
}

void PreferencesManager::setCustomSnoozeOptions(QList<int> value)
{
    Q_EMIT customSnoozeOptionsAssigned(value);
    m_customSnoozeOptions = value;
    Q_EMIT customSnoozeOptionsChanged();
    writeBack(QStringLiteral("customSnoozeOptions"), toVariantList(value));
}

void PreferencesManager::setAlertColorScheme(AlertColorScheme value)
{
    Q_EMIT alertColorSchemeAssigned(value);
    m_alertColorScheme = value;
    Q_EMIT alertColorSchemeChanged();
    writeBack(QStringLiteral("alertColorScheme"), value.rawValue());
}

void PreferencesManager::setAlertColorSchemeRawValue(const QString& raw)
{
    if (const auto scheme = AlertColorScheme::fromRawValue(raw))
        setAlertColorScheme(*scheme);
}

void PreferencesManager::setSnoozeStyle(SnoozeStyle value)
{
    Q_EMIT snoozeStyleAssigned(value);
    m_snoozeStyle = value;
    Q_EMIT snoozeStyleChanged();
    writeBack(QStringLiteral("snoozeStyle"), value.rawValue());
}

void PreferencesManager::setSnoozeStyleRawValue(const QString& raw)
{
    if (const auto style = SnoozeStyle::fromRawValue(raw))
        setSnoozeStyle(*style);
}

void PreferencesManager::setEnabledCalendarIDs(std::optional<QSet<QString>> value)
{
    Q_EMIT enabledCalendarIDsAssigned(value);
    m_enabledCalendarIDs = value;
    Q_EMIT enabledCalendarIDsChanged();
    if (value) {
        QStringList ids(value->begin(), value->end());
        m_defaults.set(QStringLiteral("enabledCalendarIDs"), ids);
    } else {
        m_defaults.remove(QStringLiteral("enabledCalendarIDs"));
    }
}

QVariant PreferencesManager::enabledCalendarIDsVariant() const
{
    if (!m_enabledCalendarIDs)
        return {};
    QStringList ids(m_enabledCalendarIDs->begin(), m_enabledCalendarIDs->end());
    ids.sort();
    return ids;
}

void PreferencesManager::setEnabledCalendarIDsVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        setEnabledCalendarIDs(std::nullopt);
        return;
    }
    const QStringList ids = value.toStringList();
    setEnabledCalendarIDs(QSet<QString>(ids.begin(), ids.end()));
}

void PreferencesManager::applyLoginItem()
{
    const auto error =
        m_launchAtLogin ? m_shell.registerLoginItem() : m_shell.unregisterLoginItem();
    if (error) {
        std::printf("Failed to update launch at login: %s\n", qUtf8Printable(*error));
        std::fflush(stdout);
    }
}

void PreferencesManager::applyDockIcon()
{
    const bool show = m_showInDock;
    QPointer<DesktopShell> shell(&m_shell);
    QTimer::singleShot(0, this, [shell, show] {
        if (shell)
            shell->setActivationPolicy(show ? ActivationPolicy::regular
                                            : ActivationPolicy::accessory);
    });
}

void PreferencesManager::resetToDefaults()
{
    setAlertMinutesBefore(3);
    setPollingIntervalSeconds(30);
    setLaunchAtLogin(false);
    setShowInDock(false);
    setPlaySound(true);
    setSoundName(QStringLiteral("Glass"));
    setIncludeAllDayEvents(false);
    setOutlookEnabled(false);
    setDefaultSnoozeDuration(5);
    setCustomSnoozeOptions(kDefaultSnoozeOptions);
    setEnabledCalendarIDs(std::nullopt);
    setShowJoinButton(true);
    setAutoDismissAfterStart(true);
    setAutoDismissMinutes(5);
    setScreenToUse(0);
    setAlertOpacity(0.95);
    setShowEventNotes(false);
    setMinimumMeetingDuration(0);
}

} // namespace tellwick
