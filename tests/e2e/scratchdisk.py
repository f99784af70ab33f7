"""Scratch file systems for tests that break saves on purpose, each on a folder of its own and
taken down by the object that made it: an ext4 on a loop device where the machine allows it (root,
losetup, mkfs.ext4), else a tmpfs (mounted as root, else a folder in /dev/shm)."""

import os
import shutil
import subprocess
import tempfile


def _run(args, timeout=60):
    return subprocess.run(args, capture_output=True, timeout=timeout)


class ScratchDisk:
    """start() returns None once mounted, else why it could not be; stop() always cleans up.
    kind is "ext4" or "tmpfs"; path is the mounted folder; image the loop device's backing file."""

    def __init__(self, size_mb=64, loop=True):
        self.size_mb, self.want_loop = size_mb, loop
        self.base = tempfile.mkdtemp(prefix="scrivlet-disk-")
        os.chmod(self.base, 0o755)
        self.path = os.path.join(self.base, "mnt")
        os.makedirs(self.path)
        self.image = os.path.join(self.base, "disk.img")
        self.kind = None
        self.device = None
        self._mounted = False
        self._shm = None

    def start(self):
        why_not_loop = self._start_loop() if self.want_loop else "no loop device asked for"
        if why_not_loop is None:
            return None
        if os.geteuid() == 0:
            done = _run(["mount", "-t", "tmpfs", "-o", f"size={self.size_mb}m", "tmpfs", self.path])
            if done.returncode == 0:
                self._mounted, self.kind = True, "tmpfs"
                return None
            return f"{why_not_loop}; mounting a tmpfs failed too: {done.stderr.decode().strip()}"
        if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
            self._shm = tempfile.mkdtemp(prefix="scrivlet-disk-", dir="/dev/shm")
            os.chmod(self._shm, 0o755)
            self.path, self.kind = self._shm, "tmpfs"
            return None
        return f"{why_not_loop}; and there is no writable /dev/shm"

    def _start_loop(self):
        if os.geteuid() != 0:
            return "needs root to attach a loop device"
        for tool in ("losetup", "mkfs.ext4", "mount", "umount"):
            if not shutil.which(tool):
                return f"{tool} is not installed"
        with open(self.image, "wb") as f:
            f.truncate(self.size_mb << 20)
        # Initialised at once: no background thread writes to the disk later.
        made = _run(["mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                     self.image])
        if made.returncode != 0:
            return f"mkfs.ext4 failed: {made.stderr.decode().strip()}"
        attached = _run(["losetup", "-f", "--show", self.image])
        if attached.returncode != 0:
            return f"no loop device: {attached.stderr.decode().strip()}"
        self.device = attached.stdout.decode().strip()
        done = _run(["mount", "-t", "ext4", self.device, self.path])
        if done.returncode != 0:
            return f"mounting the loop device failed: {done.stderr.decode().strip()}"
        self._mounted, self.kind = True, "ext4"
        return None

    def sync(self):
        """Everything written so far reaches the device."""
        _run(["sync", "-f", self.path])

    def stop(self):
        if self._mounted:
            _run(["umount", "-l", self.path])
        if self.device:
            _run(["losetup", "-d", self.device])
        if self._shm:
            shutil.rmtree(self._shm, ignore_errors=True)
        shutil.rmtree(self.base, ignore_errors=True)


def read_image(image, relative, scratch):
    """The bytes of `relative` in the ext4 image file `image`, as a machine that lost power with
    that image on its disk finds them after mounting it (the journal is replayed); None when the
    file is missing. Mounts the image itself through a loop device of its own under `scratch`."""
    mount = tempfile.mkdtemp(prefix="cut-", dir=scratch)
    attached = _run(["losetup", "-f", "--show", image])
    if attached.returncode != 0:
        raise RuntimeError(f"no loop device for the copy: {attached.stderr.decode().strip()}")
    device = attached.stdout.decode().strip()
    try:
        done = _run(["mount", "-t", "ext4", device, mount])
        if done.returncode != 0:
            raise RuntimeError(f"the copy does not mount: {done.stderr.decode().strip()}")
        try:
            with open(os.path.join(mount, relative), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None
        finally:
            _run(["umount", mount])
    finally:
        _run(["losetup", "-d", device])
        os.rmdir(mount)
