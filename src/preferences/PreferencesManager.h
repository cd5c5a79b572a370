#pragma once

#include "SnoozeStyle.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace tellwick {

class UserDefaults;
class DesktopShell;

// Simple settings: (type, name, Name). Each gets a property, a getter, a setter, a
// `<name>Assigned(value)` signal sent while the value is assigned (before it is
// stored) and a `<name>Changed()` notification after.
#define TELLWICK_SIMPLE_SETTINGS(X)                                                                \
    X(int, alertMinutesBefore, AlertMinutesBefore)                                                 \
    X(int, pollingIntervalSeconds, PollingIntervalSeconds)                                         \
    X(int, defaultSnoozeDuration, DefaultSnoozeDuration)                                           \
    X(bool, launchAtLogin, LaunchAtLogin)                                                          \
    X(bool, showInDock, ShowInDock)                                                                \
    X(bool, playSound, PlaySound)                                                                  \
    X(QString, soundName, SoundName)                                                               \
    X(bool, showJoinButton, ShowJoinButton)                                                        \
    X(bool, autoDismissAfterStart, AutoDismissAfterStart)                                          \
    X(int, autoDismissMinutes, AutoDismissMinutes)                                                 \
    X(int, screenToUse, ScreenToUse)                                                               \
    X(double, alertOpacity, AlertOpacity)                                                          \
    X(bool, showEventNotes, ShowEventNotes)                                                        \
    X(int, minimumMeetingDuration, MinimumMeetingDuration)                                         \
    X(bool, includeAllDayEvents, IncludeAllDayEvents)                                              \
    X(bool, outlookEnabled, OutlookEnabled)                                                        \
    X(bool, hasBeenLaunched, HasBeenLaunched)

// Every user setting as an observable property, loaded from and written back to the
// user-defaults store at once.
class PreferencesManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int alertMinutesBefore READ alertMinutesBefore WRITE setAlertMinutesBefore NOTIFY
                   alertMinutesBeforeChanged)
    Q_PROPERTY(int pollingIntervalSeconds READ pollingIntervalSeconds WRITE
                   setPollingIntervalSeconds NOTIFY pollingIntervalSecondsChanged)
    Q_PROPERTY(int defaultSnoozeDuration READ defaultSnoozeDuration WRITE setDefaultSnoozeDuration
                   NOTIFY defaultSnoozeDurationChanged)
    Q_PROPERTY(QList<int> customSnoozeOptions READ customSnoozeOptions WRITE setCustomSnoozeOptions
                   NOTIFY customSnoozeOptionsChanged)
    Q_PROPERTY(
        bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool showInDock READ showInDock WRITE setShowInDock NOTIFY showInDockChanged)
    Q_PROPERTY(bool playSound READ playSound WRITE setPlaySound NOTIFY playSoundChanged)
    Q_PROPERTY(QString soundName READ soundName WRITE setSoundName NOTIFY soundNameChanged)
    Q_PROPERTY(bool showJoinButton READ showJoinButton WRITE setShowJoinButton NOTIFY
                   showJoinButtonChanged)
    Q_PROPERTY(bool autoDismissAfterStart READ autoDismissAfterStart WRITE setAutoDismissAfterStart
                   NOTIFY autoDismissAfterStartChanged)
    Q_PROPERTY(int autoDismissMinutes READ autoDismissMinutes WRITE setAutoDismissMinutes NOTIFY
                   autoDismissMinutesChanged)
    Q_PROPERTY(int screenToUse READ screenToUse WRITE setScreenToUse NOTIFY screenToUseChanged)
    Q_PROPERTY(
        double alertOpacity READ alertOpacity WRITE setAlertOpacity NOTIFY alertOpacityChanged)
    Q_PROPERTY(bool showEventNotes READ showEventNotes WRITE setShowEventNotes NOTIFY
                   showEventNotesChanged)
    Q_PROPERTY(int minimumMeetingDuration READ minimumMeetingDuration WRITE
                   setMinimumMeetingDuration NOTIFY minimumMeetingDurationChanged)
    Q_PROPERTY(QString alertColorScheme READ alertColorSchemeRawValue WRITE
                   setAlertColorSchemeRawValue NOTIFY alertColorSchemeChanged)
    Q_PROPERTY(bool includeAllDayEvents READ includeAllDayEvents WRITE setIncludeAllDayEvents NOTIFY
                   includeAllDayEventsChanged)
    // null while absent, else a list of calendar identifiers
    Q_PROPERTY(QVariant enabledCalendarIDs READ enabledCalendarIDsVariant WRITE
                   setEnabledCalendarIDsVariant NOTIFY enabledCalendarIDsChanged)
    Q_PROPERTY(bool outlookEnabled READ outlookEnabled WRITE setOutlookEnabled NOTIFY
                   outlookEnabledChanged)
    Q_PROPERTY(bool hasBeenLaunched READ hasBeenLaunched WRITE setHasBeenLaunched NOTIFY
                   hasBeenLaunchedChanged)
    Q_PROPERTY(QString snoozeStyle READ snoozeStyleRawValue WRITE setSnoozeStyleRawValue NOTIFY
                   snoozeStyleChanged)

