/*
 * Builds replies that ordinary framing cannot express, mostly as a WireScript: a function from a
 * piece's index to the bytes to send and the pause before them. Scripted wraps such a function in
 * a Reply; Endless and Pieces cover the unending and the finite case, and the public builders use
 * these or fill in a plain Reply. HostileReply at the end maps each kind of the hostile table to
 * one of the builders.
 */
#include "tools/ScriptedReplies.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace fake {

namespace {

// The status line and headers of a reply, with the blank line that ends them.
std::string HeadOf(int status, std::vector<std::pair<std::string, std::string>> headers = {})
{
    Reply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    reply.framing = Framing::Stall; // the head alone: no length, no body
    // Going through ReplyPieces gives scripted replies the same form of head as ordinary ones.
    return ReplyPieces(reply).front();
}

// The size is in hexadecimal, so 26 bytes start with "1a". Empty data would give "0" and a blank
// line, which is the chunk that ends a body.
std::string ChunkOf(std::string_view data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

// A reply that plays piece(index) for index 0, 1, 2, ...
Reply Scripted(std::function<std::optional<WirePiece>(std::size_t)> piece, WireEnd end = WireEnd::Close)
{
    // Copies of the Reply share this script. The piece functions below work from the index alone
    // and change nothing they capture, so a script can be played again from index 0.
    auto script = std::make_shared<WireScript>();
    script->piece = std::move(piece);
    script->end = end;
    Reply reply;
    reply.script = std::move(script);
    return reply;
}

// The head, then body pieces for ever.
Reply Endless(std::string head, std::string bodyPiece, milliseconds pause = milliseconds::zero())
{
    return Scripted([head = std::move(head), bodyPiece = std::move(bodyPiece),
                     pause](std::size_t index) -> std::optional<WirePiece> {
        if (index == 0)
            return WirePiece{head};
        // Each call returns a copy of the same piece, so an unending body needs no growing buffer.
        return WirePiece{bodyPiece, pause};
    });
}

// Pieces played once each, in order.
Reply Pieces(std::vector<WirePiece> pieces, WireEnd end)
{
    return Scripted(
        [pieces = std::move(pieces)](std::size_t index) -> std::optional<WirePiece> {
            if (index >= pieces.size())
                return std::nullopt;
            return pieces[index];
        },
        end);
}

} // namespace

Reply TrickleReply(milliseconds interval, std::string bytes)
{
    // The index below is taken modulo the length, which must not be zero.
    if (bytes.empty())
        bytes = "x";
    return Scripted(
        [head = HeadOf(200), bytes = std::move(bytes), interval](std::size_t index) -> std::optional<WirePiece> {
            if (index == 0)
                return WirePiece{head};
            // Index 0 was the head, so the body starts at index 1. With "abc", indexes 1 to 4 send
            // a, b, c and a again.
            return WirePiece{std::string(1, bytes[(index - 1) % bytes.size()]), interval};
        });
}

Reply EndlessChunkedReply(std::size_t chunkSize)
{
    // chunkSize must be above zero, since an empty chunk would end the body. The default of 65536
    // bytes gives the size line "10000".
    return Endless(HeadOf(200, {{"Transfer-Encoding", "chunked"}}), ChunkOf(std::string(chunkSize, 'c')));
}

Reply EndlessClosingReply(std::size_t pieceSize)
{
    // The head announces neither a length nor chunks, so for the client only the closing of the
    // connection would end the body.
    return Endless(HeadOf(200), std::string(pieceSize, 'e'));
}

Reply BadChunkSizeReply(const std::string &sizeLine)
{
    // "some data" is 9 bytes long, so the size line "9" would make this a valid reply. It all goes
    // out as one piece.
    return Pieces({{HeadOf(200, {{"Transfer-Encoding", "chunked"}}) + sizeLine + "\r\nsome data\r\n0\r\n\r\n"}},
                  WireEnd::Close);
}

Reply ManyLinesReply(std::size_t lines, const std::string &lineText)
{
    Reply reply;
    // The 2 is for CR LF: 1000 lines of "x" take 3000 bytes.
    reply.body.reserve(lines * (lineText.size() + 2));
    for (std::size_t i = 0; i < lines; ++i)
        reply.body += lineText + "\r\n";
    return reply;
}

Reply LongHeaderLineReply(std::size_t lineBytes)
{
    Reply reply;
    reply.headers = {{"X-Filler", std::string(lineBytes, 'h')}};
    reply.body = "0\r\n";
    return reply;
}

Reply ResetMidBodyReply(std::size_t bodyBytes)
{
    const std::string head = HeadOf(200, {{"Content-Length", std::to_string(bodyBytes)}});
    // Announcing 4096 bytes sends 2048, so the client is still waiting for the rest when the reset
    // comes. An odd count rounds down: 5 sends 2.
    return Pieces({{head + std::string(bodyBytes / 2, 'r')}}, WireEnd::Reset);
}

Reply RedirectReply(int status, const std::string &location, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    reply.body = std::move(body);
    return reply;
}

// Renders a normal reply and cuts it at the end of the status line and of the head, so the client
// receives an ordinary message and only its timing is unusual.
Reply PausedReply(std::string body, const std::vector<milliseconds> &pauses)
{
    if (pauses.size() != 2 && pauses.size() != 3)
        throw std::invalid_argument("PausedReply: two or three pauses");
    Reply whole;
    whole.body = std::move(body);
    const std::string message = ReplyPieces(whole).front();
    const std::size_t statusEnd = message.find("\r\n") + 2;
    // The first blank line ends the head; a later one belongs to the body. Adding 4 keeps that
    // blank line with the head.
    const std::size_t headEnd = message.find("\r\n\r\n") + 4;
    std::vector<WirePiece> pieces;
    if (pauses.size() == 3) {
        pieces.push_back({message.substr(0, statusEnd), pauses[0]});
        pieces.push_back({message.substr(statusEnd, headEnd - statusEnd), pauses[1]});
    } else {
        pieces.push_back({message.substr(0, headEnd), pauses[0]});
    }
    // The last pause belongs to the body in both forms: the third of three, or the second of two.
    pieces.push_back({message.substr(headEnd), pauses.back()});
    return Pieces(std::move(pieces), WireEnd::Close);
}

// ---- The hostile table --------------------------------------------------------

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

std::optional<Hostile> HostileNamed(std::string_view name)
{
    const auto &kinds = HostileKinds();
    // Compares the whole name, case included.
    const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const HostileKind &k) { return k.name == name; });
    return found == kinds.end() ? std::nullopt : std::optional(found->kind);
}

