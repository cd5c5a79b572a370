#include "EdsBackend.h"

#include "IcalEventFields.h"
#include "platform/Logging.h"

#include <QHash>
#include <QTimeZone>

#include <libecal/libecal.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace tellwick {

namespace {

constexpr const char* registryBusName = "org.gnome.evolution.dataserver.Sources5";
constexpr const char* calendarBusName = "org.gnome.evolution.dataserver.Calendar8";

std::atomic<int> queries{0};
std::atomic<int> losses{0};

// A view covers the window and this much more on each side, so that it is made anew only
// when the window has moved this far; one day of it absorbs the UTC days of all-day events.
constexpr qint64 viewMargin = 7 * 86400;
constexpr qint64 allDaySlack = 86400;
constexpr auto viewLoadTime = std::chrono::seconds(3);
constexpr auto firstViewPause = std::chrono::seconds(60);
constexpr auto longestViewPause = std::chrono::seconds(3600);

// The bounds of the folder backend's expansion, for the instances libecal expands here: a
// series with more instances in the window is skipped, and a calendar whose expansion
// takes longer than its share of the answer's time is left out of that answer.
constexpr int maxInstancesPerSeries = 5000;
constexpr int maxInstancesPerCalendar = 50000;
constexpr auto maxExpansionTime = std::chrono::seconds(4);

std::optional<QString> text(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

QString takeMessage(GError* error)
{
    const QString message = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    return message;
}

// Whether anything answers, or would be started, under the registry's bus name; asks the
// bus itself so that a missing service costs no time-out.
bool registryOnBus(QString& why)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        why = takeMessage(error);
        return false;
    }
    bool found = false;
    if (GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", registryBusName), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error)) {
        gboolean owned = FALSE;
        g_variant_get(r, "(b)", &owned);
        g_variant_unref(r);
        found = owned;
    } else {
        g_clear_error(&error);
    }
    if (!found) {
        if (GVariant* r = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                2000, nullptr, &error)) {
            GVariantIter* names = nullptr;
            g_variant_get(r, "(as)", &names);
            const gchar* name = nullptr;
            while (g_variant_iter_next(names, "&s", &name)) {
                if (g_strcmp0(name, registryBusName) == 0)
                    found = true;
            }
            g_variant_iter_free(names);
            g_variant_unref(r);
        } else {
            g_clear_error(&error);
        }
    }
    g_object_unref(bus);
    if (!found)
        why = QStringLiteral("Evolution Data Server is not on the session bus");
    return found;
}

QDateTime instantOf(ICalTime* t)
{
    const QDate date(i_cal_time_get_year(t), i_cal_time_get_month(t), i_cal_time_get_day(t));
    if (!date.isValid())
        return {};
    if (i_cal_time_is_date(t))
        return date.startOfDay(Qt::LocalTime).toUTC();
    ICalTimezone* zone = i_cal_time_get_timezone(t);
    if (!zone && !i_cal_time_is_utc(t)) { // floating: local time
        const QTime time(i_cal_time_get_hour(t), i_cal_time_get_minute(t),
                         i_cal_time_get_second(t));
        return QDateTime(date, time, Qt::LocalTime).toUTC();
    }
    return QDateTime::fromSecsSinceEpoch(
        i_cal_time_as_timet_with_zone(t, zone ? zone : i_cal_timezone_get_utc_timezone()), Qt::UTC);
}

