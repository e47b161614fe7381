#include "platform/PlainHttp.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <cctype>
#include <optional>
#include <string_view>

namespace platform {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// A status line and headers larger than this are not a reply we can use.
constexpr std::uint32_t kHeadLimit = 64 * 1024;
constexpr std::size_t kReadSize = 16 * 1024;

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
    enum class State { NeedMore, Done, TooLarge };

    // Done: the head at the front of received, up to its blank line, is
    // replaced by its strict form; the bytes after it are left as they came.
    State Take(std::string &received)
    {
        for (;;) {
            const std::size_t lf = received.find('\n', lineStart_);
            if (lf == std::string::npos)
                return received.size() > kHeadLimit ? State::TooLarge : State::NeedMore;
            if (lf >= kHeadLimit)
                return State::TooLarge;
            const bool blank = lf == lineStart_ || (lf == lineStart_ + 1 && received[lineStart_] == '\r');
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

    std::size_t lineStart_ = 0; // where the first line not yet seen whole begins
};

// One exchange on an I/O context of its own, run on the calling thread. The
// first failure (or the whole reply) ends it: the socket closes, the timers
// stop, and the context runs out of work.
class Exchange {
public:
    explicit Exchange(const PlainHttpRequest &request) : request_(request) { NewParser(); }

    PlainHttpResult Run()
    {
        deadline_.expires_after(request_.deadline);
        deadline_.async_wait([this](error_code ec) {
            if (!ec && !Over())
                Fail(PlainHttpFailure::Deadline, "no whole reply within the time allowed");
        });
        // No AI_ADDRCONFIG: a loopback-only host must still reach "::1". The
        // lookup itself runs to the system's own time-outs.
        resolver_.async_resolve(
            request_.host, request_.port, tcp::resolver::flags(),
            [this](error_code ec, const tcp::resolver::results_type &results) { OnResolved(ec, results); });
        io_.run();
        return std::move(result_);
    }

private:
    void OnResolved(error_code ec, const tcp::resolver::results_type &results)
    {
        if (Over())
            return;
        if (ec)
            return Fail(PlainHttpFailure::Resolve, "cannot resolve " + request_.host + ": " + ec.message());
        asio::async_connect(socket_, results, [this](error_code ec, const tcp::endpoint &) { OnConnected(ec); });
    }

    void OnConnected(error_code ec)
    {
        if (Over())
            return;
        if (ec)
            return Fail(PlainHttpFailure::Connect,
                        "cannot connect to " + request_.host + " port " + request_.port + ": " + ec.message());
        RestartDataWait();
        asio::async_write(socket_, asio::buffer(request_.bytes.Text()),
                          [this](error_code ec, std::size_t) { OnSent(ec); });
    }

    void OnSent(error_code ec)
    {
        if (Over())
            return;
        if (ec)
            return Fail(PlainHttpFailure::Send, "cannot send the request: " + ec.message());
        RestartDataWait();
        Read();
    }

    void Read()
    {
        socket_.async_read_some(asio::buffer(buffer_), [this](error_code ec, std::size_t n) { OnReceived(ec, n); });
    }

    void OnReceived(error_code ec, std::size_t n)
    {
        if (Over())
            return;
        if (n > 0) {
            RestartDataWait();
            pending_.append(buffer_.data(), n);
            if (!ParsePending())
                return;
        }
        if (ec == asio::error::eof) {
            // Before a whole head has arrived the parser has taken nothing
            // and must not be told of the end: no reply came.
            if (!parser_->got_some())
                return Fail(PlainHttpFailure::Ended, "the connection ended before the whole reply");
            error_code end;
            parser_->put_eof(end);
            if (end || !parser_->is_done())
                return Fail(PlainHttpFailure::Ended, "the connection ended before the whole reply");
            return Finish();
        }
        if (ec)
            return Fail(PlainHttpFailure::Receive, "cannot receive the reply: " + ec.message());
        Read();
    }

    // Feeds what has arrived to the parser, each head once it is whole;
    // false once the exchange is over.
    bool ParsePending()
    {
        while (!pending_.empty()) {
            if (!headRead_) {
                const HeadReader::State head = headReader_.Take(pending_);
                if (head == HeadReader::State::NeedMore)
                    return true;
                if (head == HeadReader::State::TooLarge) {
                    Fail(PlainHttpFailure::Malformed,
                         "the reply's head is longer than " + std::to_string(kHeadLimit) + " bytes");
                    return false;
                }
                headRead_ = true;
            }
            error_code ec;
            const std::size_t used = parser_->put(asio::buffer(pending_), ec);
            pending_.erase(0, used);
            if (ec == http::error::need_more)
                return true;
            if (ec == http::error::body_limit) {
                Fail(PlainHttpFailure::TooLarge,
                     "the reply's body is longer than " + std::to_string(request_.maxBody) + " bytes");
                return false;
            }
            if (ec) {
                Fail(PlainHttpFailure::Malformed, "not an HTTP reply: " + ec.message());
                return false;
            }
            if (parser_->is_done()) {
                if (parser_->get().result_int() / 100 != 1) {
                    Finish();
                    return false;
                }
                NewParser(); // an interim reply (100 Continue): the real one follows
            } else if (used == 0) {
                return true;
            }
        }
        return true;
    }

    void NewParser()
    {
        parser_.emplace();
        headReader_ = {};
        headRead_ = false;
        // The head reader bounds the head as received; its strict form may
        // have gained a CR on every line.
        parser_->header_limit(2 * kHeadLimit);
        // Not eager: Beast 1.74 skips the check of a Content-Length against
        // the body limit when the head and body are parsed in one go.
        parser_->body_limit(request_.maxBody);
    }

    // Any byte moving restarts the wait; only a whole wait of silence ends it.
    void RestartDataWait()
    {
        dataWait_.expires_after(request_.dataWait);
        dataWait_.async_wait([this](error_code ec) {
            // A wait restarted after this one had already expired is not silence.
            if (!ec && !Over() && dataWait_.expiry() <= std::chrono::steady_clock::now())
                Fail(PlainHttpFailure::Silence, "no data for " + std::to_string(request_.dataWait.count()) + " ms");
        });
    }

    void Finish()
    {
        result_.complete = true;
        result_.status = static_cast<int>(parser_->get().result_int());
        result_.body = std::move(parser_->get().body());
        Stop();
    }

    void Fail(PlainHttpFailure failure, std::string error)
    {
        result_.failure = failure;
        result_.error = std::move(error);
        Stop();
    }

    void Stop()
    {
        over_ = true;
        error_code ignored;
        socket_.close(ignored);
        resolver_.cancel();
        dataWait_.cancel();
        deadline_.cancel();
        pending_.clear();
        parser_.reset();
    }

    bool Over() const { return over_; }

    const PlainHttpRequest &request_;
    asio::io_context io_{1};
    tcp::resolver resolver_{io_};
    tcp::socket socket_{io_};
    asio::steady_timer dataWait_{io_};
    asio::steady_timer deadline_{io_};
    std::array<char, kReadSize> buffer_{};
    std::string pending_; // received, not yet taken by the parser (a head in parts)
    HeadReader headReader_;
    bool headRead_ = false; // the parser has the current reply's whole head
    std::optional<http::response_parser<http::string_body>> parser_;
    PlainHttpResult result_;
    bool over_ = false;
};

} // namespace

PlainHttpResult PerformPlainHttp(const PlainHttpRequest &request)
{
    return Exchange(request).Run();
}

} // namespace platform
