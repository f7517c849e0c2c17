// Number texts and the checked conversion of a text to an unsigned 64-bit number.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/formatting.h"
#include "base/general_helpers.h"

namespace vvd {

std::string SizeToText(std::int64_t bytes) {
  constexpr std::int64_t kKilo = 1024;
  constexpr std::int64_t kMega = kKilo * 1024;
  constexpr std::int64_t kGiga = kMega * 1024;
  const auto value = static_cast<double>(bytes);
  if (bytes > kGiga) return FormatFixed(value / static_cast<double>(kGiga), 2) + " G";
  if (bytes > kMega) return FormatFixed(value / static_cast<double>(kMega), 2) + " M";
  if (bytes > kKilo) return FormatFixed(value / static_cast<double>(kKilo), 2) + " k";
  return std::to_string(bytes);
}

std::string ThousandsText(std::int64_t value) { return FormatThousands(value); }

// Writes value only on success; after a false return the caller's variable keeps what it held.
bool TryTextToUInt64(std::string_view text, std::uint64_t& value) noexcept {
  text = TrimText(text);
  if (text.empty() || text.front() == '-') return false;
  const bool hexadecimal = text.front() == '$';
  if (hexadecimal) {
    if (text.size() > 17) return false;  // more than 16 digits
    text.remove_prefix(1);
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t result = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hexadecimal && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (hexadecimal && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    if (hexadecimal) {
      result = (result << 4) | digit;  // at most 16 digits: cannot overflow
    } else {
      // Tested before multiplying, since unsigned arithmetic would wrap unnoticed. After
      // 1844674407370955161 the digit 5 still fits and gives the maximum 18446744073709551615; the
      // digit 6 lowers the limit to 1844674407370955160 and is refused.
      if (result > (kMax - digit) / 10) return false;
      result = result * 10 + digit;
    }
  }
  value = result;
  return true;
}

// Parses through TryTextToUInt64 and turns each refusal into a ConversionError.
std::uint64_t TextToUInt64(std::string_view text) {
  std::uint64_t value = 0;
  if (!TryTextToUInt64(text, value)) throw ConversionError("Invalid uint64 value");
  return value;
}

}  // namespace vvd