QString recurrenceKey(ICalTime* t)
{
    if (i_cal_time_is_date(t))
        return QDate(i_cal_time_get_year(t), i_cal_time_get_month(t), i_cal_time_get_day(t))
            .toString(QStringLiteral("yyyyMMdd"));
    return instantOf(t).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

struct Collect {
    StoreCalendar calendar;
    QDateTime from;
    QDateTime to;
    QList<StoreEvent>* out;
    QSet<QString>* seen;
    QStringList accountAddresses;
    std::chrono::steady_clock::time_point deadline;
    QHash<QString, int> perSeries; // instances handed over, by UID
    int instances = 0;
    bool stopped = false;                // over the calendar's bounds: generation was stopped
    int limit = maxInstancesPerCalendar; // what is left of the calendar's bound
    bool late = false;                   // stopped at the deadline, not by the bound
};

gboolean collectInstance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data,
                         GCancellable*, GError**)
{
    auto* c = static_cast<Collect*>(data);
    if (++c->instances > c->limit) {
        c->stopped = true;
        return FALSE;
    }
    if (c->instances % 64 == 0 && std::chrono::steady_clock::now() > c->deadline) {
        c->stopped = c->late = true;
        return FALSE;
    }
    if (i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED)
        return TRUE;
    StoreEvent e;
    e.allDay = i_cal_time_is_date(start);
    e.start = instantOf(start);
    e.end = end ? instantOf(end) : e.start;
    if (!e.start.isValid() || !e.end.isValid())
        return TRUE;
    if (e.end < e.start)
        e.end = e.start;
    // The service widens all-day events to UTC days: keep only what overlaps the window.
    if (e.start >= c->to || (e.end <= c->from && !(e.start == e.end && e.start >= c->from)))
        return TRUE;
    const QString uid = text(i_cal_component_get_uid(comp)).value_or(QString());
    if (uid.isEmpty() || ++c->perSeries[uid] > maxInstancesPerSeries)
        return TRUE;
    QString id = c->calendar.identifier + QLatin1Char('/') + uid;
    ICalTime* rid = i_cal_component_get_recurrenceid(comp);
    if (rid && !i_cal_time_is_null_time(rid)) {
        id += QLatin1Char('/') + recurrenceKey(rid);
    } else if (i_cal_component_count_properties(comp, I_CAL_RRULE_PROPERTY) > 0 ||
               i_cal_component_count_properties(comp, I_CAL_RDATE_PROPERTY) > 0) {
        id += QLatin1Char('/') + recurrenceKey(start);
    }
    g_clear_object(&rid);
    if (c->seen->contains(id))
        return TRUE;
    c->seen->insert(id);
    e.identifier = id;
    e.title = text(i_cal_component_get_summary(comp));
    e.notes = text(i_cal_component_get_description(comp));
    e.location = text(i_cal_component_get_location(comp));
    if (ICalProperty* p = i_cal_component_get_first_property(comp, I_CAL_URL_PROPERTY)) {
        if (auto u = text(i_cal_property_get_url(p)))
            e.url = QUrl(*u);
        g_object_unref(p);
    }
    if (auto* native = static_cast<icalcomponent*>(i_cal_object_get_native(I_CAL_OBJECT(comp)))) {
        e.conferenceURL = ical::declaredJoinLink(native);
        e.responses = ical::attendeeResponses(native);
    }
    e.calendar = c->calendar;
    e.accountAddresses = c->accountAddresses;
    c->out->append(std::move(e));
    return TRUE;
}

// Takes out the series that went over their bound, with one line each the first time.
void dropCrowdedSeries(Collect& c, qsizetype first, QSet<QString>& told)
{
    QSet<QString> crowded;
    for (auto it = c.perSeries.cbegin(); it != c.perSeries.cend(); ++it) {
        if (it.value() <= maxInstancesPerSeries)
            continue;
        const QString series = c.calendar.identifier + QLatin1Char('/') + it.key();
        crowded.insert(series);
        if (!told.contains(series)) {
            told.insert(series);
            qCWarning(lcStore, "Skipping event %s in calendar \"%s\": it repeats too often",
                      qUtf8Printable(it.key()), qUtf8Printable(c.calendar.title));
        }
    }
    if (crowded.isEmpty())
        return;
    QList<StoreEvent>& out = *c.out;
    const auto kept = std::remove_if(out.begin() + first, out.end(), [&](const StoreEvent& e) {
        for (const QString& series : std::as_const(crowded)) {
            if (e.identifier.startsWith(series) &&
                (e.identifier.size() == series.size() || e.identifier.at(series.size()) == u'/'))
                return true;
        }
        return false;
    });
    out.erase(kept, out.end());
}

StoreCalendar calendarOf(ESource* source)
{
    StoreCalendar c;
    c.identifier = QString::fromUtf8(e_source_get_uid(source));
    c.title = QString::fromUtf8(e_source_get_display_name(source));
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) {
        auto* ext =
            E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        gchar* color = e_source_selectable_dup_color(ext);
        c.color = text(color);
        g_free(color);
    }
    return c;
}

void addAddresses(QStringList& list, const QString& text)
{
    for (const QString& item : text.split(u',')) {
        const QString address = ical::normalizedAddress(item);
        if (!address.isEmpty() && !list.contains(address))
            list.append(address);
    }
}

