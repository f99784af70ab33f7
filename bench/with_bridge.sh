#!/usr/bin/env bash
# Runs a command as a screen reader user meets the program: in a private Xvfb on the xcb
# platform, with a session bus, the accessibility bus, Qt's bridge on and a client that reads
# every text, caret and selection event. With --no-bridge, the same display without them, to
# compare with.
#   bench/with_bridge.sh [--no-bridge] build/bench/scrivlet_bench memo -- --sizes 100
# Needs Xvfb, dbus-daemon, at-spi2-core, python3-dbus and python3-gi (Debian's).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
in_xvfb=$here/../tests/e2e/in_xvfb.py

if [ "${1:-}" = --no-bridge ]; then
    shift
    exec python3 "$in_xvfb" "$@"
fi
if [ -z "${SCRIVLET_IN_SESSION:-}" ]; then
    exec python3 "$in_xvfb" env SCRIVLET_IN_SESSION=1 dbus-run-session -- "$0" "$@"
fi

launcher=$(command -v at-spi-bus-launcher || echo /usr/libexec/at-spi-bus-launcher)
"$launcher" --launch-immediately >/dev/null 2>&1 &
launcher_pid=$!
ready=$(mktemp)
trap 'kill "$launcher_pid" 2>/dev/null || true; rm -f "$ready"' EXIT
# Debian's Python, which has the D-Bus and GLib modules.
/usr/bin/python3 "$here/atspi_listener.py" >"$ready" &
listener_pid=$!
for _ in $(seq 100); do
    grep -q listening "$ready" && break
    kill -0 "$listener_pid" 2>/dev/null || { echo "the listener did not start" >&2; exit 1; }
    sleep 0.1
done
status=0
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" || status=$?
kill -TERM "$listener_pid"
wait "$listener_pid" || true
exit "$status"
