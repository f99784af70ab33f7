"""Editing in the text area end to end: keys, the real clipboard, undo and redo, the right-click
menu, keys that must type nothing, and a 10 MB line opened, typed at its end and saved."""

import os
import time

import harness
import test_files
from test_themes import background_and_ink, contrast, luminance

UTF8_MARK = b"\xef\xbb\xbf"


class EditingTest(harness.E2ETestCase):
    def test_type_move_select_copy_and_paste_through_the_clipboard(self):
        self.x.type_text("one two three")
        self.x.key("Home", "ctrl+Right", "shift+ctrl+Right")
        self.assertEqual(self.x.copy_text(("ctrl+c",)), "two ")
        self.x.key("End", "ctrl+v")
        self.assertEqual(self.x.memo_text(), "one two threetwo ")
        # Ctrl+Insert copies and Shift+Insert pastes as well; another program's LF breaks come in.
        self.x.key("shift+Home")
        self.assertEqual(self.x.copy_text(("ctrl+Insert",)), "one two threetwo ")
        self.x.set_clipboard("x\ny")
        self.x.key("ctrl+End", "shift+Insert", "Up", "End")
        self.x.type_text("!")
        self.assertEqual(self.x.memo_text(), "one two threetwo x!\ny")
        # The pasted break is CR LF in the text, as the saved file shows.
        target = os.path.join(self.x.tmp, "pasted")
        test_files.FilesTest.run_dialog(self, "ctrl+s", target)
        test_files.FilesTest.wait_file(self, target + " .txt", UTF8_MARK + b"one two threetwo x!\r\ny")
        self.assertEqual(self.close_main_and_wait(), 0)

    def test_ctrl_z_undoes_and_ctrl_shift_z_redoes(self):
        self.x.type_text("abc")
        self.x.key("Home")
        self.x.type_text("x")
        self.x.key("ctrl+z")
        self.assertEqual(self.x.memo_text(), "abc")
        self.x.key("ctrl+z")
        self.assertEqual(self.x.memo_text(), "")
        self.x.key("ctrl+shift+z")
        self.assertEqual(self.x.memo_text(), "abc")
        self.x.key("ctrl+shift+z")
        self.assertEqual(self.x.memo_text(), "xabc")
        self.assertEqual(self.close_main_and_wait(), 0)

    def open_menu(self):
        """Right-click in the text area, away from the text; return the menu's window."""
        before = self.x.find_windows(pid=self.app.pid)
        width, height = self.x.size(self.main)
        # The pointer comes from elsewhere, as a hand moves it: Qt on X11 takes a press where
        # a closed menu stood, with no motion since, for one on that menu (Qt's editor alike).
        self.x.run(["xdotool", "mousemove", "--window", str(self.main), str(width // 2), "40"])
        self.x.click(self.main, width * 3 // 4, height * 3 // 4, button=3)
        return self.x.wait_new_window(before, pid=self.app.pid)

    def test_right_click_menu_is_dark_and_cuts_and_undoes(self):
        self.x.type_text("cut me here")
        self.x.key("Home", "shift+ctrl+Right")
        menu = self.open_menu()
        shot = self.x.screenshot(menu)
        background, ink = background_and_ink(shot, 0, 0, shot.width, shot.height)
        self.assertLess(luminance(background), 0.05, f"menu background {background}")
        self.assertGreaterEqual(contrast(background, ink), 4.5, f"menu text {ink} on {background}")

        marker = f"<before cut {time.monotonic_ns()}>"
        self.x.set_clipboard(marker)
        self.x.key("t")  # Cu&t
        self.x.wait_window_gone(menu)
        self.assertEqual(self.x.wait_clipboard(marker), "cut ")
        self.assertEqual(self.x.memo_text(), "me here")

        menu = self.open_menu()
        self.x.key("u")  # &Undo
        self.x.wait_window_gone(menu)
        self.assertEqual(self.x.memo_text(), "cut me here")
        # Escape closes the menu and changes nothing.
        menu = self.open_menu()
        self.x.key("Escape")
        self.x.wait_window_gone(menu)
        self.x.type_text("!")
        self.assertEqual(self.x.memo_text(), "cut me here!")
        self.assertEqual(self.close_main_and_wait(), 0)

    def test_alt_and_super_with_no_access_key_type_nothing(self):
        for chord in ("alt+o", "alt+1", "alt+shift+o", "super+o", "super+1"):
            self.x.key(chord)
        self.x.type_text("x")
        self.assertEqual(self.x.memo_text(), "x")
        self.assertEqual(self.close_main_and_wait(), 0)


class LongLineTest(harness.E2ETestCase):
    def test_ten_megabyte_line_typed_at_its_end_wrapped_and_not_then_saved(self):
        folder = os.path.join(self.x.tmp, "files")
        os.makedirs(folder)
        source = os.path.join(folder, "line.txt")
        line = b"lorem ipsum " * (10_000_000 // 12)
        with open(source, "wb") as f:
            f.write(UTF8_MARK + line)
        test_files.FilesTest.run_dialog(self, "ctrl+o", source)
        self.x.focus(self.main)
        # The window takes no keys while the load runs: type only once the text is there.
        def loaded():
            try:
                return len(self.x.memo_text()) == len(line)
            except harness.HarnessError:  # the copy keys went to the blocked window
                return False
        harness.wait_until(loaded, 30, "the line loaded")
        self.x.key("ctrl+End")
        self.x.type_text("END")
        self.x.key("ctrl+m")
        self.x.type_text("W")
        target = os.path.join(folder, "saved")
        test_files.FilesTest.run_dialog(self, "ctrl+s", target)
        # Ten megabytes are encoded twice (counted, then written): allow for a busy machine.
        test_files.FilesTest.wait_file(self, target + " .txt", UTF8_MARK + line + b"ENDW", 30)
        self.assertEqual(self.close_main_and_wait(), 0)


if __name__ == "__main__":
    harness.main()
