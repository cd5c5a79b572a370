// Types keys into KWin as if from a keyboard, through its fake-input protocol.
//   fake-key CODE...   (evdev key codes; each is pressed and released)
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Stays null until global() binds it, which is how main learns whether the compositor offers the
// interface.
static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version)
{
    (void)data;
    // The keyboard_key request exists only from version 4 on, so an older offer is passed over and
    // fake stays null.
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char** argv)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake-key: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    // Globals arrive as events; this roundtrip dispatches them through global(), so fake can't be
    // tested earlier.
    wl_display_roundtrip(display);
    if (!fake) {
        fprintf(stderr, "fake-key: the compositor offers no fake input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "tellwick tests", "typing in tests");
    for (int i = 1; i < argc; ++i) {
        // Decimal only: "30" gives 30, the A key, while text without leading digits gives 0.
        const uint32_t code = (uint32_t)strtoul(argv[i], NULL, 10);
        org_kde_kwin_fake_input_keyboard_key(fake, code, 1);
        org_kde_kwin_fake_input_keyboard_key(fake, code, 0);
    }
    // Requests so far may only sit in the client's buffer. Waiting for the compositor's reply
    // ensures it has handled every key before the disconnect.
    wl_display_roundtrip(display);
    org_kde_kwin_fake_input_destroy(fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
