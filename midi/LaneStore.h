#pragma once
// "lane.state": the reliable lanes' progress, kept so that a restart of the
// engine neither loses nor repeats a reliable message. Memory holds the
// current state; the file is an append-only log of small records written by
// a thread of the store's own, rewritten from memory when it is opened and
// after every 1 MiB of records. Callers (under the engine lock) only change
// memory and queue bytes: they never wait for the disk.
#include "midi/LaneNotice.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class LaneStore {
public:
    struct RecvPos {
        uint32_t delivered = 0; // the next sequence number to hand on
        bool delivering = false;
        uint32_t deliveringSeq = 0; // the message being handed on
    };
    struct Pending {
        uint64_t deadline = 0; // wall-clock ms, 0 = none
        std::vector<uint8_t> bytes;
    };
    struct SendState {
        uint32_t lane = 0;
        uint32_t next = 0; // the next sequence number the sender will give
        std::map<uint32_t, Pending> pending;
    };

    // Record types of the file.
    static constexpr uint8_t kDelivered = 'R';
    static constexpr uint8_t kDelivering = 'D';
    static constexpr uint8_t kBind = 'E';
    static constexpr uint8_t kPushed = 'P';
    static constexpr uint8_t kAcked = 'A';
    static constexpr uint8_t kDropped = 'X';
    static constexpr uint8_t kForget = 'F';

    static constexpr size_t kMaxPositions = 256;
    static constexpr uint64_t kMaxFileBytes = 67108863;

    LaneStore() = default;
    ~LaneStore();
    LaneStore(const LaneStore&) = delete;
    LaneStore& operator=(const LaneStore&) = delete;

    // (Re)opens the store on a file (UTF-8 path): replays it, rewrites it
    // compacted and starts the writer. True when the rewritten file is in
    // place and open for appending.
    bool open(const std::string& path, std::string& error);
    // Writes what is queued, stops the writer and closes the file. Memory
    // stays readable; recorders are ignored until the next open.
    void close();
    bool isOpen() const { return open_; }

    bool recvPosition(uint32_t lane, RecvPos& out) const;
    bool sendState(const std::string& name, SendState& out) const;

    // Recorders: each applies one record to memory and queues it for the file.
    void delivered(uint32_t lane, uint32_t seq);
    void delivering(uint32_t lane, uint32_t seq);
    void bindSender(const std::string& name, uint32_t lane, uint32_t next);
    void pushed(uint32_t lane, uint32_t seq, uint64_t deadlineWallMs, const std::vector<uint8_t>& bytes);
    void acked(uint32_t lane, uint32_t seq);
    void dropped(uint32_t lane, uint32_t seq);
    void forget(const std::string& name);

    // The state as records: replaying them gives the same state.
    std::vector<uint8_t> serialize() const;
    // Clears memory and applies a record log, up to a record cut short.
    void replay(const uint8_t* bytes, size_t length);

    // Notices for the user (a state file that could not be read, a record
    // too large to keep); the owner takes them and raises them as alerts.
    std::vector<LaneNotice> takeNotices();

    uint64_t compactionThreshold = 1048576;
    uint64_t bytesSinceCompaction = 0;

private:
    struct Position {
        RecvPos pos;
        uint64_t stamp = 0;
    };
    struct Job {
        bool rewrite = false;
        std::vector<uint8_t> bytes;
    };

    void append(uint8_t type, const std::vector<uint8_t>& payload);
    void record(uint8_t type, uint32_t lane, uint32_t seq);
    void serializeInto(std::vector<uint8_t>& out) const;
    void apply(uint8_t type, const uint8_t* payload, size_t length);
    bool replaceFile(const std::vector<uint8_t>& bytes, std::string& error);
    void writerRun();
    void stopWriter();
    void clear();

    std::map<uint32_t, Position> positions_;
    std::map<std::string, uint32_t> names_;
    std::map<uint32_t, SendState> sending_;
    uint64_t stampCounter_ = 0;
    std::vector<LaneNotice> notices_;

    std::string path_;
    int fd_ = -1; // append descriptor; the writer alone uses it while it runs
    bool open_ = false;

    std::mutex mutex_; // guards jobs_, stop_ and spare_
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<uint8_t> spare_; // the last rewrite's buffer, for the next
    bool stop_ = false;
    std::thread writer_;
};

} // namespace orvane
