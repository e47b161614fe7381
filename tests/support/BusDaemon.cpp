/*
 * Starts a private dbus-daemon from a configuration filled in from a template. The constructor
 * writes that file, launches the daemon and waits for its address, so a constructed object already
 * has a bus that clients can reach.
 */
#include "BusDaemon.h"

#include <stdexcept>

namespace testsupport {
namespace {

constexpr const char *kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>@TYPE@</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>@SERVICEDIR@
  <policy context="default">
    <allow eavesdrop="true"/>
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)";

void Replace(std::string &text, const std::string &field, const std::string &value)
{
    // Only the first occurrence is replaced, and a field missing from the text makes replace throw
    // std::out_of_range.
    text.replace(text.find(field), field.size(), value);
}

} // namespace

BusDaemon::BusDaemon(Kind kind, const std::filesystem::path &serviceDir) : socket_(dir_.path() / "bus_socket")
{
    std::string config = kBusConfig;
    Replace(config, "@TYPE@", kind == Kind::System ? "system" : "session");
    Replace(config, "@SOCKET@", socket_.string());
    Replace(config, "@SERVICEDIR@",
            serviceDir.empty() ? std::string() : "\n  <servicedir>" + serviceDir.string() + "</servicedir>");
    WriteFile(dir_.path() / "bus.conf", config);

    // The daemon prints its address once it listens.
    SubprocessOptions options;
    options.output = Stream::Pipe();
    options.errors = Stream::File(dir_.path() / "bus.log");
    // The kernel kills the daemon if its parent dies, and --nofork keeps it in the very process
    // that setpriv turned into it, so that setting still applies.
    daemon_.emplace(std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig", "KILL", "--", "/usr/bin/dbus-daemon",
                                             "--config-file=" + (dir_.path() / "bus.conf").string(), "--nofork",
                                             "--print-address=1"},
                    options);
    address_ = daemon_->ReadLine();
    // No address means that startup failed. The daemon is stopped before its log is read into the
    // exception, while the temporary folder still exists.
    if (address_.empty()) {
        Stop();
        throw std::runtime_error("dbus-daemon did not start: " + ReadFile(dir_.path() / "bus.log"));
    }
}

} // namespace testsupport
