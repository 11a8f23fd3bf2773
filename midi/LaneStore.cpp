/*
 * Keeps the state of the reliable lanes in memory and logs each change to a file, so that a
 * restart can go on from there. The public calls encode a change as a record; append applies it to
 * the maps and queues it for a writer thread, which does the disk work. open replays the file
 * through the same apply, so live and restored state follow one set of rules. When the log has
 * grown past a threshold, a rewrite made from the maps replaces it. The threads share the job
 * queue, the stop flag and the spare buffer under mutex_; the maps and notices belong to the
 * caller's side.
 */
#include "midi/LaneStore.h"

#include "midi/Bytes.h"
#include "midi/LaneDatagram.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr size_t kRecordHeader = 3; // type and 16-bit length
constexpr size_t kMaxRecordPayload = 0xFFFF;
constexpr size_t kBatchBytes = 65535; // gather small records into writes of about 64 KiB

// Writes everything, going on after partial writes and interruptions; stops
// at a failed write or one that writes nothing. Returns the bytes written.
size_t writeAll(int fd, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

std::string parentFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A rename is only durable once the folder that holds it is.
void syncFolder(const std::string& path) {
    int dir = ::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

// The 3 bytes written here must match kRecordHeader, by which replay steps from one record to the
// next.
void putHeader(std::vector<uint8_t>& out, uint8_t type, size_t payloadSize) {
    out.push_back(type);
    put16(out, static_cast<uint32_t>(payloadSize));
}

// Payload writers: they append to out, so that serialize builds the whole
// file in one buffer.
void putLane(std::vector<uint8_t>& out, uint32_t lane, uint32_t seq) {
    put32(out, lane);
    put32(out, seq);
}

void putBind(std::vector<uint8_t>& out, const std::string& name, uint32_t lane, uint32_t next) {
    put32(out, lane);
    put32(out, next);
    put16(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

void putPushed(std::vector<uint8_t>& out, uint32_t lane, uint32_t seq, uint64_t deadline,
               const std::vector<uint8_t>& bytes) {
    put32(out, lane);
    put32(out, seq);
    put32(out, static_cast<uint32_t>(deadline >> 32));
    put32(out, static_cast<uint32_t>(deadline));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Erases the entries numbered from `from` up to, not including, `to`, counting
// on past 2^32; the map is ordered by plain number, so that is one or two runs.
void eraseRange(std::map<uint32_t, LaneStore::Pending>& pending, uint32_t from, uint32_t to) {
    // From 0xFFFFFFFE to 3, the second branch erases 0xFFFFFFFE and 0xFFFFFFFF at the end of the
    // map, then 0, 1 and 2 at its start.
    if (from <= to) {
        pending.erase(pending.lower_bound(from), pending.lower_bound(to));
    } else {
        pending.erase(pending.lower_bound(from), pending.end());
        pending.erase(pending.begin(), pending.lower_bound(to));
    }
}

// A pending message numbered at or after next was never given by a sender:
// a later push would reuse its number. Only a damaged log makes one (next
// moved more than half the number space at once), so it goes.
void dropUngiven(LaneStore::SendState& state) { eraseRange(state.pending, state.next, state.next + 0x80000000u); }

const char* const kLostWhy = ": reliable messages not yet acknowledged when the engine stopped are lost, and the last "
                             "ones received may be handed on twice.";

} // namespace

LaneStore::~LaneStore() { close(); }

// The writer leaves only when stop_ is set and the queue is empty, so joining it also waits until
// the queued jobs have been worked off. stop_ is reset afterwards so that a later open can start a
// new writer.
void LaneStore::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    writer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    jobs_.clear();
}

// The writer uses fd_ without a lock, so it must have ended before the descriptor is closed.
void LaneStore::close() {
    stopWriter();
    open_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void LaneStore::clear() {
    positions_.clear();
    names_.clear();
    sending_.clear();
    stampCounter_ = 0;
}

bool LaneStore::open(const std::string& path, std::string& error) {
    close();
    path_ = path;
    clear();
    bytesSinceCompaction = 0;
    if (path.empty()) {
        error = "The lane state file could not be opened.";
        return false;
    }

    std::vector<uint8_t> data;
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // A file that does not exist is an ordinary first start and raises no notice.
        if (errno != ENOENT)
            notices_.push_back(
                {"warning", "The lane state file could not be read (error " + std::to_string(errno) + ")" + kLostWhy});
    } else {
        struct stat st {};
        if (::fstat(in, &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
            // Compaction keeps the file near the size of the state; this big
            // it is not ours to trust, and reading it would stall the start.
            notices_.push_back(
                {"warning", std::string("The lane state file is larger than 64 MiB and was not read") + kLostWhy});
        } else if (st.st_size > 0) {
            data.resize(static_cast<size_t>(st.st_size));
            size_t got = 0;
            while (got < data.size()) {
                ssize_t n = ::read(in, data.data() + got, data.size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0)
                    notices_.push_back({"warning", "The lane state file could not be read to its end (error " +
                                                       std::to_string(errno) + ")" + kLostWhy});
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            // After a failed or short read, only the bytes that arrived are replayed; the zeros
            // that resize put behind them would otherwise be read as records.
            data.resize(got);
        }
        ::close(in);
    }

    replay(data.data(), data.size());
    // Writing the replayed state back at once compacts the file and removes a cut-off last record,
    // behind which new records could not be found by the next replay. It also opens fd_ for
    // appending.
    bool ok = replaceFile(serialize(), error);
    bytesSinceCompaction = 0;
    // Depends on the descriptor, not on ok: when only the rename failed, the old file is open for
    // appending, and the store works although open returns false. The thread starts last, once fd_
    // and path_ are set.
    if (fd_ >= 0) {
        open_ = true;
        writer_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "lane-store");
            writerRun();
        });
    }
    return ok;
}

void LaneStore::replay(const uint8_t* bytes, size_t length) {
    clear();
    size_t at = 0;
    // at never passes length, so the unsigned subtraction cannot wrap.
    while (length - at >= kRecordHeader) {
        uint8_t type = bytes[at];
        size_t size = get16(bytes + at + 1);
        if (size > length - at - kRecordHeader) break; // the record a crash cut short
        apply(type, bytes + at + kRecordHeader, size);
        at += kRecordHeader + size;
    }
}

void LaneStore::apply(uint8_t type, const uint8_t* p, size_t length) {
    // Counts records, not time: a position's stamp tells how recently it was touched compared with
    // the others.
    ++stampCounter_;
    switch (type) {
    case kDelivered:
    case kDelivering: {
        if (length < 8) break;
        Position& at = positions_[get32(p)];
        // A delivered record ends the delivery in doubt; a delivering record leaves the delivered
        // number as it was. A restart between the two therefore still shows which message was
        // being handed on.
        if (type == kDelivered) {
            at.pos.delivered = get32(p + 4);
            at.pos.delivering = false;
        } else {
            at.pos.delivering = true;
            at.pos.deliveringSeq = get32(p + 4);
        }
        at.stamp = stampCounter_;
        break;
    }
    case kBind: {
        if (length < 10) break;
        size_t nameLength = get16(p + 8);
        if (length < 10 + nameLength) break;
        uint32_t lane = get32(p);
        uint32_t next = get32(p + 4);
        std::string name(reinterpret_cast<const char*>(p + 10), nameLength);
        auto bound = names_.find(name);
        // A name has one lane at a time: when it is bound to another, the old lane's pending
        // messages go with its state.
        if (bound != names_.end() && bound->second != lane) sending_.erase(bound->second);
        names_[name] = lane;
        auto state = sending_.find(lane);
        if (state == sending_.end()) {
            SendState fresh;
            fresh.lane = lane;
            fresh.next = next;
            sending_.emplace(lane, std::move(fresh));
        } else if (lane::before(state->second.next, next)) {
            state->second.next = next;
            dropUngiven(state->second);
        }
        break;
    }
    case kPushed: {
        // 16 bytes of fixed fields and at least one byte of message.
        if (length < 17) break;
        auto state = sending_.find(get32(p));
        if (state == sending_.end()) break;
        uint32_t seq = get32(p + 4);
        Pending pending;
        pending.deadline = static_cast<uint64_t>(get32(p + 8)) << 32 | get32(p + 12);
        pending.bytes.assign(p + 16, p + length);
        state->second.pending[seq] = std::move(pending);
        // Pushes move next on without a bind record of their own: after a bind with next 10, a
        // push of 10 makes it 11.
        if (lane::before(state->second.next, seq + 1)) state->second.next = seq + 1;
        dropUngiven(state->second);
        break;
    }
    case kAcked:
    case kDropped: {
        if (length < 8) break;
        auto state = sending_.find(get32(p));
        if (state == sending_.end()) break;
        uint32_t seq = get32(p + 4);
        auto& pending = state->second.pending;
        // A dropped record removes just its own number; an acked record removes the half of the
        // number space before its number and keeps the number itself.
        if (type == kDropped)
            pending.erase(seq);
        else
            eraseRange(pending, seq - 0x80000000u, seq); // every number before seq
        break;
    }
    case kForget: {
        if (length < 2) break;
        size_t nameLength = get16(p);
        if (length < 2 + nameLength) break;
        auto bound = names_.find(std::string(reinterpret_cast<const char*>(p + 2), nameLength));
        if (bound == names_.end()) break;
        sending_.erase(bound->second);
        names_.erase(bound);
        break;
    }
    default:
        break;
    }
    // One record adds at most one position, so erasing one is enough. The position just touched
    // has the highest stamp and is not the one to go.
    if (positions_.size() > kMaxPositions) {
        auto oldest = std::min_element(positions_.begin(), positions_.end(),
                                       [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
        positions_.erase(oldest);
    }
}

std::vector<uint8_t> LaneStore::serialize() const {
    std::vector<uint8_t> out;
    serializeInto(out);
    return out;
}

void LaneStore::serializeInto(std::vector<uint8_t>& out) const {
    std::vector<std::pair<uint64_t, uint32_t>> byStamp;
    byStamp.reserve(positions_.size());
    size_t size = 0;
    for (const auto& [lane, at] : positions_) {
        byStamp.emplace_back(at.stamp, lane);
        // A record with lane and number takes 3 + 8 = 11 bytes; a delivery in doubt needs a second
        // one.
        size += at.pos.delivering ? 22 : 11;
    }
    for (const auto& [name, lane] : names_) {
        auto state = sending_.find(lane);
        if (state == sending_.end()) continue;
        size += kRecordHeader + 10 + name.size();
        for (const auto& [seq, pending] : state->second.pending) size += kRecordHeader + 16 + pending.bytes.size();
    }
    out.clear();
    out.reserve(size);
    // Replay gives new stamps in file order, so writing the oldest position first keeps their
    // order of age across a restart.
    std::sort(byStamp.begin(), byStamp.end());
    for (const auto& [stamp, lane] : byStamp) {
        const RecvPos& pos = positions_.at(lane).pos;
        putHeader(out, kDelivered, 8);
        putLane(out, lane, pos.delivered);
        if (!pos.delivering) continue;
        // Must follow the delivered record, which would clear the mark on replay.
        putHeader(out, kDelivering, 8);
        putLane(out, lane, pos.deliveringSeq);
    }
    for (const auto& [name, lane] : names_) {
        auto state = sending_.find(lane);
        if (state == sending_.end()) continue;
        // The bind goes ahead of its pushed records, because apply skips a push for a lane it has
        // not met.
        putHeader(out, kBind, 10 + name.size());
        putBind(out, name, lane, state->second.next);
        for (const auto& [seq, pending] : state->second.pending) {
            putHeader(out, kPushed, 16 + pending.bytes.size());
            putPushed(out, lane, seq, pending.deadline, pending.bytes);
        }
    }
}

void LaneStore::append(uint8_t type, const std::vector<uint8_t>& payload) {
    if (!open_) return;
    if (payload.size() > kMaxRecordPayload) {
        // Its length would not fit the record: writing it would corrupt the file.
        notices_.push_back({"warning", "A reliable-lane record of " + std::to_string(payload.size()) +
                                           " bytes is too large for the lane state file and was not kept."});
        return;
    }
    // Memory changes first and at once, so lookups see the record before it is on disk, and a
    // rewrite made below already contains it.
    apply(type, payload.data(), payload.size());
    bytesSinceCompaction += kRecordHeader + payload.size();
    if (bytesSinceCompaction > compactionThreshold) {
        // The rewrite holds this record and every one still queued, so those
        // need not be written: the queue stays short even when the disk is
        // slower than the records come.
        std::vector<uint8_t> rewrite;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A rewrite still waiting is out of date now; only its buffer is taken over.
            for (Job& job : jobs_)
                if (job.rewrite) rewrite.swap(job.bytes);
            jobs_.clear();
            // A warm buffer: fresh pages for a large state cost more than the copy.
            if (rewrite.capacity() < spare_.capacity()) rewrite.swap(spare_);
        }
        // Runs without the lock, so the writer can go on meanwhile; it does not touch the maps.
        serializeInto(rewrite);
        bytesSinceCompaction = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(Job{true, std::move(rewrite)});
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        // Records after a rewrite need a job of their own, which is appended once the new file is
        // in place. The size is tested before adding, so a batch can pass kBatchBytes by one
        // record.
        if (jobs_.empty() || jobs_.back().rewrite || jobs_.back().bytes.size() > kBatchBytes) jobs_.push_back(Job{});
        auto& batch = jobs_.back().bytes;
        putHeader(batch, type, payload.size());
        batch.insert(batch.end(), payload.begin(), payload.end());
    }
    wake_.notify_one();
}

// Writes a temporary file beside the real one and renames it over it, so that a crash leaves
// either the old or the new content. A failure before the rename returns with fd_ untouched, and
// appending to the old file goes on.
bool LaneStore::replaceFile(const std::vector<uint8_t>& bytes, std::string& error) {
    std::string temp = path_ + ".tmp";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "The lane state file could not be written (error " + std::to_string(errno) + ").";
        return false;
    }
    size_t written = writeAll(out, bytes.data(), bytes.size());
    // A copy that may not have reached the disk must not replace a good file.
    bool synced = ::fsync(out) == 0;
    ::close(out);
    if (written != bytes.size() || !synced) {
        ::unlink(temp.c_str());
        error = "The lane state file could not be written.";
        return false;
    }
    bool failed = false;
    // This descriptor belongs to the old file even after the rename: records appended through it
    // would be lost with that file. Hence it is closed here and the path opened anew below.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        error = "The lane state file could not be replaced (error " + std::to_string(errno) + ").";
        failed = true;
        ::unlink(temp.c_str());
    } else {
        syncFolder(path_);
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0 && !failed) {
        error = "The lane state file could not be opened.";
        failed = true;
    }
    return fd_ >= 0 && !failed;
}

void LaneStore::writerRun() {
    for (;;) {
        std::deque<Job> batch;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty() || stop_; });
            if (jobs_.empty()) return; // stopping, and everything is written
            // Taking the whole queue keeps the lock short: append does not wait for the disk while
            // these jobs are written in order.
            batch.swap(jobs_);
        }
        for (Job& job : batch) {
            if (job.rewrite) {
                std::string ignored;
                // The error is discarded, since notices_ has no lock and is not for this thread.
                replaceFile(job.bytes, ignored);
                std::lock_guard<std::mutex> lock(mutex_);
                // Keeps the larger buffer for the next rewrite.
                if (job.bytes.capacity() > spare_.capacity()) spare_.swap(job.bytes);
            } else if (fd_ >= 0) {
                // A failed append is dropped: memory is right and the next
                // rewrite puts it on disk.
                writeAll(fd_, job.bytes.data(), job.bytes.size());
            }
        }
    }
}

