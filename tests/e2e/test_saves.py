"""The end of the program while a save runs, end to end: a log-out's SIGTERM abandons the save and
leaves the old file, a window manager's close or the window's destruction is carried out once the
save has ended; at rest SIGTERM and SIGHUP end the program as a close does. A save is held in
progress by freezing the ext4 on a loop device that it writes to."""

import os
import signal
import subprocess
import time

import harness
import scratchdisk

OLD = b"what was there before\r\n"
# Typed after start under a UTF-8 locale: saved with the UTF-8 mark.
NEW = b"\xef\xbb\xbfthe new text"


class EndDuringSaveTest(harness.E2ETestCase):
    def start_held_save(self, linked=False):
        """Types a text and saves it over a file on a frozen disk, an ordinary one or one with a
        second name (written in place): returns the target, once the progress box shows that the
        save waits for the disk."""
        if os.geteuid() != 0:
            self.skipTest("needs root to freeze a loop-device file system; "
                          "run as root to cover this")
        disk = scratchdisk.ScratchDisk(size_mb=16, loop=True)
        self.addCleanup(disk.stop)
        why = disk.start()
        if why is not None or disk.kind != "ext4":
            self.skipTest(f"no file system that can be frozen: {why or 'only a tmpfs'}")
        target = os.path.join(disk.path, "kept")
        with open(target + " .txt", "wb") as f:
            f.write(OLD)
        if linked:
            os.link(target + " .txt", os.path.join(disk.path, "second name"))
        disk.sync()
        self.disk = disk
        self.x.type_text("the new text")
        self.x.focus(self.main)
        before = self.x.find_windows(pid=self.app.pid)
        self.x.key("ctrl+s")
        dialog = self.x.wait_new_window(before, pid=self.app.pid)
        self.x.focus(dialog)
        self.x.key("ctrl+a")
        self.x.type_text(target, delay=5)
        frozen = subprocess.run(["fsfreeze", "--freeze", disk.path], capture_output=True)
        if frozen.returncode != 0:
            self.skipTest(f"fsfreeze failed: {frozen.stderr.decode().strip()}")
        self.addCleanup(self.thaw)
        self.x.key("Return")
        self.x.wait_window_gone(dialog)
        # Found by its caption: a popup of the file dialog that has just closed may linger a moment.
        self.x.wait_window("Scrivlet", pid=self.app.pid, app=self.app)
        return target + " .txt"

    def thaw(self):
        subprocess.run(["fsfreeze", "--unfreeze", self.disk.path], capture_output=True)

    def saved(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_sigterm_during_a_save_leaves_the_old_file_and_exits_0(self):
        target = self.start_held_save()
        os.kill(self.app.pid, signal.SIGTERM)
        # A save stopped before it reached the disk ends at once; one held by the disk ends after.
        self.end_after_the_save(held=False)
        self.assertEqual(self.saved(target), OLD)
        self.assertEqual(sorted(set(os.listdir(os.path.dirname(target))) - {"lost+found"}),
                         ["kept .txt"], "a temporary file was left behind")

    def test_sigterm_during_a_save_in_place_finishes_or_abandons_it_and_exits_0(self):
        # Before the old bytes may change the save is abandoned; once they may, it finishes. Where
        # the frozen disk holds it depends on how far it got, so either end is right, but never a
        # mix, a file whose two names differ, or a copy of the old text left behind.
        target = self.start_held_save(linked=True)
        os.kill(self.app.pid, signal.SIGTERM)
        time.sleep(0.3)
        self.thaw()
        self.assertEqual(self.app.wait_exit(harness.scaled(15)), 0)
        self.assertIn(self.saved(target), (OLD, NEW))
        self.assertEqual(self.saved(os.path.join(os.path.dirname(target), "second name")),
                         self.saved(target))
        self.assertEqual(sorted(set(os.listdir(os.path.dirname(target))) - {"lost+found"}),
                         ["kept .txt", "second name"], "the old text's copy was left behind")

    def test_a_window_manager_close_during_a_save_is_carried_out_after_it(self):
        target = self.start_held_save()
        self.x.close_window(self.main)
        self.end_after_the_save()
        self.assertEqual(self.saved(target), NEW)

    def test_the_window_destroyed_during_a_save_ends_the_program_after_it(self):
        target = self.start_held_save()
        self.x.run(["xdotool", "windowclose", str(self.main)])
        self.end_after_the_save()
        self.assertEqual(self.saved(target), NEW)

    def end_after_the_save(self, held=True):
        time.sleep(0.3)
        if held:
            self.assertTrue(self.app.alive(), "the program ended while its save still ran")
        self.thaw()
        self.assertEqual(self.app.wait_exit(harness.scaled(15)), 0)

    def end_at_rest(self, sig):
        self.x.type_text("unsaved")
        os.kill(self.app.pid, sig)
        self.assertEqual(self.app.wait_exit(harness.scaled(10)), 0)

    def test_sigterm_at_rest_ends_the_program_with_0(self):
        self.end_at_rest(signal.SIGTERM)

    def test_sighup_at_rest_ends_the_program_with_0(self):
        self.end_at_rest(signal.SIGHUP)


if __name__ == "__main__":
    harness.main()
