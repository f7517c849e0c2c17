#pragma once
// What the loaders' corpus tests expect of a capture, from the capture's own bytes, never from its
// name or folder: the corpus tests run on any captures (loader_corpus_rules_test.cpp feeds these
// rules made-up headers).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace vvd::test {

// The first bytes of a file (fewer when it is shorter).
inline std::string FileHead(const std::filesystem::path& path, std::size_t bytes) {
  std::string head(bytes, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// A Sniffer CAP file begins "XCP\0" and its version text ("002.001"); nullopt for a file that is
// none, else the digit of the major version (-1 where that byte is no digit). Only version 2 is
// read; every other version is refused by design.
inline std::optional<int> SnifferCapMajorVersion(std::string_view head) {
  if (head.size() < 4 || head.substr(0, 4) != std::string_view("XCP\0", 4)) return std::nullopt;
  if (head.size() < 7 || head[6] < '0' || head[6] > '9') return -1;
  return head[6] - '0';
}

// A DOS Sniffer ENC file begins with its 17-byte signature and a version record (6 bytes of record
// header, then major and minor version, the DOS start time and date). nullopt for a file that is
// none or too short to say, else whether the start date and time are a real moment: a header
// without one (a date of 0, say) reads with a warning.
inline std::optional<bool> EncStartIsValid(std::string_view head) {
  constexpr std::string_view kSignature("TRSNIFF data    \x1a", 17);
  constexpr std::size_t kTime = 17 + 6 + 4;
  if (head.size() < kTime + 4 || head.substr(0, kSignature.size()) != kSignature) return std::nullopt;
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<std::uint8_t>(head[at]) | static_cast<std::uint8_t>(head[at + 1]) << 8);
  };
  const unsigned time = u16(kTime);
  const unsigned date = u16(kTime + 2);
  const std::chrono::year_month_day day{std::chrono::year{static_cast<int>(date >> 9) + 1980},
                                        std::chrono::month{(date >> 5) & 0x0F}, std::chrono::day{date & 0x1F}};
  return day.ok() && (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) * 2 < 60;
}

}  // namespace vvd::test
