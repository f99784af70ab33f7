"""Drive the real Scrivlet executable on a private headless Wayland compositor (sway).

WaylandSession does for Wayland what harness.Session does for X11, with the same methods where
Wayland has the same thing: the program is started on the `wayland` platform plugin, keys and
clicks come from one virtual keyboard and pointer kept for the whole session (the tests' own
helper, scrivlet_vinput, with a real keymap), windows are the compositor's containers
(their ids are sway's container ids), the clipboard is read and set with wl-paste and wl-copy,
and screenshots come from grim. Drop-downs are popups, which the compositor does not list as
windows; see them in a screenshot.

sway refuses to run as root: then the compositor, the bus, the program and the tools all run as
an unprivileged user of their own (TEST_USER, created when missing), in folders it owns.
Where the compositor cannot start, `main()` reports why and exits with SKIP_CODE, which CTest
shows as a skipped test.

Needs: sway, wl-clipboard, grim, dbus-daemon, Qt's wayland plugin (qt6-wayland), and
$SCRIVLET_VINPUT (the helper, set by CMake).
"""

import json
import os
import pwd
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import harness
from harness import HarnessError, scaled, wait_until

TEST_USER = "scrivlet-test"
SKIP_CODE = 77
SCREEN = (1600, 1200)
DEFAULT_LAYOUT = "us,ru"
_MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}

_SWAY_CONFIG = """xwayland disable
output HEADLESS-1 resolution {width}x{height} position 0 0
# Windows keep the size they ask for, as on a desktop without tiling.
for_window [app_id=".*"] floating enable
focus_follows_mouse no
"""


class Unavailable(Exception):
    """The compositor cannot run here; the message says why."""


def _ids():
    """(uid, gid) the compositor and the program run as: TEST_USER when this runs as root."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    for _ in range(50):
        try:
            entry = pwd.getpwnam(TEST_USER)
            return entry.pw_uid, entry.pw_gid
        except KeyError:
            pass
        if not shutil.which("useradd"):
            raise Unavailable(f"no user {TEST_USER} and no useradd to create it")
        # Tests running side by side may race to create it; one wins, the others find it.
        subprocess.run(["useradd", "--system", "--user-group", "--no-create-home",
                        "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin", TEST_USER],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        time.sleep(0.1)
    raise Unavailable(f"could not create the user {TEST_USER}")


def _read_line(pipe, timeout, what):
    """One line from a child's pipe, within `timeout` seconds (scaled)."""
    end = time.monotonic() + scaled(timeout)
    line = b""
    while not line.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([pipe], [], [], left)[0]:
            raise HarnessError(f"timed out after {scaled(timeout):.1f} s waiting for {what}")
        chunk = os.read(pipe.fileno(), 1)
        if not chunk:
            raise HarnessError(f"{what}: the helper ended")
        line += chunk
    return line.decode("utf-8", errors="replace").rstrip("\n")