std::string_view HostileName(Hostile kind)
{
    for (const auto &k : HostileKinds())
        if (k.kind == kind)
            return k.name;
    // Reached for a value that has no row in the table.
    return {};
}

Reply HostileReply(Hostile kind, std::string body, const HostileOptions &options)
{
    Reply reply;
    reply.contentType = "application/octet-stream";
    switch (kind) {
    case Hostile::Trickle:
        // The file's own bytes are repeated for ever; an empty file trickles "x".
        return TrickleReply(options.trickleInterval, std::move(body));
    case Hostile::Endless:
        // The given body is not used here; the filler of the builder takes its place, as in the
        // chunked cases below.
        return EndlessClosingReply();
    case Hostile::EndlessChunked:
        return EndlessChunkedReply();
    case Hostile::BadChunkSize:
        return BadChunkSizeReply("zz");
    case Hostile::OverflowingChunkSize:
        // 17 hexadecimal digits, equal to 2^64, the first value that does not fit in 64 bits.
        return BadChunkSizeReply("10000000000000000");
    case Hostile::ManyLines:
        reply.body = std::move(body);
        reply.body.reserve(reply.body.size() + 2 * options.lines);
        for (std::size_t i = 0; i < options.lines; ++i)
            reply.body += "\r\n";
        return reply;
    case Hostile::LongHeaderLine:
        reply = LongHeaderLineReply(options.headerBytes);
        // Puts the file's content in place of the builder's short body and keeps its long header.
        reply.body = std::move(body);
        return reply;
    case Hostile::ResetMidBody:
        // Two is the smallest length at which one byte arrives and one is missing; a length of 0
        // would leave nothing to cut off.
        return ResetMidBodyReply(std::max<std::size_t>(body.size(), 2));
    case Hostile::Redirect:
        return RedirectReply(302, options.location, "<html><body>moved</body></html>");
    }
    return reply;
}

} // namespace fake
