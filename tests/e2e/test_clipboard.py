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
        self.x.key("ctrl+End", "Home", "shift+ctrl+Home")  # all but the last line
        copied = "\n".join(lines[:-1]) + "\n"
        self.x.key("ctrl+c")
        seen = []
        harness.wait_until(lambda: seen.append(self.x.clipboard()) or seen[-1] == copied, 10,
                           "the copy on the clipboard")
        # Straight out: the text area and its text are gone before the manager asks.
        self.x.key("shift+Escape")
        self.assertEqual(self.app.wait_exit(20), 0)
        self.assertEqual(manager.wait(harness.scaled(20)), 0)
        manager.stdout.close()
        with open(saved, "rb") as f:
            self.assertEqual(f.read().decode(), copied)


if __name__ == "__main__":
    harness.main()
