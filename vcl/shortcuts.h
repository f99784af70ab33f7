// Shortcut values: the virtual-key code of a key press, the modifiers held with it, and the
// text a menu shows for them.
#pragma once

#include <QString>
#include <cstdint>

class QKeyEvent;

namespace vcl {

// A menu item's key combination: the virtual-key code in the low 8 bits plus modifier bits.
using TShortCut = std::uint16_t;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

// "Ctrl+", "Alt+", "Shift+" in that order for the modifiers present, then the key's name;
// 0 gives "".
QString ShortCutToText(TShortCut shortCut);

// The virtual-key code of a key press, 0 when the key has none. Letters and digits map by the
// key Qt reports; only when that is a non-Latin character or a shifted symbol ("!") does the
// physical key position decide (X11 keycodes, US arrangement), as a Russian layout expects
// Ctrl+O on the key that types "щ". Latin letters outside ASCII give 0.
std::uint8_t VirtualKeyOf(const QKeyEvent& event);

// The shortcut value of a key press: its virtual-key code plus scShift/scCtrl/scAlt for the
// modifiers held (Meta and the keypad flag do not count). 0 when the key has no virtual-key
// code or is itself a modifier key.
TShortCut ShortCutOf(const QKeyEvent& event);

} // namespace vcl
