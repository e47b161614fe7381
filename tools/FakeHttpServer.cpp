/*
 * Serves HTTP with Boost.Asio and Beast on one I/O thread per server, and sends replies that may
 * be well formed, cut short, stalled or scripted. A connection reads until the parser has a whole
 * request, asks the handler for a reply, logs the request, then writes the framed pieces or plays
 * the script, and at last discards input until the client leaves. Once the thread runs, the
 * acceptor and the connection list belong to it, so other threads post work there and wait. The
 * handler has a mutex of its own, and the log, which several servers can share, locks itself.
 */
#include "tools/FakeHttpServer.h"

#include <boost/asio.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

namespace fake {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// ---- RequestLog --------------------------------------------------------------

void RequestLog::Add(RecordedRequest request)
{
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // The observer runs with mutex_ held, so its calls come one at a time and in index order. It
    // must not call back into this log, since the mutex is not recursive and the thread would
    // block on itself.
    if (observer_)
        observer_(requests_.back(), requests_.size() - 1);
    added_.notify_all();
}

std::vector<RecordedRequest> RequestLog::All() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t RequestLog::Count() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void RequestLog::Clear()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Waits on the number held now, so a Clear() in between starts the count again. A count already
// reached returns true at once, even with a zero timeout.
bool RequestLog::WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Requests added earlier are not replayed to the new observer. An empty function turns observing
// off.
void RequestLog::SetObserver(Observer observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// ---- Reply bytes -------------------------------------------------------------

namespace {

std::string Chunk(const std::string &data)
{
    char size[32];
    // The size is in hexadecimal, as chunked coding demands: 26 bytes of data travel as "1a", CR
    // LF, the data, CR LF.
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

} // namespace

Reply FramedReply(std::string body, Framing framing, int status, bool continueFirst)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.framing = framing;
    reply.continueFirst = continueFirst;
    return reply;
}

std::vector<std::string> ReplyPieces(const Reply &reply)
{
    // No pieces at all, so WriteNext() goes straight on to AfterReply(). This comes before
    // continueFirst is looked at, so a silent reply sends no interim response either.
    if (reply.framing == Framing::Silent)
        return {};
    const auto reason = http::obsolete_reason(static_cast<http::status>(reply.status));
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason) + "\r\n";
    if (!reply.contentType.empty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";

    std::string message;
    switch (reply.framing) {
    case Framing::Length:
        message = head + "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
        break;
    case Framing::Chunked: {
        message = head + "Transfer-Encoding: chunked\r\n\r\n";
        // Two chunks, so that a reader has to join them; an empty chunk would end the body.
        const std::size_t half = reply.body.size() / 2;
        // A body of 5 bytes gives chunks of 2 and 3. With 1 byte, half is 0 and a single chunk
        // remains; an empty body leaves just the last chunk.
        for (const auto &part : {reply.body.substr(0, half), reply.body.substr(half)})
            if (!part.empty())
                message += Chunk(part);
        message += "0\r\n\r\n";
        break;
    }
    case Framing::Close:
        message = head + "Connection: close\r\n\r\n" + reply.body;
        break;
    case Framing::Short:
        // A body of 10 bytes is announced as 26, so the client still waits for 16 bytes when
        // AfterReply() ends the sending side.
        message = head + "Content-Length: " + std::to_string(reply.body.size() + 16) + "\r\n\r\n" + reply.body;
        break;
    case Framing::Stall:
        // The blank line ends a head that names neither length nor chunks, so the client must read
        // until the connection closes, which AfterReply() does not bring about for this framing.
        message = head + "\r\n" + reply.body;
        break;
    case Framing::Silent:
        break;
    }
    if (reply.continueFirst)
        return {"HTTP/1.1 100 Continue\r\n\r\n", message};
    return {message};
}

// ---- The server --------------------------------------------------------------

class ServerConnection;

// The constructor just stores its arguments; Bind() and then Listen() open the port. The mutex
// guards handler alone.
struct FakeHttpServer::Impl {
    Impl(Handler h, std::shared_ptr<RequestLog> l, int t, ServerEndpoint e)
        : handler(std::move(h)), log(std::move(l)), tag(t), address(asio::ip::make_address(e.address)), port(e.port)
    {
    }

    Reply Answer(const RecordedRequest &request)
    {
        Handler current;
        {
            // Copying the handler keeps the lock short: a slow handler does not hold up
            // SetHandler(), and a handler may itself replace the handler without deadlock.
            std::lock_guard lock(mutex);
            current = handler;
        }
        // An exception leaving here would escape io.run() and end the process, so it becomes a 500
        // reply with the message as its body. An empty handler ends up here too, as calling it
        // throws std::bad_function_call.
        try {
            return current(request);
        } catch (const std::exception &e) {
            Reply failure;
            failure.status = 500;
            failure.body = std::string("handler failed: ") + e.what();
            return failure;
        }
    }

    void Record(RecordedRequest request)
    {
        request.server = tag;
        if (log)
            log->Add(std::move(request));
    }

    void Bind()
    {
        const tcp::endpoint endpoint(address, port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        // With port 0 the system picks a free port. Storing the number makes a later Bind(), as in
        // SetRefusing(), take the same port again.
        port = acceptor.local_endpoint().port();
    }

    void Listen()
    {
        acceptor.listen();
        Accept();
    }

    void Accept();
    void DropConnections();

    // Runs fn on the I/O thread and waits for it, passing on its exception.
    void RunOnIoThread(std::function<void()> fn)
    {
        std::packaged_task<void()> task(std::move(fn));
        auto done = task.get_future();
        // The task lives on this stack frame and is captured by reference, which holds because
        // get() blocks until it has run. Called on the I/O thread itself, this would wait for
        // ever.
        asio::post(io, [&task] { task(); });
        done.get();
    }

    // io first: it is destroyed last, after everything that uses it.
    asio::io_context io;
    // Keeps io.run() from returning when no operation is pending, as while the server refuses and
    // has no accept outstanding.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::mutex mutex;
    Handler handler;
    std::shared_ptr<RequestLog> log;
    int tag = 0;
    asio::ip::address address;
    uint16_t port = 0;
    bool refusing = false;                                    // I/O thread only, once serving
    // Weak, so the list keeps no finished connection alive; it exists for DropConnections() to
    // find the open ones.
    std::vector<std::weak_ptr<ServerConnection>> connections; // I/O thread only
};

// Lives as long as one of its pending operations, whose handlers hold a shared_ptr to it. A path
// that starts no further operation thereby destroys the connection and closes its socket. The
// buffers being written are members for the same reason: they must outlast the write.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(tcp::socket socket, FakeHttpServer::Impl &server) : socket_(std::move(socket)), server_(server)
    {
        // Raises Beast's default limit of 1 MiB for request bodies. A body above 64 MiB is a parse
        // error and is logged as an incomplete request.
        parser_.body_limit(64 * 1024 * 1024);
    }

    void Start() { ReadRequest(); }

    void Close()
    {
        error_code ignored;
        // Without the cancel, a script waiting in a pause would keep the connection alive until
        // the timer ran out.
        pause_.cancel();
        socket_.close(ignored);
    }

private:
    void ReadRequest()
    {
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](error_code ec, std::size_t n) {
            self->OnRequestBytes(ec, n);
        });
    }

