/*
 * Drives and observes other programs' windows over one X connection of its own. The constructor
 * checks the extensions and stores the atoms and the keyboard map, which the later calls rely on.
 * Key and Tap turn symbols into key codes through that map and leave the events in the
 * connection's buffer until something flushes it. Grab has the server write pixels into a shared
 * memory segment that is kept between calls and replaced when a larger one is needed. WatchDrawing
 * has to come before NextDrawing, which accepts only events of the current damage record.
 */
#include "xprobe.h"

#include <QThread>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace bench {

namespace {

// A reply owns memory from malloc.
template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

// Takes over a reply that xcb allocated. A null reply, which means the request failed, becomes an
// empty pointer that callers can test.
template <typename T>
TReply<T> Own(T* reply)
{
    return TReply<T>(reply, &std::free);
}

// The 0 passed as only_if_exists makes the server create a missing atom, so an absent reply means
// a failure and not an unknown name.
std::uint32_t Atom(xcb_connection_t* conn, const char* name)
{
    const auto reply = Own(xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    if (!reply)
        throw std::runtime_error(std::string("cannot intern the atom ") + name);
    return reply->atom;
}

} // namespace

TXProbe::TXProbe(const QString& display)
{
    int screenNumber = 0;
    conn_ = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    // xcb_connect returns an object even when it fails; the error has to be asked for, and the
    // object still has to be disconnected.
    if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        throw std::runtime_error("cannot connect to the display " + display.toStdString());
    }
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the screen the display string names: for ":0.1" the number is 1, so the iterator
    // advances once.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(conn_, &xcb_test_id);
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn_, &xcb_shm_id);
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(conn_, &xcb_damage_id);
    if (!test || !test->present || !shm || !shm->present || !damage || !damage->present) {
        // The destructor does not run for a constructor that throws, so the connection is closed
        // here.
        xcb_disconnect(conn_);
        throw std::runtime_error("the display lacks XTEST, MIT-SHM or DAMAGE");
    }
    // The server assigns extension event codes at run time; NextDrawing recognises damage events
    // by this base.
    damageEvent_ = damage->first_event;
    // The extension answers nothing else before its version is agreed.
    std::free(xcb_damage_query_version_reply(conn_, xcb_damage_query_version(conn_, 1, 1),
                                             nullptr));
    pidAtom_ = Atom(conn_, "_NET_WM_PID");
    nameAtom_ = Atom(conn_, "_NET_WM_NAME");
    utf8Atom_ = Atom(conn_, "UTF8_STRING");

    minCode_ = setup->min_keycode;
    // Both ends are included: key codes 8 to 255 make 248 rows.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto map = Own(xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, minCode_, std::uint8_t(count)), nullptr));
    if (!map)
        throw std::runtime_error("cannot read the keyboard mapping");
    perCode_ = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    // Copied because the reply is freed at the end of the constructor. A layout changed later is
    // not seen by this probe.
    keymap_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map.get()));
}

TXProbe::~TXProbe()
{
    // Detaching sends a request, so it has to come before the connection closes.
    ReleaseSegment();
    xcb_disconnect(conn_);
}

// Looks at the root's direct children only, in the server's order, bottom to top. A window that
// disappears during the walk yields no attributes or no pid and is passed over.
QList<std::uint32_t> TXProbe::Windows(qint64 pid)
{
    QList<std::uint32_t> found;
    const auto tree = Own(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
        const auto attributes = Own(xcb_get_window_attributes_reply(
            conn_, xcb_get_window_attributes(conn_, children[i]), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const qint64 owner = Pid(children[i]);
        if (owner > 0 && (pid == 0 || owner == pid))
            found << children[i];
    }
    return found;
}

qint64 TXProbe::Pid(std::uint32_t window)
{
    const auto property = Own(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // The length is in bytes, so 4 means exactly one 32-bit value. A window without the property
    // reports 0 and gives -1.
    if (!property || xcb_get_property_value_length(property.get()) != 4)
        return -1;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
}

QString TXProbe::Title(std::uint32_t window)
{
    // The limit of 1024 counts 32-bit units, so at most 4096 bytes of title are read. A missing
    // property, or one of another type, gives an empty string.
    const auto property = Own(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, nameAtom_, utf8Atom_, 0, 1024), nullptr));
    if (!property)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(property.get())),
                             xcb_get_property_value_length(property.get()));
}

