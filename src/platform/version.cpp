#include "platform/version.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef VVD_VERSION_TEXT
#define VVD_VERSION_TEXT "0.0.0"
#endif

namespace vvd::platform {
namespace {

// The version mark every program that links this file carries in its bytes, so that one of
// our programs can tell the version of another. The mark is the key below, the version text
// and a closing \x02; the key itself is kept reversed in the program so that it occurs once.
[[gnu::used]] constexpr char kVersionMark[] = "\x01" "vvd-program-version:" VVD_VERSION_TEXT " build 0" "\x02";
constexpr std::string_view kReversedKey = ":noisrev-margorp-dvv\x01";
constexpr char kMarkEnd = '\x02';
constexpr std::size_t kMaxVersionLength = 48;
constexpr std::uintmax_t kMaxProgramSize = std::uintmax_t{1} << 30;

std::string MarkKey() { return std::string(kReversedKey.rbegin(), kReversedKey.rend()); }

// "1.2.3 build 4": digits, dots, blanks and the word "build" only.
bool LooksLikeVersion(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionLength || text.find(" build ") == std::string_view::npos)
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == ' ' || c == 'b' || c == 'u' || c == 'i' ||
           c == 'l' || c == 'd';
  });
}

std::optional<std::string> FindVersionMark(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxProgramSize) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;

  const std::string key = MarkKey();
  constexpr std::size_t kChunk = 1 << 20;
  const std::size_t keep = key.size() + kMaxVersionLength + 1;  // a mark may cross two chunks
  std::vector<char> buffer;
  buffer.reserve(kChunk + keep);
  for (;;) {
    const std::size_t old = buffer.size();
    buffer.resize(old + kChunk);
    file.read(buffer.data() + old, static_cast<std::streamsize>(kChunk));
    buffer.resize(old + static_cast<std::size_t>(file.gcount()));
    const bool atEnd = !file;

    const std::string_view data(buffer.data(), buffer.size());
    for (std::size_t at = data.find(key); at != std::string_view::npos; at = data.find(key, at + 1)) {
      const std::string_view rest = data.substr(at + key.size());
      const std::size_t end = rest.find(kMarkEnd);
      if (end == std::string_view::npos) {
        if (!atEnd && rest.size() <= kMaxVersionLength) break;  // completes in the next chunk
        continue;
      }
      if (LooksLikeVersion(rest.substr(0, end))) return std::string(rest.substr(0, end));
    }
    if (atEnd) return std::nullopt;
    if (buffer.size() > keep) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep));
  }
}

}  // namespace

std::string OwnVersionText() {
  const std::string_view mark(kVersionMark + 1, sizeof kVersionMark - 1);
  const std::string_view text = mark.substr(mark.find(':') + 1);
  return std::string(text.substr(0, text.find(kMarkEnd)));
}

std::optional<std::string> ProgramVersionText(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  if (std::filesystem::equivalent(path, "/proc/self/exe", error) && !error) return OwnVersionText();
  return FindVersionMark(path);
}

}  // namespace vvd::platform
