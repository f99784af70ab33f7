"""The program on Wayland end to end: on a headless compositor, with the `wayland` platform plugin,
driven by one virtual keyboard. The tests that do not depend on X11 run here unchanged; the
rest check what Wayland does its own way (the clipboard's types, popups seen on screen)."""

import os

import harness
import test_files
import test_shell
import test_view
import wayland


# Boxes (left, top, right, bottom) in the main window's pictures: under "kzkzkz", where its
# drop-down opens, and the first letters of the text; both away from the blinking caret.
DROP_DOWN_BOX = (100, 30, 220, 110)
TEXT_BOX = (2, 20, 40, 40)
FILE_DROP_DOWN_BOX = (10, 30, 90, 80)


def borrow(cls, *names):
    """The named test methods of an X11 test class, to run them on Wayland unchanged."""
    return {name: getattr(cls, name) for name in names}


def changed(before, after, box):
    """Whether any pixel in `box` differs between two pictures of the window."""
    left, top, right, bottom = box
    return any(before.pixel(px, py) != after.pixel(px, py)
               for py in range(top, bottom, 2) for px in range(left, right, 2))


def wait_drawn(case, shown, box, what, differs=True):
    """Wait until the window's picture differs from `shown` in `box` (or, with differs=False,
    is the same there again)."""
    harness.wait_until(lambda: changed(shown, case.x.screenshot(case.main), box) == differs,
                       10, what)


def open_kzkzkz(case):
    """Alt+K, and wait until the drop-down is on the screen; returns the picture before."""
    shown = case.x.screenshot(case.main)
    case.x.key("alt+k")
    wait_drawn(case, shown, DROP_DOWN_BOX, "the drop-down to be drawn under its caption")
    return shown


class ShellTest(wayland.WaylandTestCase):
    locals().update(borrow(test_shell.ShellTest,
                           "test_cyrillic_typing_and_ctrl_m_inserts_nothing",
                           "test_tab_and_shift_tab_insert_nothing_and_keep_focus",
                           "test_close_by_window_manager_exits_0"))

    def test_title_and_app_id(self):
        self.assertEqual(self.x.title(self.main), harness.MAIN_TITLE)
        self.assertEqual(self.x.app_id(self.main), "org.scrivlet.Scrivlet")
        self.assertEqual(self.x.find_windows(pid=self.app.pid), [self.main])
        # The client area is 927 pixels wide; the window's height adds the menu bar's.
        self.assertEqual(self.x.size(self.main)[0], 927)

    def test_dialogs_and_the_box_give_the_keyboard_back_to_the_text_area(self):
        for keys, typed in (("ctrl+o", "o"), ("ctrl+s", "s"), ("F1", "1")):
            before = self.x.find_windows(pid=self.app.pid)
            self.x.key(keys)
            window = self.x.wait_new_window(before, pid=self.app.pid)
            self.x.key("Escape")
            self.x.wait_window_gone(window)
            self.x.type_text(typed)
        self.assertEqual(self.x.memo_text(), "os1")

    def test_alt_k_opens_the_drop_down_and_escape_gives_the_text_area_back(self):
        shown = open_kzkzkz(self)
        # "п" only moves the highlight between two items of it: nothing runs, nothing is typed.
        self.x.type_text("п")
        self.assertTrue(changed(shown, self.x.screenshot(self.main), DROP_DOWN_BOX))
        self.x.key("Escape")
        wait_drawn(self, shown, DROP_DOWN_BOX, "the drop-down to close", differs=False)
        self.x.key("Escape")
        self.x.type_text("k")
        self.assertEqual(self.x.memo_text(), "k")

    def test_a_first_letter_in_the_drop_down_opened_with_the_mouse(self):
        # "Филе": "б" is the one item that begins with it, and closes the program.
        shown = self.x.screenshot(self.main)
        self.x.click(self.main, 12, 8)
        wait_drawn(self, shown, FILE_DROP_DOWN_BOX, "the drop-down of \"Филе\" to be drawn")
        self.x.type_text("б")
        self.assertEqual(self.app.wait_exit(10), 0)

    def test_f12_and_f11_change_the_text_size_and_ctrl_m_the_scroll_bar(self):
        self.x.type_text("WWWW")
        _, _, width, height = self.x.geometry(self.main)
        shown = self.x.screenshot(self.main)
        self.x.key("F12")
        wait_drawn(self, shown, TEXT_BOX, "F12 to enlarge the text")
        self.x.key("F11")
        wait_drawn(self, shown, TEXT_BOX, "F11 to make it as small as before", differs=False)
        # Ctrl+M turns word wrap on: the horizontal scroll bar along the bottom goes.
        bar_box = (40, height - 12, width - 40, height - 4)
        self.x.key("ctrl+m")
        wait_drawn(self, shown, bar_box, "Ctrl+M to remove the horizontal scroll bar")
        self.x.key("ctrl+m")
        wait_drawn(self, shown, bar_box, "Ctrl+M to bring the scroll bar back", differs=False)
        self.assertEqual(self.x.memo_text(), "WWWW")


