#pragma once
// The app's environment and its log ("app-log.txt" in the data folder).
#include <string>
#include <string_view>

namespace orvane::app {

// The variable's value, empty when it is not set.
std::string env(const char* name);
// Present and not empty.
bool envSet(const char* name);
// Exactly that value.
bool envIs(const char* name, std::string_view value);

// The folder that holds the app's own program.
std::string programFolder();

// The data folder whose "app-log.txt" takes the lines; set once in main,
// before any other thread runs.
void setLogFolder(const std::string& folder);
const std::string& logFolder();

// Appends the local date and time ("yyyy-MM-dd HH:mm:ss.SSS"), two blanks,
// the text and a line feed. Each line is one append, so lines written by
// several threads at once stay whole; a log that cannot be opened drops it.
void logLine(std::string_view text);

} // namespace orvane::app
