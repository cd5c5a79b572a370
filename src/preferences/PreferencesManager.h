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

// The Outlook sign-in's build-time defaults (CMake cache variables TELLWICK_OUTLOOK_*).
namespace OutlookBuildDefaults {
QString clientID();
QString tenant();
QString authority();
QString graphBaseURL();
} // namespace OutlookBuildDefaults

// Every setting, once: (Type, ViewType, name, Name, default, limits, on reset).
// Type is what C++ reads and assigns, ViewType what the views see; name is the
// property and the settings.json key; limits keep the stored value in a range while the
// published one stays as assigned; Reset or Kept says what resetToDefaults() does.
// resetToDefaults() goes in this order. Loading and storing follow Type (see the .cpp);
// the few exceptions are written out there beside the rows they concern.
#define TELLWICK_SETTINGS(X)                                                                       \
    X(int, int, alertMinutesBefore, AlertMinutesBefore, 3, Limits(1, 15), Reset)                   \
    X(int, int, pollingIntervalSeconds, PollingIntervalSeconds, 30, Limits(10, 300), Reset)        \
    X(bool, bool, launchAtLogin, LaunchAtLogin, false, Unlimited, Reset)                           \
    X(bool, bool, showInDock, ShowInDock, false, Unlimited, Reset)                                 \
    X(bool, bool, playSound, PlaySound, true, Unlimited, Reset)                                    \
    X(QString, QString, soundName, SoundName, QStringLiteral("Glass"), Unlimited, Reset)           \
    X(bool, bool, includeAllDayEvents, IncludeAllDayEvents, false, Unlimited, Reset)               \
    /* the user's addresses as an invitation's attendee, for the calendar folders */               \
    X(QStringList, QStringList, myEmailAddresses, MyEmailAddresses, QStringList(), Unlimited,      \
      Reset)                                                                                       \
    X(bool, bool, alertForTentativeMeetings, AlertForTentativeMeetings, true, Unlimited, Reset)    \
    X(bool, bool, outlookEnabled, OutlookEnabled, false, Unlimited, Reset)                         \
    /* where the Outlook sign-in goes; no control, set in the file or at build time */             \
    X(QString, QString, outlookClientID, OutlookClientID, OutlookBuildDefaults::clientID(),        \
      Unlimited, Kept)                                                                             \
    X(QString, QString, outlookTenant, OutlookTenant, OutlookBuildDefaults::tenant(), Unlimited,   \
      Kept)                                                                                        \
    X(QString, QString, outlookAuthority, OutlookAuthority, OutlookBuildDefaults::authority(),     \
      Unlimited, Kept)                                                                             \
    X(QString, QString, outlookGraphBaseURL, OutlookGraphBaseURL,                                  \
      OutlookBuildDefaults::graphBaseURL(), Unlimited, Kept)                                       \
    X(int, int, defaultSnoozeDuration, DefaultSnoozeDuration, 5, Unlimited, Reset)                 \
    X(QList<int>, QList<int>, customSnoozeOptions, CustomSnoozeOptions,                            \
      (QList<int>{1, 5, 10, 15}), Unlimited, Reset)                                                \
    /* null while absent, else a list of calendar identifiers */                                   \
    X(std::optional<QSet<QString>>, QVariant, enabledCalendarIDs, EnabledCalendarIDs,              \
      std::nullopt, Unlimited, Reset)                                                              \
    X(bool, bool, showJoinButton, ShowJoinButton, true, Unlimited, Reset)                          \
    X(bool, bool, autoDismissAfterStart, AutoDismissAfterStart, true, Unlimited, Reset)            \
    X(int, int, autoDismissMinutes, AutoDismissMinutes, 5, Unlimited, Reset)                       \
    X(int, int, screenToUse, ScreenToUse, 0, Unlimited, Reset)                                     \
    X(double, double, alertOpacity, AlertOpacity, 0.95, Unlimited, Reset)                          \
    X(bool, bool, showEventNotes, ShowEventNotes, false, Unlimited, Reset)                         \
    X(int, int, minimumMeetingDuration, MinimumMeetingDuration, 0, Unlimited, Reset)               \
    X(QStringList, QStringList, additionalMeetingHosts, AdditionalMeetingHosts, QStringList(),     \
      Unlimited, Reset)                                                                            \
    X(tellwick::AlertColorScheme, tellwick::AlertColorSchemeCases::Value, alertColorScheme,        \
      AlertColorScheme, AlertColorScheme::purple, Unlimited, Kept)                                 \
    X(bool, bool, hasBeenLaunched, HasBeenLaunched, false, Unlimited, Kept)                        \
    X(tellwick::SnoozeStyle, tellwick::SnoozeStyleCases::Value, snoozeStyle, SnoozeStyle,          \
      SnoozeStyle::relative, Unlimited, Kept)

