"""The system's windows in the desktop's language, end to end, on a Russian desktop."""

import os

import harness

LOCALE = "ru_RU.UTF-8"
LOCPATH = os.environ.get("SCRIVLET_LOCPATH", "")


class RussianDesktopTest(harness.E2ETestCase):
    LANG = LOCALE
    EXTRA_ENV = {"LOCPATH": LOCPATH}

    def setUp(self):
        if not os.path.isdir(os.path.join(LOCPATH, LOCALE, "LC_MESSAGES")):
            self.skipTest(f"no {LOCALE} built in SCRIVLET_LOCPATH={LOCPATH!r} "
                          "(see the output of the test l10n_locales)")
        super().setUp()

    def test_open_dialog_has_the_systems_russian_title(self):
        before = self.x.find_windows(pid=self.app.pid)
        self.x.key("ctrl+o")
        dialog = self.x.wait_new_window(before, pid=self.app.pid)
        self.assertEqual(self.x.title(dialog), "Открыть")

        # A missing name typed there: the program's message, the system's Russian description.
        missing = os.path.join(self.x.tmp, "нет такого.txt")
        self.x.focus(dialog)
        self.x.key("ctrl+a")
        self.x.type_text(missing, delay=5)
        self.x.key("Return")
        self.x.wait_window_gone(dialog)
        # Found by its caption: a popup of the file dialog that has just closed may linger a moment.
        box = self.x.wait_window("Scrivlet", pid=self.app.pid, app=self.app)
        seen = self.x.box_text(box)
        self.assertEqual(seen.title, "Scrivlet")
        self.assertEqual(seen.text,
                         f'Cannot open file "{missing}". Нет такого файла или каталога.')
        self.assertEqual(seen.buttons, ["OK"])
        self.x.key("Return")
        self.x.wait_window_gone(box)
        self.assertEqual(self.x.title(self.main), "Штрихоль")


if __name__ == "__main__":
    harness.main()
