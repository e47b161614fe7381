#pragma once
// One HTTP exchange over a fresh libcurl handle: no proxy whatever the
// environment says, no redirects, HTTP/1.0, an exact limit on the time
// without data, optional bounds on the body's size and on the whole
// exchange's time, and the body handed to a sink as it arrives.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr std::chrono::milliseconds kDefaultDataWait{90000};

struct HttpRequest {
    std::string url; // "http://host[:port]/path" or "https://..."
    std::string method = "POST";
    std::vector<std::string> headers; // sent in this order; "Name:" suppresses curl's own
    std::optional<std::string> body;  // nullopt: a request with no body at all
    // Longest time without a byte moving once connected (about 1 s late at
    // most); resolving and connecting are bounded by the system alone.
    std::chrono::milliseconds dataWait = kDefaultDataWait;
    // The longest body accepted: a longer one fails the exchange as soon as
    // its length is announced or its bytes pass the limit, and the sink never
    // sees more than this many bytes.
    std::optional<std::uint64_t> maxBody;
    // The exchange fails when it has not ended by then, however the server
    // keeps it going; one that starts later is not even begun.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // An https server's certificate and name are always checked: against
    // the certificates of this PEM file, or the system's store when empty.
    std::string caFile;
};

struct HttpResult {
    bool complete = false;       // connected, head read, whole body read, sink never refused
    long status = 0;             // the final status (interim 100 replies are skipped)
    int curlCode = 0;            // CURLcode of the transfer
    std::string error;           // curl's description when not complete
    bool bodyTooLarge = false;   // failed because of maxBody
    bool deadlinePassed = false; // failed because of the deadline
};

// sink receives the body bytes in order; returning false aborts the transfer.
using HttpSink = std::function<bool(std::string_view)>;

HttpResult PerformHttp(const HttpRequest &request, const HttpSink &sink);

} // namespace platform
