#pragma once
// One HTTP/1.x exchange over a plain TCP connection of its own, with Boost.Beast
// reading the reply: no TLS, no proxy, no redirects. The head is taken as
// tolerant clients take it (lines ended by LF with or without CR, a status
// line of version and code with or without a reason). The request goes out
// exactly as given, byte for byte; the reply is read under three bounds: the
// longest silence (every byte received, head included, restarts it), the time
// of the whole exchange, and the size of the body.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Http.h"
#include "platform/HttpReplyReader.h"
#include "platform/Secret.h"

namespace platform {

struct PlainHttpRequest {
    std::string host; // a name or an address; an IPv6 address without brackets
    std::string port; // a number or a service name
    // The whole request, head and body, as it goes on the wire; it may carry
    // a password.
    TSecretText bytes;
    // Longest time without a byte moving once connected.
    std::chrono::milliseconds dataWait = kDefaultDataWait;
    // The whole exchange, resolving and connecting included.
    std::chrono::milliseconds deadline = std::chrono::hours(24);
    // A body longer than this fails the exchange; no more than this is held.
    std::uint64_t maxBody = UINT64_MAX;
};

struct PlainHttpResult {
    bool complete = false; // connected, request sent, head and whole body read
    int status = 0;        // the final status (interim 1xx replies are skipped)
    std::string body;      // the body as received, at most maxBody bytes
    PlainHttpFailure failure = PlainHttpFailure::None;
    std::string error; // what went wrong, for a person
};

// Runs the exchange on the calling thread and returns when it is over.
PlainHttpResult PerformPlainHttp(const PlainHttpRequest &request);

} // namespace platform
