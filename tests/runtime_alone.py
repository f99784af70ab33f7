"""Checks the cut between the runtime and the visual layer on a program built from the runtime
alone.

usage: runtime_alone.py PROGRAM

The program loads a file and saves it: its line breaks come back as CR LF, in the encoding its
mark named, and a file without a mark decodes to the same characters. The libraries it loads,
those of its libraries included, hold Qt Core and neither Qt Gui nor Qt Widgets.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

PROGRAM = sys.argv[1]


class RuntimeAloneTest(unittest.TestCase):
    def round_trip(self, data):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "in.txt")
            target = os.path.join(folder, "out.txt")
            with open(source, "wb") as f:
                f.write(data)
            run = subprocess.run([PROGRAM, source, target], capture_output=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
            with open(target, "rb") as f:
                return f.read()

    def test_loads_and_saves(self):
        cases = [
            # UTF-16 with its mark: the lone LF and the lone CR become CR LF.
            (b"\xff\xfea\x00\n\x00b\x00\r\x00", b"\xff\xfea\x00\r\x00\n\x00b\x00\r\x00\n\x00"),
            (b"\xfe\xff\x00a\x00\n", b"\xfe\xff\x00a\x00\r\x00\n"),
            # UTF-8 with its mark, a character beyond Latin-1 and a break at the end.
            (b"\xef\xbb\xbf\xd0\xb6\n", b"\xef\xbb\xbf\xd0\xb6\r\n"),
            (b"", None),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                saved = self.round_trip(data)
                if expected is not None:
                    self.assertEqual(saved, expected)
                else:
                    # Nothing to decode: the system code page's mark, if any, and no text.
                    self.assertIn(saved, (b"", b"\xef\xbb\xbf"))

    def test_links_qt_core_alone(self):
        listing = subprocess.run(["ldd", PROGRAM], capture_output=True, text=True, timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        names = set(re.findall(r"^\s*(lib\S+?)\.so", listing.stdout, re.MULTILINE))
        self.assertIn("libQt6Core", names, listing.stdout)
        for forbidden in ("libQt6Gui", "libQt6Widgets"):
            self.assertNotIn(forbidden, names, listing.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
