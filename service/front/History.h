#pragma once
// A bounded history whose entries carry rising numbers: numbers start at 1,
// rise by one per entry and are never reused, so that a reader can ask for
// everything after the last number it saw while the oldest entries drop off.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace orvane {

template <typename Entry> class NumberedHistory {
public:
    explicit NumberedHistory(size_t capacity) : capacity(capacity) {}

    // Appends with the next number and drops the oldest beyond the capacity.
    void add(Entry entry) {
        held.emplace_back(next++, std::move(entry));
        if (held.size() > capacity) held.pop_front();
    }

    // The number the next entry will get.
    uint64_t nextNumber() const { return next; }
    const std::deque<std::pair<uint64_t, Entry>>& entries() const { return held; }

private:
    size_t capacity;
    uint64_t next = 1;
    std::deque<std::pair<uint64_t, Entry>> held;
};

} // namespace orvane