void takeAddresses(QStringList& list, gchar* text)
{
    if (text)
        addAddresses(list, QString::fromUtf8(text));
    g_free(text);
}

// The user's mail accounts, aliases included: an invitation is answered as one of them.
QStringList identityAddresses(ESourceRegistry* registry)
{
    QStringList list;
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList* l = sources; l; l = l->next) {
        auto* identity = E_SOURCE_MAIL_IDENTITY(
            e_source_get_extension(E_SOURCE(l->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        takeAddresses(list, e_source_mail_identity_dup_address(identity));
        if (GHashTable* aliases = e_source_mail_identity_get_aliases_as_hash_table(identity)) {
            GHashTableIter it;
            gpointer key = nullptr;
            g_hash_table_iter_init(&it, aliases);
            while (g_hash_table_iter_next(&it, &key, nullptr))
                addAddresses(list, QString::fromUtf8(static_cast<const char*>(key)));
            g_hash_table_destroy(aliases);
        }
    }
    g_list_free_full(sources, g_object_unref);
    return list;
}

// The address the calendar's account answers invitations with, as its backend tells it.
void addCalendarAddresses(QStringList& list, ECalClient* client, ESource* source)
{
    gchar* value = nullptr;
    if (e_client_get_backend_property_sync(
            E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &value, nullptr, nullptr))
        takeAddresses(list, value);
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND))
        takeAddresses(list,
                      e_source_webdav_dup_email_address(E_SOURCE_WEBDAV(
                          e_source_get_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND))));
}

// The instances of one series, except those a detached instance stands in for.
struct MasterInstances {
    Collect* collect;
    const QHash<QString, ICalComponent*>* detached;
};

gboolean collectMasterInstance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data,
                               GCancellable* cancellable, GError** error)
{
    auto* m = static_cast<MasterInstances*>(data);
    if (m->detached->contains(recurrenceKey(start)))
        return TRUE;
    return collectInstance(comp, start, end, m->collect, cancellable, error);
}

QString recurrenceKeyOf(ICalComponent* comp)
{
    ICalTime* rid = i_cal_component_get_recurrenceid(comp);
    QString key;
    if (rid && !i_cal_time_is_null_time(rid))
        key = recurrenceKey(rid);
    g_clear_object(&rid);
    return key;
}

// One calendar kept current by its view: what the service told of it, by UID, and the
// instances of each series over the view's range.
struct LiveCalendar {
    struct Series {
        ICalComponent* master = nullptr;
        QHash<QString, ICalComponent*> detached; // by recurrence key
        QList<StoreEvent> instances;
        int generated = 0; // instances libecal gave for it, counted against the bound
        bool dirty = true;

        void clear()
        {
            g_clear_object(&master);
            for (ICalComponent* c : std::as_const(detached))
                g_object_unref(c);
            detached.clear();
        }
    };

    ECalClientView* view = nullptr;
    qint64 from = 0; // the view's range, seconds since the epoch
    qint64 to = 0;
    bool complete = false;
    bool failed = false;
    QHash<QString, Series> series;
    QStringList addresses; // the account's, asked when the view is made
    bool addressed = false;
    StoreCalendar calendar;      // as the instances carry it
    QList<StoreEvent> instances; // of every series, rebuilt when one changes
    bool changed = true;         // a series was taken or dropped since the last expansion
    bool crowded = false;        // over the calendar's bound: answered by the query instead

    ~LiveCalendar()
    {
        if (view) { // not stopped: a hung service would hold the caller
            g_signal_handlers_disconnect_by_data(view, this);
            g_object_unref(view);
        }
        for (Series& s : series)
            s.clear();
    }

    bool covers(qint64 start, qint64 end) const
    {
        return view && !failed && start - allDaySlack >= from && end + allDaySlack <= to;
    }

    void take(ICalComponent* comp)
    {
        const auto uid = text(i_cal_component_get_uid(comp));
        if (!uid)
            return;
        Series& s = series[*uid];
        ICalComponent* copy = i_cal_component_clone(comp);
        const QString key = recurrenceKeyOf(comp);
        if (key.isEmpty()) {
            g_clear_object(&s.master);
            s.master = copy;
        } else {
            if (ICalComponent* old = s.detached.take(key))
                g_object_unref(old);
            s.detached.insert(key, copy);
        }
        s.dirty = true;
        changed = true;
    }

