"""The two things the end-to-end harness does to the X server directly, through libX11 (ctypes):
send WM_DELETE_WINDOW as a window manager does, and put extra characters on the keymap."""

import ctypes
import ctypes.util


class X11Error(AssertionError):
    """The display could not be opened or a request failed."""


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))
_x_errors = []
_xlib = None


def _x_error(display, event):
    # Xlib's default handler exits the process; record the error instead.
    _x_errors.append(event.contents.error_code)
    return 0


_x_error_handler = _X_ERROR_HANDLER(_x_error)


def _load_xlib():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_int)]
        lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int)]
        lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        lib.XSetErrorHandler(_x_error_handler)
        _xlib = lib
    return _xlib


# Characters that type_text can type besides the US layout's: Russian, Ukrainian and Belarusian
# letters and a little typography, in (unshifted, shifted) pairs.
EXTRA_KEYS = [(c, c.upper()) for c in "абвгдеёжзийклмнопрстуфхцчшщъыьэюяіїєґў"] + \
    [("«", "»"), ("—", "–"), ("№", "…")]


def _keysym(char):
    code = ord(char)
    return code if 0x20 <= code <= 0x7E or 0xA0 <= code <= 0xFF else 0x01000000 | code


def _keysym_char(keysym):
    if 0x20 <= keysym <= 0x7E or 0xA0 <= keysym <= 0xFF:
        return chr(keysym)
    if 0x01000100 <= keysym <= 0x0110FFFF:
        return chr(keysym - 0x01000000)
    return None


def prepare_keymap(display):
    """Put EXTRA_KEYS on spare keycodes before any client starts, and return every character the
    keymap now types.

    xdotool types a character missing from the keymap by remapping a keycode for an instant; a
    Qt client that reads the keymap after the mapping has been taken back sees another character
    or none. With the characters on the keymap from the start, nothing is remapped during a test.
    """
    xlib = _load_xlib()
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise X11Error(f"cannot open X display {display}")
    try:
        low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        xlib.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        table = xlib.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        syms = {low.value + i: [table[i * per.value + j] for j in range(per.value)]
                for i in range(count)}
        xlib.XFree(table)
        # Keycodes with no symbol or only vendor media keys (XF86...) are free for our use.
        spare = [k for k, s in syms.items() if all(v == 0 or 0x1008FF00 <= v <= 0x1008FFFF for v in s)]
        if len(spare) < len(EXTRA_KEYS):
            raise X11Error(f"only {len(spare)} spare keycodes for {len(EXTRA_KEYS)} extra keys")
        for keycode, (lower, upper) in zip(spare, EXTRA_KEYS):
            pair = (ctypes.c_ulong * 2)(_keysym(lower), _keysym(upper))
            xlib.XChangeKeyboardMapping(dpy, keycode, 2, pair, 1)
            syms[keycode] = list(pair)
        xlib.XSync(dpy, 0)
    finally:
        xlib.XCloseDisplay(dpy)
    chars = {_keysym_char(v) for s in syms.values() for v in s}
    chars.discard(None)
    return chars | {"\n", "\t"}


def send_wm_delete(display, window):
    """Send WM_PROTOCOLS/WM_DELETE_WINDOW to `window`, as a window manager's close button does."""
    xlib = _load_xlib()
    dpy = xlib.XOpenDisplay(display.encode())
    if not dpy:
        raise X11Error(f"cannot open X display {display}")
    try:
        del _x_errors[:]
        event = _XEvent()
        msg = event.xclient
        msg.type = 33  # ClientMessage
        msg.window = window
        msg.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        msg.format = 32
        msg.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        msg.data[1] = 0  # CurrentTime
        xlib.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        xlib.XSync(dpy, 0)
        if _x_errors:
            raise X11Error(f"X error {_x_errors[0]} sending WM_DELETE_WINDOW to {window:#x}")
    finally:
        xlib.XCloseDisplay(dpy)
