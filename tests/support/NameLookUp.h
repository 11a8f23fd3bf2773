#pragma once
// Stand-ins for the system's name look-up, so that no test ever sends a DNS
// query: one that answers from a table (names it does not know fail), and
// one that hangs until the test lets it go. Each is in place while it lives.
#include "midi/Udp.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

class TableLookUp {
public:
    explicit TableLookUp(std::map<std::string, uint32_t> answers = {}) : answers(std::move(answers)) {
        setNameLookUp([this](const std::string& name) {
            std::lock_guard hold(lock);
            asked.push_back(name);
            const auto found = this->answers.find(name);
            return found == this->answers.end() ? 0u : found->second;
        });
    }
    ~TableLookUp() { setNameLookUp(nullptr); }
    TableLookUp(const TableLookUp&) = delete;
    TableLookUp& operator=(const TableLookUp&) = delete;

    std::vector<std::string> names() {
        std::lock_guard hold(lock);
        return asked;
    }

private:
    const std::map<std::string, uint32_t> answers;
    std::mutex lock;
    std::vector<std::string> asked;
};

// Every look-up waits until release() and then finds nothing.
class HangingLookUp {
public:
    HangingLookUp() {
        setNameLookUp([this](const std::string&) {
            std::unique_lock hold(lock);
            ++waiting;
            changed.notify_all();
            changed.wait(hold, [this] { return released; });
            return 0u;
        });
    }
    ~HangingLookUp() {
        release();
        setNameLookUp(nullptr);
    }
    HangingLookUp(const HangingLookUp&) = delete;
    HangingLookUp& operator=(const HangingLookUp&) = delete;

    // Waits until `count` look-ups hang here.
    void awaitWaiting(int count) {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return waiting >= count; });
    }
    void release() {
        std::lock_guard hold(lock);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    bool released = false;
};

} // namespace orvane::test
