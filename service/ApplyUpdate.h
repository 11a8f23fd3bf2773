#pragma once
// The apply-update mode: a process of its own that waits for the engine to
// end, swaps the staged app folder for the installed one and starts the app.
namespace orvane::update {

// argv[1] is "--apply-update"; then pairs "--target", "--staged", "--wait"
// and "--log". 0 when the app was started again (swapped or not), 1 for bad
// arguments or when the app could not be started.
int applyMain(int argc, const char* const* argv);

} // namespace orvane::update
