'''NetworkManager mock whose activations can take their time or fail.

Loads python-dbusmock's stock NetworkManager template and replaces its
ActivateConnection: each activation gets a PPP device of its own, starts in
ACTIVATING and, after the configured delay, either becomes ACTIVATED or fails
the way NetworkManager fails: the device goes to FAILED with a device reason,
the active connection to DEACTIVATED with its own reason, and both vanish.

Control, on the org.freedesktop.DBus.Mock interface of any mock object:
  SetActivation(outcome s, delay_ms u, device_reason u, active_reason u)
    outcome: "activated", "failed", "never" (stays ACTIVATING),
    "failed-elsewhere" (the active connection never lists a device; another
    device fails with the device reason, then the connection with its own),
    or "refused:<D-Bus error name>" (ActivateConnection raises that error).
  AddActiveConnectionInState(profile o, state u) -> o
    an active connection of the profile, with a PPP device, in that state.
  AddWiredDevice(name s, interface s, type u, carrier b, state u) -> o
    an Ethernet-class device (type 1 Ethernet, 20 veth) with that carrier
    and state.
'''

import dbus
import dbusmock
from gi.repository import GLib

from dbusmock.templates import networkmanager as stock
from dbusmock.templates.networkmanager import *  # noqa: F401,F403  the stock mock's methods

ACTIVATING = 1
ACTIVATED = 2
DEACTIVATED = 4
DEVICE_PREPARE = 40
DEVICE_ACTIVATED = 100
DEVICE_FAILED = 120
DEVICE_TYPE_PPP = 23

scenario = {}


def load(mock, parameters):
    stock.load(mock, parameters)
    scenario.clear()
    scenario.update(outcome='activated', delay=0, device_reason=0, active_reason=0)
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    manager.AddMethod(stock.MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o',
                      'ret = self.dial_activate(args[0])')
    manager.dial_activate = activate


@dbus.service.method(stock.MOCK_IFACE, in_signature='suuu', out_signature='')
def SetActivation(_self, outcome, delay_ms, device_reason, active_reason):
    scenario.update(outcome=str(outcome), delay=int(delay_ms), device_reason=int(device_reason),
                    active_reason=int(active_reason))


@dbus.service.method(stock.MOCK_IFACE, in_signature='ou', out_signature='o')
def AddActiveConnectionInState(_self, profile, state):
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    path = add_active_connection(manager, profile, add_ppp_device(manager))
    dbusmock.get_object(path).Set(stock.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(state))
    return dbus.ObjectPath(path)


@dbus.service.method(stock.MOCK_IFACE, in_signature='ssubu', out_signature='o')
def AddWiredDevice(_self, name, interface, device_type, carrier, state):
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    path = '/org/freedesktop/NetworkManager/Devices/' + name
    manager.AddObject(path, stock.DEVICE_IFACE, {
        'DeviceType': dbus.UInt32(device_type),
        'State': dbus.UInt32(state),
        'StateReason': (dbus.UInt32(state), dbus.UInt32(0)),
        'Interface': interface,
        'ActiveConnection': dbus.ObjectPath('/'),
        'AvailableConnections': dbus.Array([], signature='o'),
        'Managed': True,
        'Driver': 'dbusmock',
        'IpInterface': '',
    }, [])
    dbusmock.get_object(path).AddProperties('org.freedesktop.NetworkManager.Device.Wired', {
        'Carrier': dbus.Boolean(carrier),
        'HwAddress': '00:11:22:33:44:55',
        'PermHwAddress': '00:11:22:33:44:55',
        'Speed': dbus.UInt32(1000),
    })
    manager.object_manager_emit_added(path)
    devices = manager.Get(stock.MANAGER_IFACE, 'Devices')
    devices.append(dbus.ObjectPath(path))
    manager.Set(stock.MANAGER_IFACE, 'Devices', devices)
    manager.EmitSignal(stock.MANAGER_IFACE, 'DeviceAdded', 'o', [path])
    return dbus.ObjectPath(path)


def free_number(prefix, taken):
    number = 0
    while prefix + str(number) in taken:
        number += 1
    return number


