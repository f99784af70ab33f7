"""Saves interrupted as machines interrupt them, with the real save code in a process of its own
(scrivlet_save_helper):

KillTest: SIGKILL at random moments (fixed seed) of saves on each road. Afterwards the file holds
the old text or the new one, or a complete copy of the old text lies where the program names it
(beside the file, else in the cache folder); no temporary file is left, and the file keeps its
identity.

PowerCutTest: once a save has reported success, the saver is frozen and the loop device's backing
file copied: what the device had received, which is what a power cut leaves. Mounted, the copy
must hold the new text at every cut point.
"""

import os
import pwd
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import scratchdisk

HELPER = os.environ.get("SCRIVLET_SAVE_HELPER", "")
SEED = 20261219
KILLS_PER_ROAD = 110
PIECE_UNITS = 4096
NAME = "notes .txt"
KEPT_SUFFIX = ".scrivlet-old"
TEMPORARY_PREFIX = ".scrivlet-"


def text(word, count):
    return b"".join(b"%s %07d\r\n" % (word, i) for i in range(count))


OLD = text(b"old text line", 100000)  # 2.3 MB
NEW = text(b"NEW TEXT LINE", 100000)
SHORT = text(b"NEW TEXT LINE", 40000)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Road:
    """One way a save goes: its folder, its cache folder, its saver and what it saves."""

    def __init__(self, disk, label, linked, read_only_folder, new, saver_prefix):
        self.label, self.linked, self.read_only, self.new = label, linked, read_only_folder, new
        slug = label.replace(" ", "-").replace(",", "")
        self.folder = os.path.join(disk, slug)
        self.cache = os.path.join(disk, slug + "-cache")
        os.makedirs(self.folder)
        os.makedirs(self.cache)
        os.chmod(self.cache, 0o1777)
        self.target = os.path.join(self.folder, NAME)
        self.link = os.path.join(self.folder, "second name")
        self.source = os.path.join(disk, slug + ".new")
        with open(self.source, "wb") as f:
            f.write(new)
        os.chmod(self.source, 0o644)
        self.prefix = saver_prefix if read_only_folder else []
        self.owner = None

    def reset(self):
        """The old text in place, every leftover gone."""
        os.chmod(self.folder, 0o755)
        for folder in (self.folder, os.path.join(self.cache, "Scrivlet")):
            if os.path.isdir(folder):
                for name in os.listdir(folder):
                    if name not in (NAME, "second name"):
                        os.unlink(os.path.join(folder, name))
        with open(self.target, "wb") as f:  # same file, so a second name stays one
            f.write(OLD)
        if self.linked and not os.path.exists(self.link):
            os.link(self.target, self.link)
        os.chmod(self.target, 0o640 if not self.read_only else 0o644)
        if self.read_only and self.owner:
            os.chown(self.target, *self.owner)
        if self.read_only:
            os.chmod(self.folder, 0o555)

    def command(self, helper, linger=False):
        return self.prefix + [helper, "--from", self.source, "--piece", str(PIECE_UNITS)] + (
            ["--linger"] if linger else []) + [self.target]

    def env(self):
        return dict(os.environ, XDG_CACHE_HOME=self.cache, LC_ALL="C")

    def leftovers(self):
        """(copies of the old text, temporary files) beside the file and in the cache."""
        copies, temporaries = [], []
        for folder in (self.folder, os.path.join(self.cache, "Scrivlet")):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                if name.startswith(TEMPORARY_PREFIX):
                    temporaries.append(os.path.join(folder, name))
                elif name.startswith(NAME + KEPT_SUFFIX):
                    copies.append(os.path.join(folder, name))
        return copies, temporaries


class SaveFaults(unittest.TestCase):
    LOOP_ONLY = False

    def setUp(self):
        if not HELPER or not os.path.exists(HELPER):
            self.fail(f"no save helper (SCRIVLET_SAVE_HELPER={HELPER!r})")
        self.disk = scratchdisk.ScratchDisk(size_mb=48, loop=True)
        self.addCleanup(self.disk.stop)
        why = self.disk.start()
        if why is not None:
            self.skipTest(f"no scratch file system to save on: {why}")
        if self.LOOP_ONLY and self.disk.kind != "ext4":
            self.skipTest("needs an ext4 on a loop device (root, losetup, mkfs.ext4): a power "
                          "cut is the state of a device's image")
        sys.stderr.write(f"saving on {self.disk.kind}\n")
        # A copy of the helper that an ordinary user may run: the build folder may be closed.
        bin_dir = tempfile.mkdtemp(prefix="scrivlet-helper-")
        self.addCleanup(shutil.rmtree, bin_dir, True)
        os.chmod(bin_dir, 0o755)
        self.helper = os.path.join(bin_dir, "save")
        shutil.copy(HELPER, self.helper)
        os.chmod(self.helper, 0o755)
        os.chmod(self.disk.path, 0o755)
        # Root ignores a folder's modes: the read-only folder's saver is an ordinary user.
        self.ordinary = []
        self.ordinary_owner = None
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            self.ordinary = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                             "--clear-groups"]
            self.ordinary_owner = (nobody.pw_uid, nobody.pw_gid)

    def road(self, label, linked=False, read_only=False, new=NEW):
        road = Road(self.disk.path, label, linked, read_only, new, self.ordinary)
        road.owner = self.ordinary_owner
        return road

    def save(self, road, linger=False):
        return subprocess.Popen(road.command(self.helper, linger), env=road.env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def save_fully(self, road):
        proc = self.save(road)
        out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, f"{road.label}: the save failed: {err.decode()}")
        return out


