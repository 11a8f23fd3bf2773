#pragma once
// The built-in device catalogue as one constant JSON document.
namespace orvane {

extern const char* const kCatalog;

} // namespace orvane
