// A bare X client that acts as the user and the eye on another program's windows: key presses
// through XTEST, pixels read back through MIT-SHM, drawing heard of through DAMAGE, windows
// found by their process, focus given as a window manager would.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace bench {

// Key symbols the benchmark presses besides printable ASCII (whose symbol is its code).
namespace keysym {
constexpr std::uint32_t BackSpace = 0xff08;
constexpr std::uint32_t Return = 0xff0d;
constexpr std::uint32_t Home = 0xff50;
constexpr std::uint32_t Up = 0xff52;
constexpr std::uint32_t Down = 0xff54;
constexpr std::uint32_t End = 0xff57;
constexpr std::uint32_t Delete = 0xffff;
constexpr std::uint32_t ShiftL = 0xffe1;
constexpr std::uint32_t ControlL = 0xffe3;
} // namespace keysym

// 32-bit pixels of a rectangle, row by row.
struct TPixels {
    QRect rect;
    std::vector<std::uint32_t> data;
};

class TXProbe {
public:
    // Connects to `display` and checks for XTEST, MIT-SHM and DAMAGE; std::runtime_error if one
    // lacks.
    explicit TXProbe(const QString& display);
    ~TXProbe();
    TXProbe(const TXProbe&) = delete;
    TXProbe& operator=(const TXProbe&) = delete;

    // Mapped top-level windows whose _NET_WM_PID is `pid`, or that have one when `pid` is 0.
    QList<std::uint32_t> Windows(qint64 pid);
    qint64 Pid(std::uint32_t window);
    QString Title(std::uint32_t window);
    // The window's rectangle relative to the screen.
    QRect Geometry(std::uint32_t window);
    // Gives `window` the input focus and returns once the server has done it.
    void Focus(std::uint32_t window);
    std::uint32_t FocusedWindow();
    // Moves the pointer to a screen point.
    void MovePointer(int x, int y);

    // Queues a press or release of the key that yields `sym`, shifted as needed; nothing is sent
    // until Flush().
    void Key(std::uint32_t sym, bool press);
    // Queues a tap: each modifier down, the key down and up, the modifiers up.
    void Tap(std::uint32_t sym, std::initializer_list<std::uint32_t> modifiers = {});
    void Flush();
    // Taps and sends each character of printable ASCII `text`, waiting `gapMs` between them.
    void Type(const QString& text, int gapMs);

    // Reads `rect` of `window` (window coordinates) into `out`: one request, one copy.
    void Grab(std::uint32_t window, const QRect& rect, TPixels& out);

    // From now on the server reports each drawing into `window` (one window at a time), and what
    // it reported before is forgotten.
    void WatchDrawing(std::uint32_t window);
    // Waits up to `timeoutMs` for the next drawing into the watched window; its rectangle in
    // window coordinates, none on the timeout. Sleeps meanwhile, leaving the server and the
    // machine to the program watched.
    std::optional<QRect> NextDrawing(double timeoutMs);

private:
    struct TKey {
        std::uint8_t code = 0;
        bool shift = false;
    };
    TKey Find(std::uint32_t sym) const;
    void EnsureSegment(std::size_t bytes);
    void ReleaseSegment();

    xcb_connection_t* conn_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t pidAtom_ = 0;
    std::uint32_t nameAtom_ = 0;
    std::uint32_t utf8Atom_ = 0;
    std::uint8_t minCode_ = 0;
    int perCode_ = 0;
    std::vector<std::uint32_t> keymap_;
    std::uint8_t damageEvent_ = 0;
    std::uint32_t damage_ = 0;
    std::uint32_t segment_ = 0;
    int shmId_ = -1;
    void* shm_ = nullptr;
    std::size_t shmBytes_ = 0;
};

} // namespace bench
