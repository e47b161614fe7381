#include "platform/PlainHttp.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <string_view>

namespace platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadSize = 16 * 1024;

// One exchange on an I/O context of its own, run on the calling thread. The
// first failure (or the whole reply) ends it: the socket closes, the timers
// stop, and the context runs out of work.
class Exchange {
public:
    explicit Exchange(const PlainHttpRequest &request) : request_(request), reader_({.Body = request.maxBody}) {}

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
            if (Ends(reader_.Put(std::string_view(buffer_.data(), n))))
                return;
        }
        if (ec == asio::error::eof) {
            Ends(reader_.PutEnd());
            return;
        }
        if (ec)
            return Fail(PlainHttpFailure::Receive, "cannot receive the reply: " + ec.message());
        Read();
    }

    // True when the reply is whole or failed; the exchange is over then.
    bool Ends(THttpReplyReader::State state)
    {
        if (state == THttpReplyReader::State::Done)
            Finish();
        else if (state == THttpReplyReader::State::Failed)
            Fail(reader_.Failure(), reader_.Error());
        return state != THttpReplyReader::State::NeedMore;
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
        result_.status = reader_.Status();
        result_.body = reader_.TakeBody();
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
    }

    bool Over() const { return over_; }

    const PlainHttpRequest &request_;
    asio::io_context io_{1};
    tcp::resolver resolver_{io_};
    tcp::socket socket_{io_};
    asio::steady_timer dataWait_{io_};
    asio::steady_timer deadline_{io_};
    std::array<char, kReadSize> buffer_{};
    THttpReplyReader reader_;
    PlainHttpResult result_;
    bool over_ = false;
};

} // namespace

PlainHttpResult PerformPlainHttp(const PlainHttpRequest &request)
{
    return Exchange(request).Run();
}

} // namespace platform
