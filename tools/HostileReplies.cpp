/*
 * Builds misbehaving replies as plain data: HostileReply picks a framing, extra headers or an
 * altered body, and the server that sends the Reply acts out the timing and the ending. The table
 * in HostileKinds ties each kind to its command line name, and both lookups scan it, so a new kind
 * needs a row there as well as a case in HostileReply.
 */
#include "tools/HostileReplies.h"

#include <algorithm>

namespace fake {

const std::vector<HostileKind> &HostileKinds()
{
    static const std::vector<HostileKind> kinds = {
        {Hostile::Trickle, "trickle", "one byte of the body at a time, each just inside the wait, for ever"},
        {Hostile::Endless, "endless", "a body without length that never ends"},
        {Hostile::EndlessChunked, "endless-chunked", "chunks that never end"},
        {Hostile::BadChunkSize, "bad-chunk", "a chunk size that is no hexadecimal number"},
        {Hostile::OverflowingChunkSize, "overflow-chunk", "a chunk size beyond 64 bits"},
        {Hostile::ManyLines, "many-lines", "the body followed by 100 000 line breaks"},
        {Hostile::LongHeaderLine, "long-header", "a header line of 1 MiB before the body"},
        {Hostile::ResetMidBody, "reset", "half the announced body, then a reset of the connection"},
        {Hostile::Redirect, "redirect", "status 302 elsewhere"},
    };
    return kinds;
}

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<Hostile> HostileNamed(std::string_view name)
{
    const auto &kinds = HostileKinds();
    const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const HostileKind &k) { return k.name == name; });
    return found == kinds.end() ? std::nullopt : std::optional(found->kind);
}

std::string_view HostileName(Hostile kind)
{
    for (const auto &k : HostileKinds())
        if (k.kind == kind)
            return k.name;
    // A kind without a row in the table gets an empty name.
    return {};
}

Reply HostileReply(Hostile kind, std::string body, const HostileOptions &options)
{
    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.body = std::move(body);
    switch (kind) {
    case Hostile::Trickle:
        reply.framing = Framing::Trickle;
        // The interval only travels with the reply; no waiting happens here.
        reply.trickleInterval = options.trickleInterval;
        break;
    case Hostile::Endless:
        reply.framing = Framing::Endless;
        break;
    case Hostile::EndlessChunked:
        reply.framing = Framing::EndlessChunked;
        break;
    case Hostile::BadChunkSize:
    case Hostile::OverflowingChunkSize: {
        // Written as they stand after a chunked head; the server then closes.
        const std::string size = kind == Hostile::BadChunkSize ? "zz" : "10000000000000000";
        reply.headers.emplace_back("Transfer-Encoding", "chunked");
        // With BadChunkSize and the body "abc" this gives "zz", "abc", "0" and an empty line, each
        // ended by CR LF. Only the size is wrong; the rest has the shape of a chunked body.
        reply.body = size + "\r\n" + reply.body + "\r\n0\r\n\r\n";
        reply.framing = Framing::Close;
        break;
    }
    case Hostile::ManyLines:
        // Each line break is two bytes, so the default of 100000 lines adds 200000 bytes.
        reply.body.reserve(reply.body.size() + 2 * options.lines);
        for (std::size_t i = 0; i < options.lines; ++i)
            reply.body += "\r\n";
        break;
    case Hostile::LongHeaderLine:
        // headerBytes counts the value alone; the name makes the line a little longer.
        reply.headers.emplace_back("X-Padding", std::string(options.headerBytes, 'a'));
        break;
    case Hostile::ResetMidBody:
        // The body is handed over whole; cutting it is left to the framing.
        reply.framing = Framing::Reset;
        break;
    case Hostile::Redirect:
        reply.status = 302;
        reply.contentType = "text/html";
        reply.headers.emplace_back("Location", options.location);
        // Replaces the caller's body, which a redirect does not carry.
        reply.body = "<html><body>moved</body></html>";
        break;
    }
    return reply;
}

} // namespace fake
