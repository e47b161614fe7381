/*
 * Keeps the simulated entries, links and planned results in memory and turns them to and from the
 * state file's text. Parse splits a line at its TABs and ParseLine fills the State from the
 * fields; Format writes the same keys back, so the two must change together. Names are unescaped
 * only after the split, so they may contain TABs and line breaks. Links refer to entries by name,
 * and a name has at most one link, because ParseLine and BringUp drop the old one first.
 */
#include "pondial/sim/SimState.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>

namespace pondial::sim {
namespace {

bool Unescape(const std::string &text, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Gives at least one field, even for an empty line, so ParseLine may read fields[0]. Neighbouring
// TABs give an empty field, which Format relies on for an entry without a user.
std::vector<std::string> SplitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

template <typename Number>
bool ReadNumber(const std::string &text, Number &value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ReadOutcome(const std::vector<std::string> &fields, Outcome &outcome)
{
    if (fields.size() < 2 || fields.size() > 3 || !ReadNumber(fields[1], outcome.code))
        return false;
    // The target may be state.dial as an earlier line set it: after "dial 5 100", a line "dial 6"
    // must leave 6 with no delay, not 100.
    outcome.delayMs = 0;
    return fields.size() == 2 || ReadNumber(fields[2], outcome.delayMs);
}

void WriteOutcome(std::ostringstream &out, const char *key, const Outcome &outcome)
{
    out << key << '\t' << outcome.code << '\t' << outcome.delayMs << '\n';
}

// An unknown key or a wrong number of fields fails the line. Repeated entry, dial and create lines
// replace the earlier ones, while next-dial and next-create lines add up in file order.
bool ParseLine(const std::vector<std::string> &fields, State &state)
{
    const std::string &key = fields[0];
    if (key == "entry") {
        if (fields.size() < 2 || fields.size() > 4)
            return false;
        Entry entry;
        if (!Unescape(fields[1], entry.name) || (fields.size() > 2 && !Unescape(fields[2], entry.user)))
            return false;
        if (fields.size() > 3)
            entry.passwordDigest = fields[3];
        state.PutEntry(std::move(entry));
        return true;
    }
    if (key == "up") {
        Link link;
        if (fields.size() != 3 || !Unescape(fields[1], link.name) || !ReadNumber(fields[2], link.handle) ||
            link.handle == 0)
            return false;
        state.Drop(link.name);
        state.links.push_back(std::move(link));
        return true;
    }
    Outcome outcome;
    if (key == "dial")
        return ReadOutcome(fields, state.dial);
    if (key == "create")
        return ReadOutcome(fields, state.create);
    if (key == "next-dial" || key == "next-create") {
        if (!ReadOutcome(fields, outcome))
            return false;
        (key == "next-dial" ? state.nextDials : state.nextCreates).push_back(outcome);
        return true;
    }
    if (key == "next-handle")
        return fields.size() == 2 && ReadNumber(fields[1], state.nextHandle) && state.nextHandle != 0;
    return false;
}

} // namespace

// The pointer goes into the vector and is good only until entries changes.
const Entry *State::FindEntry(const std::string &name) const
{
    for (const auto &entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

const Link *State::FindLink(const std::string &name) const
{
    for (const auto &link : links) {
        if (link.name == name)
            return &link;
    }
    return nullptr;
}

// Replaces in place and leaves links alone; a caller that wants the connection gone calls
// RemoveEntry first, as CreatePPPoEEntry does.
void State::PutEntry(Entry entry)
{
    for (auto &existing : entries) {
        if (existing.name == entry.name) {
            existing = std::move(entry);
            return;
        }
    }
    entries.push_back(std::move(entry));
}

bool State::RemoveEntry(const std::string &name)
{
    Drop(name);
    return std::erase_if(entries, [&](const Entry &e) { return e.name == name; }) > 0;
}

uint32_t State::BringUp(const std::string &name)
{
    Drop(name);
    auto inUse = [&](uint32_t handle) {
        return std::any_of(links.begin(), links.end(), [&](const Link &l) { return l.handle == handle; });
    };
    // With links on 3 and 4 and nextHandle 3, this stops at 5, and 6 is kept for the next call.
    // After 4294967295 the counter wraps to 0, which means no connection and is skipped.
    while (nextHandle == 0 || inUse(nextHandle))
        ++nextHandle;
    uint32_t handle = nextHandle++;
    links.push_back({name, handle});
    return handle;
}

bool State::Drop(const std::string &name)
{
    return std::erase_if(links, [&](const Link &l) { return l.name == name; }) > 0;
}

bool State::HangUp(uint32_t handle)
{
    return handle != 0 && std::erase_if(links, [&](const Link &l) { return l.handle == handle; }) > 0;
}

namespace {

// A queued result is used up in memory only, so the caller has to store the state or the next call
// gets the same one again.
Outcome Take(std::deque<Outcome> &queued, const Outcome &standing)
{
    if (queued.empty())
        return standing;
    Outcome next = queued.front();
    queued.pop_front();
    return next;
}

} // namespace

Outcome State::TakeDial()
{
    return Take(nextDials, dial);
}

Outcome State::TakeCreate()
{
    return Take(nextCreates, create);
}

// Vectors and queues are written front to back, so Parse rebuilds them in the same order.
std::string Format(const State &state)
{
    std::ostringstream out;
    out << "# pondial-sim state\n";
    for (const auto &entry : state.entries)
        out << "entry\t" << Escape(entry.name) << '\t' << Escape(entry.user) << '\t' << entry.passwordDigest << '\n';
    for (const auto &link : state.links)
        out << "up\t" << Escape(link.name) << '\t' << link.handle << '\n';
    WriteOutcome(out, "dial", state.dial);
    for (const auto &next : state.nextDials)
        WriteOutcome(out, "next-dial", next);
    WriteOutcome(out, "create", state.create);
    for (const auto &next : state.nextCreates)
        WriteOutcome(out, "next-create", next);
    out << "next-handle\t" << state.nextHandle << '\n';
    return out.str();
}

// Starts from a default State, so after a failure state holds only what was read up to the bad
// line and should not be stored.
bool Parse(const std::string &text, State &state, std::string &error)
{
    state = State();
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (!ParseLine(SplitTabs(line), state)) {
            error = "line " + std::to_string(number) + " is not understood: " + Escape(line);
            return false;
        }
    }
    return true;
}

std::string Escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string LogLine(const std::vector<std::string> &fields)
{
    std::string line;
    for (const auto &field : fields) {
        // The TAB is added once line holds text, so the first field must not be empty; callers
        // pass a fixed word there. Later empty fields keep their place.
        if (!line.empty())
            line += '\t';
        line += Escape(field);
    }
    return line;
}

std::string PasswordDigest(const std::string &password)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, password.size(), reinterpret_cast<const uint8_t *>(password.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
        // High half first: the byte 0xa5 gives "a5". The 32 bytes make 64 digits, for an empty
        // password too, so an empty digest can stand for no password.
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

} // namespace pondial::sim
