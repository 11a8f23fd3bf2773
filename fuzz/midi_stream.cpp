// MidiStream on arbitrary byte streams: every message it hands on is well
// formed, and cutting the stream into two calls changes nothing.
#include "midi/MidiStream.h"

#include <cstdlib>
#include <vector>

namespace {

void streamCheck(const uint8_t* p, size_t n) {
    if (n == 0 || p[0] < 0x80) std::abort();
    if (p[0] == 0xF0) {
        if (n < 2 || n > 65537 || p[n - 1] != 0xF7) std::abort();
        for (size_t k = 1; k + 1 < n; ++k)
            if (p[k] >= 0x80) std::abort();
        return;
    }
    if (p[0] == 0xF7) std::abort();
    if (n != static_cast<size_t>(orvane::MidiStream::dataBytes(p[0])) + 1) std::abort();
    for (size_t k = 1; k < n; ++k)
        if (p[k] >= 0x80) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // First byte picks where the stream is cut in two.
    const size_t cut = size > 1 ? data[0] % size : 0;
    std::vector<uint8_t> stream(data + 1, data + size);
    const size_t split = std::min(cut, stream.size());

    std::vector<std::vector<uint8_t>> whole, pieces;
    orvane::MidiStream a, b;
    a.feed(stream.data(), stream.size(), [&](const uint8_t* p, size_t n) {
        streamCheck(p, n);
        whole.emplace_back(p, p + n);
    });
    auto keep = [&](const uint8_t* p, size_t n) { pieces.emplace_back(p, p + n); };
    b.feed(stream.data(), split, keep);
    b.feed(stream.data() + split, stream.size() - split, keep);
    if (whole != pieces) std::abort();
    return 0;
}
