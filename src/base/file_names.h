#pragma once
// Splitting a file name into its folder and its name, "/" being the separator.
#include <string_view>

namespace vvd {

// The folder with its trailing "/" ("" for a bare name): "/data/x.pcap" -> "/data/".
constexpr std::string_view FolderPart(std::string_view fileName) noexcept {
  const auto slash = fileName.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : fileName.substr(0, slash + 1);
}

// The name without folder: "/data/x.pcap" -> "x.pcap".
constexpr std::string_view FileNamePart(std::string_view fileName) noexcept {
  const auto slash = fileName.rfind('/');
  return slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
}

}  // namespace vvd
