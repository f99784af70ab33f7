"""Checks the build inputs of the program's icon.

usage: check_icon.py MAINICON.png MKICO

The PNG must be 256 x 254 pixels, 8 bits per channel RGBA. MKICO turns it into the Windows icon;
that must be one image with directory width 0 (meaning 256), height 254, 32 bits per pixel,
stored as an uncompressed bitmap with its 1-bit mask: 268264 bytes of image data.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

PNG, MKICO = sys.argv[1], sys.argv[2]


class IconTest(unittest.TestCase):
    def test_png_is_256_by_254_rgba(self):
        with open(PNG, "rb") as f:
            head = f.read(33)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        length, kind = struct.unpack(">I4s", head[8:16])
        self.assertEqual((length, kind), (13, b"IHDR"))
        width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", head[16:29])
        self.assertEqual((width, height), (256, 254))
        self.assertEqual((depth, colour), (8, 6), "expected 8-bit RGBA (colour type 6)")
        self.assertEqual(interlace, 0)

    def test_windows_icon_holds_the_mainicon_bitmap(self):
        with tempfile.TemporaryDirectory() as tmp:
            ico = os.path.join(tmp, "MAINICON.ico")
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=tmp)
            subprocess.run([MKICO, PNG, ico], check=True, env=env, timeout=60)
            with open(ico, "rb") as f:
                data = f.read()
        reserved, kind, count = struct.unpack("<HHH", data[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 1))
        width, height, colours, _, planes, bpp, size, offset = struct.unpack("<BBBBHHII", data[6:22])
        self.assertEqual((width, height, colours, planes, bpp), (0, 254, 0, 1, 32))
        self.assertEqual(size, 268264)
        self.assertEqual(len(data), offset + size)
        header, bmp_w, bmp_h, bmp_planes, bmp_bpp, compression = struct.unpack(
            "<IiiHHI", data[offset:offset + 20])
        # The bitmap's height counts the colour rows and the mask rows.
        self.assertEqual((header, bmp_w, bmp_h, bmp_planes, bmp_bpp, compression),
                         (40, 256, 508, 1, 32, 0))
        # Rows that are transparent in the PNG must be masked out, not black squares.
        mask = data[offset + 40 + 256 * 254 * 4:]
        self.assertEqual(len(mask), 254 * 32)
        self.assertIn(0xFF, mask, "the mask marks no pixel as transparent")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