QRect TXProbe::Geometry(std::uint32_t window)
{
    const auto geometry =
        Own(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr));
    // xcb_get_geometry gives a position relative to the parent window, so the window's own corner
    // (0, 0) is translated to root coordinates instead.
    const auto origin = Own(xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, window, root_, 0, 0), nullptr));
    if (!geometry || !origin)
        throw std::runtime_error("a window vanished");
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void TXProbe::Focus(std::uint32_t window)
{
    // With the PARENT setting, focus passes to the window's parent if the window stops being
    // viewable.
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    // A round trip: the focus has moved once its answer is back.
    Own(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

std::uint32_t TXProbe::FocusedWindow()
{
    const auto reply = Own(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    // 0 stands for a failed request as well as for the server's "no focus".
    return reply ? reply->focus : 0;
}

void TXProbe::MovePointer(int x, int y)
{
    // The zero after the event type makes the coordinates absolute. Unlike Key, this sends at
    // once.
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x),
                        std::int16_t(y), 0);
    Flush();
}

// The map holds perCode_ symbols for each key code in turn. With minCode_ 8 and perCode_ 7, a
// match at index 211 is row 30, column 1: key code 38 with shift. The plain column is searched
// through all keys first, so a key that gives the symbol without shift wins.
TXProbe::TKey TXProbe::Find(std::uint32_t sym) const
{
    // The first two columns are the plain and the shifted symbol.
    for (int column = 0; column < std::min(perCode_, 2); ++column)
        for (std::size_t code = 0; code * perCode_ < keymap_.size(); ++code)
            if (keymap_[code * perCode_ + column] == sym)
                return TKey{std::uint8_t(minCode_ + code), column == 1};
    throw std::runtime_error("no key for the symbol " + std::to_string(sym));
}

void TXProbe::Key(std::uint32_t sym, bool press)
{
    const TKey key = Find(sym);
    const std::uint8_t type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    // Shift goes down before the key and, in the release branch below, comes up after it, so it is
    // held for the whole stroke. A press therefore needs a release with the same symbol, or shift
    // stays down.
    if (key.shift && press)
        xcb_test_fake_input(conn_, type, Find(keysym::ShiftL).code, XCB_CURRENT_TIME, root_, 0, 0,
                            0);
    xcb_test_fake_input(conn_, type, key.code, XCB_CURRENT_TIME, root_, 0, 0, 0);
    if (key.shift && !press)
        xcb_test_fake_input(conn_, type, Find(keysym::ShiftL).code, XCB_CURRENT_TIME, root_, 0, 0,
                            0);
}

// Tap('c', {ControlL}) queues four events: control down, c down, c up, control up. Each modifier
// goes through Find as well, so it must be in the keyboard map.
void TXProbe::Tap(std::uint32_t sym, std::initializer_list<std::uint32_t> modifiers)
{
    for (const std::uint32_t m : modifiers)
        Key(m, true);
    Key(sym, true);
    Key(sym, false);
    for (const std::uint32_t m : modifiers)
        Key(m, false);
}

void TXProbe::Flush()
{
    xcb_flush(conn_);
}

void TXProbe::Type(const QString& text, int gapMs)
{
    for (const QChar c : text) {
        // Checked as the text is typed: the characters before a rejected one have already been
        // sent.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            throw std::runtime_error("only printable ASCII can be typed");
        Tap(c.unicode());
        // Without a flush for each character the taps would pile up in the buffer and the gap
        // would not reach the program watched.
        Flush();
        QThread::msleep(gapMs);
    }
}

// The segment only grows: a request that fits the present one returns at once, so repeated grabs
// of one size reuse it.
void TXProbe::EnsureSegment(std::size_t bytes)
{
    if (bytes <= shmBytes_)
        return;
    ReleaseSegment();
    shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId_ < 0)
        throw std::runtime_error("cannot create a shared memory segment");
    shm_ = shmat(shmId_, nullptr, 0);
    segment_ = xcb_generate_id(conn_);
    // The checked attach waits for the server's answer, so the removal mark below is set only
    // after the server has tried to attach.
    const auto error =
        Own(xcb_request_check(conn_, xcb_shm_attach_checked(conn_, segment_, shmId_, 0)));
    // Once both sides are attached the segment can be marked for removal: it goes when both let go.
    shmctl(shmId_, IPC_RMID, nullptr);
    if (shm_ == reinterpret_cast<void*>(-1) || error) {
        // ReleaseSegment takes a non-null shm_ as an attached segment, and shmat reports failure
        // with -1, not null.
        shm_ = nullptr;
        throw std::runtime_error("the X server cannot attach shared memory");
    }
    shmBytes_ = bytes;
}

