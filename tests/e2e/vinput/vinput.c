/* One virtual keyboard and one virtual pointer on a Wayland seat, kept for the whole test run
 * and driven line by line on standard input; each command is answered with "ok" once the
 * compositor has it, or with "error <why>".
 *
 *   keymap <layout> [<variant>]  compile a keymap from the evdev rules and send it
 *   down <keysym> | up <keysym>  press or release the key that gives <keysym> (e.g. Control_L)
 *   tap <keysym>                 down and up, under the modifiers held now
 *   type <text>                  type UTF-8 text: each character's key with the modifiers and
 *                                layout of the level it is on, then the held state again
 *   move <x> <y> <width> <height>  put the pointer at (x, y) of a layout that size
 *   press <n> | release <n> | click <n>  a pointer button: 1 left, 2 middle, 3 right
 *
 * Started with a layout as its arguments, it prints "ready" once the keyboard exists. */
#define _GNU_SOURCE
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

/* Feeds input to the compositor as raw keycodes plus explicit modifier states, with a local xkb
   state as the record of what is held. The registry callback fills in the globals, then
   load_keymap must succeed before any key command, since find_key and send_state read the keymap
   and state it installs. Each input line goes through run, which hands it to one handler; a
   handler returns NULL for success or a constant message that main prints. Named keys update the
   local state, while typed text and pointer commands leave it as it was. */
static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* manager;
static struct zwp_virtual_keyboard_v1* keyboard;
static struct zwlr_virtual_pointer_manager_v1* pointer_manager;
static struct zwlr_virtual_pointer_v1* pointer;
static struct xkb_context* context;
static struct xkb_keymap* keymap;
static struct xkb_state* state;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    /* The first seat announced is kept when there are several. Every global is bound at version 1,
       which any compositor announcing the interface supports. */
    if (!seat && strcmp(interface, wl_seat_interface.name) == 0)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        pointer_manager =
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

/* libwayland aborts when an event arrives for a listener slot that is NULL, so the handler has to
   exist although a removed global needs no action here. */
static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* Event timestamps in milliseconds on the monotonic clock, so setting the wall clock cannot make
   them go back. 5 s and 250000000 ns give 5250; the cast to 32 bits makes the value wrap after
   about 49.7 days. */
static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

/* Compiles the keymap, passes its text to the compositor through a memory file and then replaces
   the local keymap and state. The failures it reports come before anything is sent or replaced, so
   the earlier keymap stays in use after one. An empty variant means the layout's basic form. */
static const char* load_keymap(const char* layout, const char* variant)
{
    struct xkb_rule_names names = {"evdev", "pc105", layout, variant, ""};
    struct xkb_keymap* next =
        xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!next)
        return "the keymap does not compile";
    char* text = xkb_keymap_get_as_string(next, XKB_KEYMAP_FORMAT_TEXT_V1);
    /* The terminating NUL is counted and written too, as the receiver maps the file and reads it
       as a string. */
    const size_t size = strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) {
        free(text);
        xkb_keymap_unref(next);
        if (fd >= 0)
            close(fd);
        return "cannot write the keymap to a memory file";
    }
    free(text);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    /* libwayland duplicates the descriptor when the request is queued, so this copy can be closed
       before anything is flushed. */
    close(fd);
    /* On the first call there is neither a state nor a keymap to release. */
    if (state)
        xkb_state_unref(state);
    if (keymap)
        xkb_keymap_unref(keymap);
    keymap = next;
    state = xkb_state_new(keymap);
    /* The new local state has no key held and uses the first layout; the zeros bring the
       compositor to the same point, so a modifier held under the former keymap does not carry
       over. */
    zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    return NULL;
}

/* Where a keysym sits: the xkb keycode, the layout it was found in, and the modifiers that reach
   its level, 0 when it is on the lowest one. */
struct place {
    xkb_keycode_t key;
    xkb_layout_index_t layout;
    xkb_mod_mask_t mods;
};

