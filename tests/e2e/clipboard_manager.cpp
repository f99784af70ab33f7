// A clipboard manager for the end-to-end tests: owns CLIPBOARD_MANAGER and, when a program that
// owns the clipboard asks it to SAVE_TARGETS (as Qt does at exit), fetches the clipboard as
// UTF8_STRING, writes the bytes to OUT and tells the program it is done.
//   scrivlet_clipboard_manager OUT
// Prints "ready" once it owns the selection. Exits 0 once it saved, 1 when the clipboard could
// not be had, 2 on wrong arguments or no X server; gives up after a minute.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Answers a request to the manager's own selection: `property` set for success, NONE refused.
void Notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(c);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    alarm(60);
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, 0, nullptr);
    const xcb_atom_t manager = Atom(c, "CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = Atom(c, "SAVE_TARGETS");
    const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    const xcb_atom_t incr = Atom(c, "INCR");
    const xcb_atom_t saved = Atom(c, "_SCRIVLET_SAVED");
    xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
    const Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
    if (!owner || owner->owner != window)
        return 2;
    std::puts("ready");
    std::fflush(stdout);

    xcb_selection_request_event_t pending{};
    bool saving = false;
    while (const Reply<xcb_generic_event_t> event{xcb_wait_for_event(c)}) {
        const int type = event->response_type & ~0x80;
        if (type == XCB_SELECTION_REQUEST) {
            const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event.get());
            if (request.selection != manager || request.target != saveTargets || saving) {
                Notify(c, request, XCB_ATOM_NONE);
                continue;
            }
            pending = request;
            saving = true;
            xcb_convert_selection(c, window, clipboard, utf8, saved, request.time);
            xcb_flush(c);
        } else if (type == XCB_SELECTION_NOTIFY && saving) {
            const auto& notify = *reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            if (notify.property == XCB_ATOM_NONE) {
                std::fputs("the clipboard's owner refused UTF8_STRING\n", stderr);
                Notify(c, pending, XCB_ATOM_NONE);
                return 1;
            }
            const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, saved, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28),
                nullptr));
            if (!property || property->type == incr || property->bytes_after != 0) {
                std::fputs("the clipboard came in pieces, which this manager does not take\n",
                           stderr);
                Notify(c, pending, XCB_ATOM_NONE);
                return 1;
            }
            const std::string bytes(
                static_cast<const char*>(xcb_get_property_value(property.get())),
                std::size_t(xcb_get_property_value_length(property.get())));
            std::FILE* out = std::fopen(argv[1], "wb");
            if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
                std::fclose(out) != 0)
                return 1;
            Notify(c, pending, pending.property);
            xcb_disconnect(c);
            return 0;
        }
    }
    return 1;
}