    void drop(const ECalComponentId* id)
    {
        const QString uid = QString::fromUtf8(e_cal_component_id_get_uid(id));
        auto it = series.find(uid);
        if (it == series.end())
            return;
        const char* rid = e_cal_component_id_get_rid(id);
        if (!rid || !*rid) {
            g_clear_object(&it->master);
        } else {
            for (auto d = it->detached.begin(); d != it->detached.end(); ++d) {
                ICalTime* t = i_cal_component_get_recurrenceid(d.value());
                gchar* s = t ? i_cal_time_as_ical_string(t) : nullptr;
                const bool same = g_strcmp0(s, rid) == 0;
                g_free(s);
                g_clear_object(&t);
                if (same) {
                    g_object_unref(d.value());
                    it->detached.erase(d);
                    break;
                }
            }
        }
        if (!it->master && it->detached.isEmpty())
            series.erase(it);
        else
            it->dirty = true;
        changed = true;
    }

    // Whether the last expansion answers for the calendar as it is now told.
    bool current() const { return complete && !failed && !changed && !crowded; }

    // The instances carry the calendar's title and colour: a renamed one is told anew.
    void retitle(const StoreCalendar& now)
    {
        if (now.identifier == calendar.identifier && now.title == calendar.title &&
            now.color == calendar.color)
            return;
        calendar = now;
        for (StoreEvent& e : instances)
            e.calendar = now;
        for (Series& s : series) {
            for (StoreEvent& e : s.instances)
                e.calendar = now;
        }
    }

    static void added(ECalClientView*, const GSList* objects, gpointer self)
    {
        for (const GSList* l = objects; l; l = l->next)
            static_cast<LiveCalendar*>(self)->take(static_cast<ICalComponent*>(l->data));
    }
    static void removed(ECalClientView*, const GSList* ids, gpointer self)
    {
        for (const GSList* l = ids; l; l = l->next)
            static_cast<LiveCalendar*>(self)->drop(static_cast<const ECalComponentId*>(l->data));
    }
    static void completed(ECalClientView*, const GError* error, gpointer self)
    {
        auto* c = static_cast<LiveCalendar*>(self);
        c->complete = true;
        c->failed = error != nullptr;
    }

    // Expands what changed since the last answer, over the view's range, within the
    // calendar's bound of instances and by `deadline`. False when the deadline came first:
    // what is left stays to be expanded by the next answer.
    bool expand(ECalClient* client, const StoreCalendar& now, const QStringList& addresses,
                QSet<QString>& toldCrowded, std::chrono::steady_clock::time_point deadline)
    {
        retitle(now);
        if (!changed)
            return true;
        const QDateTime start = QDateTime::fromSecsSinceEpoch(from, Qt::UTC);
        const QDateTime end = QDateTime::fromSecsSinceEpoch(to, Qt::UTC);
        ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
        ICalTime* a = i_cal_time_new_from_timet_with_zone(from, FALSE, utc);
        ICalTime* b = i_cal_time_new_from_timet_with_zone(to, FALSE, utc);
        const QByteArray local = QTimeZone::systemTimeZoneId();
        ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(local.constData());
        int used = 0; // by the series expanded before
        for (const Series& s : std::as_const(series)) {
            if (!s.dirty)
                used += s.generated;
        }
        bool inTime = true;
        crowded = false;
        for (auto it = series.begin(); it != series.end() && inTime && !crowded; ++it) {
            Series& s = it.value();
            if (!s.dirty)
                continue;
            s.instances.clear();
            QSet<QString> seen;
            Collect collect{calendar, start, end, &s.instances, &seen, addresses,
                            deadline, {},    0,   false};
            collect.limit = maxInstancesPerCalendar - used;
            if (s.master) {
                MasterInstances m{&collect, &s.detached};
                e_cal_recur_generate_instances_sync(s.master, a, b, collectMasterInstance, &m,
                                                    e_cal_client_tzlookup_cb, client, zone, nullptr,
                                                    nullptr);
            }
            for (ICalComponent* d : std::as_const(s.detached)) {
                if (collect.stopped)
                    break;
                e_cal_recur_generate_instances_sync(d, a, b, collectInstance, &collect,
                                                    e_cal_client_tzlookup_cb, client, zone, nullptr,
                                                    nullptr);
            }
            if (collect.late) {
                s.instances.clear();
                inTime = false;
            } else if (collect.stopped) {
                s.instances.clear();
                crowded = true;
            } else {
                s.dirty = false;
                s.generated = collect.instances;
                used += collect.instances;
                dropCrowdedSeries(collect, 0, toldCrowded);
            }
        }
        g_object_unref(a);
        g_object_unref(b);
        if (!inTime)
            return false;
        changed = false; // a crowded calendar is expanded again once anything changes
        instances.clear();
        if (!crowded) {
            for (const Series& s : std::as_const(series))
                instances.append(s.instances);
        }
        return true;
    }

