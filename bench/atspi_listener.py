#!/usr/bin/python3
"""A client on the accessibility bus that asks for the text, caret and selection events and reads
every one, as a screen reader does; on SIGTERM it prints what it heard to stderr and ends.

Needs the session bus with the accessibility bus on it, and Debian's python3-dbus and python3-gi.
"""
import signal
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

EVENTS = ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed",
          "object:state-changed", "object:property-change")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(
        dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(address)
    heard = {"events": 0, "largest": 0}

    def on_event(*args, **_):
        heard["events"] += 1
        text = max((len(a) for a in args if isinstance(a, dbus.String)), default=0)
        heard["largest"] = max(heard["largest"], text)

    bus.add_signal_receiver(on_event, dbus_interface="org.a11y.atspi.Event.Object")
    registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/registry")
    for event in EVENTS:
        registry.RegisterEvent(event, dbus.Array([], signature="s"), "",
                               dbus_interface="org.a11y.atspi.Registry")
    loop = GLib.MainLoop()

    def stop():
        print(f"listener heard {heard['events']} events, the largest text "
              f"{heard['largest']} characters", file=sys.stderr, flush=True)
        loop.quit()
        return GLib.SOURCE_REMOVE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
    print("listening", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
