#pragma once
// The per-user support folder: where the key file, the API socket and the
// app's files live on this computer, whatever data folder the engine uses.
#include <string>

namespace orvane {

// $XDG_DATA_HOME/Orvane when XDG_DATA_HOME is an absolute path, else
// $HOME/.local/share/Orvane (the path starts at the root when HOME is not set).
// Only computes the path; nothing is made.
std::string supportFolder();

// Makes the support folder and every missing parent with mode 0700 (existing
// folders keep their mode). True when the folder exists afterwards.
bool makeSupportFolder();

// The same for any absolute folder path.
bool makeFolder(const std::string& path);

} // namespace orvane