def add_ppp_device(manager):
    number = free_number('/org/freedesktop/NetworkManager/Devices/ppp', dbusmock.get_objects())
    path = '/org/freedesktop/NetworkManager/Devices/ppp' + str(number)
    manager.AddObject(path, stock.DEVICE_IFACE, {
        'DeviceType': dbus.UInt32(DEVICE_TYPE_PPP),
        'State': dbus.UInt32(DEVICE_PREPARE),
        'StateReason': (dbus.UInt32(DEVICE_PREPARE), dbus.UInt32(0)),
        'Interface': 'ppp' + str(number),
        'ActiveConnection': dbus.ObjectPath('/'),
        'AvailableConnections': dbus.Array([], signature='o'),
        'Managed': True,
        'Driver': 'dbusmock',
        'IpInterface': '',
    }, [])
    manager.object_manager_emit_added(path)
    devices = manager.Get(stock.MANAGER_IFACE, 'Devices')
    devices.append(dbus.ObjectPath(path))
    manager.Set(stock.MANAGER_IFACE, 'Devices', devices)
    manager.EmitSignal(stock.MANAGER_IFACE, 'DeviceAdded', 'o', [path])
    return path


def remove_device(manager, path):
    devices = manager.Get(stock.MANAGER_IFACE, 'Devices')
    if path in devices:
        devices.remove(path)
        manager.Set(stock.MANAGER_IFACE, 'Devices', devices)
    manager.EmitSignal(stock.MANAGER_IFACE, 'DeviceRemoved', 'o', [path])
    manager.object_manager_emit_removed(path)
    manager.RemoveObject(path)


def add_active_connection(manager, profile, device):
    active = manager.Get(stock.MANAGER_IFACE, 'ActiveConnections')
    number = free_number('/org/freedesktop/NetworkManager/ActiveConnection/', [str(p) for p in active])
    path = '/org/freedesktop/NetworkManager/ActiveConnection/' + str(number)
    settings = dbusmock.get_object(profile).settings['connection']
    devices = [dbus.ObjectPath(device)] if device else []
    manager.AddObject(path, stock.ACTIVE_CONNECTION_IFACE, {
        'Devices': dbus.Array(devices, signature='o'),
        'Default': False,
        'Default6': False,
        'Type': settings['type'],
        'Vpn': False,
        'Connection': dbus.ObjectPath(profile),
        'Master': dbus.ObjectPath('/'),
        'SpecificObject': dbus.ObjectPath('/'),
        'Uuid': settings['uuid'],
        'State': dbus.UInt32(ACTIVATING),
        'Id': settings['id'],
    }, [])
    manager.object_manager_emit_added(path)
    active.append(dbus.ObjectPath(path))
    manager.SetProperty(stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'ActiveConnections', active)
    return path


def set_state(path, state, reason):
    connection = dbusmock.get_object(path)
    connection.Set(stock.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(state))
    connection.EmitSignal(stock.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu', [state, reason])


def set_device_state(path, state, reason):
    device = dbusmock.get_object(path)
    old = device.Get(stock.DEVICE_IFACE, 'State')
    device.Set(stock.DEVICE_IFACE, 'State', dbus.UInt32(state))
    device.EmitSignal(stock.DEVICE_IFACE, 'StateChanged', 'uuu', [state, old, reason])


def finish(manager, path, device, outcome, device_reason, active_reason):
    if path not in manager.Get(stock.MANAGER_IFACE, 'ActiveConnections'):
        return False  # deactivated meanwhile
    if outcome == 'activated':
        set_device_state(device, DEVICE_ACTIVATED, 0)
        set_state(path, ACTIVATED, 0)
        return False
    set_device_state(device, DEVICE_FAILED, device_reason)
    set_state(path, DEACTIVATED, active_reason)
    active = manager.Get(stock.MANAGER_IFACE, 'ActiveConnections')
    active.remove(path)
    manager.SetProperty(stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'ActiveConnections', active)
    manager.object_manager_emit_removed(path)
    manager.RemoveObject(path)
    remove_device(manager, device)
    return False


def activate(profile):
    manager = dbusmock.get_object(stock.MANAGER_OBJ)
    outcome = scenario['outcome']
    if outcome.startswith('refused:'):
        raise dbus.exceptions.DBusException('activation refused', name=outcome[len('refused:'):])
    if profile not in dbusmock.get_object(stock.SETTINGS_OBJ).ListConnections():
        raise dbus.exceptions.DBusException('no such profile',
                                            name='org.freedesktop.NetworkManager.UnknownConnection')
    device = add_ppp_device(manager)
    path = add_active_connection(manager, profile, None if outcome == 'failed-elsewhere' else device)
    if outcome == 'activated' and scenario['delay'] == 0:
        # Up at once, without a signal, as the stock mock does.
        dbusmock.get_object(path).Set(stock.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(ACTIVATED))
    elif outcome != 'never':
        GLib.timeout_add(scenario['delay'], finish, manager, path, device, outcome,
                         scenario['device_reason'], scenario['active_reason'])
    return dbus.ObjectPath(path)
