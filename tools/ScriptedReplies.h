#pragma once
// Replies played as scripts (WireScript in tools/FakeHttpServer.h), most of
// them such as no well-behaved server gives, for the bounds of the clients:
// bytes that trickle in just inside a client's data wait, bodies without end,
// broken chunk sizes, a head with a huge line, a reset in mid-body, a
// redirect. Each is a Reply (tools/FakeHttpServer.h) that any fake server can
// hand out; the ones that need timing or no end play a WireScript.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/FakeHttpServer.h"

namespace fake {

using std::chrono::milliseconds;

// The head for status, then one byte of body every interval, for ever.
Reply TrickleReply(milliseconds interval);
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

} // namespace fake
