"""What the running program presents to the desktop: its window icon."""

import os

import harness

MAINICON = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                        "..", "..", "resources", "icon", "MAINICON.png")


class IdentityTest(harness.E2ETestCase):
    def test_window_icon_is_mainicon(self):
        icons = self.x.window_icons(self.main)
        self.assertTrue(icons, "the main window has no icon")
        width, height, pixels = icons[0]
        self.assertEqual((width, height), (256, 254))
        # The icon is our artwork: every opaque pixel has the PNG's colour.
        png = harness.Image.from_png(MAINICON)
        opaque = 0
        for y in range(height):
            for x in range(width):
                argb = pixels[y * width + x]
                if argb >> 24 == 0xFF:
                    opaque += 1
                    rgb = ((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF)
                    self.assertEqual(rgb, png.pixel(x, y), f"icon pixel ({x}, {y})")
        self.assertGreater(opaque, width * height // 2)


if __name__ == "__main__":
    harness.main()
