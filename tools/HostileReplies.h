#pragma once
// Replies of hostile or broken servers, shared by the account service and the
// update repository so that every client of the provider is tried against the
// same table: each one must end in a failure within the client's bounds, with
// no crash and flat memory.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/FakeHttpServer.h"

namespace fake {

enum class Hostile {
    Trickle,              // one byte of the body every trickleInterval, for ever
    Endless,              // a body without length that never ends
    EndlessChunked,       // chunks that never end
    BadChunkSize,         // a chunk size that is no hexadecimal number
    OverflowingChunkSize, // a chunk size beyond 64 bits
    ManyLines,            // the body followed by `lines` more line breaks
    LongHeaderLine,       // a header line of headerBytes before the body
    ResetMidBody,         // half the announced body, then a reset of the connection
    Redirect,             // status 302 to location
};

struct HostileOptions {
    std::chrono::milliseconds trickleInterval{1000};
    std::size_t lines = 100000;
    std::size_t headerBytes = 1024 * 1024;
    std::string location = "/";
};

struct HostileKind {
    Hostile kind;
    std::string_view name; // as the command line takes it
    std::string_view description;
};

// Every hostile reply, in the order above.
const std::vector<HostileKind> &HostileKinds();
std::optional<Hostile> HostileNamed(std::string_view name);
std::string_view HostileName(Hostile kind);

// The hostile form of a reply that would have carried body.
Reply HostileReply(Hostile kind, std::string body, const HostileOptions &options = {});

} // namespace fake
