#pragma once
// The desktop app's process-wide facilities over GTK 3 and GLib: the main
// loop and work handed to it, background queues, timers, and the desktop's
// default handlers for addresses. Everything here except inBackground and
// onMain is called on the main thread.
#include <functional>
#include <string>

namespace orvane::desktop {

// Opens the display; false when there is none (GTK says why on stderr).
bool open(int& argc, char**& argv);

// Runs the main loop until quit.
void run();
void quit();

// Runs work on the main thread, from any thread.
void onMain(std::function<void()> work);

// Background queues on GLib thread pools: User for the work that a person
// waits for (the engine's start, relayed requests, the quit request),
// Utility for the watchdog. The result goes back through onMain.
enum class Lane { User, Utility };
void inBackground(Lane lane, std::function<void()> work);

// Calls work on the main thread every periodMs, and once after delayMs.
void every(unsigned periodMs, std::function<void()> work);
void after(unsigned delayMs, std::function<void()> work);

// Calls work on the main thread whenever fd can be read.
void whenReadable(int fd, std::function<void()> work);

// Opens an address (a web page, a folder's file:// address) with the
// desktop's default handler for it; false with the reason when there is none.
bool openWithDefault(const std::string& uri, std::string& error);
// The file:// address of an absolute path.
std::string fileUri(const std::string& path);

// The usable area of the primary screen (without panels); false without one.
bool usableArea(int& width, int& height);

// The dark variant of the desktop theme, which web pages see as
// prefers-color-scheme: dark.
void preferDark();

} // namespace orvane::desktop
