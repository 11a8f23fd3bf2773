#pragma once
// The script the app injects at the start of every page: the event bridge
// the interface is written against, the reply entry point and the notice bar.

namespace orvane::app {

const char* pageScript();

} // namespace orvane::app
