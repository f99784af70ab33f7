// scrivlet_floor: the least an X client can do for a key, for the typometer's "floor" case. A
// window with a blinking caret; a printable key fills one glyph-sized rectangle and moves the
// caret on, Backspace clears the last one and moves it back; each answer is flushed at once.
// Core requests only, no toolkit: what the typometer measures here is the X server, the
// machine's scheduling and the probe, with nothing of ours between them.
//   scrivlet_floor TITLE
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// The X key symbol for Backspace. Printable ASCII symbols equal their character codes, which the
// range test in Key() relies on.
constexpr std::uint32_t BackSpace = 0xff08;
constexpr std::uint32_t Background = 0x191919;
constexpr std::uint32_t Ink = 0xf0f0f0;
constexpr std::uint32_t Strip = 0x2d2d2d;
constexpr int Width = 800;
constexpr int Height = 600;
constexpr int CellWidth = 8;
constexpr int CellHeight = 17;
constexpr int Left = 4;
constexpr int Top = 40;
// The length of one phase, shown or hidden, so a full blink takes a second.
constexpr auto BlinkHalf = std::chrono::milliseconds(500);

// XCB hands out replies allocated with malloc, so they must be released with free, not delete.
template <typename T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> TReply<T> Own(T* reply)
{
    return TReply<T>(reply, &std::free);
}

// Waits for the server's answer, a full round trip, so it is called only during setup. A failed
// request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const auto reply = Own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

class TFloor {
public:
    TFloor(xcb_connection_t* c, const char* title) : c_(c)
    {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        window_ = xcb_generate_id(c_);
        // The values must stand in the order of their mask bits, background pixel before event
        // mask, whatever order the mask is written in.
        const std::uint32_t values[] = {Background, XCB_EVENT_MASK_EXPOSURE |
                                                        XCB_EVENT_MASK_KEY_PRESS |
                                                        XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, Width, Height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const std::uint32_t pid = std::uint32_t(getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom(c_, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom(c_, "_NET_WM_NAME"),
                            Atom(c_, "UTF8_STRING"), 8, std::uint32_t(std::strlen(title)), title);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);

        minCode_ = setup->min_keycode;
        // Both ends of the range count, hence the 1: codes 8 to 255 make 248, which still fits the
        // request's 8-bit field.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        const auto map = Own(xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, minCode_, std::uint8_t(count)), nullptr));
        // Without a map the table stays empty, Symbol() answers 0 and keys draw nothing but the
        // caret.
        if (map) {
            perCode_ = map->keysyms_per_keycode;
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
            keymap_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
        }
        // Mapping the window leads to the first expose event, which does the first drawing. The
        // flush is needed because XCB holds requests in a buffer.
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }

    int Run()
    {
        Clock::time_point blinkAt = Clock::now() + BlinkHalf;
        for (;;) {
            // Empties the queue before any wait: events XCB has already read into memory would not
            // make the socket readable, and poll would sleep on them.
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                if (Handle(e))
                    blinkAt = Clock::now() + BlinkHalf;
                std::free(e);
            }
            // Losing the connection is the only way out of the loop, and counts as a normal end.
            if (xcb_connection_has_error(c_))
                return 0;
            xcb_flush(c_);
            // Rounds up, since 0.4 ms cut down to 0 would skip the poll and spin until the blink
            // is due.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(blinkAt - Clock::now());
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            if (left.count() > 0 && poll(&p, 1, int(left.count())) > 0)
                continue;
            if (Clock::now() >= blinkAt) {
                // Steps from the planned time, not from now, so late wake-ups do not add up. It
                // advances without focus too, when nothing is drawn.
                blinkAt += BlinkHalf;
                if (focused_) {
                    caretShown_ = !caretShown_;
                    DrawCaret();
                    xcb_flush(c_);
                }
            }
        }
    }

private:
    // True when the event was a key, which shows the caret and starts its blink again.
    bool Handle(const xcb_generic_event_t* e)
    {
        // The mask drops the top bit, which marks events sent by another client, so those are
        // handled like real ones.
        switch (e->response_type & 0x7f) {
        case XCB_EXPOSE:
            // A nonzero count means more exposes of the same series follow; only the last one
            // redraws.
            if (reinterpret_cast<const xcb_expose_event_t*>(e)->count == 0)
                DrawAll();
            return false;
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            focused_ = (e->response_type & 0x7f) == XCB_FOCUS_IN;
            // On losing focus this makes DrawCaret() paint in the background colour, which erases
            // the caret. Run() flushes it once the queue is empty.
            caretShown_ = focused_;
            DrawCaret();
            return false;
        case XCB_KEY_PRESS:
            Key(Symbol(reinterpret_cast<const xcb_key_press_event_t*>(e)->detail));
            // Sent here and not after the queue is drained, so the answer to one key does not wait
            // for the events behind it.
            xcb_flush(c_);
            return true;
        default:
            return false;
        }
    }

