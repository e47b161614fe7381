#pragma once
// A message bus of the test's own: a real dbus-daemon listening on a socket in
// a temporary folder, as a session bus or as a system bus (where every local
// user may own any name and talk to everyone: the bus exists for one test).
// The daemon ends with the object, or with the test process should that die.
#include <filesystem>
#include <optional>
#include <string>

#include "Subprocess.h"
#include "TestEnv.h"

namespace testsupport {

class BusDaemon {
public:
    enum class Kind { Session, System };
    // serviceDir, when given, holds the .service files of programs the bus
    // starts when their name is first asked for.
    explicit BusDaemon(Kind kind, const std::filesystem::path &serviceDir = {});
    ~BusDaemon() { Stop(); }
    BusDaemon(const BusDaemon &) = delete;
    BusDaemon &operator=(const BusDaemon &) = delete;

    // The address clients connect to ("unix:path=...,guid=...").
    const std::string &Address() const { return address_; }
    // The socket the daemon listens on.
    const std::filesystem::path &Socket() const { return socket_; }
    // Ends the daemon: afterwards there is no such bus.
    void Stop() { daemon_.reset(); }

private:
    TempDir dir_;
    std::filesystem::path socket_;
    std::string address_;
    std::optional<Subprocess> daemon_;
};

} // namespace testsupport
