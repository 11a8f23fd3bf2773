/*
 * Runs a small HTTP server that gives prepared answers and records what the client sent. Its
 * callback leads to reply(), which stores the request, waits if the path is held, and then takes
 * the next answer from that path's queue. Test and server threads share this state under one
 * mutex. For a held path the order is hold(), the request, waitArrived(), release().
 */
#pragma once
// A scripted account service on 127.0.0.1 for the account client's tests.
#include "support/TinyHttp.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

// The account service: answers scripted per path (404 when none is left),
// every request kept; a path can be held until the test lets it go.
struct FakeService {
    std::string reply(const std::string& request) {
        const size_t space = request.find(' ');
        const std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
        std::unique_lock lock(mutex);
        seen.push_back(request);
        if (path == heldPath) {
            arrived = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the test can still script answers and call release().
            changed.wait(lock, [&] { return !held; });
        }
        auto& queue = scripted[path];
        if (queue.empty()) return answer(404, "Not Found", R"({"ok":false})");
        std::string out = queue.front();
        // With keepLast set, the last answer stays and is repeated.
        if (queue.size() > 1 || !keepLast) queue.pop_front();
        return out;
    }
    void script(const std::string& path, int status, const std::string& body) {
        std::lock_guard lock(mutex);
        scripted[path].push_back(answer(status, "X", body));
    }
    std::vector<std::string> requests(const std::string& path) {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        // The space after the path keeps a longer path with the same beginning from matching.
        for (const auto& r : seen)
            if (r.rfind("POST " + path + " ", 0) == 0) found.push_back(r);
        return found;
    }
    void hold(const std::string& path) {
        std::lock_guard lock(mutex);
        heldPath = path;
        held = true;
        arrived = false;
    }
    void waitArrived() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return arrived; });
    }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        heldPath.clear();
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::deque<std::string>> scripted;
    std::vector<std::string> seen;
    std::string heldPath;
    bool held = false, arrived = false, keepLast = false;
    // Declared last, so the state its callback uses is built before it and destroyed after it.
    TinyServer server{[this](const std::string& request) { return reply(request); }};
};

inline std::string bodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

} // namespace orvane::test