/* The key giving `sym` alone, in the current layout if it has one there, at its lowest level. */
static int find_key(xkb_keysym_t sym, struct place* found)
{
    const xkb_layout_index_t current =
        xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
    /* No match yet; real ranks start at 0. */
    int best = -1;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap),
                        last = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t key = first; key <= last; ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
            for (xkb_level_index_t level = 0; level < levels; ++level) {
                const xkb_keysym_t* syms;
                /* Levels that give several keysyms at once are passed over, since pressing them
                   would produce more than `sym`. */
                if (xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms) != 1 ||
                    syms[0] != sym)
                    continue;
                xkb_mod_mask_t mods = 0;
                /* Level 0 is taken as needing no modifiers. A higher level can have several
                   modifier combinations; the first is used, and a level with none is skipped. */
                if (level > 0 &&
                    xkb_keymap_key_get_mods_for_level(keymap, key, layout, level, &mods, 1) < 1)
                    continue;
                /* The 64 puts any level of the current layout before other layouts: level 1 here
                   ranks 1, level 0 elsewhere 64. On equal ranks the lower keycode stays, because
                   only a smaller rank replaces the best. */
                const int rank = (int)(level + (layout == current ? 0 : 64));
                if (best < 0 || rank < best) {
                    best = rank;
                    *found = (struct place){key, layout, mods};
                }
            }
        }
    }
    return best >= 0;
}

/* Sends the held modifiers with `extra` added to the depressed ones, without changing the local
   state. A negative `layout` means the layout in effect, so send_state(0, -1) puts the compositor
   back to what the local state says. */
static void send_state(xkb_mod_mask_t extra, int layout)
{
    const xkb_mod_mask_t depressed = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
    const xkb_mod_mask_t latched = xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED);
    const xkb_mod_mask_t locked = xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED);
    const xkb_layout_index_t group =
        layout >= 0 ? (xkb_layout_index_t)layout
                    : xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
    zwp_virtual_keyboard_v1_modifiers(keyboard, depressed | extra, latched, locked, group);
}

static void send_key(xkb_keycode_t key, int down)
{
    /* Wayland carries evdev key codes, which are 8 below xkb's: xkb keycode 38 goes out as 30. */
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
    const enum xkb_state_component changed =
        xkb_state_update_key(state, key, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    /* The compositor is told of modifiers separately from keys, so pressing Control_L must be
       followed by the new state or later keys would arrive without Control. An ordinary letter
       normally changes nothing and sends no extra event. */
    if (changed)
        send_state(0, -1);
}

/* The key is looked up once, so a tap releases the same key it pressed. The modifiers found with
   it are not applied: "A" presses its key, and gives a capital only if Shift is already held or
   locked. */
static const char* press_named(const char* name, int down, int up)
{
    const xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    struct place at;
    if (sym == XKB_KEY_NoSymbol)
        return "no such keysym";
    if (!find_key(sym, &at))
        return "the keysym is on no key of this keymap";
    if (down)
        send_key(at.key, 1);
    if (up)
        send_key(at.key, 0);
    return NULL;
}

/* Line feed and tab are mapped by hand to the keys that type them, as the keymap lists Return and
   Tab rather than the control characters. */
static xkb_keysym_t char_sym(uint32_t c)
{
    if (c == '\n')
        return XKB_KEY_Return;
    if (c == '\t')
        return XKB_KEY_Tab;
    return xkb_utf32_to_keysym(c);
}

/* Decodes and types one character at a time, so when it returns an error the characters before the
   failing one have already been sent. */
static const char* type_text(const char* text)
{
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        uint32_t c = *p;
        if ((c & 0xc0) == 0x80)
            return "the text is not UTF-8";
        int extra = c < 0x80 ? 0 : c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
        /* Keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for one, two or three bytes
           to follow. For E2 82 AC, `c` starts as 2, becomes 0x82 and ends as 0x20AC. */
        c &= extra ? 0x3fu >> extra : 0x7fu;
        ++p;
        for (; extra > 0; --extra, ++p) {
            /* The terminating NUL fails this test as well, so a sequence cut short at the end of
               the text is refused before the loop can step past it. */
            if ((*p & 0xc0) != 0x80)
                return "the text is not UTF-8";
            c = (c << 6) | (*p & 0x3fu);
        }
        struct place at;
        if (!find_key(char_sym(c), &at))
            return "a character is on no key of this keymap";
        send_state(at.mods, (int)at.layout);
        /* The key goes out directly rather than through send_key, so the local state never sees it
           and still describes only what down and up commands hold. That is what the send_state
           after it restores. */
        zwp_virtual_keyboard_v1_key(keyboard, now_ms(), at.key - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, now_ms(), at.key - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
        send_state(0, -1);
    }
    return NULL;
}

static const char* move_pointer(const char* arg)
{
    unsigned x, y, width, height;
    /* Zero sizes are refused by the same comparison, since no unsigned coordinate is below 0. */
    if (sscanf(arg, "%u %u %u %u", &x, &y, &width, &height) != 4 || x >= width || y >= height)
        return "move needs x y width height, the point inside";
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
    /* A frame closes a group of pointer events, which the compositor then handles as one. */
    zwlr_virtual_pointer_v1_frame(pointer);
    return NULL;
}

static const char* press_button(const char* arg, int down, int up)
{
    /* Linux's codes: BTN_LEFT, BTN_MIDDLE, BTN_RIGHT. */
    static const uint32_t codes[] = {0x110, 0x112, 0x111};
    /* atoi gives 0 for an argument that is not a number, which the range check turns away. */
    const int n = atoi(arg);
    if (n < 1 || n > 3)
        return "the button is 1, 2 or 3";
    if (down) {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), codes[n - 1],
                                       WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
    }
    /* A click sends press and release in separate frames, so they stay two distinct events. */
    if (up) {
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), codes[n - 1],
                                       WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
    }
    return NULL;
}

