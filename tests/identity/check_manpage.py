"""Checks the manual page against the program it describes.

usage: check_manpage.py Scrivlet.1 glimbrae.json VERSION

The page must render without a warning from man and groff (as lintian renders it) and parse
as a whatis entry; its COMMANDS section must list exactly the keys of the form description's
menu (its shortcuts, and Alt with the access keys of the menu bar); its header names VERSION.
"""

import json
import os
import re
import subprocess
import sys
import unittest

PAGE, FORM, VERSION = sys.argv[1], sys.argv[2], sys.argv[3]

MODIFIERS = ((0x4000, "Ctrl+"), (0x8000, "Alt+"), (0x2000, "Shift+"))
NAMED_KEYS = {0x1B: "Esc"}


def shortcut_text(value):
    """The text a menu shows for a stored shortcut value (virtual key in the low byte)."""
    key = value & 0xFF
    if 0x41 <= key <= 0x5A or 0x30 <= key <= 0x39:
        name = chr(key)
    elif 0x70 <= key <= 0x87:
        name = "F%d" % (key - 0x6F)
    elif key in NAMED_KEYS:
        name = NAMED_KEYS[key]
    else:
        raise ValueError("no name here for virtual key 0x%02X; add it to NAMED_KEYS" % key)
    return "".join(text for bit, text in MODIFIERS if value & bit) + name


CANDIDATES = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def menu_bar_access_keys(items):
    """Alt+<key> for the menu bar's items that take an automatic access key."""
    taken, keys = set(), set()
    for item in items:
        caption = item.get("properties", {}).get("Caption", "")
        for ch in caption.upper():
            if ch in CANDIDATES and ch not in taken:
                taken.add(ch)
                keys.add("Alt+" + ch)
                break
    return keys


def form_keys():
    """Every key that runs a command or opens a menu, from the form description."""
    with open(FORM, encoding="utf-8") as f:
        form = json.load(f)
    keys = set()

    def walk(node):
        if isinstance(node, dict):
            if node.get("class") == "TMainMenu":
                keys.update(menu_bar_access_keys(node.get("items", [])))
            shortcut = node.get("properties", {}).get("ShortCut")
            if shortcut:
                keys.add(shortcut_text(shortcut))
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)

    walk(form)
    return keys


def page_source():
    with open(PAGE, encoding="utf-8") as f:
        return f.read()


def page_keys(source):
    """The tags of the COMMANDS section: each .TP entry's first line, bold."""
    section = re.search(r"^\.SH COMMANDS\n(.*?)^\.SH ", source, re.S | re.M)
    if not section:
        raise AssertionError("the page has no COMMANDS section")
    return set(re.findall(r"^\.TP\n\.B (\S+)\n", section.group(1), re.M))


class ManualPageTest(unittest.TestCase):
    def test_renders_without_warnings(self):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", PAGE],
                             env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")

    def test_whatis_entry(self):
        run = subprocess.run(["lexgrog", PAGE], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertRegex(run.stdout, r': "Scrivlet - \S')

    def test_lists_every_key_of_the_menu(self):
        self.assertEqual(page_keys(page_source()), form_keys())

    def test_header_names_the_version(self):
        header = re.search(r"^\.TH (.*)$", page_source(), re.M)
        self.assertIsNotNone(header)
        self.assertIn('"Scrivlet %s"' % VERSION, header.group(1))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
