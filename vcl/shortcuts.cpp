/*
 * Turns key presses into 16-bit shortcut values, and such values into menu text. ShortCutOf drops
 * modifier keys, asks VirtualKeyOf for the key's code and adds one bit for each held modifier it
 * knows; ShortCutToText takes a value apart again and names its code through KeyNameOf.
 * VirtualKeyOf works from the key Qt reports, by ranges and tables, and turns to the physical
 * position last. A code of 0 means "no key" throughout, and no state is kept between calls.
 */
#include "shortcuts.h"

#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace vcl {

namespace {

// Virtual-key codes that the tables below refer to by name.
namespace vk {
// A code must fit into the low byte of a TShortCut, as the modifier bits lie above it. Letters and
// digits need no constants here, since their codes equal their upper-case ASCII characters.
inline constexpr std::uint8_t Back = 0x08, Tab = 0x09, Clear = 0x0C, Return = 0x0D;
inline constexpr std::uint8_t Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13;
inline constexpr std::uint8_t Capital = 0x14, Escape = 0x1B, Space = 0x20;
inline constexpr std::uint8_t Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
inline constexpr std::uint8_t Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
inline constexpr std::uint8_t Select = 0x29, Print = 0x2A, Execute = 0x2B, Snapshot = 0x2C;
inline constexpr std::uint8_t Insert = 0x2D, Delete = 0x2E, Help = 0x2F;
inline constexpr std::uint8_t LWin = 0x5B, RWin = 0x5C, Apps = 0x5D, Sleep = 0x5F;
inline constexpr std::uint8_t Numpad0 = 0x60, Multiply = 0x6A, Add = 0x6B, Separator = 0x6C;
inline constexpr std::uint8_t Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F, F1 = 0x70;
inline constexpr std::uint8_t NumLock = 0x90, Scroll = 0x91, RMenu = 0xA5;
inline constexpr std::uint8_t Oem1 = 0xBA, OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD;
inline constexpr std::uint8_t OemPeriod = 0xBE, Oem2 = 0xBF, Oem3 = 0xC0, Oem4 = 0xDB;
inline constexpr std::uint8_t Oem5 = 0xDC, Oem6 = 0xDD, Oem7 = 0xDE, Oem102 = 0xE2;
} // namespace vk

// The string table of key names; keys without an entry are named by their code.
struct KeyName {
    std::uint8_t code;
    const char16_t* name;
};
// clang-format off
constexpr KeyName keyNames[] = {
    {vk::Back, u"BkSp"}, {vk::Tab, u"Tab"}, {vk::Clear, u"Clear"}, {vk::Return, u"Enter"},
    {vk::Shift, u"Shift"}, {vk::Control, u"Ctrl"}, {vk::Menu, u"Alt"}, {vk::Pause, u"Pause"},
    {vk::Capital, u"Caps Lock"}, {vk::Escape, u"Esc"}, {vk::Space, u"Space"},
    {vk::Prior, u"PgUp"}, {vk::Next, u"PgDn"}, {vk::End, u"End"}, {vk::Home, u"Home"},
    {vk::Left, u"Left"}, {vk::Up, u"Up"}, {vk::Right, u"Right"}, {vk::Down, u"Down"},
    {vk::Select, u"Select"}, {vk::Print, u"Print"}, {vk::Execute, u"Execute"},
    {vk::Snapshot, u"PrtSc"}, {vk::Insert, u"Ins"}, {vk::Delete, u"Del"}, {vk::Help, u"Help"},
    {vk::LWin, u"Left Win"}, {vk::RWin, u"Right Win"}, {vk::Apps, u"Apps"},
    {vk::Sleep, u"Sleep"}, {vk::Multiply, u"Num *"}, {vk::Add, u"Num +"},
    {vk::Separator, u"Num Sep"}, {vk::Subtract, u"Num -"}, {vk::Decimal, u"Num ."},
    {vk::Divide, u"Num /"}, {vk::NumLock, u"Num Lock"}, {vk::Scroll, u"Scroll Lock"},
    {0xA0, u"Left Shift"}, {0xA1, u"Right Shift"}, {0xA2, u"Left Ctrl"},
    {0xA3, u"Right Ctrl"}, {0xA4, u"Left Alt"}, {vk::RMenu, u"Right Alt"},
    {0xA6, u"Browser Back"}, {0xA7, u"Browser Forward"}, {0xA8, u"Browser Refresh"},
    {0xA9, u"Browser Stop"}, {0xAA, u"Browser Search"}, {0xAB, u"Browser Favorites"},
    {0xAC, u"Browser Home"}, {0xAD, u"Volume Mute"}, {0xAE, u"Volume Down"},
    {0xAF, u"Volume Up"}, {0xB0, u"Next Track"}, {0xB1, u"Previous Track"},
    {0xB2, u"Stop Media"}, {0xB3, u"Play/Pause"}, {0xB4, u"Mail"}, {0xB5, u"Media"},
    {0xB6, u"Launch 1"}, {0xB7, u"Launch 2"},
    {vk::Oem1, u";"}, {vk::OemPlus, u"="}, {vk::OemComma, u","}, {vk::OemMinus, u"-"},
    {vk::OemPeriod, u"."}, {vk::Oem2, u"/"}, {vk::Oem3, u"`"}, {vk::Oem4, u"["},
    {vk::Oem5, u"\\"}, {vk::Oem6, u"]"}, {vk::Oem7, u"'"}, {vk::Oem102, u"<"},
};
// clang-format on

QString KeyNameOf(std::uint8_t code)
{
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z'))
        return QString(QChar(char16_t{code}));
    // The ten keypad digits follow each other, so 0x65 gives 0x65 - 0x60 = 5 and the name "Num 5".
    if (code >= vk::Numpad0 && code <= vk::Numpad0 + 9)
        return u"Num "_s + QString::number(code - vk::Numpad0);
    // Covers F1 to F24, codes 0x70 to 0x87: 0x7B gives 0x7B - 0x70 + 1 = 12, so "F12".
    if (code >= vk::F1 && code < vk::F1 + 24)
        return u"F"_s + QString::number(code - vk::F1 + 1);
    // The table holds no code from the ranges above, so the order of these steps does not change a
    // name. An entry added inside one of those ranges would never be reached.
    for (const KeyName& entry : keyNames)
        if (entry.code == code)
            return QString::fromUtf16(entry.name);
    // Two upper-case hex digits, padded with a zero: code 7 becomes "Key 0x07". Only the number
    // passes through toUpper(), which keeps the "x" small.
    return u"Key 0x"_s + QString::number(code, 16).toUpper().rightJustified(2, u'0');
}

struct KeyCode {
    int from; // a Qt key, or an X11 keycode
    std::uint8_t code;
};

// Scans from the top, so the first row wins if a key is listed twice. 0 reports a miss, which is
// why no row may map to code 0.
template <std::size_t N> std::uint8_t Lookup(const KeyCode (&table)[N], int from)
{
    for (const KeyCode& entry : table)
        if (entry.from == from)
            return entry.code;
    return 0;
}

// clang-format off
// Named keys that mean the same with or without the keypad flag.
constexpr KeyCode specialKeys[] = {
    {Qt::Key_Escape, vk::Escape}, {Qt::Key_Tab, vk::Tab}, {Qt::Key_Backtab, vk::Tab},
    {Qt::Key_Backspace, vk::Back}, {Qt::Key_Return, vk::Return}, {Qt::Key_Enter, vk::Return},
    {Qt::Key_Insert, vk::Insert}, {Qt::Key_Delete, vk::Delete}, {Qt::Key_Pause, vk::Pause},
    {Qt::Key_Print, vk::Snapshot}, {Qt::Key_Clear, vk::Clear}, {Qt::Key_Home, vk::Home},
    {Qt::Key_End, vk::End}, {Qt::Key_Left, vk::Left}, {Qt::Key_Up, vk::Up},
    {Qt::Key_Right, vk::Right}, {Qt::Key_Down, vk::Down}, {Qt::Key_PageUp, vk::Prior},
    {Qt::Key_PageDown, vk::Next}, {Qt::Key_Space, vk::Space},
    {Qt::Key_Shift, vk::Shift}, {Qt::Key_Control, vk::Control}, {Qt::Key_Alt, vk::Menu},
    {Qt::Key_AltGr, vk::RMenu}, {Qt::Key_Meta, vk::LWin}, {Qt::Key_Super_L, vk::LWin},
    {Qt::Key_Super_R, vk::RWin}, {Qt::Key_CapsLock, vk::Capital},
    {Qt::Key_NumLock, vk::NumLock}, {Qt::Key_ScrollLock, vk::Scroll},
    {Qt::Key_Menu, vk::Apps}, {Qt::Key_Help, vk::Help}, {Qt::Key_Select, vk::Select},
    {Qt::Key_Execute, vk::Execute}, {Qt::Key_Sleep, vk::Sleep},
    {Qt::Key_Back, 0xA6}, {Qt::Key_Forward, 0xA7}, {Qt::Key_Refresh, 0xA8},
    {Qt::Key_Stop, 0xA9}, {Qt::Key_Search, 0xAA}, {Qt::Key_Favorites, 0xAB},
    {Qt::Key_HomePage, 0xAC}, {Qt::Key_VolumeMute, 0xAD}, {Qt::Key_VolumeDown, 0xAE},
    {Qt::Key_VolumeUp, 0xAF}, {Qt::Key_MediaNext, 0xB0}, {Qt::Key_MediaPrevious, 0xB1},
    {Qt::Key_MediaStop, 0xB2}, {Qt::Key_MediaPlay, 0xB3},
    {Qt::Key_MediaTogglePlayPause, 0xB3}, {Qt::Key_LaunchMail, 0xB4},
    {Qt::Key_LaunchMedia, 0xB5},
};

// Operators of the numeric keypad (its digits are handled apart).
constexpr KeyCode keypadKeys[] = {
    {Qt::Key_Asterisk, vk::Multiply}, {Qt::Key_Plus, vk::Add}, {Qt::Key_Minus, vk::Subtract},
    {Qt::Key_Period, vk::Decimal}, {Qt::Key_Comma, vk::Decimal}, {Qt::Key_Slash, vk::Divide},
};

// Punctuation keys by the character they type unshifted on a US layout.
constexpr KeyCode oemKeys[] = {
    {Qt::Key_Semicolon, vk::Oem1}, {Qt::Key_Equal, vk::OemPlus}, {Qt::Key_Comma, vk::OemComma},
    {Qt::Key_Minus, vk::OemMinus}, {Qt::Key_Period, vk::OemPeriod}, {Qt::Key_Slash, vk::Oem2},
    {Qt::Key_QuoteLeft, vk::Oem3}, {Qt::Key_BracketLeft, vk::Oem4},
    {Qt::Key_Backslash, vk::Oem5}, {Qt::Key_BracketRight, vk::Oem6},
    {Qt::Key_Apostrophe, vk::Oem7},
};

// Punctuation keys of the typing block by X11 keycode (evdev, US arrangement).
constexpr KeyCode oemPositions[] = {
    {20, vk::OemMinus}, {21, vk::OemPlus}, {34, vk::Oem4}, {35, vk::Oem6}, {47, vk::Oem1},
    {48, vk::Oem7}, {49, vk::Oem3}, {51, vk::Oem5}, {59, vk::OemComma}, {60, vk::OemPeriod},
    {61, vk::Oem2}, {94, vk::Oem102},
};
// clang-format on

// The key at a physical position of the typing block, by X11 keycode. Used only when the
// reported key is a character that names no key of its own.
std::uint8_t PositionKeyOf([[maybe_unused]] quint32 scanCode)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Each string lists a key row from left to right, so the distance from the row's first keycode
    // is the index. Keycode 32 lies in the Q row: 32 - 24 = 8 picks "O", whatever letter the
    // layout types there.
    static constexpr char rowQ[] = "QWERTYUIOP", rowA[] = "ASDFGHJKL", rowZ[] = "ZXCVBNM";
    static constexpr char digits[] = "1234567890";
    // The digit row starts at 1 and ends at 0: keycode 10 gives "1" and keycode 19 gives "0".
    if (scanCode >= 10 && scanCode <= 19)
        return static_cast<std::uint8_t>(digits[scanCode - 10]);
    if (scanCode >= 24 && scanCode <= 33)
        return static_cast<std::uint8_t>(rowQ[scanCode - 24]);
    if (scanCode >= 38 && scanCode <= 46)
        return static_cast<std::uint8_t>(rowA[scanCode - 38]);
    if (scanCode >= 52 && scanCode <= 58)
        return static_cast<std::uint8_t>(rowZ[scanCode - 52]);
    return scanCode < 256 ? Lookup(oemPositions, static_cast<int>(scanCode)) : 0;
#else
    // Native scan codes are not X11 keycodes here, so no position is derived and the key ends up
    // without a code.
    return 0;
#endif
}

