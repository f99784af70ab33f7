"""Runs one command in a private Xvfb on the xcb platform, for tests that need X11's key bindings.

Usage: in_xvfb.py <program> [args...]; the exit code is the program's.
"""
import os
import subprocess
import sys
import tempfile

from harness import XServer


def main(argv):
    with tempfile.TemporaryDirectory(prefix="scrivlet-xvfb-") as tmp:
        server = XServer(os.path.join(tmp, "xvfb.log"))
        server.start()
        try:
            env = dict(os.environ, DISPLAY=server.display, QT_QPA_PLATFORM="xcb")
            return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL).returncode
        finally:
            server.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
