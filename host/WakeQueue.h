#pragma once
// A kernel event queue for a worker thread: epoll over its sockets plus an
// eventfd that other threads trigger to end a wait at once.
#include <cstdint>
#include <vector>

namespace orvane {

// The tag under which the eventfd is registered; sockets use their index.
constexpr uint64_t kWakeTag = ~0ull;

// Opens the queue with the eventfd in it; false, with both -1, when the
// system refuses either.
bool openWakeQueue(int& queue, int& event);
void closeWakeQueue(int& queue, int& event);
// Wakes a thread waiting on the queue (nothing when `event` is -1).
void triggerWake(int event);

// Waits on the queue until `waitUs` passed or something arrived, and marks
// the listed sockets that have datagrams waiting (all of them when the
// answer may have left some out). A signal (the stall watchdog samples every
// thread) ends the wait like an event.
void waitQueue(int queue, int event, uint64_t waitUs, std::vector<char>& readable);

} // namespace orvane
