#pragma once
// An HTTP/1.x reply read from the bytes of a connection as they arrive, in
// pieces of any size, by Boost.Beast's parser behind a tolerant head reader:
// each head is taken as tolerant clients take it (lines ended by LF with or
// without CR, a status line of version and code with or without a reason)
// and handed to the parser in the strict form. Interim 1xx replies are
// skipped; the reply after them is the one read.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class PlainHttpFailure {
    None,
    Resolve,   // the host name has no address
    Connect,   // no address took the connection
    Send,      // the request could not be sent
    Receive,   // a socket error (a reset) while reading
    Ended,     // the connection ended before the reply was whole
    Malformed, // not an HTTP reply (bad status line, header or chunk), or a head too large
    Silence,   // no byte for the data wait
    Deadline,  // the exchange outlasted its deadline
    TooLarge,  // the body outgrew maxBody
};

struct THttpReplyLimits {
    // A status line and headers larger than this, as received, are no reply
    // we can use.
    std::uint32_t Head = 64 * 1024;
    // A body longer than this fails the reply; no more than this is held.
    std::uint64_t Body = UINT64_MAX;
};

class THttpReplyReader {
public:
    enum class State {
        NeedMore, // the reply is not whole yet
        Done,     // Status and TakeBody tell the reply
        Failed,   // Failure and Error tell why
    };

    explicit THttpReplyReader(THttpReplyLimits limits = {});
    ~THttpReplyReader();
    THttpReplyReader(const THttpReplyReader &) = delete;
    THttpReplyReader &operator=(const THttpReplyReader &) = delete;

    // Takes the bytes that arrived next. Once Done or Failed, bytes are
    // ignored and the state stays.
    State Put(std::string_view bytes);
    // The connection has ended: Done when the reply is whole (its body ended
    // by the close), else Failed.
    State PutEnd();
    State Current() const { return state_; }

    int Status() const { return status_; }
    std::string TakeBody();
    // Ended, Malformed or TooLarge.
    PlainHttpFailure Failure() const { return failure_; }
    const std::string &Error() const { return error_; }

private:
    struct TParser;
    State Parse();
    void NewParser();
    State Finish();
    State Fail(PlainHttpFailure failure, std::string error);

    const THttpReplyLimits limits_;
    std::unique_ptr<TParser> parser_;
    std::string pending_; // received, not yet taken by the parser (a head in parts)
    State state_ = State::NeedMore;
    int status_ = 0;
    std::string body_;
    PlainHttpFailure failure_ = PlainHttpFailure::None;
    std::string error_;
};

} // namespace platform
