"""Opening and saving text files end to end, through the real dialogs and the error box."""

import os
import subprocess

import harness

UTF8_MARK = b"\xef\xbb\xbf"


class FilesTest(harness.E2ETestCase):
    def folder(self):
        path = os.path.join(self.x.tmp, "files")
        os.makedirs(path, exist_ok=True)
        return path

    def run_dialog(self, keys, path):
        """Press `keys` in the main window, type `path` into the dialog that opens, press Enter."""
        self.x.focus(self.main)
        before = self.x.find_windows(pid=self.app.pid)
        self.x.key(keys)
        dialog = self.x.wait_new_window(before, pid=self.app.pid)
        self.x.focus(dialog)
        self.x.key("ctrl+a")
        self.x.type_text(path, delay=5)
        self.x.key("Return")
        self.x.wait_window_gone(dialog)

    def open_file(self, path):
        self.run_dialog("ctrl+o", path)

    def save_as(self, path):
        self.run_dialog("ctrl+s", path)

    def expect_error_box(self, text):
        """The error box that a failed command opens: its exact text; closed with Enter."""
        # Found by its caption: a popup of the file dialog that has just closed may linger a moment.
        box = self.x.wait_window("Scrivlet", pid=self.app.pid, app=self.app)
        seen = self.x.box_text(box)
        self.assertEqual((seen.title, seen.text, seen.buttons), ("Scrivlet", text, ["OK"]))
        self.x.key("Return")
        self.x.wait_window_gone(box)

    def wait_file(self, path, content, timeout=10):
        def holds():
            if not os.path.exists(path):
                return False
            with open(path, "rb") as f:
                return f.read() == content
        shown = repr(content) if len(content) <= 200 else f"{len(content)} bytes ending {content[-40:]!r}"
        harness.wait_until(holds, timeout, f"{path} to hold {shown}")

    def test_open_shows_the_text_and_save_writes_name_txt_in_its_encoding(self):
        source = os.path.join(self.folder(), "in.txt")
        with open(source, "wb") as f:
            f.write(UTF8_MARK + "первая строка\nвторая\rthird".encode())
        self.open_file(source)
        self.x.focus(self.main)
        self.assertEqual(self.x.memo_text(), "первая строка\nвторая\nthird")

        # Saved back in the encoding it came in, with CR LF breaks, under the name with " .txt".
        target = os.path.join(self.folder(), "notes")
        self.save_as(target)
        self.wait_file(target + " .txt", UTF8_MARK + "первая строка\r\nвторая\r\nthird".encode())
        self.assertFalse(os.path.exists(target), "the name without \" .txt\" was written")
        self.assertEqual(self.close_main_and_wait(), 0)
        # The dialogs remember their paths for this run only: no settings file is left.
        home = os.path.join(self.x.tmp, "home0")
        left = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files]
        self.assertEqual(left, [], "the program left files in its home folder")

    def test_typed_text_is_saved_and_a_missing_file_gives_the_open_failure(self):
        self.x.type_text("абв")
        self.x.key("Return")
        self.x.type_text("где")
        target = os.path.join(self.folder(), "typed")
        self.save_as(target)
        # The C.UTF-8 locale's code page is UTF-8: the mark comes first.
        self.wait_file(target + " .txt", UTF8_MARK + "абв\r\nгде".encode())

        missing = os.path.join(self.folder(), "missing.txt")
        self.open_file(missing)
        self.expect_error_box(f'Cannot open file "{missing}". No such file or directory.')
        self.x.focus(self.main)
        self.assertEqual(self.x.memo_text(), "абв\nгде")
        self.assertEqual(self.close_main_and_wait(), 0)

    def test_saving_over_a_linked_file_writes_it_in_place(self):
        folder = self.folder()
        target = os.path.join(folder, "linked")
        with open(target + " .txt", "wb") as f:
            f.write(b"the old text, longer than the new one\r\n")
        other = os.path.join(folder, "other name.txt")
        os.link(target + " .txt", other)
        inode = os.stat(other).st_ino

        self.x.type_text("new")
        self.save_as(target)
        # Both names still are the one file, cut to the new text.
        self.wait_file(other, UTF8_MARK + b"new")
        self.assertEqual(os.stat(target + " .txt").st_ino, inode)
        # The copy of the old text goes once the new one is on disk.
        harness.wait_until(
            lambda: sorted(os.listdir(folder)) == ["linked .txt", "other name.txt"], 10,
            f"only the two names in {folder}")
        self.assertEqual(self.close_main_and_wait(), 0)

    def test_full_disk_gives_the_write_failure_and_keeps_the_file(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small tmpfs as a full disk; run as root to cover this")
        disk = os.path.join(self.x.tmp, "disk")
        os.makedirs(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest(f"mounting a small tmpfs failed: {mounted.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", disk], capture_output=True)

        big = os.path.join(self.folder(), "big.txt")
        with open(big, "wb") as f:
            f.write((b"x" * 78 + b"\r\n") * 2000)  # 160 kB: more than the disk holds
        self.open_file(big)

        target = os.path.join(disk, "kept")
        old = b"what was there before\r\n"
        with open(target + " .txt", "wb") as f:
            f.write(old)
        self.save_as(target)
        self.expect_error_box("Stream write error: No space left on device.")
        with open(target + " .txt", "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(os.listdir(disk), ["kept .txt"], "a temporary file was left behind")
        self.assertEqual(self.close_main_and_wait(), 0)


if __name__ == "__main__":
    harness.main()
