"""What was copied outlives the program: at exit a clipboard manager asks for it and must get
exactly the copied text, as on every desktop that runs one."""

import os
import select
import subprocess

import harness
import test_files

UTF8_MARK = b"\xef\xbb\xbf"


class ClipboardManagerTest(harness.E2ETestCase):
    def start_manager(self, out):
        exe = os.environ.get("SCRIVLET_CLIPBOARD_MANAGER")
        if not exe or not os.access(exe, os.X_OK):
            raise harness.HarnessError(f"no clipboard manager (SCRIVLET_CLIPBOARD_MANAGER={exe!r})")
        manager = self.x.spawn([exe, out], stdout=subprocess.PIPE)
        ready, _, _ = select.select([manager.stdout], [], [], harness.scaled(10))
        if not ready or manager.stdout.readline().strip() != b"ready":
            raise harness.HarnessError("the clipboard manager did not take CLIPBOARD_MANAGER")
        return manager

    def test_manager_gets_the_copied_text_at_exit(self):
        saved = os.path.join(self.x.tmp, "saved")
        manager = self.start_manager(saved)
        # Many lines, so that the copy spans many of the text's chunks, with Cyrillic in them.
        lines = [f"строка {n:05d} of the copied text, ещё немного слов" for n in range(12000)]
        path = os.path.join(self.x.tmp, "copied.txt")
        with open(path, "wb") as f:
            f.write(UTF8_MARK + "\r\n".join(lines).encode())
        test_files.FilesTest.run_dialog(self, "ctrl+o", path)
        copied = "\n".join(lines[:-1]) + "\n"

        def copy_all_but_the_last_line():
            # Keys that reach the window while the load still runs are held back by it; the same
            # keys again are harmless, so they are pressed until the copy is there.
            self.x.key("ctrl+End", "Home", "shift+ctrl+Home", "ctrl+c")
            return self.x.clipboard() == copied

        harness.wait_until(copy_all_but_the_last_line, 20, "the copy on the clipboard",
                           interval=0.5)
        # Straight out: the text area and its text are gone before the manager asks.
        self.x.key("shift+Escape")
        self.assertEqual(self.app.wait_exit(20), 0)
        self.assertEqual(manager.wait(harness.scaled(20)), 0)
        manager.stdout.close()
        with open(saved, "rb") as f:
            self.assertEqual(f.read().decode(), copied)


if __name__ == "__main__":
    harness.main()
