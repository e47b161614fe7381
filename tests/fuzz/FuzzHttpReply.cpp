// The reply reader (the tolerant head reader and Beast's parser behind it) on
// arbitrary bytes, in the pieces the input's "@@" lines cut them into, as a
// socket delivers them, then the end of the connection. Besides crashes and
// undefined behaviour, it stops when the pieces change the reply read (the
// whole at once, the input's pieces and one byte at a time must agree), when
// a reply is taken with an interim status or a body over its limit, when a
// failure is of a kind the reader does not give, or when a reply that Beast
// alone reads whole is not read the same by the tolerant reader.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/HttpReplyReader.h"

using fuzz::Require;
using platform::PlainHttpFailure;
using platform::THttpReplyReader;

namespace {

// Small, so that inputs of a few KiB reach both.
constexpr platform::THttpReplyLimits kLimits{.Head = 512, .Body = 1024};

struct Outcome {
    THttpReplyReader::State state = THttpReplyReader::State::NeedMore;
    int status = 0;
    std::string body;
    PlainHttpFailure failure = PlainHttpFailure::None;
    bool operator==(const Outcome &) const = default;
};

// Whether the same reply, with the same status and body, or a failure. Which
// kind of failure may differ: Beast 1.74 tells a garbled chunked body that
// ends short by its size limit or by the end, depending on the pieces.
bool SameReply(const Outcome &a, const Outcome &b)
{
    return a.state == b.state && a.status == b.status && a.body == b.body;
}

Outcome Read(const std::vector<std::string_view> &pieces)
{
    THttpReplyReader reader(kLimits);
    THttpReplyReader::State state = THttpReplyReader::State::NeedMore;
    for (std::string_view piece : pieces) {
        const THttpReplyReader::State before = state;
        state = reader.Put(piece);
        if (before != THttpReplyReader::State::NeedMore)
            Require(state == before, "bytes after the end changed the outcome");
    }
    state = reader.PutEnd();
    Require(state != THttpReplyReader::State::NeedMore, "the end of the connection left the reply open");
    Require(state == reader.Current(), "the state told differs from the state kept");
    Outcome outcome{state};
    if (state == THttpReplyReader::State::Done) {
        outcome.status = reader.Status();
        outcome.body = reader.TakeBody();
    } else {
        outcome.failure = reader.Failure();
        Require(!reader.Error().empty(), "a failure without a text");
    }
    return outcome;
}

// Beast alone on the whole input, interim replies skipped: the reply when it
// reads one whole. Its head limit is half the reader's, whose limit counts
// the head as received.
std::optional<Outcome> StrictRead(std::string_view whole)
{
    namespace http = boost::beast::http;
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.header_limit(kLimits.Head / 2);
        parser.body_limit(kLimits.Body);
        boost::system::error_code ec;
        while (!parser.is_done()) {
            const std::size_t used = parser.put(boost::asio::buffer(whole.data(), whole.size()), ec);
            whole.remove_prefix(used);
            if (ec == http::error::need_more || (!ec && used == 0)) {
                if (!parser.got_some())
                    return std::nullopt;
                ec = {};
                parser.put_eof(ec);
                if (ec || !parser.is_done())
                    return std::nullopt;
                break;
            }
            if (ec)
                return std::nullopt;
        }
        if (parser.get().result_int() / 100 != 1)
            return Outcome{THttpReplyReader::State::Done, static_cast<int>(parser.get().result_int()),
                           std::move(parser.get().body())};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string_view> pieces = fuzz::Parts(data, size);
    std::string whole;
    for (std::string_view piece : pieces)
        whole += piece;
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < whole.size(); ++i)
        bytes.push_back(std::string_view(whole).substr(i, 1));

    const Outcome atOnce = Read({whole});
    Require(SameReply(Read(pieces), atOnce), "the input's pieces read otherwise than the whole");
    Require(SameReply(Read(bytes), atOnce), "one byte at a time reads otherwise than the whole");

    if (atOnce.state == THttpReplyReader::State::Done) {
        // Any three digits count (the status is not examined), interim ones aside.
        Require(atOnce.status >= 0 && atOnce.status <= 999 && atOnce.status / 100 != 1,
                "a reply taken with an interim status or none");
        Require(atOnce.body.size() <= kLimits.Body, "a body over its limit");
    } else {
        Require(atOnce.failure == PlainHttpFailure::Ended || atOnce.failure == PlainHttpFailure::Malformed ||
                    atOnce.failure == PlainHttpFailure::TooLarge,
                "a failure the reader does not give");
    }
    if (const std::optional<Outcome> strict = StrictRead(whole))
        Require(atOnce == *strict, "a reply Beast reads whole is read otherwise");
    return 0;
}
