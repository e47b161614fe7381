/*
 * Runs a keyring daemon on the test's bus and drives it through command-line tools. Start launches
 * the daemon and waits until it is ready. The lock state is read and changed by bus calls, the
 * stored items go through secret-tool, and the prompt window is found and typed into with xdotool.
 * These calls go through bus_, so they reach the daemon on that bus and no other.
 */
#include "Keyring.h"

#include "TestEnv.h"
#include "WaitUntil.h"

namespace testsupport {

namespace {

constexpr const char *kLogin = "/org/freedesktop/secrets/collection/login";

} // namespace

bool Keyring::Start(bool withLoginKeyring)
{
    SubprocessOptions options;
    options.env = {bus_.Env()};
    options.input = Stream::Pipe();
    options.output = Stream::File(log_);
    options.errors = Stream::Output();
    // setpriv makes the kernel kill the daemon when its parent dies, so a crashed test leaves none
    // behind; --foreground keeps it the very process that daemon_ holds.
    std::vector<std::string> command{
        "/usr/bin/setpriv", "--pdeathsig",         "KILL", "--", "/usr/bin/gnome-keyring-daemon",
        "--foreground",     "--components=secrets"};
    if (withLoginKeyring)
        command.push_back("--unlock");
    daemon_.emplace(command, options);
    if (withLoginKeyring)
        daemon_->Write(kKeyringPassword);
    // With --unlock the daemon reads the password up to the end of its input, so closing the pipe
    // after the write is what lets it go on.
    daemon_->CloseInput();
    if (!withLoginKeyring)
        return WaitUntil([this] { return bus_.HasOwner("org.freedesktop.secrets"); });
    // An unanswered call gives nullopt, which is not equal to false, so a daemon still coming up
    // keeps the wait going.
    return WaitUntil([this] { return Locked() == false; });
}

std::string Keyring::Log() const
{
    return ReadFile(log_);
}

std::optional<bool> Keyring::Locked() const
{
    const auto reply =
        bus_.Call("org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
                  "org.freedesktop.DBus.Properties.Get", {"org.freedesktop.Secret.Collection", "Locked"});
    if (!reply)
        return std::nullopt;
    return reply->find("true") != std::string::npos;
}

bool Keyring::Lock() const
{
    // The state is read back, so true means the default keyring reports itself locked, not just
    // that the call went through.
    return bus_.Call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                     {std::string("[objectpath '") + kLogin + "']"}) &&
           Locked() == true;
}

std::string Keyring::Items() const
{
    return bus_.Run({"secret-tool", "search", "--all", "xdg:schema", kKeySchema}).value_or("(search failed)");
}

int Keyring::ItemCount() const
{
    int count = 0;
    // secret-tool prints a label line for each item, so those lines are counted; the text of a
    // failed search has none and counts as 0.
    for (const std::string &line : SplitLines(Items()))
        count += line.starts_with("label = ") ? 1 : 0;
    return count;
}

void Keyring::ClearItems() const
{
    // secret-tool fails when there is none.
    bus_.Run({"secret-tool", "clear", "xdg:schema", kKeySchema});
}

std::optional<std::string> Keyring::StoredSecret() const
{
    return bus_.Run({"secret-tool", "lookup", "xdg:schema", kKeySchema, "purpose", "password-key"});
}

bool Keyring::StoreSecret(const std::string &bytes, const std::filesystem::path &keyFile) const
{
    return bus_
        .Run({"secret-tool", "store", std::string("--label=") + kKeyLabel, "xdg:schema", kKeySchema, "purpose",
              "password-key", "key-file", keyFile.string()},
             {}, bytes)
        .has_value();
}

void Keyring::OfferPrompter(const std::string &display) const
{
    bus_.Offer("org.gnome.keyring.SystemPrompter", {"/usr/bin/env", "DISPLAY=" + display, "/usr/libexec/gcr-prompter"});
}

std::string Keyring::PromptWindow(const std::string &display) const
{
    const auto found = bus_.Run({"xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"}, display);
    const auto windows = SplitLines(found.value_or(""));
    return windows.empty() ? std::string() : windows.front();
}

bool Keyring::Answer(const std::string &display, const std::string &window,
                     const std::vector<std::vector<std::string>> &commands) const
{
    for (const auto &command : commands) {
        // Each command is chained behind its own windowfocus, so the keys go to this window even
        // if the focus moved since the last command.
        std::vector<std::string> xdotool{"xdotool", "windowfocus", "--sync", window};
        xdotool.insert(xdotool.end(), command.begin(), command.end());
        if (!bus_.Run(xdotool, display))
            return false;
    }
    return true;
}

std::vector<std::vector<std::string>> Keyring::Unlocking()
{
    return {{"type", "--delay", "20", kKeyringPassword}, {"key", "Return"}};
}

std::vector<std::vector<std::string>> Keyring::Dismissing()
{
    return {{"key", "Escape"}};
}

} // namespace testsupport
