#include "XServer.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

SubprocessOptions XvfbStreams(const std::filesystem::path &log)
{
    SubprocessOptions options;
    options.output = Stream::Pipe(); // where it tells its display number
    if (!log.empty())
        options.errors = Stream::File(log);
    options.searchPath = true;
    return options;
}

} // namespace

// -noreset: by default the server starts afresh whenever its last client
// leaves, and a program connecting in that moment is refused ("cannot open
// display"); a test's short-lived probes (xdotool, xprop) leave all the time.
XServer::XServer(const std::filesystem::path &log)
    : xvfb_({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
            XvfbStreams(log))
{
    const std::string number = xvfb_.ReadLine();
    if (number.empty())
        throw std::runtime_error("Xvfb did not start" + (log.empty() ? std::string() : ": see " + log.string()));
    display_ = ":" + number;
}

bool XServer::TraySelectionOwned() const
{
    xcb_connection_t *connection = xcb_connect(display_.c_str(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        static constexpr char kSelection[] = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kSelection - 1, kSelection), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return owned;
}

} // namespace testsupport
