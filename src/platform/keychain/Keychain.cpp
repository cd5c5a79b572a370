/*
 * Makes libsecret's asynchronous calls look synchronous to the caller. Each read or write fills
 * one Lookup and hands it to run(), which opens the service and iterates a private main context.
 * The open callback starts one call per account or change, and the loop ends once the count of
 * pending calls is back at zero. Two timers bound the wait: the first cancels the calls, the
 * second stops waiting for them. Each call under way owns a reference to the Lookup, so the state
 * outlives run() if a call is abandoned.
 */
#include "Keychain.h"

#include <libsecret/secret.h>

#include <memory>

namespace tellwick {

namespace {

// How long to wait for calls that ignore cancellation before giving up on them.
constexpr int abandonGraceMs = 500;

const SecretSchema* itemSchema()
{
    // DONT_MATCH_NAME: items stored by other programs carry no schema attribute of ours.
    static const SecretSchema schema = [] {
        // Zeroing matters: libsecret reads the attribute list up to the first entry with a null
        // name.
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// State of one read or write, shared by its callbacks. They are dispatched by the context that
// run() iterates on the calling thread, so nothing here needs a lock.
struct Lookup {
    QByteArray service;
    QStringList accounts;
    Keychain::Changes changes; // for a write
    QByteArray label;
    bool failed = false;
    GCancellable* cancellable = g_cancellable_new();
    SecretService* secretService = nullptr;
    // Calls started but not yet answered, the opening included. It is raised before a call goes
    // out and lowered once in that call's callback; otherwise run() would return early or wait for
    // the timers.
    int pending = 0;
    bool abandoned = false;
    QHash<QString, QByteArray> found;

    ~Lookup()
    {
        if (secretService)
            g_object_unref(secretService);
        g_object_unref(cancellable);
    }
    bool finished() const { return pending == 0 || abandoned; }
};

using LookupRef = std::shared_ptr<Lookup>;

struct SearchCall {
    LookupRef lookup;
    QString account;
};

void onSearched(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SearchCall> call(static_cast<SearchCall*>(data));
    Lookup& lookup = *call->lookup;
    GError* error = nullptr;
    GList* items = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
    if (error)
        g_error_free(error);
    // The first match with a readable secret wins. With a locked item first and an unlocked one
    // second, the second is taken; a failed search leaves the list null and the loop does nothing.
    for (GList* it = items; it; it = it->next) {
        // A locked item comes back without its secret: it counts as missing.
        SecretValue* value = secret_item_get_secret(SECRET_ITEM(it->data));
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copied by length, so zero bytes inside the data survive, and before the unref below,
        // which may free `bytes`.
        lookup.found.insert(call->account, QByteArray(bytes, qsizetype(length)));
        secret_value_unref(value);
        break;
    }
    g_list_free_full(items, g_object_unref);
    --lookup.pending;
}

void startSearch(const LookupRef& lookup, const QString& account)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        g_strdup(lookup->service.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        g_strdup(account.toUtf8().constData()));
    ++lookup->pending;
    // No SECRET_SEARCH_UNLOCK: unlocking would raise a prompt and wait for the user.
    secret_service_search(lookup->secretService, itemSchema(), attributes,
                          SECRET_SEARCH_LOAD_SECRETS, lookup->cancellable, onSearched,
                          new SearchCall{lookup, account});
    g_hash_table_unref(attributes);
}

void onOpened(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<LookupRef> ref(static_cast<LookupRef*>(data));
    LookupRef lookup = *ref;
    GError* error = nullptr;
    lookup->secretService = secret_service_open_finish(result, &error);
    if (error)
        g_error_free(error);
    if (lookup->secretService && !g_cancellable_is_cancelled(lookup->cancellable)) {
        for (const QString& account : std::as_const(lookup->accounts))
            startSearch(lookup, account);
    }
    // Lowered last, so that the opening's own count keeps the total above zero while searches are
    // added. With two accounts it goes 1, 3, 2, and the two answers bring it to 0.
    --lookup->pending;
}

GHashTable* itemAttributes(const QByteArray& service, const QString& account)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char*>("service"), g_strdup(service.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        g_strdup(account.toUtf8().constData()));
    return attributes;
}

// Shared end of a store and a clear; `stored` picks the finish function that belongs to the call
// that was started. One failure marks the whole write as failed but does not stop the other
// changes.
void onChanged(GObject* source, GAsyncResult* result, gpointer data, bool stored)
{
    std::unique_ptr<LookupRef> ref(static_cast<LookupRef*>(data));
    Lookup& lookup = **ref;
    GError* error = nullptr;
    // Clearing nothing is no failure: the item is gone either way.
    const gboolean done = stored
                              ? secret_service_store_finish(SECRET_SERVICE(source), result, &error)
                              : secret_service_clear_finish(SECRET_SERVICE(source), result, &error);
    if (error) {
        lookup.failed = true;
        g_error_free(error);
    } else if (stored && !done) {
        lookup.failed = true;
    }
    --lookup.pending;
}

void onStored(GObject* source, GAsyncResult* result, gpointer data)
{
    onChanged(source, result, data, true);
}

void onCleared(GObject* source, GAsyncResult* result, gpointer data)
{
    onChanged(source, result, data, false);
}

void onOpenedForWrite(GObject*, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<LookupRef> ref(static_cast<LookupRef*>(data));
    LookupRef lookup = *ref;
    GError* error = nullptr;
    lookup->secretService = secret_service_open_finish(result, &error);
    if (error)
        g_error_free(error);
    if (!lookup->secretService || g_cancellable_is_cancelled(lookup->cancellable)) {
        lookup->failed = true;
    } else {
        // The changes are all started at once and none waits for another, so the list's order does
        // not fix the order in which they finish.
        for (const auto& [account, bytes] : std::as_const(lookup->changes)) {
            GHashTable* attributes = itemAttributes(lookup->service, account);
            ++lookup->pending;
            // Empty data is still data and is stored; only an absent value deletes.
            if (bytes) {
                SecretValue* value =
                    secret_value_new(bytes->constData(), gssize(bytes->size()), "text/plain");
                secret_service_store(lookup->secretService, itemSchema(), attributes, nullptr,
                                     lookup->label.constData(), value, lookup->cancellable,
                                     onStored, new LookupRef(lookup));
                secret_value_unref(value);
            } else {
                secret_service_clear(lookup->secretService, itemSchema(), attributes,
                                     lookup->cancellable, onCleared, new LookupRef(lookup));
            }
            g_hash_table_unref(attributes);
        }
    }
    --lookup->pending;
}

// Cancelling does not end the loop itself: the outstanding calls finish with an error, and their
// callbacks bring the count to zero.
gboolean onDeadline(gpointer data)
{
    g_cancellable_cancel(static_cast<Lookup*>(data)->cancellable);
    return G_SOURCE_REMOVE;
}

gboolean onAbandon(gpointer data)
{
    static_cast<Lookup*>(data)->abandoned = true;
    return G_SOURCE_REMOVE;
}

// Returns a reference the caller must destroy and unref. The source holds a plain pointer to the
// Lookup, so it must be gone before the caller lets go of that.
GSource* attachTimeout(GMainContext* context, int ms, GSourceFunc func, Lookup* lookup)
{
    GSource* source = g_timeout_source_new(guint(ms));
    g_source_set_callback(source, func, lookup, nullptr);
    g_source_attach(source, context);
    return source;
}

// Opens the Secret Service and iterates a private context until `opened` and the calls
// it starts are done, or the deadline has cancelled them.
void run(const LookupRef& lookup, GAsyncReadyCallback opened, int timeoutMs)
{
    // A private context keeps the caller's event loop (Qt's, on the main thread) from
    // running while we wait, and lets the deadline bound the wait.
    GMainContext* context = g_main_context_new();
    // Has to come before the opening: GLib delivers an asynchronous call's answer to the context
    // that was the thread's default when the call began.
    g_main_context_push_thread_default(context);
    // A negative timeout counts as zero. With 5000 ms the calls are cancelled at 5000 and given up
    // at 5500.
    GSource* deadline = attachTimeout(context, qMax(0, timeoutMs), onDeadline, lookup.get());
    GSource* abandon =
        attachTimeout(context, qMax(0, timeoutMs) + abandonGraceMs, onAbandon, lookup.get());

    lookup->pending = 1;
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                        lookup->cancellable, opened, new LookupRef(lookup));
    while (!lookup->finished())
        g_main_context_iteration(context, TRUE);

