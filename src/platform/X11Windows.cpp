/*
 * Asks the X server about windows over xcb and asks the window manager to activate one. The free
 * functions use the connection they are given, while ServerClock opens and closes its own. Queries
 * send a request, hold its cookie and take the reply into a Reply that frees it; a missing reply
 * becomes an empty or neutral result. askActiveWindow splits this in two, so that a caller can
 * queue other requests between the question and the reading of its answer.
 */
#include "X11Windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace tellwick::x11 {

namespace {

// xcb hands out replies and events allocated with malloc, so they must go back through free, not
// delete.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Takes the first screen's root, in step with the S0 selection asked for below. The connection
// must be established, as a failed one has no setup to read.
xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name, std::size_t length)
{
    // Each lookup is a round trip, and an alert asks for the same few as it opens: those
    // of Qt's connection are kept, which lives as long as the application and its server.
    static QHash<QByteArray, xcb_atom_t> ofQt;
    const bool kept = c == qtConnection();
    const QByteArray key(name, qsizetype(length));
    // Atom numbers belong to one server, so a hit counts only for Qt's connection. The table has
    // no lock and is searched for other connections too: lookups must not run concurrently.
    if (const auto known = ofQt.constFind(key); kept && known != ofQt.cend())
        return *known;
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(length), name), nullptr));
    // A failed lookup is not stored, so the next call asks again.
    if (!reply)
        return XCB_ATOM_NONE;
    if (kept)
        ofQt.insert(key, reply->atom);
    return reply->atom;
}

template <std::size_t N> xcb_atom_t atom(xcb_connection_t* c, const char (&name)[N])
{
    // N counts the terminating zero: "_NET_WM_CM_S0" has N = 14, and 13 is sent.
    return atom(c, name, N - 1);
}

} // namespace

xcb_connection_t* qtConnection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::optional<WindowId> activeWindow(xcb_connection_t* c)
{
    return askActiveWindow(c)();
}

std::function<std::optional<WindowId>()> askActiveWindow(xcb_connection_t* c)
{
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return [] { return std::nullopt; };
    // An answer never read is dropped with the last copy of the function.
    struct Asked {
        Asked(xcb_connection_t* connection, xcb_get_property_cookie_t asked)
            : c(connection), cookie(asked)
        {
        }
        // A copy would own the same cookie and discard or read its reply twice; copies of the
        // returned function share one Asked instead.
        Asked(const Asked&) = delete;
        Asked& operator=(const Asked&) = delete;
        xcb_connection_t* c;
        xcb_get_property_cookie_t cookie;
        bool read = false;
        ~Asked()
        {
            if (!read)
                xcb_discard_reply(c, cookie.sequence);
        }
    };
    auto asked = std::make_shared<Asked>(
        c, xcb_get_property(c, 0, rootOf(c), active, XCB_ATOM_WINDOW, 0, 1));
    return [asked]() -> std::optional<WindowId> {
        // Marked before the wait, so that a second call, through any copy, returns none rather
        // than waiting on a used cookie, and the destructor leaves the reply alone.
        if (std::exchange(asked->read, true))
            return std::nullopt;
        const Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(asked->c, asked->cookie, nullptr));
        // A property that does not exist comes back as a reply with format 0 and no data, so a
        // reply alone does not prove there is a value.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        const WindowId id = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        if (id == XCB_WINDOW_NONE)
            return std::nullopt;
        return id;
    };
}

std::optional<QRect> windowFrame(xcb_connection_t* c, WindowId window)
{
    // Both asked at once: one round trip.
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(c, window);
    const xcb_translate_coordinates_cookie_t originAsked =
        xcb_translate_coordinates(c, window, rootOf(c), 0, 0);
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, geometryAsked, nullptr));
    const Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, originAsked, nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

bool isExpose(const QByteArray& eventType, const void* message)
{
    // The type is checked before the cast, as it tells what the message points to. The mask drops
    // the bit that marks events sent by another client: 0x8c becomes 0x0c, which is Expose.
    return eventType == "xcb_generic_event_t" && message &&
           (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_EXPOSE;
}

bool compositingManagerRunning(xcb_connection_t* c)
{
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

void requestActivation(xcb_connection_t* c, WindowId window, Timestamp time)
{
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = active;
    event.data.data32[0] = 2; // a pager: the user asked for it
    event.data.data32[1] = time;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // The event names the target window but goes to the root, where the window manager listens
    // with these masks.
    xcb_send_event(c, 0, rootOf(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited here, so without the flush the request could stay in xcb's buffer.
    xcb_flush(c);
}

struct ServerClock::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
};

ServerClock::ServerClock() = default;

ServerClock::~ServerClock()
{
    if (m_state && m_state->connection)
        xcb_disconnect(m_state->connection);
}

Timestamp ServerClock::now()
{
    // The state is made before connecting and kept on failure with a null connection: later calls
    // then return 0 at once instead of trying to connect again.
    if (!m_state) {
        m_state = std::make_unique<State>();
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            // xcb_connect returns an object even when it fails, and that too must be released.
            xcb_disconnect(c);
            return XCB_CURRENT_TIME;
        }
        m_state->connection = c;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        m_state->window = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is never mapped; it exists to carry the property, and its event mask is what
        // brings the notifications to this connection.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_state->window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        m_state->property = atom(c, "_TELLWICK_TIME");
    }
    xcb_connection_t* c = m_state->connection;
    if (!c || xcb_connection_has_error(c))
        return XCB_CURRENT_TIME;
    // Appending nothing changes nothing but still makes the server report the time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, m_state->window, m_state->property,
                        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    // Blocks until the notification arrives; a null event means the connection broke, which ends
    // the loop with 0.
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const Reply<xcb_generic_event_t> owned(event);
        // An error (the window could not be made): no notification will come.
        if (event->response_type == 0)
            return XCB_CURRENT_TIME;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == m_state->window)
                return notify->time;
        }
    }
    return XCB_CURRENT_TIME;
}

} // namespace tellwick::x11
