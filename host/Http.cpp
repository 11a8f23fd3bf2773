#include "host/Http.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <strings.h>

namespace orvane::mac {
namespace {

constexpr char kUserAgent[] = "Orvane/0.1";
// Without a usable time-out the system default of a web request applies.
constexpr int32_t kDefaultTimeoutMs = 60000;
// The answer is kept in memory; a server that sends more is cut off.
constexpr size_t kLargestAnswer = size_t(1) << 30;

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Transfer {
    std::string body;
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->body.size() + n > kLargestAnswer) return 0; // makes curl end the transfer with a write error
    t->body.append(data, n);
    return n;
}

// The safety net above curl's own time-outs: the caller's thread is never held
// past time-out + 3 s, whatever the transfer is waiting for.
int watchDeadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (std::chrono::steady_clock::now() < t->deadline) return 0;
    t->timedOut = true;
    return 1;
}

bool hasHost(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return false;
    const bool some = host != nullptr && host[0] != '\0';
    curl_free(host);
    return some;
}

bool printable(const std::string& text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// Header lines in the caller's order; a later pair of the same name replaces
// the earlier value; the caller's User-Agent gives way to ours, which is last.
// Pairs that would break the request's framing (line breaks, a bad name) are
// left out.
std::unique_ptr<curl_slist, ListFree> headerLines(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::vector<std::pair<std::string, std::string>> merged;
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find(':') != std::string::npos || !printable(name) || !printable(value) ||
            strcasecmp(name.c_str(), "User-Agent") == 0)
            continue;
        bool replaced = false;
        for (auto& m : merged)
            if (strcasecmp(m.first.c_str(), name.c_str()) == 0) {
                m.second = value;
                replaced = true;
            }
        if (!replaced) merged.emplace_back(name, value);
    }
    merged.emplace_back("User-Agent", kUserAgent);
    // curl would hold a larger body back for a second waiting for "100 Continue".
    merged.emplace_back("Expect", "");

    std::unique_ptr<curl_slist, ListFree> list;
    for (const auto& [name, value] : merged) {
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) break;
        list.release();
        list.reset(grown);
    }
    return list;
}

} // namespace

bool httpRequest(const std::string& method, const std::string& url,
                 const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                 int32_t timeoutMs, std::string& response, int32_t& status, std::string& error) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    if (!hasHost(url)) {
        error = "The relay address is not right.";
        return false;
    }
    const auto fail = [&error](const std::string& reason) {
        error = "The QZ relay could not be reached. Check the internet connection. (" + reason + ")";
        return false;
    };
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return fail("no memory for the request");

    const int32_t timeout = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
    Transfer transfer;
    transfer.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(timeout) + 3000);
    char detail[CURL_ERROR_SIZE] = {};
    const auto headerList = headerLines(headers);
    CURL* c = curl.get();

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only web requests: a "file:" or other address must never be followed.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    // The request's time-out bounds connecting and every silence; the whole
    // transfer gets 2 s more.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeout));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long((timeout + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout) + 2000L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watchDeadline);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    const std::string verb = method.empty() ? "GET" : method;
    if (!body.empty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        if (verb != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    } else if (verb == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (verb != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    const CURLcode result = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (result == CURLE_OK && code > 0) {
        status = static_cast<int32_t>(code);
        response = std::move(transfer.body);
        return true;
    }
    if (transfer.timedOut) return fail("timed out");
    if (result == CURLE_OK) return fail("no response");
    return fail(detail[0] != '\0' ? detail : curl_easy_strerror(result));
}

} // namespace orvane::mac