class ClipboardTest(wayland.WaylandTestCase):
    TYPES = ("text/plain", "text/plain;charset=utf-8")

    def test_copy_and_selection_offer_plain_and_utf8_text(self):
        self.x.type_text("щука и ёж\nline")
        self.x.key("ctrl+a")
        # The selection is the primary selection at once, under both names.
        harness.wait_until(lambda: self.x.clipboard(primary=True) == "щука и ёж\nline", 10,
                           "the selection to become the primary selection")
        for mime in self.TYPES:
            self.assertIn(mime, self.x.clipboard_types(primary=True))
            self.assertEqual(self.x.clipboard(primary=True, mime=mime), "щука и ёж\nline")
        self.assertEqual(self.x.copy_text(("ctrl+c",)), "щука и ёж\nline")
        for mime in self.TYPES:
            self.assertIn(mime, self.x.clipboard_types())
            self.assertEqual(self.x.clipboard(mime=mime), "щука и ёж\nline")

    def test_middle_click_pastes_the_selection_of_another_window(self):
        other = self.x.start_app()
        other_main = self.x.wait_window(harness.MAIN_TITLE, pid=other.pid, app=other)
        # Both open centred, one over the other; the click must find the second.
        self.x.move_window(other_main, 0, 0)
        self.x.focus(self.main)
        self.x.type_text("выбрано")
        self.x.key("ctrl+a")
        harness.wait_until(lambda: self.x.clipboard(primary=True) == "выбрано", 10,
                           "the selection to become the primary selection")
        self.x.focus(other_main)
        self.x.click(other_main, 100, 150, button=2)
        self.x.type_text("!")
        self.assertEqual(self.x.memo_text(), "выбрано!")

    def test_paste_text_of_another_program(self):
        shown = self.x.screenshot(self.main)
        self.x.set_clipboard("из буфера\nвторая")
        self.x.key("ctrl+v")
        wait_drawn(self, shown, TEXT_BOX, "the pasted text to be shown")
        self.x.type_text("!")
        self.assertEqual(self.x.memo_text(), "из буфера\nвторая!")


class AltGrTest(wayland.WaylandTestCase):
    """The German layout: while AltGr is held no shortcut runs, though the compositor's events
    for the other keys carry no trace of it."""

    LAYOUT = ("-layout", "de")
    ALTGR = "ISO_Level3_Shift"
    locals().update(borrow(test_shell.AltGrTest, "test_altgr_released_in_another_window"))

    def test_no_shortcut_runs_while_altgr_is_held(self):
        before = self.x.find_windows(pid=self.app.pid)
        self.x.hold_key(self.ALTGR)
        self.addCleanup(self.x.release_key, self.ALTGR)
        # F1 would open a box, Shift+Esc end the program; AltGr+Q types "@", AltGr+E "€".
        self.x.key("F1", "F12", "shift+Escape", "q", "e", clear=False)
        self.x.release_key(self.ALTGR)
        self.app.check_alive()
        self.assertEqual(self.x.find_windows(pid=self.app.pid), before)
        self.assertEqual(self.x.memo_text(), "@€")
        test_shell.open_message(self, self.app)


class FocusTest(wayland.WaylandTestCase):
    def test_activation_gives_the_keyboard_to_the_text_area(self):
        # Another window takes the keyboard twice while the drop-down is open.
        other = self.x.start_app()
        other_main = self.x.wait_window(harness.MAIN_TITLE, pid=other.pid, app=other)
        self.x.focus(self.main)
        open_kzkzkz(self)
        for _ in range(2):
            self.x.focus(other_main)
            self.x.focus(self.main)
        self.x.key("Escape", "Escape")
        self.x.type_text("typed")
        self.assertEqual(self.x.memo_text(), "typed")


class MessageTest(wayland.WaylandTestCase):
    locals().update(borrow(test_view.MessageTest,
                           "test_f1_shows_the_message_once_and_again_after"))
    locals().update(borrow(test_view.CloseTest, "test_shift_esc_with_unsaved_text_exits_at_once"))


class FilesTest(wayland.WaylandTestCase):
    """Both file dialogs and the way back to the text area."""

    locals().update(borrow(test_files.FilesTest, "run_dialog", "open_file", "save_as",
                           "expect_error_box", "wait_file",
                           "test_open_shows_the_text_and_save_writes_name_txt_in_its_encoding",
                           "test_typed_text_is_saved_and_a_missing_file_gives_the_open_failure"))

    def folder(self):
        # The program runs as the compositor's user: the folder is that user's.
        path = os.path.join(self.x.tmp, "files")
        if not os.path.isdir(path):
            self.x.make_dir(path)
        return path


if __name__ == "__main__":
    wayland.main()
