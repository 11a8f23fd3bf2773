/*
 * Answers questions about host names from a cache and leaves the slow look-ups to background
 * threads. address and prime both pass through want, which queues a stale name and starts a worker
 * if fewer than kWorkers run; work empties the queue and stores the answers. The shared state sits
 * in a Book under one mutex, owned jointly with the workers, so a look-up may outlast the
 * AddressBook.
 */
#include "devices/AddressBook.h"

#include "midi/Udp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <thread>

namespace orvane {

AddressBook::AddressBook(Resolver resolve) : book(std::make_shared<Book>()) {
    book->resolve = resolve ? std::move(resolve) : Resolver(resolveIPv4);
}

AddressBook::~AddressBook() = default;

bool AddressBook::isName(const std::string& host) {
    if (host.empty() || host == "broadcast") return false;
    in_addr parsed{};
    return ::inet_pton(AF_INET, host.c_str(), &parsed) != 1;
}

uint32_t AddressBook::address(const std::string& host, bool* answered) {
    if (answered != nullptr) *answered = true;
    if (!isName(host)) return resolveIPv4(host); // answered without a look-up
    const uint64_t now = steadyMs();
    std::lock_guard hold(book->mutex);
    Entry& entry = book->names[host];
    entry.askedMs = now;
    want(book, host, entry, now);
    // Copied before forgetOldest runs, because that may erase the very entry this reference points
    // to.
    const uint32_t ip = entry.ip;
    if (answered != nullptr) *answered = entry.answered;
    if (book->names.size() > kMostNames) forgetOldest(*book);
    return ip;
}

void AddressBook::prime(const std::string& host, int waitMs) {
    if (!isName(host)) return;
    const uint64_t now = steadyMs();
    std::unique_lock hold(book->mutex);
    {
        Entry& entry = book->names[host];
        entry.askedMs = now;
        want(book, host, entry, now);
        if (book->names.size() > kMostNames) forgetOldest(*book);
    }
    if (waitMs <= 0) return;
    // Waiting releases the mutex, so the entry is looked up afresh on each wake-up. A name erased
    // meanwhile ends the wait too.
    book->answered.wait_for(hold, std::chrono::milliseconds(waitMs), [&] {
        const auto found = book->names.find(host);
        return found == book->names.end() || !found->second.busy;
    });
}

void AddressBook::want(const std::shared_ptr<Book>& book, const std::string& host, Entry& entry, uint64_t now) {
    if (entry.busy) return;
    // The min keeps the age from wrapping when a worker stored its answer after now was read. A
    // failed answer 6 seconds old is asked again; a good one of that age stands.
    const uint64_t age = now - std::min(now, entry.answeredMs);
    if (entry.answered && age < (entry.ip != 0 ? kKeepMs : kRetryMs)) return;
    entry.busy = true;
    book->waiting.push_back(host);
    if (book->workers >= kWorkers) return;
    ++book->workers;
    // Detached: a look-up that hangs must hold up neither the host's stop
    // nor the program's end. The worker keeps the book alive while it runs.
    std::thread(work, book).detach();
}

void AddressBook::work(std::shared_ptr<Book> book) {
    std::unique_lock hold(book->mutex);
    while (!book->waiting.empty()) {
        const std::string host = std::move(book->waiting.front());
        book->waiting.pop_front();
        // The resolver can take seconds, so it runs without the lock and address stays quick.
        hold.unlock();
        const uint32_t ip = book->resolve(host);
        hold.lock();
        const auto found = book->names.find(host);
        if (found != book->names.end()) {
            Entry& entry = found->second;
            // A name that stops resolving keeps its last address: a passing
            // resolver failure must not silence a working target.
            if (ip != 0 || !entry.answered) entry.ip = ip;
            entry.answered = true;
            entry.answeredMs = steadyMs();
            entry.busy = false;
        }
        book->answered.notify_all();
    }
    // Counted down under the same lock that saw the queue empty, so want cannot queue a name for a
    // worker that is about to leave.
    --book->workers;
}

// Busy entries stay because a worker still has to fill them in, so the map can exceed kMostNames
// for a while.
void AddressBook::forgetOldest(Book& book) {
    auto oldest = book.names.end();
    for (auto it = book.names.begin(); it != book.names.end(); ++it)
        if (!it->second.busy && (oldest == book.names.end() || it->second.askedMs < oldest->second.askedMs))
            oldest = it;
    if (oldest != book.names.end()) book.names.erase(oldest);
}

} // namespace orvane
