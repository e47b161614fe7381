/*
 * Starts a private bus daemon, points DBUS_SYSTEM_BUS_ADDRESS at it and opens the test's own
 * connection. Stop goes the other way, connection first and daemon last, and clears the pointer so
 * that a second call from the destructor does not release the connection again.
 */
#include "SystemBus.h"

#include <stdexcept>

namespace pondialtest {

// daemon_ is declared before address_, so it is already constructed when its address is read here.
SystemBus::SystemBus() : address_(daemon_.Address())
{
    env_.set("DBUS_SYSTEM_BUS_ADDRESS", address_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) {
        // The destructor does not run when a constructor throws, so Stop is called by hand; with
        // no connection it only ends the daemon.
        Stop();
        throw std::runtime_error("cannot connect to the test bus");
    }
}

SystemBus::~SystemBus()
{
    Stop();
}

void SystemBus::Stop()
{
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    daemon_.Stop();
}

} // namespace pondialtest
