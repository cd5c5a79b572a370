/*
 * Watches the native events Qt receives and writes a debug line for those that concern a watched
 * window. The constructor registers the object with the application and the destructor takes it
 * off again; in between Qt calls nativeEventFilter for each event, which looks the window up in
 * m_windows and never consumes the event. The category is held by reference, so it must outlive
 * the trace.
 */
#include "X11EventTrace.h"

#include "Logging.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

namespace tellwick::x11 {

X11EventTrace::X11EventTrace(const QLoggingCategory& category) : m_category(category)
{
    // The application object must already exist here, as the pointer is used unchecked.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11EventTrace::~X11EventTrace()
{
    // The trace may outlive the application object, and then there is nothing left to unregister
    // from.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11EventTrace::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    // The type check comes before the cast below, because `message` points to an xcb event only
    // under that name. The other two tests spare the clock read and the formatting when no line
    // would come of it.
    if (type != "xcb_generic_event_t" || m_windows.isEmpty() || !m_category.isDebugEnabled())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Taken before the detail text is built, so that formatting does not shift the instant.
    const double at = wallClockMs();
    const auto log = [&](const char* what, xcb_window_t window, const QString& detail) {
        qCDebug(m_category, "%.3f x11 %s 0x%x %s", at, what, window, qUtf8Printable(detail));
    };
    // The top bit marks an event sent by another client with SendEvent. Masking it lets both kinds
    // reach the same case: a sent ConfigureNotify arrives as 150 (0x96) and becomes 22.
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        // `count` tells how many Expose events are still to follow, so 0 marks the last of a
        // series.
        const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (m_windows.contains(e->window))
            log("Expose", e->window,
                QStringLiteral("%1x%2+%3+%4 count %5")
                    .arg(e->width)
                    .arg(e->height)
                    .arg(e->x)
                    .arg(e->y)
                    .arg(e->count));
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (m_windows.contains(e->window))
            log("MapNotify", e->window, {});
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (m_windows.contains(e->window))
            log("UnmapNotify", e->window, {});
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (m_windows.contains(e->window))
            log("ReparentNotify", e->window,
                QStringLiteral("parent 0x%1 at %2,%3").arg(e->parent, 0, 16).arg(e->x).arg(e->y));
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // Here the masked bit is read again from the event: window managers send such events
        // themselves, and " (sent)" tells them from the server's own.
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (m_windows.contains(e->window))
            log("ConfigureNotify", e->window,
                QStringLiteral("%1x%2+%3+%4%5")
                    .arg(e->width)
                    .arg(e->height)
                    .arg(e->x)
                    .arg(e->y)
                    .arg(e->response_type & 0x80 ? QStringLiteral(" (sent)") : QString()));
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        // `time` is the X server's timestamp, on another scale than the wall-clock instant that
        // starts the line.
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (m_windows.contains(e->window))
            log("PropertyNotify", e->window,
                QStringLiteral("atom %1 time %2").arg(e->atom).arg(e->time));
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m_windows.contains(e->window))
            log("ClientMessage", e->window,
                QStringLiteral("type %1 data %2 %3")
                    .arg(e->type)
                    .arg(e->data.data32[0])
                    .arg(e->data.data32[1]));
        break;
    }
    case XCB_FOCUS_IN: {
        // Focus events name their window in `event`; they have no `window` field.
        const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (m_windows.contains(e->event))
            log("FocusIn", e->event, {});
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        if (m_windows.contains(e->window))
            log("VisibilityNotify", e->window, QString::number(e->state));
        break;
    }
    default:
        break;
    }
    // False lets Qt go on handling the event, so tracing does not change what the windows do.
    return false;
}

} // namespace tellwick::x11
