#pragma once
// One HTTP exchange over a fresh libcurl handle: no proxy whatever the
// environment says, no redirects, HTTP/1.0, an exact limit on the time
// without data, and the body handed to a sink as it arrives.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr std::chrono::milliseconds kDefaultDataWait{90000};

struct HttpRequest {
    std::string url;                  // "http://host[:port]/path"
    std::string method = "POST";
    std::vector<std::string> headers; // sent in this order; "Name:" suppresses curl's own
    std::optional<std::string> body;  // nullopt: a request with no body at all
    // Longest time without a byte moving once connected (about 1 s late at
    // most); resolving and connecting are bounded by the system alone.
    std::chrono::milliseconds dataWait = kDefaultDataWait;
};

struct HttpResult {
    bool complete = false; // connected, head read, whole body read, sink never refused
    long status = 0;       // the final status (interim 100 replies are skipped)
    int curlCode = 0;      // CURLcode of the transfer
    std::string error;     // curl's description when not complete
};

// sink receives the body bytes in order; returning false aborts the transfer.
using HttpSink = std::function<bool(std::string_view)>;

HttpResult PerformHttp(const HttpRequest &request, const HttpSink &sink);

} // namespace platform