/* Splits `line` in place at its first space. For type the whole remainder is the text, further
   spaces included. */
static const char* run(char* line)
{
    char* arg = strchr(line, ' ');
    if (arg)
        *arg++ = '\0';
    if (strcmp(line, "type") == 0)
        return arg ? type_text(arg) : "type needs text";
    if (!arg)
        return "the command needs an argument";
    if (strcmp(line, "keymap") == 0) {
        char* variant = strchr(arg, ' ');
        if (variant)
            *variant++ = '\0';
        return load_keymap(arg, variant ? variant : "");
    }
    if (strcmp(line, "down") == 0)
        return press_named(arg, 1, 0);
    if (strcmp(line, "up") == 0)
        return press_named(arg, 0, 1);
    if (strcmp(line, "tap") == 0)
        return press_named(arg, 1, 1);
    const int is_press = strcmp(line, "press") == 0, is_release = strcmp(line, "release") == 0;
    if (strcmp(line, "move") == 0 || is_press || is_release || strcmp(line, "click") == 0) {
        if (!pointer)
            return "the compositor offers no virtual pointer";
        if (strcmp(line, "move") == 0)
            return move_pointer(arg);
        /* press gives down only, release gives up only, and click, being neither, gives both. */
        return press_button(arg, !is_release, !is_press);
    }
    return "unknown command";
}

int main(int argc, char** argv)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "vinput: cannot connect to the Wayland display\n");
        return 2;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* The globals are announced in answer to the registry request; this waits until on_global has
       seen them. */
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        fprintf(stderr, "vinput: the compositor offers no %s\n",
                seat ? "virtual keyboard" : "seat");
        return 2;
    }
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    if (pointer_manager)
        pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager, seat);
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const char* failed = load_keymap(argc > 1 ? argv[1] : "us", argc > 2 ? argv[2] : "");
    /* The round trip brings back any protocol error raised by creating the keyboard or sending the
       keymap, so "ready" is printed only once the compositor has taken both. */
    if (failed || wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "vinput: %s\n", failed ? failed : "the compositor refused the keyboard");
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = '\0';
        failed = run(line);
        /* Waiting here after each command, failed ones too, means the compositor has processed its
           requests before the answer is printed. A command error leaves the loop running; a lost
           connection ends the program. */
        if (wl_display_roundtrip(display) < 0) {
            printf("error the compositor closed the connection\n");
            return 1;
        }
        if (failed)
            printf("error %s\n", failed);
        else
            printf("ok\n");
        /* Output to a pipe is buffered in full, so without the flush a driver waiting for the
           answer would not receive it. */
        fflush(stdout);
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    if (pointer)
        zwlr_virtual_pointer_v1_destroy(pointer);
    /* Lets the compositor process the destroy requests before the connection closes. */
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
