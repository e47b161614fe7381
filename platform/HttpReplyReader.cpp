#include "platform/HttpReplyReader.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cctype>
#include <optional>
#include <utility>

namespace platform {
namespace {

namespace http = boost::beast::http;
using boost::system::error_code;

// "HTTP/1.1 200": a version and a code, with nothing after them.
bool IsBareStatusLine(std::string_view line)
{
    constexpr std::string_view kForm = "HTTP/9.9 999";
    if (line.size() != kForm.size())
        return false;
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (kForm[i] == '9' ? !digit : line[i] != kForm[i])
            return false;
    }
    return true;
}

// Small and old servers end head lines with a bare LF and leave out the
// space and reason after the status code; curl and browsers take such heads,
// Beast does not. This finds the end of a head as those clients do and hands
// the parser the same head in the strict form: every line ended by CR LF,
// and a status line of version and code alone followed by its space.
// Everything else is left for the parser to judge.
class HeadReader {
public:
    enum class State { NeedMore, Done, TooLarge, NoStatusLine };

    explicit HeadReader(std::size_t limit) : limit_(limit) {}

    // Done: the head at the front of received, up to its blank line, is
    // replaced by its strict form; the bytes after it are left as they came.
    State Take(std::string &received)
    {
        for (;;) {
            const std::size_t lf = received.find('\n', lineStart_);
            if (lf == std::string::npos)
                return received.size() > limit_ ? State::TooLarge : State::NeedMore;
            if (lf >= limit_)
                return State::TooLarge;
            const bool blank = lf == lineStart_ || (lf == lineStart_ + 1 && received[lineStart_] == '\r');
            // An empty line where the status line belongs is no reply (curl
            // refuses it too); taken as a head of its own, it would leave
            // the real head to the parser unread and in whatever pieces it
            // came.
            if (blank && lineStart_ == 0)
                return State::NoStatusLine;
            lineStart_ = lf + 1;
            if (blank) {
                received.replace(0, lineStart_, Strict(std::string_view(received).substr(0, lineStart_)));
                lineStart_ = 0;
                return State::Done;
            }
        }
    }

private:
    static std::string Strict(std::string_view head)
    {
        std::string strict;
        strict.reserve(head.size() + head.size() / 8 + 2);
        for (bool first = true; !head.empty(); first = false) {
            const std::size_t lf = head.find('\n');
            std::string_view line = head.substr(0, lf);
            head.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            strict += line;
            if (first && IsBareStatusLine(line))
                strict += ' ';
            strict += "\r\n";
        }
        return strict;
    }

    const std::size_t limit_;
    std::size_t lineStart_ = 0; // where the first line not yet seen whole begins
};

} // namespace

// The parser of the current reply and the head reader in front of it.
struct THttpReplyReader::TParser {
    explicit TParser(const THttpReplyLimits &limits) : head(limits.Head)
    {
        // The head reader bounds the head as received; its strict form may
        // have gained a CR on every line.
        parser.header_limit(2 * limits.Head);
        // Not eager: Beast 1.74 skips the check of a Content-Length against
        // the body limit when the head and body are parsed in one go.
        parser.body_limit(limits.Body);
    }
    HeadReader head;
    bool headRead = false; // the parser has the current reply's whole head
    http::response_parser<http::string_body> parser;
};

THttpReplyReader::THttpReplyReader(THttpReplyLimits limits) : limits_(limits)
{
    NewParser();
}

THttpReplyReader::~THttpReplyReader() = default;

void THttpReplyReader::NewParser()
{
    parser_ = std::make_unique<TParser>(limits_);
}

THttpReplyReader::State THttpReplyReader::Put(std::string_view bytes)
{
    if (state_ != State::NeedMore)
        return state_;
    pending_.append(bytes);
    return Parse();
}

// Feeds what has arrived to the parser, each head once it is whole.
THttpReplyReader::State THttpReplyReader::Parse()
{
    while (!pending_.empty()) {
        if (!parser_->headRead) {
            const HeadReader::State head = parser_->head.Take(pending_);
            if (head == HeadReader::State::NeedMore)
                return state_;
            if (head == HeadReader::State::TooLarge)
                return Fail(PlainHttpFailure::Malformed,
                            "the reply's head is longer than " + std::to_string(limits_.Head) + " bytes");
            if (head == HeadReader::State::NoStatusLine)
                return Fail(PlainHttpFailure::Malformed, "not an HTTP reply: an empty line instead of the status line");
            parser_->headRead = true;
        }
        error_code ec;
        const std::size_t used = parser_->parser.put(boost::asio::buffer(pending_), ec);
        pending_.erase(0, used);
        if (ec == http::error::need_more) {
            // It has the whole head: wanting more of it (Beast does with a
            // head shorter than a version) means it cannot read it.
            if (!parser_->parser.is_header_done())
                return Fail(PlainHttpFailure::Malformed, "not an HTTP reply: a head the parser cannot read");
            return state_;
        }
        if (ec == http::error::body_limit)
            return Fail(PlainHttpFailure::TooLarge,
                        "the reply's body is longer than " + std::to_string(limits_.Body) + " bytes");
        if (ec)
            return Fail(PlainHttpFailure::Malformed, "not an HTTP reply: " + ec.message());
        if (parser_->parser.is_done()) {
            if (parser_->parser.get().result_int() / 100 != 1)
                return Finish();
            NewParser(); // an interim reply (100 Continue): the real one follows
        } else if (used == 0) {
            return state_;
        }
    }
    return state_;
}

THttpReplyReader::State THttpReplyReader::PutEnd()
{
    if (state_ != State::NeedMore)
        return state_;
    // Before a whole head has arrived the parser has taken nothing and must
    // not be told of the end: no reply came.
    if (!parser_->parser.got_some())
        return Fail(PlainHttpFailure::Ended, "the connection ended before the whole reply");
    error_code end;
    parser_->parser.put_eof(end);
    if (end || !parser_->parser.is_done())
        return Fail(PlainHttpFailure::Ended, "the connection ended before the whole reply");
    return Finish();
}

std::string THttpReplyReader::TakeBody()
{
    return std::move(body_);
}

THttpReplyReader::State THttpReplyReader::Finish()
{
    status_ = static_cast<int>(parser_->parser.get().result_int());
    body_ = std::move(parser_->parser.get().body());
    pending_.clear();
    parser_.reset();
    return state_ = State::Done;
}

THttpReplyReader::State THttpReplyReader::Fail(PlainHttpFailure failure, std::string error)
{
    failure_ = failure;
    error_ = std::move(error);
    pending_.clear();
    parser_.reset();
    return state_ = State::Failed;
}

} // namespace platform