class Compositor:
    """A headless sway with its own runtime folder, stopped by its PID."""

    def __init__(self, folder, popen_args, screen=SCREEN):
        self.folder, self.popen_args, self.screen = folder, popen_args, screen
        self.runtime = os.path.join(folder, "runtime")
        self.proc = None
        self.env = None

    def start(self, timeout=20):
        """Start sway; return the environment its clients need once it takes them."""
        if not shutil.which("sway"):
            raise Unavailable("sway is not installed")
        config = os.path.join(self.folder, "sway.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(_SWAY_CONFIG.format(width=self.screen[0], height=self.screen[1]))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.folder,
               "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman", "WLR_HEADLESS_OUTPUTS": "1"}
        log_path = os.path.join(self.folder, "sway.log")
        with open(log_path, "wb") as log:
            self.proc = subprocess.Popen(["sway", "--config", config], env=env, cwd=self.folder,
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         preexec_fn=harness._tie_to_parent(os.getpid()),
                                         **self.popen_args)

        def sockets():
            if self.proc.poll() is not None:
                with open(log_path, "rb") as log:
                    tail = log.read().decode(errors="replace")[-1500:]
                raise Unavailable(f"sway ended at start (exit code {self.proc.returncode}): {tail}")
            names = os.listdir(self.runtime)
            display = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            return (display[0], ipc[0]) if display and ipc else None
        try:
            display, ipc = wait_until(sockets, timeout, "sway to open its sockets")
        except HarnessError as e:
            self.stop()
            raise Unavailable(str(e)) from None
        except BaseException:
            self.stop()
            raise
        self.env = {"PATH": env["PATH"], "HOME": self.folder, "XDG_RUNTIME_DIR": self.runtime,
                    "WAYLAND_DISPLAY": display, "SWAYSOCK": os.path.join(self.runtime, ipc),
                    "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        return self.env

    def stop(self):
        if self.proc is not None:
            harness._end_process(self.proc)
            self.proc = None


class Input:
    """The session's virtual keyboard and pointer: the helper process, one command per line."""

    def __init__(self, proc):
        self.proc = proc
        self.held = []

    def command(self, line, timeout=harness.TOOL_TIMEOUT):
        if "\n" in line:
            raise HarnessError(f"an input command is one line: {line!r}")
        try:
            self.proc.stdin.write((line + "\n").encode())
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise HarnessError(f"the input helper has ended ({self.proc.poll()})") from None
        reply = _read_line(self.proc.stdout, timeout, f"the input helper to do {line!r}")
        if reply != "ok":
            raise HarnessError(f"input helper: {line!r}: {reply}")


class WaylandSession(harness.Session):
    """One headless sway with the processes started on it, and the tools that act on it.

    Same use as harness.Session; close() ends every process by its PID, the compositor last.
    """

    def __init__(self, screen=SCREEN, dpi=96):
        del dpi  # the headless output has no physical size; Qt counts 96 dpi at scale 1
        self.tmp = tempfile.mkdtemp(prefix="scrivlet-wl-")
        self._procs = []
        self._clip_owner = None
        self.apps = []
        self.bus = None
        self.compositor = None
        self.input = None
        self.typable = None
        self.screen = screen
        try:
            self.uid, self.gid = _ids()
            os.chmod(self.tmp, 0o755)
            folder = os.path.join(self.tmp, "compositor")
            self.make_dir(folder)
            self.make_dir(os.path.join(folder, "runtime"))
            self.compositor = Compositor(folder, self.popen_args(), screen)
            self.tool_env = self.compositor.start()
            self.display = self.tool_env["WAYLAND_DISPLAY"]
            self.input = self._start_input(DEFAULT_LAYOUT)
        except BaseException:
            self.close()
            raise

    def _start_input(self, layout):
        exe = os.environ.get("SCRIVLET_VINPUT")
        if not exe or not os.access(exe, os.X_OK):
            raise Unavailable(f"the input helper was not built (SCRIVLET_VINPUT={exe!r})")
        proc = self.spawn([exe, layout], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
        try:
            ready = _read_line(proc.stdout, 10, "the virtual keyboard and pointer")
        except HarnessError as e:
            raise Unavailable(f"{e}: {proc.stderr.read1().decode(errors='replace')}") from None
        if ready != "ready":
            raise Unavailable(f"the virtual keyboard and pointer did not start: {ready}")
        return Input(proc)

    # what harness.Session.start_app and spawn use

    def platform_env(self):
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.display,
                "XDG_RUNTIME_DIR": self.compositor.runtime}

    def popen_args(self):
        if os.getuid() == self.uid:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def make_dir(self, path):
        os.makedirs(path, mode=0o700)
        if os.getuid() != self.uid:
            os.chown(path, self.uid, self.gid)

    def spawn(self, argv, **kwargs):
        proc = subprocess.Popen(argv, env=self.tool_env,
                                preexec_fn=harness._tie_to_parent(os.getpid()),
                                **self.popen_args(), **kwargs)
        self._procs.append(proc)
        return proc

    def run(self, argv, timeout=harness.TOOL_TIMEOUT, check=True, stdin=None):
        try:
            done = subprocess.run(argv, env=self.tool_env, input=stdin, capture_output=True,
                                  timeout=scaled(timeout), cwd=self.compositor.folder,
                                  preexec_fn=harness._tie_to_parent(os.getpid()),
                                  **self.popen_args())
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{argv[0]} did not finish within {scaled(timeout):.0f} s: {argv}") from None
        if check and done.returncode != 0:
            said = (done.stderr or done.stdout).decode(errors="replace").strip()
            raise HarnessError(f"{argv} failed ({done.returncode}): {said}")
        return done.stdout.decode("utf-8", errors="replace")

    def stop_display(self):
        if self.input is not None:
            for pipe in (self.input.proc.stdin, self.input.proc.stdout,
                         self.input.proc.stderr):
                pipe.close()
        if self.compositor is not None:
            self.compositor.stop()

    def set_layout(self, *setxkbmap_args):
        """Load another keymap on the session's keyboard (setxkbmap-style arguments:
        "-layout", "de" [, "-variant", "nodeadkeys"])."""
        args = dict(zip(setxkbmap_args[0::2], setxkbmap_args[1::2]))
        line = f"keymap {args.get('-layout', 'us')}"
        if args.get("-variant"):
            line += f" {args['-variant']}"
        self.input.command(line)

    # windows: sway's containers

    def _views(self):
        tree = json.loads(self.run(["swaymsg", "--raw", "-t", "get_tree"]))
        found, todo = [], [tree]
        while todo:
            node = todo.pop()
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            todo += node.get("nodes", []) + node.get("floating_nodes", [])
        return found

    def _view(self, window):
        return next((n for n in self._views() if n["id"] == window), None)

    def find_windows(self, name=None, pattern=None, pid=None, visible=True):
        """Ids of the containers whose title is `name` (or matches the regular expression
        `pattern`), optionally of one process; only the visible ones unless visible=False."""
        found = []
        for node in sorted(self._views(), key=lambda n: n["id"]):
            title = node.get("name") or ""
            if visible and not node.get("visible"):
                continue
            if pid is not None and node["pid"] != pid:
                continue
            if name is not None and title != name:
                continue
            if pattern is not None and not re.search(pattern, title):
                continue
            found.append(node["id"])
        return found

    def is_viewable(self, window):
        node = self._view(window)
        return bool(node and node.get("visible"))

    def focus(self, window, timeout=10):
        self.run(["swaymsg", f"[con_id={window}]", "focus"], timeout=timeout)
        wait_until(lambda: self.focused_window() == window, timeout, f"focus on window {window}")

    def focused_window(self):
        return next((n["id"] for n in self._views() if n.get("focused")), 0)

    def geometry(self, window):
        """(x, y, width, height) of the window's own surface, without the compositor's frame."""
        node = self._view(window)
        if node is None:
            raise HarnessError(f"no window {window}")
        outer, inner = node["rect"], node["window_rect"]
        return (outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"])

    def title(self, window):
        node = self._view(window)
        if node is None:
            raise HarnessError(f"no window {window}")
        return node.get("name") or ""

    def app_id(self, window):
        node = self._view(window)
        return node.get("app_id") if node else None

    def move_window(self, window, x, y):
        """Put the window's frame at (x, y) of the screen (the compositor centres new ones)."""
        self.run(["swaymsg", f"[con_id={window}]", "move", "absolute", "position", str(x), str(y)])

    def close_window(self, window):
        """Ask the window to close, as the compositor's close binding does."""
        self.run(["swaymsg", f"[con_id={window}]", "kill"])

    def window_info(self, window):
        raise HarnessError("window_info reads X11 windows only")

    def prop(self, window, name):
        raise HarnessError("prop reads X11 window properties only")

    def window_icons(self, window):
        raise HarnessError("window_icons reads X11 window properties only")

    def click(self, window, x, y, button=1):
        """Click at (x, y) relative to `window` (1 left, 2 middle, 3 right button)."""
        left, top, _, _ = self.geometry(window)
        self.input.command(f"move {left + x} {top + y} {self.screen[0]} {self.screen[1]}")
        self.input.command(f"click {button}")

    # input

    def hold_key(self, key):
        """Press the key of keysym `key` (e.g. "ISO_Level3_Shift") and keep it down."""
        self.input.command(f"down {key}")
        self.input.held.append(key)

    def release_key(self, key):
        if key in self.input.held:
            self.input.held.remove(key)
            self.input.command(f"up {key}")

    def key(self, *keys, delay=None, clear=True):
        """Press and release each chord in turn ("ctrl+o", "shift+Tab", "alt+k", "F1"); keys
        held with hold_key are let go meanwhile unless `clear` is false."""
        held = list(self.input.held) if clear else []
        for key in held:
            self.release_key(key)
        try:
            for chord in keys:
                *mods, last = chord.split("+")
                names = [_MODIFIERS.get(m.lower(), m) for m in mods]
                for name in names:
                    self.input.command(f"down {name}")
                self.input.command(f"tap {last}")
                for name in reversed(names):
                    self.input.command(f"up {name}")
                if delay:
                    time.sleep(delay / 1000)
        finally:
            for key in held:
                self.hold_key(key)

    def type_text(self, text, delay=None):
        """Type `text` with the characters' own keys and levels of the current keymap (by
        default US and Russian); fails on a character that no key of it gives."""
        lines = text.split("\n")
        for i, line in enumerate(lines):
            if line:
                self.input.command(f"type {line}")
            if i + 1 < len(lines):
                self.input.command("tap Return")

    # clipboard

    def clipboard(self, primary=False, mime="text/plain;charset=utf-8"):
        """The clipboard (or the primary selection) as `mime`, or None when there is none."""
        argv = ["wl-paste", "--no-newline", "--type", mime] + (["--primary"] if primary else [])
        try:
            done = subprocess.run(argv, env=self.tool_env, capture_output=True,
                                  timeout=scaled(harness.TOOL_TIMEOUT),
                                  preexec_fn=harness._tie_to_parent(os.getpid()),
                                  **self.popen_args())
        except subprocess.TimeoutExpired:
            raise HarnessError(f"wl-paste did not finish: {argv}") from None
        return done.stdout.decode("utf-8", errors="replace") if done.returncode == 0 else None

    def clipboard_types(self, primary=False):
        """The types the clipboard's (or the primary selection's) owner offers."""
        argv = ["wl-paste", "--list-types"] + (["--primary"] if primary else [])
        return self.run(argv, check=False).split()

    def set_clipboard(self, text):
        """Own the clipboard with `text` (a wl-copy kept in the foreground, ended on close).

        Qt takes a new selection in as soon as the compositor offers it, but delivers keys
        later: wait until a paste has shown its effect before the clipboard changes again.
        """
        previous = self._clip_owner
        self._clip_owner = self.spawn(["wl-copy", "--foreground"], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._clip_owner.stdin.write(text.encode())
        self._clip_owner.stdin.close()
        wait_until(lambda: self.clipboard() == text, 10, "wl-copy to own the clipboard")
        # Only now: ended first, it would leave the clipboard empty for a moment.
        if previous is not None:
            self._let_go(previous)

    @staticmethod
    def _let_go(owner):
        """End a wl-copy that has lost the clipboard: it goes by itself, removing its file in
        /tmp, which a signal would leave behind."""
        try:
            owner.wait(timeout=scaled(3))
        except subprocess.TimeoutExpired:
            harness._end_process(owner)

    def close(self):
        try:
            if self._clip_owner is not None and self._clip_owner.poll() is None and self.input:
                self.run(["wl-copy", "--clear"], check=False)
                self._let_go(self._clip_owner)
        finally:
            super().close()

    # pictures

    def screenshot(self, window="root", path=None):
        """Capture the screen, or the area of `window`, to a PNG and return its Image."""
        if path is None:
            path = os.path.join(self.compositor.folder, f"shot-{time.monotonic_ns()}.png")
        argv = ["grim", "-t", "png", "-l", "1"]
        if window != "root":
            x, y, width, height = self.geometry(window)
            argv += ["-g", f"{x},{y} {width}x{height}"]
        self.run(argv + [path], timeout=30)
        return harness.Image.from_png(path)


class WaylandTestCase(harness.E2ETestCase):
    """harness.E2ETestCase on the compositor: the main window is shown and has the keyboard."""

    SESSION = WaylandSession


def available():
    """None when a compositor starts here, else why not."""
    try:
        WaylandSession().close()
    except Unavailable as e:
        return str(e)
    return None


def main():
    """harness.main(), or a skip (exit code SKIP_CODE) with the reason when sway cannot run."""
    why = available()
    if why:
        sys.stdout.write(f"SKIP: the Wayland compositor cannot run here: {why}\n")
        sys.exit(SKIP_CODE)
    harness.main()

