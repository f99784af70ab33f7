"""The carried themes end to end: the real window starts dark, and the copies of the program
built without "WINDOWSDARK" or with "LIGHT" damaged start up as they must."""

import os
import re

import harness


def luminance(rgb):
    """Relative luminance of an (r, g, b) colour, as the accessibility guidelines define it."""
    def channel(v):
        v /= 255.0
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def background_and_ink(image, left, top, right, bottom):
    """The colour covering most of the rectangle, and the one standing out from it most."""
    counts = {}
    for y in range(top, bottom):
        for x in range(left, right):
            p = image.pixel(x, y)
            counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    ink = max(counts, key=lambda p: contrast(p, background))
    return background, ink


class DarkStartTest(harness.E2ETestCase):
    def assert_dark_with_legible_text(self, image, box, what):
        background, ink = background_and_ink(image, *box)
        self.assertLess(luminance(background), 0.05, f"{what}: background {background} is not dark")
        self.assertGreater(luminance(ink), luminance(background), f"{what}: text darker than its background")
        self.assertGreaterEqual(contrast(background, ink), 4.5, f"{what}: text {ink} on {background}")

    def test_main_window_text_area_and_menu_bar_are_dark(self):
        self.assertEqual(self.x.prop(self.main, "_GTK_THEME_VARIANT"), "dark")
        for _ in range(12):
            self.x.type_text("MMMMMMMMMM")
            self.x.key("Return")
        shot = self.x.screenshot(self.main)
        w, h = shot.width, shot.height
        # The menu bar's strip holds the three captions; the text area's upper half the lines.
        self.assert_dark_with_legible_text(shot, (0, 0, w, 16), "menu bar")
        self.assert_dark_with_legible_text(shot, (0, h // 8, w // 2, h // 3), "text area")
        # Away from the text, the text area is dark all over.
        self.assertLess(luminance(shot.pixel(w * 3 // 4, h * 3 // 4)), 0.05)
        self.assertEqual(self.close_main_and_wait(), 0)

    def test_drop_down_and_message_are_dark(self):
        before = self.x.find_windows(pid=self.app.pid)
        self.x.key("alt+k")
        popup = self.x.wait_new_window(before, pid=self.app.pid)
        shot = self.x.screenshot(popup)
        self.assert_dark_with_legible_text(shot, (0, 0, shot.width, shot.height), "drop-down")
        self.x.key("Escape")
        self.x.wait_window_gone(popup)
        self.x.key("Escape")

        before = self.x.find_windows(pid=self.app.pid)
        self.x.key("F1")
        box = self.x.wait_new_window(before, pid=self.app.pid)
        self.assertEqual(self.x.prop(box, "_GTK_THEME_VARIANT"), "dark")
        shot = self.x.screenshot(box)
        self.assert_dark_with_legible_text(shot, (0, 0, shot.width, shot.height), "message box")
        self.x.focus(box)
        self.x.key("Return")
        self.x.wait_window_gone(box)
        self.assertEqual(self.close_main_and_wait(), 0)


class MissingDarkThemeTest(harness.E2ETestCase):
    EXE = os.environ.get("SCRIVLET_EXE_NODARK")
    WAIT_FOR_MAIN = False

    def test_not_found_message_then_system_look(self):
        box = self.x.wait_window("Error", pid=self.app.pid, app=self.app)
        # Nothing but the message is shown before the main window.
        self.assertEqual(self.x.find_windows(name=self.MAIN_TITLE, pid=self.app.pid), [])
        seen = self.x.box_text(box)
        self.assertEqual(seen.title, "Error")
        self.assertEqual(seen.text, "Style 'Windows10 Dark' not found")
        self.assertEqual(seen.buttons, ["Close"])
        # Centred on the screen (no window manager: the work area is the whole screen).
        screen_w, screen_h = (int(n) for n in harness.SCREEN.split("x")[:2])
        x, y, width, height = self.x.geometry(box)
        self.assertLessEqual(abs(x + width / 2 - screen_w / 2), 2)
        self.assertLessEqual(abs(y + height / 2 - screen_h / 2), 2)
        self.assertIsNone(self.x.prop(box, "_GTK_THEME_VARIANT"))

        self.x.key("Escape")
        self.x.wait_window_gone(box)
        main = self.x.wait_window(self.MAIN_TITLE, pid=self.app.pid, app=self.app)
        self.x.focus(main)
        # The system look: a light text area, and no dark frame asked for.
        shot = self.x.screenshot(main)
        self.assertGreater(luminance(shot.pixel(shot.width * 3 // 4, shot.height * 3 // 4)), 0.5)
        self.assertIsNone(self.x.prop(main, "_GTK_THEME_VARIANT"))
        self.x.type_text("still works")
        self.assertEqual(self.x.memo_text(), "still works")
        self.x.close_window(main)
        self.assertEqual(self.app.wait_exit(), 0)

    def test_close_button_dismisses_the_message(self):
        box = self.x.wait_window("Error", pid=self.app.pid, app=self.app)
        self.x.close_window(box)
        self.x.wait_window_gone(box)
        main = self.x.wait_window(self.MAIN_TITLE, pid=self.app.pid, app=self.app)
        self.x.close_window(main)
        self.assertEqual(self.app.wait_exit(), 0)


class DamagedLightThemeTest(harness.E2ETestCase):
    EXE = os.environ.get("SCRIVLET_EXE_BADLIGHT")
    WAIT_FOR_MAIN = False

    def test_fatal_box_names_light_and_exit_1(self):
        box = self.x.wait_window("Application Error", pid=self.app.pid, app=self.app)
        seen = self.x.box_text(box)
        self.assertEqual(seen.title, "Application Error")
        # The text ends in CR LF, of which the copy's own line end takes the LF.
        self.assertRegex(seen.text, r"^Exception ECustomStyleException in module Scrivlet at [0-9A-F]{8}\.\r\n"
                                    r"Unable to load style 'LIGHT'\.\r$")
        self.assertEqual(seen.buttons, ["OK"])
        # Start-up stopped before any window: no main window, no theme.
        self.assertEqual(self.x.find_windows(name=self.MAIN_TITLE, pid=self.app.pid), [])
        self.x.key("Return")
        self.assertEqual(self.app.wait_exit(), 1)


if __name__ == "__main__":
    harness.main()
