#pragma once

#include <QByteArray>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace tellwick::x11 {

using WindowId = std::uint32_t;
using Timestamp = std::uint32_t;

// Qt's own X connection when the application runs on X11, else null. Requests on it
// stay in order with the ones Qt sends for its windows (a hide, then an activation).
xcb_connection_t* qtConnection();

// The root window's _NET_ACTIVE_WINDOW: the window of any program that has the keyboard.
std::optional<WindowId> activeWindow(xcb_connection_t* c);
// The same question sent now and its answer read when the function is called (at most
// once): the server answers in order, before any request sent after it.
std::function<std::optional<WindowId>()> askActiveWindow(xcb_connection_t* c);

// `window`'s rectangle in root coordinates (X pixels); none when it is gone.
std::optional<QRect> windowFrame(xcb_connection_t* c, WindowId window);

// Whether a native event Qt hands a window (QWindow::nativeEvent) is an X Expose: the
// server shows the window from then on. Qt takes the map notice for exposure already,
// which comes while a reparenting window manager still holds the frame unmapped.
bool isExpose(const QByteArray& eventType, const void* message);

// Whether a compositing manager owns the screen's _NET_WM_CM_S0 selection. Without one the
// server shows a window's clear pixels as black (it copies an ARGB window onto its parent),
// so a translucent window only costs more to map.
bool compositingManagerRunning(xcb_connection_t* c);

// Asks the window manager to activate `window` as a pager would (source indication 2),
// which focus-stealing prevention lets through, with the time of the request.
void requestActivation(xcb_connection_t* c, WindowId window, Timestamp time);

// The X server's current time, read from a PropertyNotify on a window of a private
// connection (Qt's connection delivers events to Qt, so it cannot wait for one).
class ServerClock {
public:
    ServerClock();
    ~ServerClock();
    ServerClock(const ServerClock&) = delete;
    ServerClock& operator=(const ServerClock&) = delete;

    // 0 (CurrentTime) when no X server answers.
    Timestamp now();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tellwick::x11
