// The X desktop's own share of an alert's lateness: a bare fullscreen window with the
// alert's hints, mapped and timed to its first Expose, the frame then drawn and sent
// (one PutImage of the whole window from shared memory, as Qt sends its frames, made sure
// of with a round trip; with --core through the connection instead).
//   x11_map_floor [--depth 24|32] [--count N] [--gap S] [--core]
//                                     (maps S seconds apart, default 1; prints each map's
//                                      milliseconds, then the median and the worst; fails
//                                      without a display or, unless --core, MIT-SHM)
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_visualid_t visualOfDepth(const xcb_screen_t* screen, uint8_t depth)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != depth)
            continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                return v.data->visual_id;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int depth = 32;
    int count = 8;
    int gap = 1;
    bool core = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--core") == 0) {
            core = true;
            continue;
        }
        if (i + 1 == argc)
            break;
        if (std::strcmp(argv[i], "--depth") == 0)
            depth = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--gap") == 0)
            gap = std::atoi(argv[i + 1]);
        ++i;
    }
    if ((depth != 24 && depth != 32) || count < 1 || gap < 1) {
        std::fprintf(stderr,
                     "x11_map_floor: --depth 24|32, --count N (N >= 1), --gap S (S >= 1)\n");
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "x11_map_floor: no X display\n");
        return 1;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&roots);
    const xcb_screen_t* screen = roots.data;
    const xcb_visualid_t visual =
        depth == screen->root_depth ? screen->root_visual : visualOfDepth(screen, uint8_t(depth));
    if (!visual) {
        std::fprintf(stderr, "x11_map_floor: the screen has no %d-bit visual\n", depth);
        return 1;
    }
    const uint16_t w = screen->width_in_pixels;
    const uint16_t h = screen->height_in_pixels;
    const xcb_atom_t wmState = atom(c, "_NET_WM_STATE");
    const xcb_atom_t states[2] = {atom(c, "_NET_WM_STATE_FULLSCREEN"),
                                  atom(c, "_NET_WM_STATE_ABOVE")};
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    // The frame sent once the window is exposed, as the alert sends the one it drew ahead.
    const std::vector<uint32_t> pixels(std::size_t(w) * h, 0xf0302050u);
    // One PutImage request is limited in size: rows in bands.
    const uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int bandRows = std::max(1, int(maxBytes / (uint32_t(w) * 4)));
    // Or the same pixels in a shared segment, which the server copies from.
    xcb_shm_seg_t segment = 0;
    if (!core) {
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        const int id =
            shm && shm->present ? shmget(IPC_PRIVATE, pixels.size() * 4, IPC_CREAT | 0600) : -1;
        void* mapped = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr); // gone once both sides detach
        if (mapped == reinterpret_cast<void*>(-1)) {
            std::fprintf(stderr, "x11_map_floor: no MIT-SHM here (--core sends the frame "
                                 "through the connection)\n");
            return 1;
        }
        std::memcpy(mapped, pixels.data(), pixels.size() * 4);
        segment = xcb_generate_id(c);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(c, xcb_shm_attach_checked(c, segment, uint32_t(id), 1)), &std::free);
        if (error) {
            std::fprintf(stderr, "x11_map_floor: the X server cannot attach the segment\n");
            return 1;
        }
    }

    std::vector<double> times;
    for (int run = 0; run < count; ++run) {
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_GRAVITY_NORTH_WEST,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                   colormap};
        xcb_create_window(c, uint8_t(depth), window, screen->root, 0, 0, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                              XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                          values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wmState, XCB_ATOM_ATOM, 32, 2,
                            states);
        const char wmClass[] = "x11_map_floor\0X11_map_floor";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, window, 0, nullptr);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

        const Clock::time_point mapped = Clock::now();
        xcb_map_window(c, window);
        xcb_flush(c);
        bool exposed = false;
        while (!exposed) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_wait_for_event(c),
                                                                         &std::free);
            if (!e) {
                std::fprintf(stderr, "x11_map_floor: the X connection closed\n");
                return 1;
            }
            exposed = (e->response_type & 0x7f) == XCB_EXPOSE;
        }
        if (segment)
            xcb_shm_put_image(c, window, gc, w, h, 0, 0, w, h, 0, 0, uint8_t(depth),
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        for (int y = 0; !segment && y < h; y += bandRows) {
            const int rows = std::min(bandRows, h - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, w, uint16_t(rows), 0,
                          int16_t(y), 0, uint8_t(depth), uint32_t(w) * rows * 4,
                          reinterpret_cast<const uint8_t*>(pixels.data() + std::size_t(y) * w));
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - mapped).count();
        times.push_back(ms);
        std::printf("%.1f\n", ms);
        std::fflush(stdout);
        xcb_free_gc(c, gc);
        xcb_destroy_window(c, window);
        xcb_flush(c);
        // Apart, as alerts are: nothing of the last map is still being handled, and the
        // server has had the time to go cold again.
        if (run + 1 < count)
            std::this_thread::sleep_for(std::chrono::seconds(gap));
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.1f worst %.1f\n", times[times.size() / 2], times.back());
    xcb_disconnect(c);
    return 0;
}