    // The instances overlapping the window, appended to `out`.
    void answer(const QDateTime& start, const QDateTime& end, QList<StoreEvent>& out) const;
};

bool overlaps(const StoreEvent& e, const QDateTime& from, const QDateTime& to)
{
    return e.start < to && (e.end > from || (e.start == e.end && e.start >= from));
}

void LiveCalendar::answer(const QDateTime& start, const QDateTime& end,
                          QList<StoreEvent>& out) const
{
    out.reserve(out.size() + instances.size()); // most of them, usually
    for (const StoreEvent& e : instances) {
        if (overlaps(e, start, end))
            out.append(e);
    }
}

} // namespace

// One registry for the process: a second one created while the first goes away can come
// up without sources. Every libecal call of every backend runs under its lock.
struct Shared {
    std::mutex mutex;
    GMainContext* context = g_main_context_new();
    ESourceRegistry* registry = nullptr;
    QString lastFailure;
    QSet<QString> toldCrowded; // series already said to repeat too often
    quint64 generation = 0;    // blocking calls so far, by every backend

    static Shared& instance()
    {
        static Shared* shared = new Shared; // lives as long as the process
        return *shared;
    }
};

struct EdsBackend::Private {
    Shared& shared = Shared::instance();
    ESourceRegistry*& registry = shared.registry;
    QHash<QString, ECalClient*> clients;
    const Mode mode;
    QHash<QString, LiveCalendar*> live; // by source UID
    guint watch = 0;                    // the calendar service's name, in live mode

    // A calendar whose view failed is asked by query, and its view tried again after a
    // growing pause, or at once when the registry or the service changes.
    struct Pause {
        std::chrono::steady_clock::time_point until;
        std::chrono::seconds length{0};
    };
    QHash<QString, Pause> unwatchable; // by source UID

    explicit Private(Mode m) : mode(m) {}

    ~Private()
    {
        std::lock_guard lock(shared.mutex);
        if (watch) {
            g_bus_unwatch_name(watch);
            g_signal_handlers_disconnect_by_data(registry, this);
        }
        forgetService();
    }

