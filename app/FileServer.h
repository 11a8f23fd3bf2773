#pragma once
// The interface's files for the "orvane" address scheme: which file an
// address names, its content type, and its bytes. Nothing is cached.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

// An absolute path with repeated separators, "." and ".." steps resolved
// (a ".." at the top stays at "/"); no trailing separator except for "/".
// Nothing is looked up on disk.
std::string normalPath(std::string_view path);

// The file that an address's path (percent escapes not yet decoded) names
// under root (a normalised absolute path): "" and "/" mean "/index.html".
// Nothing when the result lies outside root or the path holds a NUL byte.
std::optional<std::string> webFile(std::string_view root, std::string_view addressPath);

// "Content-Type" by the extension, compared in lower case.
std::string_view contentType(std::string_view path);

// The whole of a regular file; false for a folder, a missing or unreadable file.
bool readWebFile(const std::string& path, std::string& bytes);

} // namespace orvane::app