void TXProbe::ReleaseSegment()
{
    // Makes a second call harmless, and lets EnsureSegment and the destructor call this before any
    // segment exists.
    if (!shm_)
        return;
    xcb_shm_detach(conn_, segment_);
    xcb_flush(conn_);
    shmdt(shm_);
    shm_ = nullptr;
    shmBytes_ = 0;
}

void TXProbe::Grab(std::uint32_t window, const QRect& rect, TPixels& out)
{
    const std::size_t count = std::size_t(rect.width()) * rect.height();
    // Four bytes for each pixel: 800 by 600 needs 1,920,000 bytes.
    EnsureSegment(count * 4);
    xcb_generic_error_t* error = nullptr;
    // The server fills the segment before it replies, so the copy below must wait for this reply.
    // A rectangle reaching outside the window brings an error and no reply.
    const auto reply = Own(xcb_shm_get_image_reply(
        conn_,
        xcb_shm_get_image(conn_, window, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &error));
    std::free(error);
    // A smaller size means the server's pixels are not 32 bits wide, and the copy would take in
    // bytes this request did not write.
    if (!reply || reply->size < count * 4)
        throw std::runtime_error("cannot read the window's pixels");
    out.rect = rect;
    out.data.resize(count);
    std::memcpy(out.data.data(), shm_, count * 4);
}

void TXProbe::WatchDrawing(std::uint32_t window)
{
    // Made anew each time: a window of a program that ended takes its damage record with it,
    // and the next program's window may come back under the same number.
    if (damage_)
        xcb_damage_destroy(conn_, damage_);
    damage_ = xcb_generate_id(conn_);
    // Every drawing request reported as it is done, not folded into what came before.
    xcb_damage_create(conn_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // A round trip: all that was drawn before it has been reported by its answer.
    Own(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    // The events that came ahead of the answer are in xcb's queue by now; emptying it makes
    // NextDrawing begin with what is drawn from here on.
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_))
        std::free(e);
}

std::optional<QRect> TXProbe::NextDrawing(double timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A fixed deadline on a steady clock: wakeups for other events do not extend the wait, and
    // changes of the system time do not affect it.
    const Clock::time_point end =
        Clock::now() + std::chrono::microseconds(std::int64_t(timeoutMs * 1000));
    xcb_flush(conn_);
    for (;;) {
        // The queue is emptied before any sleep, because events xcb has already read from the
        // socket would not wake poll.
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
            const auto own = Own(e);
            // The top bit marks an event sent by another client and is masked off before the codes
            // are compared.
            if ((e->response_type & 0x7f) != damageEvent_ + XCB_DAMAGE_NOTIFY)
                continue;
            const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(e);
            // Events of a record destroyed by a later WatchDrawing carry its old number and are
            // dropped.
            if (d->damage == damage_)
                return QRect(d->area.x, d->area.y, d->area.width, d->area.height);
        }
        if (xcb_connection_has_error(conn_))
            throw std::runtime_error("the display went away");
        // Rounded up, so that 0.4 ms left sleeps for 1 ms instead of counting as expired; the wait
        // can thus overrun slightly. A timeout of 0 looks through the queue once and returns.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

} // namespace bench
