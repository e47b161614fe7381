/*
 * Runs one blocking HTTP request through libcurl. PerformHttp keeps a Transfer on its stack, gives
 * curl its address along with three callbacks, then waits in curl_easy_perform while curl calls
 * them on the same thread, so Transfer needs no lock. OnBody and OnProgress stop an exchange
 * through their return value; a stop for size, sink or deadline also leaves a flag in Transfer,
 * which PerformHttp turns into HttpResult afterwards.
 */
#include "Http.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <mutex>

namespace platform {
namespace {

struct Transfer {
    const HttpSink *sink = nullptr;
    bool sinkRefused = false;
    std::optional<std::uint64_t> maxBody;
    // Never above maxBody when that is set, so the subtraction in OnBody cannot wrap.
    std::uint64_t received = 0;
    bool tooLarge = false;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool deadlinePassed = false;
    bool connected = false;
    std::chrono::milliseconds dataWait{};
    std::chrono::steady_clock::time_point lastProgress;
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
};

size_t OnBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    // curl checks an announced length itself; a body without one is
    // counted here, before the sink sees a byte beyond the limit.
    if (t->maxBody && bytes > *t->maxBody - t->received) {
        // With maxBody 10 and 8 bytes received, a piece of 3 is refused whole (3 > 2). Returning 0
        // for a non-empty piece makes curl end with CURLE_WRITE_ERROR.
        t->tooLarge = true;
        return 0;
    }
    t->received += bytes;
    if (!(*t->sink)(std::string_view(data, bytes))) {
        t->sinkRefused = true;
        return 0;
    }
    return bytes;
}

// The connection is up: from here on, the wait for data counts.
int OnConnected(void *user, char *, char *, int, int)
{
    auto *t = static_cast<Transfer *>(user);
    t->connected = true;
    t->lastProgress = std::chrono::steady_clock::now();
    return CURL_PREREQFUNC_OK;
}

// curl's own low-speed limit averages over seconds; this aborts as soon as the
// byte counts have not moved for the whole data wait. Name resolution and the
// connection attempt are left to the system's own time-outs, but not beyond
// the deadline, which counts in every phase (curl calls this at least once a
// second).
int OnProgress(void *user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto *t = static_cast<Transfer *>(user);
    const auto now = std::chrono::steady_clock::now();
    if (t->deadline && now >= *t->deadline) {
        t->deadlinePassed = true;
        return 1;
    }
    // Until connected, each call renews lastProgress, so a slow connect uses up none of dataWait.
    // Afterwards movement in either direction counts: a long upload without reply bytes is not
    // silence.
    if (!t->connected || down != t->lastDown || up != t->lastUp) {
        t->lastDown = down;
        t->lastUp = up;
        t->lastProgress = now;
        return 0;
    }
    // Silence sets no flag: the caller sees CURLE_ABORTED_BY_CALLBACK with curl's own text.
    return now - t->lastProgress > t->dataWait ? 1 : 0;
}

void GlobalInitOnce()
{
    // Concurrent first callers wait here until the one initialisation has ended.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpResult PerformHttp(const HttpRequest &request, const HttpSink &sink)
{
    GlobalInitOnce();
    HttpResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.curlCode = CURLE_FAILED_INIT;
        result.error = "curl_easy_init failed";
        return result;
    }
    struct curl_slist *headers = nullptr;
    for (const auto &h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    // curl keeps only the pointer to the list, so it must outlive curl_easy_perform.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    Transfer t;
    t.sink = &sink;
    t.dataWait = request.dataWait;
    t.lastProgress = std::chrono::steady_clock::now();
    t.maxBody = request.maxBody;
    t.deadline = request.deadline;
    if (t.deadline && t.lastProgress >= *t.deadline) {
        result.curlCode = CURLE_OPERATION_TIMEDOUT;
        result.deadlinePassed = true;
        result.error = "the deadline passed before the exchange began";
        return result;
    }

    CURL *h = curl.get();
    // Starts empty so that the end of this function can tell whether curl wrote a message.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // A 404 is a complete exchange: its status is reported and its body goes to the sink.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    // This covers an announced length. A limit of 0 switches curl's check off, leaving OnBody to
    // enforce it.
    if (request.maxBody)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.maxBody));
    if (request.body) {
        // The explicit size lets the body hold NUL bytes. curl does not copy the data, so
        // request.body must stay unchanged until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    }
    // Replaces only the method word; whether a body is sent was settled above.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // Without this curl would never call OnProgress, and neither dataWait nor the deadline would
    // act during the transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);

    const CURLcode code = curl_easy_perform(h);
    result.curlCode = code;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    result.bodyTooLarge = t.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
    result.deadlinePassed = t.deadlinePassed;
    // A sink refusing an empty piece returns 0, which curl takes as success, so the flag is
    // checked too.
    result.complete = code == CURLE_OK && !t.sinkRefused;
    // Our own reasons come first, since curl would describe these stops only as a write error or a
    // callback abort.
    if (result.bodyTooLarge)
        result.error = "the body is longer than " + std::to_string(*request.maxBody) + " bytes";
    else if (result.deadlinePassed)
        result.error = "the exchange did not end in time";
    else if (!result.complete)
        result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return result;
}

} // namespace platform
