/*
 * Takes each bus address from the environment unverified, else builds one from a fixed socket path
 * that must exist; nothing here connects.
 */
#include "platform/BusAddress.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/Paths.h"

namespace platform {
namespace {

std::string FromEnv(const char *name)
{
    const char *value = std::getenv(name);
    // Building a string from null is undefined, so an unset variable becomes empty.
    return value ? std::string(value) : std::string();
}

bool IsSocket(const std::string &path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a socket counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string SocketAddress(const std::string &path)
{
    return IsSocket(path) ? "unix:path=" + path : std::string();
}

} // namespace

std::string SessionBusAddress()
{
    if (std::string address = FromEnv("DBUS_SESSION_BUS_ADDRESS"); !address.empty())
        return address;
    const auto runtime = RuntimeDir();
    // Without this check, an empty folder would give the relative path "bus".
    return runtime.empty() ? std::string() : SocketAddress((runtime / "bus").string());
}

std::string SystemBusAddress()
{
    if (std::string address = FromEnv("DBUS_SYSTEM_BUS_ADDRESS"); !address.empty())
        return address;
    return SocketAddress("/run/dbus/system_bus_socket");
}

} // namespace platform
