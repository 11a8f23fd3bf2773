#pragma once
// The device host's one service for host names (OSC targets of pads, lighting
// nodes, consoles). A name look-up can take seconds, and a device runs under
// its lock on the host thread that every device shares, so devices never look
// names up themselves: they ask the book, which answers at once with what it
// knows and looks names up in the background (through resolveIPv4, the
// engine's one name look-up). The host primes a name before it takes a
// device's lock when a setting brings one.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {

class AddressBook {
public:
    // A good answer is looked up again after this long, a failed one sooner.
    static constexpr uint64_t kKeepMs = 60'000;
    static constexpr uint64_t kRetryMs = 5'000;
    // Look-ups running at once; more names wait their turn.
    static constexpr int kWorkers = 4;
    // Names kept; the least recently asked go first.
    static constexpr size_t kMostNames = 1024;

    // Looks one name up and may take seconds; 0 when it finds nothing.
    using Resolver = std::function<uint32_t(const std::string& host)>;

    // Looks names up through resolveIPv4 unless given another resolver
    // (tests and benchmarks give a slow or scripted one).
    explicit AddressBook(Resolver resolve = {});
    // Look-ups still under way finish on their own and are then forgotten.
    ~AddressBook();
    AddressBook(const AddressBook&) = delete;
    AddressBook& operator=(const AddressBook&) = delete;

    // Never waits. Dotted addresses, "broadcast" and the empty text are
    // answered as resolveIPv4 answers them; a name gets the last address
    // found for it, or 0 while none is known, and a look-up is started when
    // none was made or the answer is old. `answered`, when given, tells
    // whether the text has an answer yet (false while a name's first look-up
    // runs; an answer of 0 means the name was not found).
    uint32_t address(const std::string& host, bool* answered = nullptr);
    // Starts a look-up of a name unless a fresh answer is known or one is
    // under way, and waits up to waitMs for it (0: does not wait).
    void prime(const std::string& host, int waitMs);

    // Whether the text needs a look-up at all.
    static bool isName(const std::string& host);

private:
    struct Entry {
        uint32_t ip = 0;
        bool answered = false; // a look-up finished at least once
        bool busy = false;     // a look-up is queued or under way
        uint64_t answeredMs = 0;
        uint64_t askedMs = 0;
    };
    struct Book {
        std::mutex mutex;
        std::condition_variable answered;
        std::map<std::string, Entry> names;
        std::deque<std::string> waiting; // names queued for a worker
        Resolver resolve;
        int workers = 0;
    };

    // With the book's mutex held: queues a look-up when the entry needs one.
    static void want(const std::shared_ptr<Book>& book, const std::string& host, Entry& entry, uint64_t now);
    static void work(std::shared_ptr<Book> book);
    static void forgetOldest(Book& book);

    std::shared_ptr<Book> book;
};

} // namespace orvane