class KillTest(SaveFaults):
    def test_a_killed_save_leaves_the_old_text_or_the_new_one(self):
        rng = random.Random(SEED)
        roads = [self.road("rename"),
                 self.road("in place, hard-linked", linked=True),
                 self.road("in place, read-only folder", read_only=True),
                 self.road("in place, shorter over longer", linked=True, new=SHORT)]
        for road in roads:
            # How long a whole save takes, from its start to its end.
            lengths = []
            for _ in range(3):
                road.reset()
                proc = self.save(road)
                self.assertEqual(proc.stdout.readline(), b"start\n")
                began = time.monotonic()
                _, err = proc.communicate(timeout=60)
                lengths.append(time.monotonic() - began)
                self.assertEqual(proc.returncode, 0, err.decode())
                self.assertEqual(read(road.target), road.new)
            span = sorted(lengths)[1]
            inode = os.stat(road.target).st_ino

            counts = {"old": 0, "new": 0, "damaged, old text kept": 0}
            copies_kept = temporaries_left = 0
            for kill in range(KILLS_PER_ROAD):
                road.reset()
                before = os.stat(road.target)
                proc = self.save(road)
                self.assertEqual(proc.stdout.readline(), b"start\n")
                # A little past the usual end too, so that some kills find the save done.
                time.sleep(rng.uniform(0, 1.25 * span))
                proc.send_signal(signal.SIGKILL)
                proc.communicate(timeout=10)
                where = f"{road.label}, kill {kill}"
                content = read(road.target)
                copies, temporaries = road.leftovers()
                for copy in copies:
                    self.assertEqual(read(copy), OLD, f"{where}: an incomplete copy {copy}")
                if content == OLD:
                    counts["old"] += 1
                elif content == road.new:
                    counts["new"] += 1
                else:
                    self.assertTrue(copies, f"{where}: old and new text mixed, and no copy of "
                                            f"the old text ({len(content)} bytes)")
                    counts["damaged, old text kept"] += 1
                copies_kept += len(copies)
                after = os.stat(road.target)
                self.assertEqual(after.st_mode, before.st_mode, where)
                self.assertEqual((after.st_uid, after.st_gid), (before.st_uid, before.st_gid))
                if road.linked:
                    self.assertEqual(os.stat(road.link).st_ino, after.st_ino, where)
                    self.assertEqual(after.st_ino, inode, where)
                if temporaries:
                    # Only a kill between naming the new file and its rename leaves one; the
                    # next save in the folder removes it.
                    temporaries_left += 1
                    self.save_fully(road)
                    self.assertEqual(road.leftovers()[1], [],
                                     f"{where}: the next save left {temporaries}")
            figures = ", ".join(f"{k} {v}" for k, v in counts.items())
            sys.stderr.write(f"{road.label}: {KILLS_PER_ROAD} kills over {span * 1000:.0f} ms: "
                             f"{figures}; copies of the old text left {copies_kept}; killed "
                             f"with a named temporary file {temporaries_left}\n")
            # The kills spanned the save.
            self.assertGreater(counts["old"], 0, road.label)
            self.assertGreater(counts["new"], 0, road.label)


class PowerCutTest(SaveFaults):
    LOOP_ONLY = True
    CUTS_MS = (0, 1, 2, 5, 10, 20, 50, 100, 250, 500)

    def test_a_reported_save_outlasts_a_power_cut(self):
        roads = [self.road("rename"), self.road("in place, hard-linked", linked=True)]
        image = os.path.join(self.disk.base, "cut.img")
        for road in roads:
            kept = 0
            for cut in self.CUTS_MS:
                road.reset()
                self.disk.sync()  # the old text is on the device
                proc = self.save(road, linger=True)
                try:
                    self.assertEqual(proc.stdout.readline(), b"start\n")
                    if proc.stdout.readline() != b"done\n":
                        self.fail(f"{road.label}: {proc.communicate(timeout=60)[1].decode()}")
                    time.sleep(cut / 1000)
                    proc.send_signal(signal.SIGSTOP)
                    shutil.copyfile(self.disk.image, image)
                finally:
                    proc.kill()
                    proc.communicate(timeout=10)
                relative = os.path.relpath(road.target, self.disk.path)
                content = scratchdisk.read_image(image, relative, self.disk.base)
                os.unlink(image)
                self.assertEqual(content, road.new,
                                 f"{road.label}: cut {cut} ms after the report: the device "
                                 f"holds {'no file' if content is None else len(content)} "
                                 f"{'old text' if content == OLD else 'bytes'}")
                kept += 1
            sys.stderr.write(f"{road.label}: {kept} of {len(self.CUTS_MS)} cut points after the "
                             f"report hold the new text\n")


def _stop_on_signal(signum, frame):
    # CTest's timeout: the cleanups still take the disks down.
    raise SystemExit(128 + signum)


if __name__ == "__main__":
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, _stop_on_signal)
    unittest.main(verbosity=2)
