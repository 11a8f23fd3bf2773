#pragma once
// How the front's settings files are kept on disk: written whole into a
// ".tmp" sibling and moved over the real file, so that a crash leaves either
// the old file or the new one, never a cut one; read back as one JSON
// object, and kept aside under another name when they cannot be.
#include "host/WholeFile.h"

#include <juce_core/juce_core.h>

#include <string>

namespace orvane {

// Multi-line JSON (at most 15 decimals) with every line ending in CR LF.
std::string settingsText(const juce::var& document);

enum class SettingsRead {
    object,     // the file holds a JSON object
    missing,    // there is no file
    unreadable, // there is a file, but it cannot be read, is not JSON,
                // nests deeper than 64 or its top level is no object
};

// Reads the file into document (an object only when the answer is object).
SettingsRead readSettings(const std::string& path, juce::var& document);

} // namespace orvane
