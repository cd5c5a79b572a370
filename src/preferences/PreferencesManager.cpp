/*
 * Keeps each setting as a member, in the store and in the form the views see, with the code
 * generated from one table, TELLWICK_SETTINGS, expanded once for each job. The constructor
 * registers the defaults, then loads and limits the settings. From then on a change goes through a
 * setter, which signals, updates the member, writes the store and lets afterStoring() act on the
 * desktop. Stored<T> converts between member and store, Published<T> between member and views; a
 * setting of a new type needs the first, and the second only when views see it in another form.
 */
#include "PreferencesManager.h"

#include "platform/DesktopShell.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace tellwick {

// This and the three below come from macros the build must define as string literals;
// QStringLiteral does not compile with anything else.
QString OutlookBuildDefaults::clientID()
{
    return QStringLiteral(TELLWICK_OUTLOOK_CLIENT_ID);
}
QString OutlookBuildDefaults::tenant()
{
    return QStringLiteral(TELLWICK_OUTLOOK_TENANT);
}
QString OutlookBuildDefaults::authority()
{
    return QStringLiteral(TELLWICK_OUTLOOK_AUTHORITY);
}
QString OutlookBuildDefaults::graphBaseURL()
{
    return QStringLiteral(TELLWICK_OUTLOOK_GRAPH_BASE_URL);
}

