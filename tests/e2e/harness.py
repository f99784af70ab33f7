"""Drive the real Scrivlet executable in a private X server.

Each test gets its own Xvfb on a free display, starts the program there with a clean environment,
and talks to it only the way a user and a window manager would: real key presses (XTEST, through
xdotool), the clipboard, screenshots, window properties and the WM_DELETE_WINDOW message. There is
no window manager, so nothing has the keyboard focus until the harness gives it.

Every wait has a deadline and fails with a message that says what was awaited. Every process the
harness starts is ended by its id when the session closes, whatever happened; the children are
also tied to this process's life (PR_SET_PDEATHSIG), so a test runner that kills the test leaves
no X server or editor behind.

Needs: Xvfb, xdotool, xclip, xwininfo and xprop (x11-utils), import (imagemagick), libX11.
Beside it: x11.py (WM_DELETE_WINDOW and the keymap, through libX11) and pngimage.py (Image).
Set SCRIVLET_E2E_TIMEOUT_SCALE (e.g. 4) to lengthen every deadline on slow or sanitised builds.

Typical use::

    class ShellTest(harness.E2ETestCase):
        def test_typing(self):
            self.x.type_text("привет")
            self.assertEqual(self.x.memo_text(), "привет")

    if __name__ == "__main__":
        harness.main()
"""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from pngimage import Image  # noqa: F401  (tests read screenshots through harness.Image)
from x11 import EXTRA_KEYS, prepare_keymap, send_wm_delete  # noqa: F401

TIMEOUT_SCALE = float(os.environ.get("SCRIVLET_E2E_TIMEOUT_SCALE", "1") or "1")
MAIN_TITLE = "Штрихоль"
SCREEN = "1600x1200x24"
TOOL_TIMEOUT = 15.0


class HarnessError(AssertionError):
    """A wait ran out or a tool failed; reported by unittest as a test failure."""


def scaled(seconds):
    """A deadline in seconds, lengthened by SCRIVLET_E2E_TIMEOUT_SCALE."""
    return seconds * TIMEOUT_SCALE


def wait_until(predicate, timeout, what, interval=0.05):
    """Poll predicate() until it returns a true value, and return that value.

    Raises HarnessError naming `what` once `timeout` seconds (scaled) have passed.
    """
    end = time.monotonic() + scaled(timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise HarnessError(f"timed out after {scaled(timeout):.1f} s waiting for {what}")
        time.sleep(interval)


# --- processes ------------------------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _tie_to_parent(parent_pid):
    """preexec_fn: the child gets SIGKILL when the test process dies, however it dies."""
    def hook():
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if os.getppid() != parent_pid:
            os._exit(1)
    return hook


def _end_process(proc, grace=3.0):
    """Stop one child by its PID: SIGTERM, then SIGKILL after `grace` seconds; always reaped."""
    if proc.poll() is not None:
        return
    try:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout=10)
    except ProcessLookupError:
        proc.wait(timeout=10)


def _sigterm_to_exit(signum, frame):
    # Turn CTest's or a user's SIGTERM into an exception so that the cleanups run.
    raise SystemExit(128 + signum)


