#!/usr/bin/python3
# Asks GNOME Shell on the session bus what only trusted callers may ask: the
# Shell answers org.gnome.Shell.Introspect and org.gnome.Shell.Screenshot only
# to a connection that owns one of the names it trusts, so this one takes two.
#
#   gnome-shell-ask.py windows      one line per window: title, app, hidden
#                                   ("true"/"false"), by tabs
#   gnome-shell-ask.py screenshot FILE   the screen as a PNG in FILE, written
#                                   by the Shell (FILE must be its to write)
import sys

from gi.repository import Gio, GLib

TRUSTED = ("org.freedesktop.impl.portal.desktop.gnome", "org.gnome.Screenshot")


def call(bus, name, path, method, args, reply):
    return bus.call_sync(name, path, name, method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE, -1, None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for name in TRUSTED:
        bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if sys.argv[1:] == ["windows"]:
        (windows,) = call(bus, "org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect", "GetWindows", None,
                          "(a{ta{sv}})").unpack()
        for properties in windows.values():
            fields = [properties.get("title", ""), properties.get("app-id", ""),
                      "true" if properties.get("is-hidden", False) else "false"]
            print("\t".join(f.replace("\t", " ").replace("\n", " ") for f in fields))
    elif len(sys.argv) == 3 and sys.argv[1] == "screenshot":
        done, _ = call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "Screenshot",
                       GLib.Variant("(bbs)", (False, False, sys.argv[2])), "(bs)").unpack()
        return 0 if done else 1
    else:
        print("usage: gnome-shell-ask.py windows | screenshot FILE", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
