#pragma once
// Replies such as no well-behaved server gives, for the bounds of the
// clients: bytes that trickle in just inside a client's data wait, bodies
// without end, broken chunk sizes, a head with a huge line, a reset in
// mid-body, a redirect. Each is a Reply (tools/FakeHttpServer.h) that any fake
// server can hand out; the ones that need timing or no end play a WireScript.
// The table of hostile replies at the end is shared by the account service
// and the update repository, so that every client of the provider is tried
// against the same servers: each must end in a failure within the client's
// bounds, with no crash and flat memory.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/FakeHttpServer.h"

namespace fake {

using std::chrono::milliseconds;

// The head, then one byte every interval, for ever; the bytes cycle through
// bytes.
Reply TrickleReply(milliseconds interval, std::string bytes = "x");
// A chunked body (chunks of chunkSize bytes) that never ends.
Reply EndlessChunkedReply(std::size_t chunkSize = 64 * 1024);
// A body with neither length nor chunks that never ends.
Reply EndlessClosingReply(std::size_t pieceSize = 64 * 1024);
// A chunked reply whose chunk size line is sizeLine ("zz", "-1", a size
// that overflows 64 bits, ...), followed by some data and the last chunk.
Reply BadChunkSizeReply(const std::string &sizeLine);
// lines lines of lineText, each ended by CR LF, with a Content-Length.
Reply ManyLinesReply(std::size_t lines, const std::string &lineText = "x");
// A head with one header line of lineBytes bytes, then a short body.
Reply LongHeaderLineReply(std::size_t lineBytes);
// A Content-Length of bodyBytes, half the body, then a TCP reset.
Reply ResetMidBodyReply(std::size_t bodyBytes = 4096);
// status (301, 302, 307 ...) with Location: location and the given body.
Reply RedirectReply(int status, const std::string &location, std::string body = {});
// A reply delivered in steps, each after a pause: the status line, the rest
// of the head, then the body; pauses[i] comes before step i. With two pauses
// the head goes as one step.
Reply PausedReply(std::string body, const std::vector<milliseconds> &pauses);

// ---- The hostile table --------------------------------------------------------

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
