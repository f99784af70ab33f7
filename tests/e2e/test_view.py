"""The message and closing commands end to end, and the title a renamed copy shows."""

import os
import shutil
import tempfile

import harness


class MessageTest(harness.E2ETestCase):
    def test_f1_shows_the_message_once_and_again_after(self):
        before = self.x.find_windows(pid=self.app.pid)
        self.x.key("F1")
        box = self.x.wait_new_window(before, pid=self.app.pid)
        seen = self.x.box_text(box)
        self.assertEqual((seen.title, seen.text, seen.buttons), ("Scrivlet", "сабака ням ням", ["OK"]))
        # The box is modal: F1 in it opens no second one.
        with_box = self.x.find_windows(pid=self.app.pid)
        self.x.key("F1")
        self.assertEqual(self.x.find_windows(pid=self.app.pid), with_box)
        self.x.key("Return")
        self.x.wait_window_gone(box)
        # The text area is unchanged and has the keyboard again; F1 works again.
        self.x.focus(self.main)
        self.assertEqual(self.x.memo_text(), "")
        self.x.key("F1")
        again = self.x.wait_new_window(before, pid=self.app.pid)
        self.x.key("Escape")
        self.x.wait_window_gone(again)
        self.assertEqual(self.close_main_and_wait(), 0)


class CloseTest(harness.E2ETestCase):
    def test_shift_esc_with_unsaved_text_exits_at_once(self):
        home = os.path.join(self.x.tmp, "home0")
        before = set(os.listdir(home))
        self.x.type_text("несохранённый текст")
        self.x.key("shift+Escape")
        self.assertEqual(self.app.wait_exit(10), 0)
        self.assertEqual(set(os.listdir(home)), before, "closing wrote a file")


class RenamedCopyTest(harness.E2ETestCase):
    """A copy named TEXT.Tool captions its boxes "Text"."""

    def setUp(self):
        folder = tempfile.mkdtemp(prefix="scrivlet-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.EXE = os.path.join(folder, "TEXT.Tool")
        shutil.copy2(os.environ["SCRIVLET_EXE"], self.EXE)
        super().setUp()

    def test_message_caption_is_text(self):
        before = self.x.find_windows(pid=self.app.pid)
        self.x.key("F1")
        box = self.x.wait_new_window(before, pid=self.app.pid)
        self.assertEqual(self.x.box_text(box).title, "Text")
        self.x.key("Return")
        self.x.wait_window_gone(box)
        self.assertEqual(self.close_main_and_wait(), 0)


if __name__ == "__main__":
    harness.main()
