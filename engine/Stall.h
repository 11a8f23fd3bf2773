#pragma once
// The stall watchdog: the engine's busy loops (network, aux, internet-link)
// beat their slot once per pass; a watchdog thread checks the beats every
// 100 ms and reports a slot whose last beat is older than the threshold,
// once when the stall starts (with a stack sample of every thread) and once
// when the thread runs again. All state is process-wide and static.
#include <cstdint>
#include <functional>
#include <string>

namespace orvane::stall {

enum Slot : int { network = 0, aux = 1, internet = 2 };

using Report = std::function<void(const std::string& text)>;

// Lock-free and allocation-free; the first thread to beat a slot owns it.
void beat(Slot slot);
// Stalls found since the process started.
uint64_t stalls();
// Starts the watchdog thread unless it runs; the callback gets every report
// on that thread (an empty callback: stalls are only counted).
void start(Report report, int thresholdMs);
// Stops the watchdog thread and waits for it (it ends after its current pass).
void stop();

// The pieces of one watchdog pass, open for tests.
namespace detail {

constexpr int kSlots = 3;
constexpr int kMaxFrames = 40;

// One pass at `nowMs` over the slots' last beats (`last`, 0 = never beat):
// reports a stall once and its end once, keeping the flags in `reported`.
void scan(uint64_t nowMs, const uint64_t (&last)[kSlots], int thresholdMs, bool (&reported)[kSlots],
          const Report& report);
// Every thread of the process except the caller, each with its stack sample,
// in the report's form ("  thread <id> [slot] \"name\"" and its frames).
std::string threadList();
// One frame address as the report writes it: "libc.so.6+0x1a2b (read+20)",
// "app+0x1a2b" or "0x1a2b".
std::string describe(uintptr_t address);

} // namespace detail
} // namespace orvane::stall
