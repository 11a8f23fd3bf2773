#pragma once
// Counts every allocation of the benchmark program, so that a benchmark can
// report how many it made per message. It replaces the program's operator new
// and delete: one source file of a program includes it.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orvane::bench {

inline std::atomic<uint64_t> allocations{0};

} // namespace orvane::bench

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    orvane::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
