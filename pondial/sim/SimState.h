#pragma once
// The simulated dial-up library's whole state, and its text form.
//
// The state file holds one setting per line, fields separated by a TAB.
// Blank lines and lines starting with '#' are skipped. In names and user
// names a backslash, TAB, LF and CR are written \\, \t, \n and \r.
//
//   entry       NAME [USER [PASSWORD-SHA256]]   an entry exists
//   up          NAME HANDLE                     its link is up
//   dial        CODE [DELAY_MS]                 every dial: result and delay
//   next-dial   CODE [DELAY_MS]                 the next dial only (in order)
//   create      CODE [DELAY_MS]                 every creation: result and delay
//   next-create CODE [DELAY_MS]                 the next creation only (in order)
//   next-handle N                               the handle the next link gets
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace pondial::sim {

struct Outcome {
    int32_t code = 0;
    uint32_t delayMs = 0;
};

struct Entry {
    std::string name;
    std::string user;
    std::string passwordDigest; // SHA-256 in hex; the password itself is never kept
};

struct Link {
    std::string name;
    uint32_t handle = 0;
};

struct State {
    std::vector<Entry> entries;
    std::vector<Link> links;
    Outcome dial;
    Outcome create;
    std::deque<Outcome> nextDials;
    std::deque<Outcome> nextCreates;
    uint32_t nextHandle = 1;

    const Entry *FindEntry(const std::string &name) const;
    const Link *FindLink(const std::string &name) const;
    // Adds the entry, replacing one of the same name.
    void PutEntry(Entry entry);
    // Removes the entry and takes its link down. False when there was none.
    bool RemoveEntry(const std::string &name);
    // Brings the entry's link up under a fresh handle, which it returns.
    uint32_t BringUp(const std::string &name);
    // Takes the entry's link down. False when it was not up.
    bool Drop(const std::string &name);
    // Takes down the link with that handle. False when no link has it.
    bool HangUp(uint32_t handle);
    // The outcome of the next dial or creation: a queued one first.
    Outcome TakeDial();
    Outcome TakeCreate();
};

std::string Format(const State &state);
// Reads a state text. On a malformed line returns false and says which.
bool Parse(const std::string &text, State &state, std::string &error);

// One line of the call log: the fields, escaped and joined by TAB.
std::string LogLine(const std::vector<std::string> &fields);
std::string Escape(const std::string &text);

// SHA-256 of the password, in lowercase hex.
std::string PasswordDigest(const std::string &password);

} // namespace pondial::sim