bool LaneStore::recvPosition(uint32_t lane, RecvPos& out) const {
    auto at = positions_.find(lane);
    if (at == positions_.end()) return false;
    out = at->second.pos;
    return true;
}

// Gives a copy, so LaneSender can move the message bytes out of it without changing the store.
bool LaneStore::sendState(const std::string& name, SendState& out) const {
    auto bound = names_.find(name);
    if (bound == names_.end()) return false;
    auto state = sending_.find(bound->second);
    if (state == sending_.end()) return false;
    out = state->second;
    return true;
}

void LaneStore::record(uint8_t type, uint32_t lane, uint32_t seq) {
    if (!open_) return;
    std::vector<uint8_t> p;
    p.reserve(8);
    putLane(p, lane, seq);
    append(type, p);
}

// LaneReceiver resumes at the stored number, so seq here is the next one to release: after message
// 7 has been handed on, it is 8. delivering takes the number of the message itself, 7.
void LaneStore::delivered(uint32_t lane, uint32_t seq) { record(kDelivered, lane, seq); }
void LaneStore::delivering(uint32_t lane, uint32_t seq) { record(kDelivering, lane, seq); }
void LaneStore::acked(uint32_t lane, uint32_t seq) { record(kAcked, lane, seq); }
void LaneStore::dropped(uint32_t lane, uint32_t seq) { record(kDropped, lane, seq); }