def _install_signal_handlers():
    for sig in (signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(sig) in (signal.SIG_DFL, None):
            signal.signal(sig, _sigterm_to_exit)


# --- the X server ---------------------------------------------------------------------------------

class XServer:
    """A private Xvfb on a display number that it picks itself (-displayfd), stopped by its PID."""

    def __init__(self, log_path, screen=SCREEN, dpi=96):
        self.log_path, self.screen, self.dpi = log_path, screen, dpi
        self.proc = None
        self.display = None

    def start(self, timeout=20):
        """Start Xvfb and return once it accepts clients; sets self.display (":N")."""
        if not shutil.which("Xvfb"):
            raise HarnessError("Xvfb is not installed")
        read_end, write_end = os.pipe()
        try:
            # Its chatter goes to a file: a pipe nobody reads could fill up and stall the server.
            with open(self.log_path, "ab") as log:
                self.proc = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen,
                     "-dpi", str(self.dpi), "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                    preexec_fn=_tie_to_parent(os.getpid()))
            os.close(write_end)
            write_end = -1
            number = b""
            end = time.monotonic() + scaled(timeout)
            while not number.endswith(b"\n"):
                left = end - time.monotonic()
                ready = select.select([read_end], [], [], max(left, 0))[0] if left > 0 else []
                if not ready:
                    raise HarnessError(f"Xvfb did not report a display within {scaled(timeout):.0f} s")
                chunk = os.read(read_end, 64)
                if not chunk:
                    with open(self.log_path, "rb") as log:
                        err = log.read().decode(errors="replace")
                    raise HarnessError(f"Xvfb ended before it was ready: {err[-2000:]}")
                number += chunk
            self.display = ":" + number.decode().strip()
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        return self.display

    def stop(self):
        """End Xvfb by its PID (no-op when it is not running)."""
        if self.proc is not None:
            _end_process(self.proc)
            self.proc = None


# --- the session bus ------------------------------------------------------------------------------

_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private session bus (dbus-daemon) in `folder`, stopped by its PID.

    It knows no services, so nothing is started on the program's behalf, whatever the machine
    has installed; and with a bus of its own the program never falls back to libdbus's X11
    autolaunch, which would leave files in its home. `popen_args` run it as another user.
    """

    def __init__(self, folder, popen_args=None):
        self.folder, self.popen_args = folder, popen_args or {}
        self.proc = None
        self.address = None

    def start(self, timeout=10):
        """Start the bus and return its address once it accepts clients."""
        if not shutil.which("dbus-daemon"):
            raise HarnessError("dbus-daemon is not installed")
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(_BUS_CONFIG.format(socket=os.path.join(self.folder, "bus")))
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--config-file", config, "--nofork", "--nopidfile", "--print-address"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")},
            preexec_fn=_tie_to_parent(os.getpid()), **self.popen_args)
        try:
            end = time.monotonic() + scaled(timeout)
            line = b""
            while not line.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                    raise HarnessError(f"dbus-daemon gave no address within {scaled(timeout):.0f} s")
                chunk = os.read(self.proc.stdout.fileno(), 512)
                if not chunk:
                    raise HarnessError(f"dbus-daemon ended at start (exit code {self.proc.wait()})")
                line += chunk
        except BaseException:
            self.stop()
            raise
        self.address = line.decode().strip()
        return self.address

    def stop(self):
        if self.proc is not None:
            _end_process(self.proc)
            self.proc.stdout.close()
            self.proc = None


# --- the editor process ---------------------------------------------------------------------------

class App:
    """One started editor process: its PID, its exit code, its captured stdout+stderr."""

    def __init__(self, proc, log_path):
        self.proc, self.log_path = proc, log_path

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def output(self):
        """Everything the program wrote to stdout and stderr so far."""
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def wait_exit(self, timeout=10):
        """Wait for the process to end and return its exit code (negative: killed by a signal)."""
        try:
            return self.proc.wait(timeout=scaled(timeout))
        except subprocess.TimeoutExpired:
            raise HarnessError(f"the program (pid {self.pid}) did not exit within "
                               f"{scaled(timeout):.0f} s") from None

    def check_alive(self):
        """Fail with the program's output if it has ended."""
        code = self.proc.poll()
        if code is not None:
            raise HarnessError(f"the program ended with exit code {code}; output:\n{self.output()[-4000:]}")


class BoxText:
    """The text a message box puts on the clipboard on Ctrl+C, split into its parts."""

    def __init__(self, raw):
        self.raw = raw
        parts = [p.strip("\n") for p in re.split(r"^-{5,}\n", raw, flags=re.M)]
        parts = [p for p in parts if p != ""]
        self.title = parts[0] if parts else ""
        self.text = parts[1] if len(parts) > 1 else ""
        self.buttons = parts[2].split() if len(parts) > 2 else []

    def __repr__(self):
        return f"BoxText(title={self.title!r}, text={self.text!r}, buttons={self.buttons!r})"


def _ere_escape(text):
    """Escape text for a POSIX extended regular expression (xdotool's --name)."""
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)