// The tables do give codes to Shift, Ctrl, Alt and their like, so without this test merely holding
// Ctrl down would count as a shortcut. Caps Lock and the other lock keys are not listed and do
// yield a value.
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ShortCutToText(TShortCut shortCut)
{
    // The test looks at the key code alone, so a value of only modifier bits, such as scCtrl,
    // gives an empty text rather than "Ctrl+". With a key, 0x404F splits into scCtrl and 0x4F and
    // reads "Ctrl+O".
    const auto code = static_cast<std::uint8_t>(shortCut & 0xFF);
    if (code == 0)
        return {};
    QString text;
    if (shortCut & scCtrl)
        text += u"Ctrl+"_s;
    if (shortCut & scAlt)
        text += u"Alt+"_s;
    if (shortCut & scShift)
        text += u"Shift+"_s;
    return text + KeyNameOf(code);
}

std::uint8_t VirtualKeyOf(const QKeyEvent& event)
{
    const int key = event.key();
    // Must come first, because Qt reports the same key for both blocks and only this flag tells
    // them apart: "5" gives 0x65 on the keypad and 0x35 in the digit row. Keypad keys that match
    // neither test, such as Enter or Home, go on to the general steps below.
    if (event.modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return static_cast<std::uint8_t>(vk::Numpad0 + (key - Qt::Key_0));
        if (const std::uint8_t code = Lookup(keypadKeys, key))
            return code;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint8_t>(key);
    // Small letters share the code of their capitals: "o" is 0x6F and becomes 0x4F. Unconverted,
    // 0x6F would be the code of the keypad's divide key.
    if (key >= 'a' && key <= 'z')
        return static_cast<std::uint8_t>(key - 'a' + 'A');
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<std::uint8_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<std::uint8_t>(vk::F1 + (key - Qt::Key_F1));
    // Shift+Tab arrives as Key_Backtab, which the table maps to plain Tab; ShortCutOf then adds
    // the Shift bit, giving 0x2009.
    if (const std::uint8_t code = Lookup(specialKeys, key))
        return code;
    // Has to run before the position step: unshifted punctuation also lies in the character range
    // tested below, and the character it types should win over where the key sits.
    if (const std::uint8_t code = Lookup(oemKeys, key))
        return code;
    // A shifted symbol ("!" on the 1 key) or a letter of a non-Latin script names no key by
    // itself; its position does. Latin letters beyond ASCII differ per layout: none.
    const bool shiftedSymbol = key > 0x20 && key < 0x7F;
    // Character keys carry their Unicode value, while Qt's named keys start at Key_Escape. The
    // bounds thus let through a Cyrillic letter such as 0x429, but neither "é" (0xE9) nor a named
    // key missing from the tables.
    const bool nonLatin = key > 0xFF && key < Qt::Key_Escape;
    // For "!" typed on the 1 key, keycode 10 leads to the code of "1". The Shift bit is still
    // added by ShortCutOf, so the shortcut reads "Shift+1".
    if (shiftedSymbol || nonLatin)
        return PositionKeyOf(event.nativeScanCode());
    return 0;
}

TShortCut ShortCutOf(const QKeyEvent& event)
{
    if (IsModifierKey(event.key()))
        return scNone;
    const std::uint8_t code = VirtualKeyOf(event);
    // Modifiers without a key code are dropped as a whole, so any result other than scNone has a
    // nonzero low byte.
    if (code == 0)
        return scNone;
    // The bits are added on top of the code without touching it: Ctrl+Shift+S becomes 0x53 +
    // 0x2000 + 0x4000 = 0x6053. Values built this way can be compared directly, as one combination
    // has one value.
    TShortCut value = code;
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::ShiftModifier)
        value |= scShift;
    if (mods & Qt::ControlModifier)
        value |= scCtrl;
    if (mods & Qt::AltModifier)
        value |= scAlt;
    return value;
}

} // namespace vcl
