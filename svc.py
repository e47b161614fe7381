import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
held = []
class Client(dbus.service.Object):
    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='s', out_signature='a{sv}', async_callbacks=('ok', 'fail'))
    def GetAll(self, interface, ok, fail):
        held.append(ok)
name = dbus.service.BusName('org.balvix.Client1', bus)
Client(bus, '/org/balvix/Client1')
print('ready', flush=True)
GLib.MainLoop().run()
