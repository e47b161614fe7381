#!/usr/bin/python3
# A notification server that shows nothing, for what a real one will not do.
#
#   notification-server.py hang    never answers GetCapabilities
#   notification-server.py plain   says it shows bodies as plain text
#
# It answers Notify with a new number each time, takes CloseNotification,
# and prints "asked GetCapabilities" (flushed) on standard output whenever
# it is asked what it can show.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, mode):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.mode = mode
        self.last_id = 0
        self.held = []  # the unanswered questions, kept so that they stay unanswered

    @dbus.service.method(INTERFACE, out_signature="as", async_callbacks=("answer", "fail"))
    def GetCapabilities(self, answer, fail):
        print("asked GetCapabilities", flush=True)
        if self.mode == "hang":
            self.held.append(answer)
        else:
            answer(["body"])

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        if replaces:
            return replaces
        self.last_id += 1
        return self.last_id

    @dbus.service.method(INTERFACE, in_signature="u")
    def CloseNotification(self, number):
        self.NotificationClosed(number, 3)

    @dbus.service.method(INTERFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "balvix-tests", "1", "1.2")

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, number, reason):
        pass


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("hang", "plain"):
        sys.exit("usage: notification-server.py hang|plain")
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, sys.argv[1])
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del server, name


if __name__ == "__main__":
    main()