    g_source_destroy(deadline);
    g_source_unref(deadline);
    g_source_destroy(abandon);
    g_source_unref(abandon);
    // The service proxy's clean-up runs on the context it was made on: drop it here and
    // let that run before the context goes.
    if (!lookup->abandoned)
        g_clear_object(&lookup->secretService);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

} // namespace

QHash<QString, QByteArray> Keychain::readItems(const QString& service, const QStringList& accounts,
                                               int timeoutMs)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->service = service.toUtf8();
    lookup->accounts = accounts;
    if (accounts.isEmpty())
        return {};
    run(lookup, onOpened, timeoutMs);
    // Answers that came in before the deadline are kept, so the result may be partial.
    return lookup->found;
}

bool Keychain::write(const QString& service, const QString& label, const Changes& changes,
                     int timeoutMs)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->service = service.toUtf8();
    lookup->label = label.toUtf8();
    lookup->changes = changes;
    if (changes.isEmpty())
        return true;
    run(lookup, onOpenedForWrite, timeoutMs);
    // A deadline that fired makes this false even when some changes got through, so false means
    // that not all are known to be made.
    return !lookup->failed && !lookup->abandoned &&
           !g_cancellable_is_cancelled(lookup->cancellable);
}

std::optional<QByteArray> Keychain::read(const QString& service, const QString& account,
                                         int timeoutMs)
{
    const QHash<QString, QByteArray> found = readItems(service, {account}, timeoutMs);
    const auto it = found.constFind(account);
    if (it == found.cend())
        return std::nullopt;
    return *it;
}

} // namespace tellwick
