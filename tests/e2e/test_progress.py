"""A load from a pipe whose writer stays idle: the progress box comes up, Cancel ends the load,
and the text that was there stays, with no error box."""

import os
import threading

import harness


class ProgressTest(harness.E2ETestCase):
    def test_cancelling_a_fifo_load_keeps_the_old_text(self):
        self.x.type_text("old text")
        fifo = os.path.join(self.x.tmp, "pipe")
        os.mkfifo(fifo)
        idle = threading.Event()

        def write_a_little_then_idle():
            fd = os.open(fifo, os.O_WRONLY)
            try:
                os.write(fd, b"abc")
                idle.wait(60)
            finally:
                os.close(fd)

        writer = threading.Thread(target=write_a_little_then_idle, daemon=True)
        writer.start()
        self.addCleanup(idle.set)

        self.x.focus(self.main)
        before = self.x.find_windows(pid=self.app.pid)
        self.x.key("ctrl+o")
        dialog = self.x.wait_new_window(before, pid=self.app.pid)
        self.x.focus(dialog)
        self.x.key("ctrl+a")
        self.x.type_text(fifo, delay=5)
        self.x.key("Return")
        self.x.wait_window_gone(dialog)

        # Found by its caption: a popup of the file dialog that has just closed may linger a moment.
        box = self.x.wait_window("Scrivlet", pid=self.app.pid, app=self.app)
        # Cancel has the focus: the box's only button.
        self.x.focus(box)
        self.x.key("space")
        self.x.wait_window_gone(box)

        self.assertEqual(self.x.find_windows(pid=self.app.pid), [self.main],
                         "a window besides the main one is open after Cancel")
        # The text area has the keys again, and the text is the one from before.
        self.x.type_text(", typed after")
        self.assertEqual(self.x.memo_text(), "old text, typed after")
        self.assertEqual(self.close_main_and_wait(), 0)
        idle.set()
        writer.join(10)


if __name__ == "__main__":
    harness.main()
