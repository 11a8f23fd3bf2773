#pragma once
// How the front's settings files are kept on disk: written whole into a
// ".tmp" sibling and moved over the real file, so that a crash leaves either
// the old file or the new one, never a cut one; read back as one JSON
// object, and kept aside under another name when they cannot be.
#include <juce_core/juce_core.h>

#include <string>

namespace orvane {

// Multi-line JSON (at most 15 decimals) with every line ending in CR LF.
std::string settingsText(const juce::var& document);

// Writes the text to path + ".tmp" and moves it over path. False (and the
// old file untouched) when either step fails.
bool writeWhole(const std::string& path, const std::string& text);

enum class FileRead { read, missing, unreadable };

// The whole file as bytes; unreadable also for one that is no regular file
// or is far larger than any file this engine writes.
FileRead readWhole(const std::string& path, std::string& text);

enum class SettingsRead {
    object,     // the file holds a JSON object
    missing,    // there is no file
    unreadable, // there is a file, but it cannot be read, is not JSON,
                // nests deeper than 64 or its top level is no object
};

// Reads the file into document (an object only when the answer is object).
SettingsRead readSettings(const std::string& path, juce::var& document);

// Moves an unreadable file aside: path + ".unreadable-" + the local time as
// "%Y%m%d-%H%M%S" (and "-2", "-3"... when that name is taken). The new path,
// or empty when the move failed.
std::string keepAside(const std::string& path);

} // namespace orvane
