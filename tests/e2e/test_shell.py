"""The application shell end to end: the real executable in Xvfb, driven by real key presses."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness


def open_kzkzkz(case):
    """Press Alt+K in the main window; return the id of the drop-down window that opens."""
    before = case.x.find_windows(pid=case.app.pid)
    case.x.key("alt+k")
    return case.x.wait_new_window(before, pid=case.app.pid)


def client_size(case, scale):
    """The main window's client area in device pixels, measured from outside.

    There is no window manager, hence no frame: the X window is the menu bar plus the client
    area. Its width is the client width. The menu bar is drawn inside the window, so its height
    is taken from the "kzkzkz" drop-down, which opens directly below it: the client height is
    the window's height less the drop-down's top edge. Qt rounds the window's height and the
    drop-down's position alike when it scales them, so the difference is exact.
    """
    x, y, width, height = case.x.geometry(case.main)
    popup = open_kzkzkz(case)
    px, py, _, _ = case.x.geometry(popup)
    case.x.key("Escape")
    case.x.wait_window_gone(popup)
    # Its left edge lies past the two captions before "kzkzkz": not the first drop-down.
    case.assertGreater(px - x, 40 * scale, "the drop-down is not under the third item")
    return width, height - (py - y)


class ShellTest(harness.E2ETestCase):
    def test_cyrillic_typing_and_ctrl_m_inserts_nothing(self):
        self.assertEqual(self.x.memo_text(), "", "the text area does not start empty")
        self.x.type_text("привет")
        self.x.key("ctrl+m")
        self.x.type_text(" мир")
        self.assertEqual(self.x.memo_text(), "привет мир")
        # Enter is no shortcut: it still breaks the line.
        self.x.key("Return")
        self.x.type_text("ещё")
        self.assertEqual(self.x.memo_text(), "привет мир\nещё")

    def test_tab_and_shift_tab_insert_nothing_and_keep_focus(self):
        self.x.type_text("a")
        self.x.key("Tab")
        self.x.type_text("b")
        self.x.key("shift+Tab")
        self.x.type_text("c")
        # The letters typed after each focus key still land in the text area.
        self.assertEqual(self.x.memo_text(), "abc")
        self.assertEqual(self.x.focused_window(), self.main)

    def test_alt_k_opens_the_kzkzkz_drop_down(self):
        popup = open_kzkzkz(self)
        self.assertTrue(self.x.is_viewable(popup))
        self.assertNotEqual(popup, self.main)
        # Esc closes the drop-down, leaving its caption highlighted on the bar; a second Esc
        # leaves the bar, and the text area takes typing again.
        self.x.key("Escape")
        self.x.wait_window_gone(popup)
        self.x.key("Escape")
        self.x.type_text("k")
        self.assertEqual(self.x.memo_text(), "k")

    def test_client_area_at_96_dpi(self):
        width, height = client_size(self, 1)
        self.assertEqual(width, 927)
        self.assertEqual(height, 672)

    def test_typing_a_first_letter_in_an_open_drop_down(self):
        # "kzkzkz": "п" only moves the highlight between two items, so nothing runs.
        popup = open_kzkzkz(self)
        self.x.type_text("пп")
        self.assertTrue(self.x.is_viewable(popup))
        self.x.key("Escape", "Escape")
        self.x.wait_window_gone(popup)
        self.assertEqual(self.x.memo_text(), "")
        # "Филе", opened with the mouse: "б" is the one item that begins with it, and closes.
        before = self.x.find_windows(pid=self.app.pid)
        self.x.click(self.main, 12, 8)
        self.x.wait_new_window(before, pid=self.app.pid)
        self.x.type_text("б")
        self.assertEqual(self.app.wait_exit(10), 0)

    def test_close_by_window_manager_exits_0(self):
        self.x.type_text("текст без вопроса")
        self.assertEqual(self.close_main_and_wait(), 0)


class ScaledShellTest(harness.E2ETestCase):
    EXTRA_ENV = {"QT_SCALE_FACTOR": "1.5"}

    def test_client_area_at_scale_1_5(self):
        width, height = client_size(self, 1.5)
        self.assertEqual(width, 1391)
        self.assertEqual(height, 1008)
        self.assertEqual(self.close_main_and_wait(), 0)


class CommandLineTest(harness.E2ETestCase):
    # Qt's own options and a file name: the program reads none of them.
    ARGS = ("-qwindowtitle", "X", "-reverse", "-qwindowgeometry", "300x200", "-platform", "bogus",
            "notes.txt")

    def test_qt_options_and_a_file_name_are_ignored(self):
        # setUp found the window by its own caption, not "X", so -platform did not stop it.
        self.assertEqual(self.x.title(self.main), harness.MAIN_TITLE)
        self.assertEqual(client_size(self, 1), (927, 672))
        # Not mirrored: "kzkzkz" stands in the left half of the menu bar.
        x, _, width, _ = self.x.geometry(self.main)
        popup = open_kzkzkz(self)
        self.assertLess(self.x.geometry(popup)[0] - x, width // 2, "the menu bar is mirrored")
        self.x.key("Escape", "Escape")
        self.x.wait_window_gone(popup)
        self.assertEqual(self.x.memo_text(), "")
        self.assertEqual(self.close_main_and_wait(), 0)


def open_message(case, app):
    """Press F1 in the focused main window; return the id of the message box that opens."""
    before = case.x.find_windows(pid=app.pid)
    case.x.key("F1")
    return case.x.wait_new_window(before, pid=app.pid)


class LinkedTitleTest(harness.E2ETestCase):
    """A symbolic link named TEXT.Tool to the executable is started; its boxes say "Text"."""

    def setUp(self):
        folder = tempfile.mkdtemp(prefix="scrivlet-link-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.folder = folder
        self.EXE = os.path.join(folder, "TEXT.Tool")
        os.symlink(os.path.abspath(os.environ["SCRIVLET_EXE"]), self.EXE)
        super().setUp()

    def test_message_caption_through_a_link(self):
        box = open_message(self, self.app)
        self.assertEqual(self.x.box_text(box).title, "Text")
        self.assertEqual(self.x.title(box), "Text")

    def test_message_caption_through_a_link_found_in_path(self):
        path = self.folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        app = self.x.start_app(exe=self.EXE, argv0="TEXT.Tool", env={"PATH": path})
        main = self.x.wait_window(harness.MAIN_TITLE, pid=app.pid, app=app)
        self.x.focus(main)
        self.assertEqual(self.x.box_text(open_message(self, app)).title, "Text")


class AltGrTest(harness.E2ETestCase):
    """A layout with AltGr: while it is held no shortcut matches, and once it has been let go in
    another window the shortcuts work again."""

    LAYOUT = ("-layout", "de")
    ALTGR = "ISO_Level3_Shift"

    def test_altgr_released_in_another_window(self):
        other = self.x.start_app()
        other_main = self.x.wait_window(harness.MAIN_TITLE, pid=other.pid, app=other)
        self.x.focus(self.main)
        before = self.x.find_windows(pid=self.app.pid)
        self.x.hold_key(self.ALTGR)
        self.addCleanup(self.x.release_key, self.ALTGR)
        # F1 runs nothing; AltGr+Q types "@", which a box opened by F1 would have taken.
        self.x.key("F1", "q", clear=False)
        self.x.focus(other_main)
        self.x.release_key(self.ALTGR)
        self.x.focus(self.main)
        self.assertEqual(self.x.find_windows(pid=self.app.pid), before)
        self.assertEqual(self.x.memo_text(), "@")
        open_message(self, self.app)


class NoPlatformTest(unittest.TestCase):
    """Where Qt cannot start, the failure is told on standard error and the exit code is 1."""

    def start(self, **env):
        exe = os.environ["SCRIVLET_EXE"]
        full = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                "LC_ALL": "C.UTF-8", "HOME": tempfile.gettempdir(), **env}
        return subprocess.run([exe], env=full, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=harness.scaled(30))

    def test_no_display(self):
        # No X server listens on a display this high.
        done = self.start(QT_QPA_PLATFORM="xcb", DISPLAY=":65000")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b"could not connect to display :65000", done.stderr)
        self.assertIn(b"no Qt platform plugin could be initialized", done.stderr)

    def test_unknown_platform_plugin(self):
        done = self.start(QT_QPA_PLATFORM="bogus")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b'platform plugin "bogus"', done.stderr)


if __name__ == "__main__":
    harness.main()
