#pragma once
// A session bus of the test's own (BusDaemon) with the tools the tests talk to
// it through: gdbus calls, the services it starts on demand, and programs run
// against it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BusDaemon.h"

namespace testsupport {

class SessionBus {
public:
    // The bus keeps its services in dir/services; the .service files among
    // serviceFiles that exist are copied there before it starts.
    explicit SessionBus(const std::filesystem::path &dir, const std::vector<std::filesystem::path> &serviceFiles = {});
    // "DBUS_SESSION_BUS_ADDRESS=...", for the programs on this bus.
    std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    const std::string &Address() const { return address_; }
    // gdbus call on this bus: destination, object, method, arguments (in
    // GVariant text); its output, or nullopt when the call failed.
    std::optional<std::string> Call(const std::string &destination, const std::string &object,
                                    const std::string &method, const std::vector<std::string> &args = {}) const;
    bool HasOwner(const std::string &name) const;
    // The socket clients connect to.
    const std::filesystem::path &Socket() const { return daemon_.Socket(); }
    // From now on the bus starts command (one line, arguments split at
    // blanks) when name is first asked for.
    void Offer(const std::string &name, const std::vector<std::string> &command) const;
    // Runs a program (found on PATH) with this bus (and display, if given),
    // input on its standard input; its standard output, or nullopt when it
    // failed.
    std::optional<std::string> Run(const std::vector<std::string> &command, const std::string &display = {},
                                   const std::string &input = {}) const;
    // Ends the bus: afterwards there is no such bus.
    void Stop() { daemon_.Stop(); }

private:
    std::filesystem::path services_;
    BusDaemon daemon_;
    std::string address_;
};

} // namespace testsupport