    void OnRequestBytes(error_code ec, std::size_t n)
    {
        if (ec) {
            // The peer left before the request was complete: keep what came.
            if (!raw_.empty()) {
                RecordedRequest partial;
                partial.raw = std::move(raw_);
                server_.Record(std::move(partial));
            }
            return;
        }
        raw_.append(buffer_.data(), n);
        pending_.append(buffer_.data(), n);
        // The parser stops after the head even when body bytes follow in the same buffer, so one
        // read may need several put() calls. Bytes it did not use stay in pending_ and are offered
        // again together with the next read.
        while (!pending_.empty() && !parser_.is_done()) {
            error_code parseError;
            const std::size_t used = parser_.put(asio::buffer(pending_), parseError);
            pending_.erase(0, used);
            if (parseError == http::error::need_more)
                break;
            if (parseError) {
                RecordedRequest broken;
                broken.raw = std::move(raw_);
                server_.Record(std::move(broken));
                return; // the socket closes with this connection
            }
            if (used == 0)
                break;
        }
        if (parser_.is_done())
            Respond();
        else
            ReadRequest();
    }

    void Respond()
    {
        RecordedRequest request;
        request.raw = raw_;
        request.method = std::string(parser_.get().method_string());
        request.target = std::string(parser_.get().target());
        request.body = parser_.get().body();
        request.complete = true;
        // The handler runs before Record(), so it sees server still 0 and a log without this
        // request. Recording before the first write means that a client holding a reply byte can
        // rely on its request being in the log.
        const Reply reply = server_.Answer(request);
        server_.Record(std::move(request));
        if (reply.script) {
            script_ = reply.script;
            PlayNext();
            return;
        }
        reply_ = reply;
        pieces_ = ReplyPieces(reply);
        WriteNext();
    }

