// The "|" hex-pattern notation of binary replacement values.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/general_helpers.h"

namespace vvd {
namespace {

// The caller must pass a character accepted by IsHexDigit: the last return takes anything not
// matched before it as a lower-case letter.
constexpr bool IsHexDigit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

constexpr unsigned HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return static_cast<unsigned>(c - 'a' + 10);
}

// The digits of a hex section: blanks and other control bytes are ignored.
std::string WithoutBlanks(std::string_view section) {
  std::string digits;
  digits.reserve(section.size());
  // Bytes of 128 and above are kept, so that IsHexText can reject them later instead of their
  // vanishing like blanks.
  for (const char c : section)
    if (static_cast<unsigned char>(c) > 32U) digits += c;
  return digits;
}

// Calls visit(section, isHex) for each section of the text split at every "|", untrimmed.
template <typename Visit>
void ForEachSection(std::string_view pattern, Visit&& visit) {
  // Sections alternate and the first is plain text: "ab|41 42|c" is visited as "ab" (text), "41
  // 42" (hex) and "c" (text). A leading "|" gives an empty text section first.
  bool hex = false;
  for (;;) {
    const std::size_t bar = pattern.find('|');
    visit(pattern.substr(0, bar), hex);
    if (bar == std::string_view::npos) return;
    pattern.remove_prefix(bar + 1);
    hex = !hex;
  }
}

}  // namespace

bool IsHexText(std::string_view text) noexcept {
  for (const char c : text)
    if (!IsHexDigit(c)) return false;
  return true;
}

bool IsHexPatternValid(std::string_view pattern) {
  // An even number of fields means a hex section left open, as in "a|41" with its two fields.
  if (CountDelimitedFields(pattern, "|") % 2 == 0) return false;
  bool valid = true;
  ForEachSection(pattern, [&valid](std::string_view section, bool hex) {
    // Only the kind of characters is checked, so an empty hex section and an odd number of digits
    // both pass.
    if (hex && !IsHexText(WithoutBlanks(section))) valid = false;
  });
  return valid;
}

std::int64_t HexPatternByteLength(std::string_view pattern) {
  if (!IsHexPatternValid(pattern)) return 0;
  std::int64_t length = 0;
  ForEachSection(pattern, [&length](std::string_view section, bool hex) {
    // The division drops an unpaired last digit just as HexPatternToBytes does, so "|41 4|" counts
    // as one byte here and converts to one byte there.
    length += static_cast<std::int64_t>(hex ? WithoutBlanks(section).size() / 2 : section.size());
  });
  return length;
}

std::string HexPatternToBytes(std::string_view hexSection) {
  const std::string digits = WithoutBlanks(hexSection);
  if (!IsHexText(digits)) return {};
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes += static_cast<char>((HexValue(digits[i]) << 4) | HexValue(digits[i + 1]));
  return bytes;
}

std::string HexPatternToBinary(std::string_view pattern) {
  // Text without a bar is returned byte for byte, before any check.
  if (pattern.find('|') == std::string_view::npos) return std::string(pattern);
  if (!IsHexPatternValid(pattern)) return {};
  std::string bytes;
  // No section yields more bytes than it has characters, so this room is enough.
  bytes.reserve(pattern.size());
  ForEachSection(pattern, [&bytes](std::string_view section, bool hex) {
    if (hex) bytes += HexPatternToBytes(section);
    else bytes.append(section);
  });
  return bytes;
}

}  // namespace vvd
