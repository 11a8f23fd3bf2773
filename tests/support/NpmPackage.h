#pragma once
// Independent peers from npm for interop tests: one exact package version,
// installed once into the build folder (never globally).
#include <filesystem>
#include <string>

namespace orvane::test {

// The folder whose node_modules holds `name` at `version` (build/npm-<name>);
// empty with `why` filled when node, npm or the package cannot be had.
std::filesystem::path installNpmPackage(const std::string& name, const std::string& version, std::string& why);

} // namespace orvane::test