public:
    // `shell` carries out the login-item and taskbar side effects.
    PreferencesManager(UserDefaults& defaults, DesktopShell& shell, QObject* parent = nullptr);
    ~PreferencesManager() override;

    UserDefaults& defaults() const { return m_defaults; }

#define TELLWICK_DECLARE_ACCESSORS(Type, name, Name)                                               \
    Type name() const                                                                              \
    {                                                                                              \
        return m_##name;                                                                           \
    }                                                                                              \
    void set##Name(Type value);
    TELLWICK_SIMPLE_SETTINGS(TELLWICK_DECLARE_ACCESSORS)
#undef TELLWICK_DECLARE_ACCESSORS

    QList<int> customSnoozeOptions() const
    {
        return m_customSnoozeOptions;
    }
    void setCustomSnoozeOptions(QList<int> value);

    AlertColorScheme alertColorScheme() const
    {
        return m_alertColorScheme;
    }
    void setAlertColorScheme(AlertColorScheme value);
    QString alertColorSchemeRawValue() const
    {
        return m_alertColorScheme.rawValue();
    }
    void setAlertColorSchemeRawValue(const QString& raw); // unknown text: ignored

    SnoozeStyle snoozeStyle() const
    {
        return m_snoozeStyle;
    }
    void setSnoozeStyle(SnoozeStyle value);
    QString snoozeStyleRawValue() const
    {
        return m_snoozeStyle.rawValue();
    }
    void setSnoozeStyleRawValue(const QString& raw); // unknown text: ignored

    std::optional<QSet<QString>> enabledCalendarIDs() const
    {
        return m_enabledCalendarIDs;
    }
    void setEnabledCalendarIDs(std::optional<QSet<QString>> value);
    QVariant enabledCalendarIDsVariant() const;
    void setEnabledCalendarIDsVariant(const QVariant& value);

    // Puts 18 settings back to their defaults; the colour theme, the snooze style and
    // the first-launch flag stay.
    Q_INVOKABLE void resetToDefaults();

    // Per-setting subscription: `receiver` gets the current value at once, then each
    // newly assigned value while it is being assigned.
    template <class T, class Receiver, class F>
    QMetaObject::Connection subscribe(T (PreferencesManager::*getter)() const,
                                      void (PreferencesManager::*assigned)(T), Receiver* context,
                                      F&& receiver)
    {
        receiver((this->*getter)());
        return connect(this, assigned, context, std::forward<F>(receiver));
    }

Q_SIGNALS:
#define TELLWICK_DECLARE_SIGNALS(Type, name, Name)                                                 \
    void name##Assigned(Type value);                                                               \
    void name##Changed();
    TELLWICK_SIMPLE_SETTINGS(TELLWICK_DECLARE_SIGNALS)
#undef TELLWICK_DECLARE_SIGNALS
    void customSnoozeOptionsAssigned(QList<int> value);
    void customSnoozeOptionsChanged();
    void alertColorSchemeAssigned(tellwick::AlertColorScheme value);
    void alertColorSchemeChanged();
    void snoozeStyleAssigned(tellwick::SnoozeStyle value);
    void snoozeStyleChanged();
    void enabledCalendarIDsAssigned(std::optional<QSet<QString>> value);
    void enabledCalendarIDsChanged();

private:
    void writeBack(const QString& key, const QVariant& value);
    void applyLoginItem();
    void applyDockIcon();

    UserDefaults& m_defaults;
    DesktopShell& m_shell;

    int m_alertMinutesBefore = 3;
    int m_pollingIntervalSeconds = 30;
    int m_defaultSnoozeDuration = 5;
    QList<int> m_customSnoozeOptions{1, 5, 10, 15};
    bool m_launchAtLogin = false;
    bool m_showInDock = false;
    bool m_playSound = true;
    QString m_soundName = QStringLiteral("Glass");
    bool m_showJoinButton = true;
    bool m_autoDismissAfterStart = true;
    int m_autoDismissMinutes = 5;
    int m_screenToUse = 0;
    double m_alertOpacity = 0.95;
    bool m_showEventNotes = false;
    int m_minimumMeetingDuration = 0;
    AlertColorScheme m_alertColorScheme = AlertColorScheme::purple;
    bool m_includeAllDayEvents = false;
    std::optional<QSet<QString>> m_enabledCalendarIDs;
    bool m_outlookEnabled = false;
    bool m_hasBeenLaunched = false;
    SnoozeStyle m_snoozeStyle = SnoozeStyle::relative;
};

} // namespace tellwick
