// Where the buses are found: the address variables first, then the standard
// sockets; never a bus launched on demand.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "TestEnv.h"
#include "platform/BusAddress.h"

namespace fs = std::filesystem;

namespace {

// A listening Unix socket at path, closed with the object.
class Socket {
public:
    // bind creates the socket file at path, so the name must be free beforehand: an entry already
    // there makes bind fail and the constructor throw.
    explicit Socket(const fs::path &path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the copy stops one byte short of sun_path, so the path
        // stays NUL-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path.string());
    }
    // Closing the descriptor does not unlink the socket file.
    ~Socket() { ::close(fd_); }

private:
    int fd_;
};

TEST(SessionBusAddress, VariableFirstThenTheUserBusSocketElseNone)
{
    testsupport::TestUser user;
    const fs::path runtime = user.runtimeDir();
    user.env().set("XDG_RUNTIME_DIR", runtime.string());

    // The value comes back as set; no socket has to exist at its path.
    user.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere/else");
    EXPECT_EQ(platform::SessionBusAddress(), "unix:path=/somewhere/else");

    user.env().unset("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(platform::SessionBusAddress(), "") << "no socket: no bus, and none is launched";

    // An entry named bus is not enough: a plain file there must give no address. It is removed
    // afterwards because bind refuses a name in use.
    testsupport::WriteFile(runtime / "bus", "not a socket");
    EXPECT_EQ(platform::SessionBusAddress(), "");
    fs::remove(runtime / "bus");

    Socket bus(runtime / "bus");
    EXPECT_EQ(platform::SessionBusAddress(), "unix:path=" + (runtime / "bus").string());
    user.env().set("DBUS_SESSION_BUS_ADDRESS", "");
    EXPECT_EQ(platform::SessionBusAddress(), "unix:path=" + (runtime / "bus").string()) << "empty counts as unset";

    user.env().set("XDG_RUNTIME_DIR", "relative/dir");
    EXPECT_EQ(platform::SessionBusAddress(), "");
}

TEST(SystemBusAddress, VariableFirst)
{
    testsupport::ScopedEnv env;
    env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/test/system_bus_socket");
    EXPECT_EQ(platform::SystemBusAddress(), "unix:path=/test/system_bus_socket");
    env.unset("DBUS_SYSTEM_BUS_ADDRESS");
    // The standard socket belongs to the machine that runs the test, so the expected answer
    // depends on whether it is there.
    const bool standard = fs::is_socket("/run/dbus/system_bus_socket");
    EXPECT_EQ(platform::SystemBusAddress(), standard ? "unix:path=/run/dbus/system_bus_socket" : "");
}

} // namespace