    // A calendar removed or switched off loses its view and client; one changed is asked
    // its account's addresses again.
    static void sourceGone(ESourceRegistry*, ESource* source, gpointer self)
    {
        auto* d = static_cast<Private*>(self);
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        delete d->live.take(uid);
        if (ECalClient* c = d->clients.take(uid))
            g_object_unref(c);
    }
    static void sourceChanged(ESourceRegistry*, ESource* source, gpointer self)
    {
        auto* d = static_cast<Private*>(self);
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        d->unwatchable.remove(uid);
        if (LiveCalendar* c = d->live.value(uid))
            c->addressed = false;
    }
    static void sourceAdded(ESourceRegistry*, ESource*, gpointer self)
    {
        static_cast<Private*>(self)->unwatchable.clear();
    }
    static void serviceAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer self)
    {
        static_cast<Private*>(self)->unwatchable.clear();
    }

    void forgetService()
    {
        qDeleteAll(live);
        live.clear();
        for (ECalClient* c : std::as_const(clients))
            g_object_unref(c);
        clients.clear();
    }

    // The views and clients of a service that left the bus are dead: the next poll opens
    // the calendars anew (D-Bus activation starts the service again).
    static void serviceVanished(GDBusConnection*, const gchar*, gpointer self)
    {
        ++losses;
        auto* d = static_cast<Private*>(self);
        d->forgetService();
        d->unwatchable.clear();
    }

    void watchService()
    {
        if (watch)
            return;
        watch = g_bus_watch_name(G_BUS_TYPE_SESSION, calendarBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 serviceAppeared, serviceVanished, this, nullptr);
        g_signal_connect(registry, "source-added", G_CALLBACK(sourceAdded), this);
        g_signal_connect(registry, "source-enabled", G_CALLBACK(sourceAdded), this);
        g_signal_connect(registry, "source-removed", G_CALLBACK(sourceGone), this);
        g_signal_connect(registry, "source-disabled", G_CALLBACK(sourceGone), this);
        g_signal_connect(registry, "source-changed", G_CALLBACK(sourceChanged), this);
    }

    // The calendar's view over the window plus margin; none when it cannot be had.
    LiveCalendar* liveCalendar(ESource* source, ECalClient* client, qint64 start, qint64 end)
    {
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        LiveCalendar* c = live.value(uid);
        if (c && c->covers(start, end))
            return c;
        delete live.take(uid);
        const auto now = std::chrono::steady_clock::now();
        if (auto pause = unwatchable.constFind(uid);
            pause != unwatchable.cend() && now < pause->until)
            return nullptr;
        c = loadView(source, client, start, end);
        if (c) {
            unwatchable.remove(uid);
            live.insert(uid, c);
            return c;
        }
        Pause& pause = unwatchable[uid];
        pause.length = std::clamp(pause.length * 2, firstViewPause, longestViewPause);
        pause.until = now + pause.length;
        return nullptr;
    }

    LiveCalendar* loadView(ESource* source, ECalClient* client, qint64 start, qint64 end)
    {
        auto* c = new LiveCalendar;
        c->from = start - allDaySlack - viewMargin;
        c->to = end + allDaySlack + viewMargin;
        gchar* a = isodate_from_time_t(c->from);
        gchar* b = isodate_from_time_t(c->to);
        gchar* sexp =
            g_strdup_printf("(occur-in-time-range? (make-time \"%s\") (make-time \"%s\"))", a, b);
        g_free(a);
        g_free(b);
        ++queries;
        GError* error = nullptr;
        if (!e_cal_client_get_view_sync(client, sexp, &c->view, nullptr, &error)) {
            qCInfo(lcStore, "Calendar \"%s\" cannot be watched: %s",
                   qUtf8Printable(QString::fromUtf8(e_source_get_display_name(source))),
                   qUtf8Printable(takeMessage(error)));
            g_free(sexp);
            delete c;
            return nullptr;
        }
        g_free(sexp);
        g_signal_connect(c->view, "objects-added", G_CALLBACK(LiveCalendar::added), c);
        g_signal_connect(c->view, "objects-modified", G_CALLBACK(LiveCalendar::added), c);
        g_signal_connect(c->view, "objects-removed", G_CALLBACK(LiveCalendar::removed), c);
        g_signal_connect(c->view, "complete", G_CALLBACK(LiveCalendar::completed), c);
        e_cal_client_view_set_flags(c->view, E_CAL_CLIENT_VIEW_FLAGS_NOTIFY_INITIAL, nullptr);
        e_cal_client_view_start(c->view, &error);
        if (error) {
            g_clear_error(&error);
            delete c;
            return nullptr;
        }
        // The first load arrives through this context; a view that does not finish in time
        // is given up for this answer.
        bool late = false;
        GSource* timer = g_timeout_source_new(
            std::chrono::duration_cast<std::chrono::milliseconds>(viewLoadTime).count());
        g_source_set_callback(
            timer,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &late, nullptr);
        g_source_attach(timer, shared.context);
        while (!c->complete && !late)
            g_main_context_iteration(shared.context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        if (!c->complete || c->failed) {
            qCInfo(lcStore, "Calendar \"%s\" cannot be watched: %s",
                   qUtf8Printable(QString::fromUtf8(e_source_get_display_name(source))),
                   c->complete ? "its view failed" : "its view did not load in time");
            delete c;
            return nullptr;
        }
        return c;
    }

    // The answer from the views alone, with no call to the service; none when a selected
    // calendar needs one (no view yet, not covering the window, or changes to expand).
    std::optional<QList<StoreEvent>> fromViews(const QDateTime& start, const QDateTime& end,
                                               const QSet<QString>& calendarIDs)
    {
        if (mode != Mode::live || !registry || !watch)
            return std::nullopt;
        const qint64 a = start.toSecsSinceEpoch();
        const qint64 b = end.toSecsSinceEpoch();
        std::optional<QList<StoreEvent>> out(std::in_place);
        const QList<ESource*> sources = enabledSources();
        for (ESource* s : sources) {
            if (!out)
                break;
            const QString uid = QString::fromUtf8(e_source_get_uid(s));
            if (!calendarIDs.contains(uid))
                continue;
            LiveCalendar* c = live.value(uid);
            if (!c || !c->covers(a, b) || !c->current() || !c->addressed ||
                !clients.contains(uid)) {
                out.reset();
                break;
            }
            c->retitle(calendarOf(s));
            c->answer(start, end, *out);
        }
        for (ESource* s : sources)
            g_object_unref(s);
        return out;
    }

    // Runs libecal with its own main context, after dispatching what the registry queued
    // there (sources added, removed or changed).
    struct Scope {
        std::lock_guard<std::mutex> lock;
        GMainContext* context;
        explicit Scope(Shared& shared) : lock(shared.mutex), context(shared.context)
        {
            ++shared.generation;
            g_main_context_push_thread_default(context);
            while (g_main_context_iteration(context, FALSE)) {
            }
        }
        ~Scope() { g_main_context_pop_thread_default(context); }
    };

    // `problem`, when given, gets what the user is told on failure.
    Error connect(QString* problem = nullptr)
    {
        if (registry)
            return {};
        QString why;
        const bool onBus = registryOnBus(why);
        if (problem)
            *problem = onBus ? QStringLiteral("Evolution Data Server cannot be reached: ")
                             : QStringLiteral("Evolution Data Server is not running");
        if (onBus) {
            GError* error = nullptr;
            registry = e_source_registry_new_sync(nullptr, &error);
            if (!registry)
                why = takeMessage(error);
        }
        if (registry) {
            shared.lastFailure.clear();
            return {};
        }
        if (why != shared.lastFailure) {
            shared.lastFailure = why;
            qCInfo(lcStore, "Evolution Data Server unavailable: %s", qUtf8Printable(why));
        }
        if (problem && onBus)
            *problem += why;
        return GenericError(QStringLiteral("Evolution Data Server is unavailable"), why);
    }

    QList<ESource*> enabledSources() // each one referenced
    {
        QList<ESource*> list;
        GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
        for (GList* l = sources; l; l = l->next)
            list.append(E_SOURCE(l->data));
        g_list_free(sources);
        std::sort(list.begin(), list.end(), [](ESource* a, ESource* b) {
            return e_source_compare_by_display_name(a, b) < 0;
        });
        return list;
    }

    ECalClient* client(ESource* source)
    {
        const QString uid = QString::fromUtf8(e_source_get_uid(source));
        GError* error = nullptr;
        if (ECalClient* c = clients.value(uid); c && mode == Mode::live) {
            return c; // the name watch drops it when the service goes
        } else if (c) {
            // A client whose service went away (stopped, crashed) stays dead: ask it, and
            // open the calendar anew when it does not answer (D-Bus activation starts the
            // service again).
            if (e_client_retrieve_properties_sync(E_CLIENT(c), nullptr, &error))
                return c;
            g_clear_error(&error);
            clients.remove(uid);
            g_object_unref(c);
        }
        // (guint32)-1 as tried here: 0 waits forever, as local calendars never report
        // being connected.
        EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1),
                                               nullptr, &error);
        if (!c) {
            qCWarning(lcStore, "Calendar \"%s\" could not be opened: %s",
                      qUtf8Printable(QString::fromUtf8(e_source_get_display_name(source))),
                      qUtf8Printable(takeMessage(error)));
            return nullptr;
        }
        auto* cal = E_CAL_CLIENT(c);
        const QByteArray local = QTimeZone::systemTimeZoneId();
        if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(local.constData()))
            e_cal_client_set_default_timezone(cal, zone);
        clients.insert(uid, cal);
        return cal;
    }
};

