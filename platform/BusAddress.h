#pragma once
// Where the desktop's message buses are, by the D-Bus conventions, without
// ever starting one: a program that finds no bus simply goes without it.
#include <string>

namespace platform {

// $DBUS_SESSION_BUS_ADDRESS when set and non-empty, else the user bus
// socket $XDG_RUNTIME_DIR/bus when it exists; empty when there is neither
// (no bus is launched on demand).
std::string SessionBusAddress();

// $DBUS_SYSTEM_BUS_ADDRESS when set and non-empty, else the standard socket
// /run/dbus/system_bus_socket when it exists; empty otherwise.
std::string SystemBusAddress();

} // namespace platform