    std::uint32_t Symbol(xcb_keycode_t code) const
    {
        // Each key code owns a row of perCode_ symbols, and the first is taken whatever modifiers
        // are held. With a lowest code of 8 and 7 symbols per code, code 38 reads entry 30 * 7 =
        // 210.
        const std::size_t at = std::size_t(code - minCode_) * perCode_;
        return at < keymap_.size() ? keymap_[at] : 0;
    }

    void Key(std::uint32_t sym)
    {
        // The caret is erased before typed_ changes, because DrawCaret() works out its place from
        // typed_; afterwards the old one would stay on screen.
        caretShown_ = false;
        DrawCaret();
        // Backspace on an empty line falls through to the range test, which its symbol fails, so
        // nothing changes. Typing stops at 99 glyphs: 4 + 99 * 8 = 796 is still under 800, one
        // more is not.
        if (sym == BackSpace && typed_ > 0) {
            --typed_;
            DrawGlyph(typed_, false);
        } else if (sym >= 0x20 && sym <= 0x7e && Left + (typed_ + 1) * CellWidth < Width) {
            DrawGlyph(typed_, true);
            ++typed_;
        }
        caretShown_ = true;
        DrawCaret();
    }

    void Fill(std::uint32_t colour, xcb_rectangle_t r)
    {
        // One graphics context serves all drawing, so the colour is set before each fill.
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &colour);
        xcb_poly_fill_rectangle(c_, window_, gc_, 1, &r);
    }

    // A glyph's ink: the cell less its side bearings, ascent and descent.
    void DrawGlyph(int cell, bool ink)
    {
        // Cell 0 gives a 6 by 9 rectangle at x 5, y 44. Starting one pixel in keeps the ink clear
        // of the caret, which takes the cell's first column.
        Fill(ink ? Ink : Background, {std::int16_t(Left + cell * CellWidth + 1),
                                      std::int16_t(Top + 4), CellWidth - 2, CellHeight - 8});
    }

    void DrawCaret()
    {
        Fill(caretShown_ ? Ink : Background,
             {std::int16_t(Left + typed_ * CellWidth), std::int16_t(Top), 1, CellHeight});
    }

    void DrawAll()
    {
        // The background goes first, as it covers everything drawn after it.
        Fill(Background, {0, 0, Width, Height});
        // Something besides the background, as a window's first paint shows its menu.
        Fill(Strip, {0, 0, Width, 20});
        // The glyphs all look alike, so the count alone is enough to restore the line; which keys
        // were typed is not kept.
        for (int i = 0; i < typed_; ++i)
            DrawGlyph(i, true);
        DrawCaret();
    }

    // Borrowed: main() opens the connection and closes it after Run() returns.
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    xcb_keycode_t minCode_ = 0;
    int perCode_ = 1;
    std::vector<xcb_keysym_t> keymap_;
    int typed_ = 0;
    bool focused_ = false;
    bool caretShown_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: scrivlet_floor TITLE\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so the error must be asked for; a
    // null test would miss it.
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "scrivlet_floor: cannot connect to the display\n");
        return 1;
    }
    const int status = TFloor(c, argv[1]).Run();
    // Closing the connection also makes the server release the window and graphics context, which
    // TFloor does not free itself.
    xcb_disconnect(c);
    return status;
}
