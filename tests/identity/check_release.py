"""Checks that what the package and the desktop are told matches the program.

usage: check_release.py VERSION debian/changelog METAINFO DESKTOP

VERSION is CMake's project version. The Debian changelog's newest entry and the AppStream
data's newest release must name it. The program opens no file it is given, so neither the
desktop entry nor the AppStream data may offer it for a file type, and its Exec line passes
no file or URL.
"""

import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

VERSION, CHANGELOG, METAINFO, DESKTOP = sys.argv[1:5]


def desktop_entry_group():
    """The keys of the [Desktop Entry] group, without localised variants."""
    group, keys = None, {}
    with open(DESKTOP, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            key, _, value = line.partition("=")
            if group == "[Desktop Entry]":
                keys[key.strip()] = value.strip()
    return keys


class ReleaseTest(unittest.TestCase):
    def test_debian_changelog_names_the_project_version(self):
        run = subprocess.run(["dpkg-parsechangelog", "-l", CHANGELOG, "-S", "Version"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        # Without its epoch and Debian revision, if it has them.
        upstream = re.sub(r"^\d+:", "", run.stdout.strip()).rsplit("-", 1)[0]
        self.assertEqual(upstream, VERSION)

    def test_newest_appstream_release_is_the_project_version(self):
        releases = ET.parse(METAINFO).getroot().findall("./releases/release")
        self.assertTrue(releases, "no release listed")
        self.assertEqual(releases[0].get("version"), VERSION)

    def test_offered_for_no_file_type(self):
        entry = desktop_entry_group()
        self.assertNotIn("MimeType", entry)
        self.assertIn("Exec", entry)
        self.assertNotRegex(entry["Exec"], r"%[fFuU]")
        self.assertEqual(ET.parse(METAINFO).getroot().findall("./provides/mediatype"), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
