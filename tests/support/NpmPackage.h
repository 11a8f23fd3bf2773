#pragma once
// Independent peers from npm for interop tests: one exact package version,
// installed once into the build folder (never globally).
#include <filesystem>
#include <string>

namespace orvane::test {

// The folder whose node_modules holds `name` at `version` (build/npm-<name>);
// empty with `why` filled when node, npm or the package cannot be had. Test
// programs running side by side install one package at a time.
std::filesystem::path installNpmPackage(const std::string& name, const std::string& version, std::string& why);

// Puts a script for node into `dir` as `file`, in one step and only when it
// differs, so that a node another test program starts from it meanwhile
// never reads half a file.
void placeScript(const std::filesystem::path& dir, const std::string& file, const std::string& text);

} // namespace orvane::test