EdsBackend::EdsBackend(Mode mode) : d(std::make_unique<Private>(mode)) {}

int EdsBackend::queryCount()
{
    return queries.load();
}

int EdsBackend::serviceLosses()
{
    return losses.load();
}

EdsBackend::~EdsBackend() = default;

EventAuthorizationStatus EdsBackend::accessStatus() const
{
    return m_status.load();
}

Error EdsBackend::requestAccess()
{
    Private::Scope scope(d->shared);
    Error error = d->connect();
    m_status =
        error.isNull() ? EventAuthorizationStatus::fullAccess : EventAuthorizationStatus::denied;
    return error;
}

StoreListing EdsBackend::listing()
{
    Private::Scope scope(d->shared);
    StoreListing listing;
    QString problem;
    if (!d->connect(&problem).isNull()) {
        listing.problems.append(
            {QString(), QStringLiteral("Evolution Data Server"), QString(), problem});
        return listing;
    }
    m_status = EventAuthorizationStatus::fullAccess;
    for (ESource* s : d->enabledSources()) {
        listing.calendars.append(calendarOf(s));
        g_object_unref(s);
    }
    return listing;
}

// Only when no other call runs, the registry is open and nothing the service or the
// registry sent waits to be taken in: that is the work of the blocking calls.
std::optional<StoreListing> EdsBackend::cachedListing()
{
    std::unique_lock lock(d->shared.mutex, std::try_to_lock);
    if (!lock || !d->registry || g_main_context_pending(d->shared.context))
        return std::nullopt;
    StoreListing listing;
    for (ESource* s : d->enabledSources()) {
        listing.calendars.append(calendarOf(s));
        g_object_unref(s);
    }
    return listing;
}

