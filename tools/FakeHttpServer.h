#pragma once
// A small HTTP server on loopback for tests and the demo. It answers every
// request through a handler that chooses the reply and how the reply travels
// (length, chunks, closing, stopping short, stalling or saying nothing), and
// records the raw bytes of every request it receives. Each server runs its own
// I/O thread; one request per connection.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// How a reply goes onto the wire.
enum class Framing {
    Length,  // Content-Length and the whole body, then the connection closes
    Chunked, // Transfer-Encoding: chunked, the body in two chunks and the last chunk
    Close,   // neither length nor chunks: the body ends when the server closes
    Short,   // a Content-Length larger than the body, then the connection closes
    Stall,   // the head without a length and the body, then nothing while the connection stays open
    Silent,  // nothing at all while the connection stays open
    // Replies that never end or end badly: see tools/ScriptedReplies.h.
};

// A reply played piece by piece, each after a pause, possibly without end:
// what tools/ScriptedReplies.h builds its replies from.
struct WirePiece {
    std::string bytes;
    std::chrono::milliseconds pauseBefore{0};
};
enum class WireEnd {
    Close, // our side of the connection closes after the last piece
    Reset, // the connection is reset (RST) after the last piece
    Hold,  // the connection stays open after the last piece
};
struct WireScript {
    // The piece numbered index (from 0), or nullopt after the last one. Each
    // connection asks for its pieces in order, on the server's thread.
    std::function<std::optional<WirePiece>(std::size_t index)> piece;
    WireEnd end = WireEnd::Close;
};

struct Reply {
    int status = 200;
    std::string contentType = "text/plain";                   // no header when empty
    std::vector<std::pair<std::string, std::string>> headers; // further headers, in order
    std::string body;
    Framing framing = Framing::Length;
    bool continueFirst = false;               // an interim "100 Continue" before the reply
    std::shared_ptr<const WireScript> script; // when set, played instead of all of the above
};

struct RecordedRequest {
    int server = 0;     // the tag of the server that received it
    std::string raw;    // every byte received on the connection, head and body
    std::string method; // empty when the request never became complete
    std::string target;
    std::string body;
    bool complete = false;
};

// The requests of one or more servers in the order they arrived.
class RequestLog {
public:
    using Observer = std::function<void(const RecordedRequest &, std::size_t index)>;

    void Add(RecordedRequest request);
    std::vector<RecordedRequest> All() const;
    std::size_t Count() const;
    void Clear();
    // Waits until at least count requests have arrived; false when timeout passed first.
    bool WaitForCount(std::size_t count, std::chrono::milliseconds timeout) const;
    // Called for every request as it is added, on the receiving server's thread.
    void SetObserver(Observer observer);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<RecordedRequest> requests_;
    Observer observer_;
};

// Where a server listens: 127.0.0.1 on an ephemeral port unless told
// otherwise (such as "::1", or a fixed port).
struct ServerEndpoint {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
};

class FakeHttpServer {
public:
    using Handler = std::function<Reply(const RecordedRequest &)>;

    // Binds the endpoint and serves at once. Requests go to log (when given)
    // tagged with tag.
    explicit FakeHttpServer(Handler handler, std::shared_ptr<RequestLog> log = {}, int tag = 0,
                            ServerEndpoint endpoint = {});
    ~FakeHttpServer(); // closes the listener and every open connection
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    uint16_t Port() const;
    std::string Address() const; // "127.0.0.1:<port>" (an IPv6 address in brackets)

    void SetHandler(Handler handler);
    // Refusing: the port stays bound (nobody else can take it) but nothing
    // listens, so connections are refused. Do not call from a handler.
    void SetRefusing(bool refusing);
    // Closes every open connection, such as those a silent reply holds, so
    // their clients see the connection end. Do not call from a handler.
    void DropConnections();

    struct Impl; // the I/O side, shared with the connections

private:
    std::unique_ptr<Impl> impl_;
};

// A reply with the given body, travelling as framing says.
Reply FramedReply(std::string body, Framing framing = Framing::Length, int status = 200, bool continueFirst = false);

// The bytes a reply puts on the wire before the server holds or closes the
// connection, as the pieces written one after another.
std::vector<std::string> ReplyPieces(const Reply &reply);

} // namespace fake