void LaneStore::bindSender(const std::string& name, uint32_t lane, uint32_t next) {
    if (!open_) return;
    std::vector<uint8_t> p;
    p.reserve(10 + name.size());
    putBind(p, name, lane, next);
    append(kBind, p);
}

// The longest message a lane can carry, 65485 bytes, makes a payload of 65501 and fits the 16-bit
// record length.
void LaneStore::pushed(uint32_t lane, uint32_t seq, uint64_t deadlineWallMs, const std::vector<uint8_t>& bytes) {
    if (!open_) return;
    std::vector<uint8_t> p;
    p.reserve(16 + bytes.size());
    putPushed(p, lane, seq, deadlineWallMs, bytes);
    append(kPushed, p);
}

// Removes the name together with its lane's sending state; receive positions stay. A name that is
// not bound changes nothing in memory, but its record is still logged.
void LaneStore::forget(const std::string& name) {
    if (!open_) return;
    std::vector<uint8_t> p;
    p.reserve(2 + name.size());
    put16(p, static_cast<uint32_t>(name.size()));
    p.insert(p.end(), name.begin(), name.end());
    append(kForget, p);
}

// Empties the list, so each notice is handed out once.
std::vector<LaneNotice> LaneStore::takeNotices() {
    std::vector<LaneNotice> out;
    out.swap(notices_);
    return out;
}

} // namespace orvane