class Session:
    """One Xvfb with the processes started in it, and the tools that act on its windows.

    Close it with close() (E2ETestCase does so in its cleanup): that ends every process started
    here, the editor instances, helper processes and the X server, by their PIDs.
    """

    def __init__(self, screen=SCREEN, dpi=96):
        self.tmp = tempfile.mkdtemp(prefix="scrivlet-e2e-")
        self._procs = []
        self._clip_owner = None
        self.apps = []
        self.bus = None
        self.server = XServer(os.path.join(self.tmp, "xvfb.log"), screen, dpi)
        try:
            self.display = self.server.start()
            self.typable = prepare_keymap(self.display)
        except BaseException:
            self.close()
            raise
        self.tool_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                         "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "HOME": self.tmp}

    # lifecycle

    def start_app(self, exe=None, args=(), env=None, lang="C.UTF-8", argv0=None):
        """Start the editor in this X server and return its App.

        exe defaults to $SCRIVLET_EXE; argv0 is the name the program sees itself started by
        (default: exe). The environment is clean: PATH, DISPLAY,
        QT_QPA_PLATFORM=xcb, LANG/LC_ALL=lang, a fresh HOME and XDG_* directories, the address
        of the session's own bus, the sanitizers' *SAN_OPTIONS when set, and then `env` (values
        of None remove a name).
        """
        exe = exe or os.environ.get("SCRIVLET_EXE")
        if not exe or not os.access(exe, os.X_OK):
            raise HarnessError(f"no executable to test (SCRIVLET_EXE={exe!r})")
        n = len(self.apps)
        home = os.path.join(self.tmp, f"home{n}")
        runtime = os.path.join(self.tmp, f"run{n}")
        for d in (home, runtime):
            self.make_dir(d)
        full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                "XDG_RUNTIME_DIR": runtime,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
                "LANG": lang, "LC_ALL": lang, "NO_AT_BRIDGE": "1",
                "DBUS_SESSION_BUS_ADDRESS": self.bus_address(),
                **self.platform_env()}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                full[name] = os.environ[name]
        for name, value in (env or {}).items():
            if value is None:
                full.pop(name, None)
            else:
                full[name] = str(value)
        log_path = os.path.join(self.tmp, f"app{n}.log")
        with open(log_path, "wb") as log:
            proc = subprocess.Popen([argv0 or exe, *args], executable=exe, env=full, cwd=home,
                                    stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=_tie_to_parent(os.getpid()), **self.popen_args())
        app = App(proc, log_path)
        self.apps.append(app)
        self._procs.append(proc)
        return app

    def platform_env(self):
        """What start_app adds to tell the program where to show itself."""
        return {"DISPLAY": self.display, "QT_QPA_PLATFORM": "xcb"}

    def popen_args(self):
        """Extra subprocess.Popen arguments for the programs started here (e.g. a user)."""
        return {}

    def make_dir(self, path):
        """Create a private folder for the programs started here."""
        os.makedirs(path, mode=0o700)

    def bus_address(self):
        """The address of this session's own bus, started on first use."""
        if self.bus is None:
            folder = os.path.join(self.tmp, "bus")
            self.make_dir(folder)
            self.bus = SessionBus(folder, self.popen_args())
            self.bus.start()
        return self.bus.address

    def spawn(self, argv, **kwargs):
        """Start a helper process in this X server; it is ended by PID when the session closes."""
        proc = subprocess.Popen(argv, env=self.tool_env, preexec_fn=_tie_to_parent(os.getpid()),
                                **kwargs)
        self._procs.append(proc)
        return proc

    def set_layout(self, *setxkbmap_args):
        """Load another keyboard layout (setxkbmap arguments, e.g. "-layout", "de"), then put
        EXTRA_KEYS back on it; do it before starting a program, which reads the layout once."""
        if not shutil.which("setxkbmap"):
            raise HarnessError("setxkbmap is not installed (x11-xkb-utils)")
        self.run(["setxkbmap", *setxkbmap_args])
        self.typable = prepare_keymap(self.display)

    def hold_key(self, key):
        """Press `key` (an xdotool name such as "ISO_Level3_Shift") on the focused window and
        keep it down; release it with release_key. Other key presses leave it held."""
        self.run(["xdotool", "keydown", key])

    def release_key(self, key):
        """Release a key pressed with hold_key, on the window that has the focus now."""
        self.run(["xdotool", "keyup", key])

    def close(self):
        """End every process started here (children first, then Xvfb) and remove the temp dir."""
        try:
            while self._procs:
                # One that resists must not keep the others (and Xvfb) alive.
                proc = self._procs.pop()
                try:
                    _end_process(proc)
                except Exception as e:  # noqa: BLE001
                    sys.stderr.write(f"could not end pid {proc.pid}: {e}\n")
        finally:
            try:
                if self.bus is not None:
                    self.bus.stop()
            finally:
                self.stop_display()
                shutil.rmtree(self.tmp, ignore_errors=True)

    def stop_display(self):
        """End the display server, after everything that was shown on it."""
        self.server.stop()

    # tools

    def run(self, argv, timeout=TOOL_TIMEOUT, check=True, stdin=None):
        """Run a tool against this display and return its stdout (text); fails on a deadline."""
        try:
            done = subprocess.run(argv, env=self.tool_env, input=stdin, capture_output=True,
                                  timeout=scaled(timeout), preexec_fn=_tie_to_parent(os.getpid()))
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{argv[0]} did not finish within {scaled(timeout):.0f} s: {argv}") from None
        if check and done.returncode != 0:
            raise HarnessError(f"{argv} failed ({done.returncode}): "
                               f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode("utf-8", errors="replace")

    # windows

    def find_windows(self, name=None, pattern=None, pid=None, visible=True):
        """Ids of windows whose title is exactly `name` (or matches the ERE `pattern`), optionally
        of one process (`pid`, via _NET_WM_PID), only mapped ones unless visible=False."""
        # --all: a window must meet every criterion given (xdotool's default is any of them).
        argv = ["xdotool", "search", "--all"]
        if visible:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        if name is not None:
            argv += ["--name", "^" + _ere_escape(name) + "$"]
        elif pattern is not None:
            argv += ["--name", pattern]
        elif pid is None:
            argv += ["--name", ""]
        out = self.run(argv, check=False)
        return [int(w) for w in out.split()]

    def wait_window(self, name=None, pattern=None, pid=None, timeout=20, app=None):
        """Wait until a mapped window of that title exists and return its id.

        With `app`, fails at once (with its output) when that program ends while waiting.
        """
        what = f"a window named {name or pattern!r}"

        def probe():
            if app is not None:
                app.check_alive()
            found = self.find_windows(name=name, pattern=pattern, pid=pid)
            return found[0] if found else None
        return wait_until(probe, timeout, what, interval=0.1)

    def wait_new_window(self, before, pid=None, timeout=10):
        """Wait until a mapped window not in `before` (a collection of ids) appears; return it.

        Take `before` with find_windows(pid=...) just before the action that opens the window.
        """
        def probe():
            new = [w for w in self.find_windows(pid=pid) if w not in before]
            return new[0] if new else None
        return wait_until(probe, timeout, "a new window to appear")

    def wait_window_gone(self, window, timeout=10):
        """Wait until `window` is no longer mapped."""
        wait_until(lambda: not self.is_viewable(window), timeout, f"window {window:#x} to close")

    def focus(self, window, timeout=10):
        """Give `window` the keyboard focus, as a window manager would, and wait until it has it."""
        self.run(["xdotool", "windowfocus", "--sync", str(window)], timeout=timeout)
        wait_until(lambda: self.focused_window() == window, timeout, f"focus on window {window:#x}")

    def focused_window(self):
        """The id of the window that has the X input focus (0 when none)."""
        out = self.run(["xdotool", "getwindowfocus", "-f"], check=False).strip()
        return int(out) if out.isdigit() else 0

    def geometry(self, window):
        """(x, y, width, height) of `window` in screen pixels, from xwininfo."""
        info = self.window_info(window)
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def size(self, window):
        """(width, height) of `window` in device pixels."""
        return self.geometry(window)[2:]

    def window_info(self, window):
        """xwininfo's fields for `window` as a dict ("Width", "Map State", ...)."""
        out = self.run(["xwininfo", "-id", str(window)])
        info = {}
        for line in out.splitlines():
            key, sep, value = line.strip().partition(":")
            if sep:
                info[key.strip()] = value.strip()
        return info

    def is_viewable(self, window):
        """Whether `window` exists and is mapped (viewable)."""
        out = self.run(["xwininfo", "-id", str(window)], check=False)
        return "IsViewable" in out

    def prop(self, window, name):
        """The value of X property `name` on `window` as xprop prints it, or None when unset.

        One string comes back unquoted ("dark"); anything else as xprop prints it
        ('"a", "b"', "0x1, 0x2").
        """
        out = self.run(["xprop", "-id", str(window), name], check=False).strip()
        key, sep, value = out.partition("=")
        if not sep:
            key, sep, value = out.partition(":")
        if not sep or "not found" in out or "no such atom" in out:
            return None
        value = value.strip()
        single = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', value)
        return re.sub(r"\\(.)", r"\1", single.group(1)) if single else value

    def window_icons(self, window):
        """The images of the window's _NET_WM_ICON as (width, height, pixels), pixels being
        width * height ARGB integers row by row; [] when the window has no icon."""
        # -len: xprop shows only the first 250000 bytes of a property by default.
        out = self.run(["xprop", "-id", str(window), "-notype", "-len", str(1 << 26),
                        "-f", "_NET_WM_ICON", "32c",
                        " = $0+\n", "_NET_WM_ICON"], check=False)
        if " = " not in out:
            return []
        values = [int(v) for v in out.split(" = ", 1)[1].split(",")]
        icons, i = [], 0
        while i + 2 <= len(values):
            width, height = values[i], values[i + 1]
            icons.append((width, height, values[i + 2:i + 2 + width * height]))
            i += 2 + width * height
        return icons

    def title(self, window):
        """The window's title (_NET_WM_NAME, else WM_NAME)."""
        return self.run(["xdotool", "getwindowname", str(window)]).rstrip("\n")

    def close_window(self, window):
        """Ask `window` to close, as a window manager's close button does (WM_DELETE_WINDOW)."""
        send_wm_delete(self.display, window)

    # input

    def key(self, *keys, delay=None, clear=True):
        """Press and release each key chord in turn to the focused window (xdotool names:
        "ctrl+m", "shift+Tab", "alt+k", "Escape", "F1"); held modifiers are cleared first unless
        `clear` is false, which leaves a key held with hold_key down."""
        argv = ["xdotool", "key"] + (["--clearmodifiers"] if clear else [])
        if delay is not None:
            argv += ["--delay", str(delay)]
        self.run(argv + list(keys))

    def type_text(self, text, delay=20):
        """Type `text` into the focused window: ASCII, Latin-1 and the characters of EXTRA_KEYS
        (Cyrillic among them); fails at once on any other character."""
        missing = sorted(set(text) - self.typable)
        if missing:
            raise HarnessError(f"not on the test keymap (add to harness.EXTRA_KEYS): {missing}")
        self.run(["xdotool", "type", "--clearmodifiers", "--delay", str(delay), "--", text],
                 timeout=TOOL_TIMEOUT + len(text) * delay / 1000 * 3)

    def click(self, window, x, y, button=1):
        """Click at (x, y) relative to `window`."""
        self.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                  "click", str(button)])

    # clipboard

    def clipboard(self):
        """The CLIPBOARD selection as text, or None when no one owns it or it has no text."""
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                              env=self.tool_env, capture_output=True, timeout=scaled(TOOL_TIMEOUT),
                              preexec_fn=_tie_to_parent(os.getpid()))
        return done.stdout.decode("utf-8", errors="replace") if done.returncode == 0 else None

    def set_clipboard(self, text):
        """Own the CLIPBOARD with `text` (an xclip kept in the foreground, ended on close)."""
        if self._clip_owner is not None:
            _end_process(self._clip_owner)
        self._clip_owner = self.spawn(["xclip", "-quiet", "-i", "-selection", "clipboard"],
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self._clip_owner.stdin.write(text.encode())
        self._clip_owner.stdin.close()
        wait_until(lambda: self.clipboard() == text, 10, "xclip to own the clipboard")

    def wait_clipboard(self, changed_from, timeout=10):
        """Wait until the clipboard holds something other than `changed_from`; return it."""
        seen = []

        def probe():
            seen[:] = [self.clipboard()]
            return seen[0] is not None and seen[0] != changed_from
        wait_until(probe, timeout, f"the clipboard to change from {changed_from!r}")
        return seen[0]

    def copy_text(self, copy_keys=("ctrl+c",), timeout=3):
        """Put a marker on the clipboard, press `copy_keys`, and return what they copied.

        Returns "" when the keys copied nothing (the marker stayed for `timeout` seconds), so
        an empty result is told apart from a stale clipboard; that case costs the timeout.
        """
        marker = f"<scrivlet-e2e-marker {time.monotonic_ns()}>"
        self.set_clipboard(marker)
        self.key(*copy_keys)
        try:
            return self.wait_clipboard(marker, timeout=timeout)
        except HarnessError:
            return ""

    def memo_text(self):
        """The whole text of the focused text area: Ctrl+A, Ctrl+C, then Ctrl+End so that the
        selection is gone and the caret is at the end again. Line breaks come back as "\\n"."""
        text = self.copy_text(("ctrl+a", "ctrl+c"))
        self.key("ctrl+End")
        return text

    def box_text(self, window):
        """Focus a message box and read its title, text and buttons through its Ctrl+C copy.

        Needs a box that copies itself on Ctrl+C in the Windows format (dashed lines between
        title, text and buttons). Qt's QMessageBox does that only on Windows; on X11 the
        program's own box must provide it, or this fails with a clear message.
        """
        self.focus(window)
        raw = self.copy_text(("ctrl+c",))
        if not raw:
            raise HarnessError(f"window {window:#x} copied no text on Ctrl+C")
        return BoxText(raw)

    # pictures

    def screenshot(self, window="root", path=None):
        """Capture `window` (an id, or "root" for the screen) to a PNG and return its Image.

        The PNG is kept at `path` when given (e.g. to look at it), else in the session's temp dir.
        """
        if path is None:
            path = os.path.join(self.tmp, f"shot-{time.monotonic_ns()}.png")
        target = "root" if window == "root" else str(window)
        self.run(["import", "-silent", "-window", target, "-define", "png:compression-filter=0",
                  "PNG24:" + path], timeout=30)
        return Image.from_png(path)


class E2ETestCase(unittest.TestCase):
    """Base class: each test runs in its own Xvfb with one editor whose main window is mapped
    and focused.

    Override in a subclass: SESSION (the session class; wayland.WaylandSession runs it on a
    compositor), EXTRA_ENV (added to the program's environment, e.g.
    {"QT_SCALE_FACTOR": "1.5"}), LANG, EXE (else $SCRIVLET_EXE), ARGS (its command line),
    LAYOUT (setxkbmap arguments loaded first, e.g.
    ("-layout", "de")), WAIT_FOR_MAIN (False when the test expects something other than the
    main window first). In the test:
    self.x (the Session), self.app (the App), self.main (the main window's id or None).
    """

    SESSION = Session
    EXTRA_ENV = {}
    LANG = "C.UTF-8"
    EXE = None
    ARGS = ()
    LAYOUT = ()
    WAIT_FOR_MAIN = True
    MAIN_TITLE = MAIN_TITLE

    def setUp(self):
        self.x = self.SESSION()
        self.addCleanup(self._finish)
        if self.LAYOUT:
            self.x.set_layout(*self.LAYOUT)
        self.app = self.x.start_app(exe=self.EXE, args=self.ARGS, env=self.EXTRA_ENV,
                                    lang=self.LANG)
        self.main = None
        if self.WAIT_FOR_MAIN:
            self.main = self.x.wait_window(self.MAIN_TITLE, pid=self.app.pid, app=self.app)
            self.x.focus(self.main)

    def _finish(self):
        try:
            for app in self.x.apps:
                text = app.output().strip()
                if text:
                    sys.stderr.write(f"--- output of pid {app.pid} ---\n{text}\n")
        finally:
            self.x.close()

    def close_main_and_wait(self, timeout=10):
        """Close the main window as a window manager would and return the exit code."""
        self.x.close_window(self.main)
        return self.app.wait_exit(timeout)


def main():
    """unittest.main() with one extra option: `--exe PATH` sets SCRIVLET_EXE, so that one
    script can test other builds of the executable (scrivlet_add_e2e passes ARGS through)."""
    argv = list(sys.argv)
    if "--exe" in argv:
        i = argv.index("--exe")
        os.environ["SCRIVLET_EXE"] = os.path.abspath(argv[i + 1])
        del argv[i:i + 2]
    _install_signal_handlers()
    unittest.main(argv=argv, verbosity=2)
