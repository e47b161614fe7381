#include "Http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

struct Transfer {
    const HttpSink *sink = nullptr;
    bool sinkRefused = false;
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
// connection attempt are left to the system's own time-outs.
int OnProgress(void *user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto *t = static_cast<Transfer *>(user);
    const auto now = std::chrono::steady_clock::now();
    if (!t->connected || down != t->lastDown || up != t->lastUp) {
        t->lastDown = down;
        t->lastUp = up;
        t->lastProgress = now;
        return 0;
    }
    return now - t->lastProgress > t->dataWait ? 1 : 0;
}

void GlobalInitOnce()
{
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
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, curl_slist_free_all);

    Transfer t;
    t.sink = &sink;
    t.dataWait = request.dataWait;
    t.lastProgress = std::chrono::steady_clock::now();

    CURL *h = curl.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);

    const CURLcode code = curl_easy_perform(h);
    result.curlCode = code;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    result.complete = code == CURLE_OK && !t.sinkRefused;
    if (!result.complete)
        result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return result;
}

} // namespace platform
