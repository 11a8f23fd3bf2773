#pragma once
// "engine-log.txt": lines the front appends for the user and for support
// (stall reports, the updater, remote management).
#include <ctime>
#include <string>

namespace orvane {

// One line: the local date and time ("4 Mar 2026 9:05:07"), two blanks, the
// text repaired as UTF-8 with each of its line ends made CR LF, then CR LF.
std::string logLineText(const std::tm& local, const std::string& text);

// Appends one line to the file. Each line goes out in one write on a file
// opened for appending, so lines from different threads never mix; a file
// that cannot be written loses the line without a word.
void appendLogLine(const std::string& file, const std::string& text);

} // namespace orvane