std::optional<QList<StoreEvent>> EdsBackend::cachedEvents(const QDateTime& start,
                                                          const QDateTime& end,
                                                          const QSet<QString>& calendarIDs)
{
    std::unique_lock lock(d->shared.mutex, std::try_to_lock);
    if (!lock || !d->registry || g_main_context_pending(d->shared.context))
        return std::nullopt;
    return d->fromViews(start, end, calendarIDs);
}

std::optional<quint64> EdsBackend::cachedGeneration()
{
    std::unique_lock lock(d->shared.mutex, std::try_to_lock);
    if (!lock || !d->registry || g_main_context_pending(d->shared.context))
        return std::nullopt;
    return d->shared.generation;
}

QList<StoreEvent> EdsBackend::events(const QDateTime& start, const QDateTime& end,
                                     const QSet<QString>& calendarIDs)
{
    Private::Scope scope(d->shared);
    QList<StoreEvent> out;
    if (!d->connect().isNull())
        return out;
    if (d->mode == Mode::live)
        d->watchService();
    QSet<QString> seen;
    const QStringList identities = identityAddresses(d->registry);
    const auto deadline = std::chrono::steady_clock::now() + maxExpansionTime;
    for (ESource* s : d->enabledSources()) {
        const StoreCalendar calendar = calendarOf(s);
        if (calendarIDs.contains(calendar.identifier)) {
            if (ECalClient* client = d->client(s)) {
                LiveCalendar* live = d->mode == Mode::live
                                         ? d->liveCalendar(s, client, start.toSecsSinceEpoch(),
                                                           end.toSecsSinceEpoch())
                                         : nullptr;
                if (live) {
                    if (!live->addressed) { // asked once per view: it is a call to the service
                        live->addresses = identities;
                        addCalendarAddresses(live->addresses, client, s);
                        live->addressed = true;
                    }
                    if (!live->expand(client, calendar, live->addresses, d->shared.toldCrowded,
                                      deadline)) {
                        qCWarning(lcStore,
                                  "Leaving out calendar \"%s\": its events take too long to expand",
                                  qUtf8Printable(calendar.title));
                        g_object_unref(s);
                        continue;
                    }
                    if (!live->crowded) {
                        live->answer(start, end, out);
                        g_object_unref(s);
                        continue;
                    }
                    // Too many instances over the view's range: the query over the window
                    // alone decides, within its own bounds.
                }
                QStringList addresses = identities;
                addCalendarAddresses(addresses, client, s);
                ++queries;
                const qsizetype first = out.size();
                Collect collect{calendar,  start,    end, &out, &seen,
                                addresses, deadline, {},  0,    false};
                // One day wider on each side: the service cuts all-day events at UTC days.
                e_cal_client_generate_instances_sync(client, start.toSecsSinceEpoch() - 86400,
                                                     end.toSecsSinceEpoch() + 86400, nullptr,
                                                     collectInstance, &collect);
                if (collect.stopped) {
                    out.resize(first);
                    qCWarning(lcStore,
                              "Leaving out calendar \"%s\": its events take too long to expand",
                              qUtf8Printable(calendar.title));
                } else {
                    dropCrowdedSeries(collect, first, d->shared.toldCrowded);
                }
            }
        }
        g_object_unref(s);
    }
    return out;
}

} // namespace tellwick
