#pragma once
// List files on disk: reading a file's bytes for import and writing an export through a
// temporary file renamed into place, so a failed export leaves an older file as it was.
#include <string>
#include <string_view>

namespace vvd::anon {

inline constexpr const char* kListFileFilter = "Comma Separated List (*.csv)|*.csv|All Files (*.*)|*.*";
inline constexpr const char* kListFileExtension = "csv";

// The whole file; throws IOError("Error: cannot read file <path>: <reason>").
std::string ReadListFileBytes(const std::string& path);
// Empty on success, else "Error: " + the system's text.
std::string WriteListFileBytes(const std::string& path, std::string_view bytes);

}  // namespace vvd::anon