namespace {

// The table's columns.
enum OnReset { Reset, Kept };

struct Limits {
    constexpr Limits(int low, int high) : low(low), high(high) {}
    int low;
    int high;
};
struct NoLimits {};
// Stands in for Limits where a setting has no range; its type picks the overload of limited() that
// returns the value untouched.
constexpr NoLimits Unlimited;

// Needs low <= high, as std::clamp does. With limits 1 to 60, 90 becomes 60 and 0 becomes 1.
int limited(int value, Limits limits)
{
    return std::clamp(value, limits.low, limits.high);
}
template <class T> const T& limited(const T& value, NoLimits)
{
    return value;
}

// How a setting of each type is read from the store and written to it; an invalid
// stored form removes the key (and registers nothing).
template <class T> struct Stored;

template <> struct Stored<int> {
    // The default goes unused: for numbers and booleans it can only come from what the constructor
    // registered beforehand.
    static int load(const UserDefaults& store, const QString& key, int)
    {
        // Saturating: a stored 2^32 + 5 must not read as 5.
        return int(std::clamp<qint64>(store.integer(key), std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
    }
    static QVariant form(int value) { return value; }
};

template <> struct Stored<bool> {
    static bool load(const UserDefaults& store, const QString& key, bool)
    {
        return store.boolean(key);
    }
    static QVariant form(bool value) { return value; }
};

template <> struct Stored<double> {
    static double load(const UserDefaults& store, const QString& key, double)
    {
        return store.doubleValue(key);
    }
    static QVariant form(double value) { return value; }
};

template <> struct Stored<QString> {
    static QString load(const UserDefaults& store, const QString& key, const QString& fallback)
    {
        return store.string(key).value_or(fallback);
    }
    static QVariant form(const QString& value) { return value; }
};

template <> struct Stored<QList<int>> {
    // Taken only when every element is an integer.
    static QList<int> load(const UserDefaults& store, const QString& key,
                           const QList<int>& fallback)
    {
        const auto stored = store.array(key);
        if (!stored)
            return fallback;
        QList<int> values;
        // One wrong element rejects the whole list: [5, 10, true] gives the fallback, not [5, 10].
        for (const QVariant& v : *stored) {
            // Booleans and doubles are not integers, whatever they convert to.
            const int type = v.typeId();
            if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
                type != QMetaType::ULongLong)
                return fallback;
            values << v.toInt();
        }
        return values;
    }
    static QVariant form(const QList<int>& values)
    {
        QVariantList list;
        for (int v : values)
            list << v;
        return list;
    }
};

template <> struct Stored<QStringList> {
    // Taken only when every element is a string.
    static QStringList load(const UserDefaults& store, const QString& key,
                            const QStringList& fallback)
    {
        return store.stringArray(key).value_or(fallback);
    }
    static QVariant form(const QStringList& values) { return values; }
};

// Enumerations are stored as their raw value, read back only from an exact match.
template <class Enumeration> struct StoredRawValue {
    static Enumeration load(const UserDefaults& store, const QString& key, Enumeration fallback)
    {
        return Enumeration::fromRawValue(store.string(key).value_or(QString())).value_or(fallback);
    }
    static QVariant form(Enumeration value) { return value.rawValue(); }
};
template <> struct Stored<AlertColorScheme> : StoredRawValue<AlertColorScheme> {
};
template <> struct Stored<SnoozeStyle> : StoredRawValue<SnoozeStyle> {
};

template <> struct Stored<std::optional<QSet<QString>>> {
    // An array of strings, else absent.
    static std::optional<QSet<QString>> load(const UserDefaults& store, const QString& key,
                                             const std::optional<QSet<QString>>&)
    {
        if (const auto ids = store.stringArray(key))
            return QSet<QString>(ids->begin(), ids->end());
        return std::nullopt;
    }
    // An absent set gives an invalid variant, which store() turns into removing the key; an empty
    // set gives an empty list and is written. The order of the list is arbitrary, as a set has
    // none.
    static QVariant form(const std::optional<QSet<QString>>& value)
    {
        if (!value)
            return {};
        return QStringList(value->begin(), value->end());
    }
};

// What the views see of each type. `from` gives none for a value the setting cannot take.
template <class T> struct Published {
    static T to(const T& value) { return value; }
    static std::optional<T> from(const T& value) { return value; }
};

template <class Enumeration> struct PublishedCases {
    using Value = typename Enumeration::Value;
    static Value to(Enumeration value) { return value; }
    static std::optional<Enumeration> from(Value value)
    {
        // An enumerator handed over by a view could hold a number that is no case, so it is
        // checked against the cases. When none matches, the view setter changes nothing.
        for (const Enumeration e : Enumeration::allCases())
            if (Value(e) == value)
                return e;
        return std::nullopt;
    }
};
template <> struct Published<AlertColorScheme> : PublishedCases<AlertColorScheme> {
};
template <> struct Published<SnoozeStyle> : PublishedCases<SnoozeStyle> {
};

template <> struct Published<std::optional<QSet<QString>>> {
    // Null while absent, else the identifiers sorted.
    static QVariant to(const std::optional<QSet<QString>>& value)
    {
        if (!value)
            return {};
        QStringList ids(value->begin(), value->end());
        // A set iterates in no fixed order; sorting gives the views the same list for the same
        // identifiers.
        ids.sort();
        return ids;
    }
    static std::optional<std::optional<QSet<QString>>> from(const QVariant& value)
    {
        // The inner optional is empty but the outer one is not: null from a view is a valid value
        // meaning absent. Returning std::nullopt here would make the view setter ignore it.
        if (!value.isValid() || value.isNull())
            return std::optional<QSet<QString>>();
        const QStringList ids = value.toStringList();
        return QSet<QString>(ids.begin(), ids.end());
    }
};

namespace defaultOf {
#define TELLWICK_SETTING_DEFAULT(Type, ViewType, name, Name, Default, ...)                         \
    Type name()                                                                                    \
    {                                                                                              \
        return Default;                                                                            \
    }
TELLWICK_SETTINGS(TELLWICK_SETTING_DEFAULT)
#undef TELLWICK_SETTING_DEFAULT
} // namespace defaultOf

void store(UserDefaults& defaults, const QString& key, const QVariant& form)
{
    if (form.isValid())
        defaults.set(key, form);
    else
        defaults.remove(key);
}

} // namespace

PreferencesManager::PreferencesManager(UserDefaults& defaults, DesktopShell& shell, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_shell(shell)
{
    // Collected under the settings' own names, which are also the store's keys: renaming a row of
    // the table loses what was stored under the old name.
    QVariantMap registered;
#define TELLWICK_SETTING_REGISTER(Type, ViewType, name, Name, ...)                                 \
    if (const QVariant form = Stored<Type>::form(defaultOf::name()); form.isValid())               \
        registered.insert(QStringLiteral(#name), form);
    TELLWICK_SETTINGS(TELLWICK_SETTING_REGISTER)
#undef TELLWICK_SETTING_REGISTER
    m_defaults.registerDefaults(registered);

    // A stored value outside its limits (a hand-edited file) is limited as it loads.
#define TELLWICK_SETTING_LOAD(Type, ViewType, name, Name, Default, limits, ...)                    \
    m_##name =                                                                                     \
        limited(Stored<Type>::load(m_defaults, QStringLiteral(#name), defaultOf::name()), limits);
    // Members are assigned directly, so loading sends no signal and writes nothing; a value
    // limited here reaches the store only when the setting is next set.
    TELLWICK_SETTINGS(TELLWICK_SETTING_LOAD)
#undef TELLWICK_SETTING_LOAD

    // What is not a number reads as 0, and no one means a background they cannot see.
    if (m_alertOpacity == 0.0)
        m_alertOpacity = defaultOf::alertOpacity();
    // Written back at once: duplicates collapse, a malformed value removes the key.
    setEnabledCalendarIDs(m_enabledCalendarIDs);
}

PreferencesManager::~PreferencesManager() = default;

// The order inside the setter counts. The Assigned signal goes out while the member still has the
// old value, so a listener can compare the two; Changed follows once the member is new. The store
// and the desktop come last. Equal values are not filtered out: setting the same one again signals
// and writes again. The member keeps the value as given while the store gets the limited one: with
// limits 1 to 60, setting 90 leaves 90 in the member and 60 in the store.
#define TELLWICK_SETTING_DEFINE(Type, ViewType, name, Name, Default, limits, onReset)              \
    static_assert(std::is_same_v<decltype(Published<Type>::to(std::declval<Type>())), ViewType>,   \
                  #name ": the published type is not what the views see of its type");             \
    void PreferencesManager::set##Name(Type value)                                                 \
    {                                                                                              \
        Q_EMIT name##Assigned(value);                                                              \
        m_##name = value;                                                                          \
        Q_EMIT name##Changed();                                                                    \
        store(m_defaults, QStringLiteral(#name), Stored<Type>::form(limited(value, limits)));      \
        afterStoring(Setting::name);                                                               \
    }                                                                                              \
    ViewType PreferencesManager::name##Published() const                                           \
    {                                                                                              \
        return Published<Type>::to(m_##name);                                                      \
    }                                                                                              \
    void PreferencesManager::set##Name##Published(const ViewType& value)                           \
    {                                                                                              \
        if (const auto assigned = Published<Type>::from(value))                                    \
            set##Name(*assigned);                                                                  \
    }
TELLWICK_SETTINGS(TELLWICK_SETTING_DEFINE)
#undef TELLWICK_SETTING_DEFINE

void PreferencesManager::resetToDefaults()
{
// A row marked Kept compiles to nothing. The others go through the ordinary setters, so each
// signals, is written and may act on the desktop even when it already had its default. The default
// is stored as a value; the key is removed only where the default itself is absent.
#define TELLWICK_SETTING_RESET(Type, ViewType, name, Name, Default, limits, onReset)               \
    if constexpr (onReset == Reset)                                                                \
        set##Name(defaultOf::name());
    TELLWICK_SETTINGS(TELLWICK_SETTING_RESET)
#undef TELLWICK_SETTING_RESET
}

// Last step of each setter, because the handlers read the member that was just set. Loading does
// not come through here for these two settings, so constructing the manager touches neither the
// login item nor the dock.
void PreferencesManager::afterStoring(Setting setting)
{
    switch (setting) {
    case Setting::launchAtLogin:
        applyLoginItem();
        break;
    case Setting::showInDock:
        applyDockIcon();
        break;
    default:
        break;
    }
}

void PreferencesManager::applyLoginItem()
{
    // The shell hands back an error text or nothing. A failure is only logged: the setting keeps
    // its new value and is not rolled back.
    const auto error =
        m_launchAtLogin ? m_shell.registerLoginItem() : m_shell.unregisterLoginItem();
    if (error)
        qCWarning(lcPreferences, "Failed to update launch at login: %s", qUtf8Printable(*error));
}

void PreferencesManager::applyDockIcon()
{
    // Copied now, so the deferred call applies the value of this change even if the member has
    // moved on by then.
    const bool show = m_showInDock;
    // Passing `this` to the timer covers the manager going away before the event loop gets to the
    // call; the guarded pointer covers the shell.
    QPointer<DesktopShell> shell(&m_shell);
    QTimer::singleShot(0, this, [shell, show] {
        if (shell)
            shell->setActivationPolicy(show ? ActivationPolicy::regular
                                            : ActivationPolicy::accessory);
    });
}

} // namespace tellwick