    void WriteNext()
    {
        if (next_ == pieces_.size()) {
            AfterReply();
            return;
        }
        asio::async_write(socket_, asio::buffer(pieces_[next_]),
                          [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec)
                                  return;
                              ++self->next_;
                              self->WriteNext();
                          });
    }

    void AfterReply()
    {
        switch (reply_.framing) {
        case Framing::Stall:
        case Framing::Silent:
            break;
        default: {
            // A finished reply ends with our side of the connection.
            error_code ignored;
            // Shutting down just the sending side delivers the end of the stream while input can
            // still be read. A full close with unread input may cause a reset that costs the
            // client the end of the reply.
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
            break;
        }
        }
        // Stalled, silent or finished: we wait for the client to go.
        DrainUntilClosed();
    }

    // ---- A scripted reply: pieces after pauses, then the script's end.

    void PlayNext()
    {
        // next_ counts script pieces here and framed pieces in WriteNext(); a connection takes one
        // of the two paths, never both.
        std::optional<WirePiece> piece = script_->piece(next_);
        if (!piece) {
            EndScript();
            return;
        }
        ++next_;
        current_ = std::move(piece->bytes);
        if (piece->pauseBefore <= std::chrono::milliseconds::zero()) {
            WritePiece();
            return;
        }
        pause_.expires_after(piece->pauseBefore);
        // A cancelled wait arrives with an error and ends the script there.
        pause_.async_wait([self = shared_from_this()](error_code ec) {
            if (!ec)
                self->WritePiece();
        });
    }

    void WritePiece()
    {
        // The write completes only as the client reads, so an endless script
        // goes no faster than its client and stops when the client leaves.
        asio::async_write(socket_, asio::buffer(current_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (!ec)
                self->PlayNext();
        });
    }

    void EndScript()
    {
        error_code ignored;
        switch (script_->end) {
        case WireEnd::Close:
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
            break;
        case WireEnd::Reset:
            // Lingering for zero seconds makes close() discard unsent data and send RST instead of
            // an orderly end. The socket is then gone, so there is nothing left to drain.
            socket_.set_option(asio::socket_base::linger(true, 0), ignored);
            socket_.close(ignored);
            return;
        case WireEnd::Hold:
            break;
        }
        DrainUntilClosed();
    }

    void DrainUntilClosed()
    {
        // The pending read is what keeps a held or stalled connection alive and what notices the
        // client leaving. Bytes read here are not added to the log.
        socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (!ec) {
                self->DrainUntilClosed();
                return;
            }
            // The client went: nothing more is written to it.
            error_code ignored;
            self->pause_.cancel();
            self->socket_.close(ignored);
        });
    }

    tcp::socket socket_;
    FakeHttpServer::Impl &server_;
    std::array<char, 8192> buffer_{};
    std::string raw_;
    std::string pending_;
    http::request_parser<http::string_body> parser_;
    Reply reply_;
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    std::shared_ptr<const WireScript> script_;
    std::string current_;
    asio::steady_timer pause_{socket_.get_executor()};
};

void FakeHttpServer::Impl::Accept()
{
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        // Closing the acceptor ends the accept loop; other errors concern a single connection, and
        // the loop goes on.
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!ec) {
            auto connection = std::make_shared<ServerConnection>(std::move(socket), *this);
            // Pruning at each new connection keeps the list from growing with every client ever
            // served.
            std::erase_if(connections, [](const auto &c) { return c.expired(); });
            connections.push_back(connection);
            connection->Start();
        }
        Accept();
    });
}

void FakeHttpServer::Impl::DropConnections()
{
    for (const auto &weak : connections)
        if (const auto connection = weak.lock())
            connection->Close();
    connections.clear();
}

FakeHttpServer::FakeHttpServer(Handler handler, std::shared_ptr<RequestLog> log, int tag, ServerEndpoint endpoint)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(log), tag, std::move(endpoint)))
{
    // Binding and listening happen on the caller's thread before the I/O thread exists, so a port
    // in use throws from the constructor and Port() is valid on return.
    impl_->Bind();
    impl_->Listen();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeHttpServer::~FakeHttpServer()
{
    impl_->work.reset();
    impl_->io.stop();
    // The thread uses impl_ through a raw pointer, so it must have ended before the members are
    // destroyed.
    impl_->thread.join();
    // Open connections close as the I/O context destroys their handlers.
}

uint16_t FakeHttpServer::Port() const
{
    return impl_->port;
}

std::string FakeHttpServer::Address() const
{
    const std::string host = impl_->address.to_string();
    return (impl_->address.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port);
}

void FakeHttpServer::SetHandler(Handler handler)
{
    std::lock_guard lock(impl_->mutex);
    // Takes effect with the next request; one being answered keeps the copy it took.
    impl_->handler = std::move(handler);
}

void FakeHttpServer::SetRefusing(bool refusing)
{
    Impl &impl = *impl_;
    impl.RunOnIoThread([&impl, refusing] {
        // Asking twice for the same state must do nothing: a second Listen() would start a second
        // accept loop.
        if (refusing == impl.refusing)
            return;
        impl.refusing = refusing;
        if (refusing) {
            // Bound without listening: the kernel answers connections with a reset.
            impl.acceptor.close();
            impl.Bind();
        } else {
            impl.Listen();
        }
    });
}

void FakeHttpServer::DropConnections()
{
    Impl &impl = *impl_;
    impl.RunOnIoThread([&impl] { impl.DropConnections(); });
}

} // namespace fake