// Every user setting as an observable property, loaded from and written back to the
// user-defaults store at once. Each setting has a getter, a setter, a
// `<name>Assigned(value)` signal sent while the value is assigned (before it is stored)
// and a `<name>Changed()` notification after.
class PreferencesManager : public QObject {
    Q_OBJECT
#define TELLWICK_SETTING_PROPERTY(Type, ViewType, name, Name, ...)                                 \
    Q_PROPERTY(ViewType name READ name##Published WRITE set##Name##Published NOTIFY name##Changed)
    TELLWICK_SETTINGS(TELLWICK_SETTING_PROPERTY)
#undef TELLWICK_SETTING_PROPERTY

public:
    // `shell` carries out the login-item and taskbar side effects.
    PreferencesManager(UserDefaults& defaults, DesktopShell& shell, QObject* parent = nullptr);
    ~PreferencesManager() override;

    UserDefaults& defaults() const
    {
        return m_defaults;
    }

#define TELLWICK_SETTING_ACCESSORS(Type, ViewType, name, Name, ...)                                \
    Type name() const                                                                              \
    {                                                                                              \
        return m_##name;                                                                           \
    }                                                                                              \
    void set##Name(Type value);
    TELLWICK_SETTINGS(TELLWICK_SETTING_ACCESSORS)
#undef TELLWICK_SETTING_ACCESSORS

    // Puts every Reset setting back to its default; the colour theme, the snooze style
    // and the first-launch flag stay.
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
#define TELLWICK_SETTING_SIGNALS(Type, ViewType, name, Name, ...)                                  \
    void name##Assigned(Type value);                                                               \
    void name##Changed();
    TELLWICK_SETTINGS(TELLWICK_SETTING_SIGNALS)
#undef TELLWICK_SETTING_SIGNALS

private:
    enum class Setting {
#define TELLWICK_SETTING_ENUMERATOR(Type, ViewType, name, ...) name,
        TELLWICK_SETTINGS(TELLWICK_SETTING_ENUMERATOR)
#undef TELLWICK_SETTING_ENUMERATOR
    };

    // What the views read and assign; a value the setting cannot take is ignored.
#define TELLWICK_SETTING_PUBLISHED(Type, ViewType, name, Name, ...)                                \
    ViewType name##Published() const;                                                              \
    void set##Name##Published(const ViewType& value);
    TELLWICK_SETTINGS(TELLWICK_SETTING_PUBLISHED)
#undef TELLWICK_SETTING_PUBLISHED

    // The side effects of an assignment, once it is stored.
    void afterStoring(Setting setting);
    void applyLoginItem();
    void applyDockIcon();

    UserDefaults& m_defaults;
    DesktopShell& m_shell;

#define TELLWICK_SETTING_MEMBER(Type, ViewType, name, Name, Default, ...) Type m_##name = Default;
    TELLWICK_SETTINGS(TELLWICK_SETTING_MEMBER)
#undef TELLWICK_SETTING_MEMBER
};

} // namespace tellwick
