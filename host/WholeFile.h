#pragma once
// How the engine keeps its files on disk: written whole into a ".tmp"
// sibling and moved over the real file, so that a crash leaves either the
// old file or the new one, never a cut one; and a file that cannot be read
// kept aside under another name before anything could overwrite it.
#include <string>

namespace orvane {

// Writes the text to path + ".tmp" (mode 0600 before its first byte, synced)
// and moves it over path. False, with the old file untouched and no
// temporary left, when a step fails.
bool writeWhole(const std::string& path, const std::string& text);

enum class FileRead { read, missing, unreadable };

// The whole file as bytes; unreadable also for one that is no regular file
// or is larger than 256 MiB (far beyond any file this engine writes).
FileRead readWhole(const std::string& path, std::string& text);

// Moves an unreadable file aside: path + ".unreadable-" + the local time as
// "%Y%m%d-%H%M%S" (and "-2", "-3"... when that name is taken). The new path,
// or empty when the move failed.
std::string keepAside(const std::string& path);

} // namespace orvane
