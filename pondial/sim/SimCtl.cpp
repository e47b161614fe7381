// pondial-sim-ctl: sets and shows the simulated dial-up library's state, for
// tests and the demo.
#include "pondial/sim/SimStore.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace pondial::sim;

namespace {

constexpr const char *kUsage = "usage: pondial-sim-ctl [--dir FOLDER] COMMAND [ARGUMENTS]\n"
                               "The folder is PONDIAL_SIM_DIR unless --dir names one.\n"
                               "  show                        print the state\n"
                               "  reset                       forget entries, links and results (the log stays)\n"
                               "  entry NAME [USER]           the entry NAME exists (with no password)\n"
                               "  remove NAME                 the entry NAME is gone (and its link is down)\n"
                               "  up NAME                     the link of NAME is up (the entry is made when\n"
                               "                              missing); prints its handle\n"
                               "  drop [NAME]                 the link of NAME goes down; every link without NAME\n"
                               "  dial CODE [DELAY_MS]        every dial ends with CODE after DELAY_MS\n"
                               "  next-dial CODE [DELAY_MS]   the next dial only (queued behind earlier ones)\n"
                               "  create CODE [DELAY_MS]      every entry creation ends with CODE after DELAY_MS\n"
                               "  next-create CODE [DELAY_MS] the next creation only (queued behind earlier ones)\n"
                               "  password-is NAME            exit status 0 when NAME was created with the\n"
                               "                              password read from standard input, else 1\n"
                               "  log                         print the call log\n"
                               "  clear-log                   empty the call log\n";

// Accepts the text only as a whole: from_chars stops at the first character that does not fit, so
// "12x" fails because end falls short. The value may have been set even when the result is false.
template <typename Number>
bool ReadNumber(const std::string &text, Number &value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ReadOutcome(const std::vector<std::string> &args, Outcome &outcome)
{
    if (args.empty() || args.size() > 2 || !ReadNumber(args[0], outcome.code))
        return false;
    return args.size() == 1 || ReadNumber(args[1], outcome.delayMs);
}

// The argument counts leave out the command name and are checked in main before run is called, so
// a run function may read a[0] without a test when minArgs is 1.
struct Command {
    size_t minArgs;
    size_t maxArgs;
    // Changes the state; false when the arguments are wrong. Sets changed
    // when the state is to be stored, and status for the exit status.
    std::function<bool(State &, const std::vector<std::string> &, bool &changed, int &status)> run;
};

// Sets the result every dial or creation gets.
Command Standing(Outcome State::*outcome)
{
    return {1, 2, [outcome](State &s, const std::vector<std::string> &a, bool &changed, int &) {
                return changed = ReadOutcome(a, s.*outcome);
            }};
}

// Queues the result of the next dial or creation.
Command Queued(std::deque<Outcome> State::*queue)
{
    return {1, 2, [queue](State &s, const std::vector<std::string> &a, bool &changed, int &) {
                // A fresh Outcome has delay 0, so "next-dial 5" queues code 5 without a pause. It
                // joins the queue only once its arguments have been read.
                Outcome next;
                if (!ReadOutcome(a, next))
                    return false;
                (s.*queue).push_back(next);
                return changed = true;
            }};
}

const std::map<std::string, Command> &Commands()
{
    static const std::map<std::string, Command> commands = {
        {"show",
         {0, 0,
          [](State &s, auto &, bool &, int &) {
              std::cout << Format(s);
              return true;
          }}},
        {"reset",
         {0, 0,
          [](State &s, auto &, bool &changed, int &) {
              // The handle counter goes back to 1 as well, so handles given out before a reset can
              // come up again.
              s = State();
              return changed = true;
          }}},
        {"entry",
         {1, 2,
          [](State &s, auto &a, bool &changed, int &) {
              // old points into s.entries, so the user is copied from it before PutEntry
              // overwrites that element. Without USER a known entry keeps its user, but its digest
              // is emptied either way.
              const Entry *old = s.FindEntry(a[0]);
              Entry entry{a[0], a.size() > 1 ? a[1] : (old ? old->user : ""), ""};
              s.PutEntry(std::move(entry));
              return changed = true;
          }}},
        {"remove",
         {1, 1,
          [](State &s, auto &a, bool &changed, int &) {
              s.RemoveEntry(a[0]);
              return changed = true;
          }}},
        {"up",
         {1, 1,
          [](State &s, auto &a, bool &changed, int &) {
              // Only a missing entry is put in; PutEntry on a known one would wipe its user and
              // digest.
              if (!s.FindEntry(a[0]))
                  s.PutEntry({a[0], "", ""});
              // A link that is already up is replaced by one under the next free handle. The
              // number is printed before main stores the state, so it counts only when the exit
              // status is 0.
              std::cout << s.BringUp(a[0]) << '\n';
              return changed = true;
          }}},
        {"drop",
         {0, 1,
          [](State &s, auto &a, bool &changed, int &) {
              if (a.empty())
                  s.links.clear();
              else
                  s.Drop(a[0]);
              return changed = true;
          }}},
        {"dial", Standing(&State::dial)},
        {"next-dial", Queued(&State::nextDials)},
        {"create", Standing(&State::create)},
        {"next-create", Queued(&State::nextCreates)},
        {"password-is",
         {1, 1,
          [](State &s, auto &a, bool &, int &status) {
              // Reads to the end of input, with the folder locked meanwhile. One trailing newline
              // is dropped, so a password piped from echo matches; further newlines count as part
              // of it.
              std::string password(std::istreambuf_iterator<char>(std::cin), {});
              if (!password.empty() && password.back() == '\n')
                  password.pop_back();
              const Entry *entry = s.FindEntry(a[0]);
              // An entry made by "entry" or "up" has an empty digest and gives 1 whatever the
              // password, even for an empty one, whose digest is 64 hex digits.
              status =
                  entry && !entry->passwordDigest.empty() && entry->passwordDigest == PasswordDigest(password) ? 0 : 1;
              return true;
          }}},
    };
    return commands;
}

// Exit status 2 stands for wrong usage, which keeps it apart from 1, the "no" of password-is and
// the status of a folder failure.
int Usage()
{
    std::cerr << kUsage;
    return 2;
}

// Works on the log alone, so it still runs when the state file cannot be parsed. A log that does
// not exist yet prints as nothing. On 1 the reason is in folder.error(), which main prints.
int RunOnLog(LockedFolder &folder, const std::string &command)
{
    if (command == "clear-log")
        return folder.ClearLog() ? 0 : 1;
    std::string log;
    if (!folder.ReadLog(log))
        return 1;
    std::cout << log;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::filesystem::path> folder;
    if (args.size() >= 2 && args[0] == "--dir") {
        folder = args[1];
        args.erase(args.begin(), args.begin() + 2);
    } else {
        folder = FolderFromEnvironment();
    }
    // Tested before the folder, so help appears even when none is set.
    if (args.empty() || args[0] == "--help" || args[0] == "-h")
        return Usage();
    if (!folder) {
        std::cerr << "pondial-sim-ctl: set PONDIAL_SIM_DIR or give --dir\n";
        return 2;
    }
    const std::string name = args[0];
    args.erase(args.begin());

    // Held until main returns, which makes reading, changing and storing the state one step for
    // others that lock the same folder. A missing folder is created here, before the command name
    // is looked up.
    LockedFolder locked(*folder);
    if (!locked.ok()) {
        std::cerr << "pondial-sim-ctl: " << locked.error() << '\n';
        return 1;
    }
    if (name == "log" || name == "clear-log") {
        int status = args.empty() ? RunOnLog(locked, name) : Usage();
        if (status == 1)
            std::cerr << "pondial-sim-ctl: " << locked.error() << '\n';
        return status;
    }
    auto command = Commands().find(name);
    if (command == Commands().end() || args.size() < command->second.minArgs || args.size() > command->second.maxArgs)
        return Usage();

    State state;
    // A reset also mends a state file that no longer reads.
    if (name != "reset" && !locked.Read(state)) {
        std::cerr << "pondial-sim-ctl: " << locked.error() << '\n';
        return 1;
    }
    bool changed = false;
    int status = 0;
    // On false nothing is stored, so whatever run did to the state in memory is lost with it.
    if (!command->second.run(state, args, changed, status))
        return Usage();
    if (changed && !locked.Write(state)) {
        std::cerr << "pondial-sim-ctl: " << locked.error() << '\n';
        return 1;
    }
    return status;
}
