/*
 * Turns text into whole numbers without raising, stopping at the first character that does not
 * fit. The signed readings all go through ReadLenient, which passes over blanks, sign and prefix,
 * gathers an unsigned magnitude under a limit and only then applies the sign. LenientHexToUInt64
 * stands apart and shares only the digit table, so it accepts no blanks, sign or prefix.
 */
#include "base/lenient_number.h"

namespace vvd {
namespace {

int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads with the given unsigned width in bits (32 or 64).
LenientReading ReadLenient(std::string_view text, unsigned bits) noexcept {
  LenientReading result;
  // Shifting a 64-bit value by 64 is undefined, so the full width gets its mask separately.
  const std::uint64_t unsignedMax = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  const std::uint64_t signedMax = unsignedMax >> 1;

  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  std::uint64_t magnitude = 0;
  // Decimal: the largest magnitude the sign allows; hexadecimal: the whole unsigned width.
  const std::uint64_t limit = hex ? unsignedMax : (negative ? signedMax + 1 : signedMax);
  const std::uint64_t base = hex ? 16 : 10;
  bool any = false;
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) break;
    const auto d = static_cast<std::uint64_t>(digit);
    // Tested by division before multiplying, so magnitude itself cannot wrap. In 32 bits
    // "2147483648" stops before the 8, since 214748364 > (2147483647 - 8) / 10, and gives
    // 214748364; with "-" in front the limit is one higher and the 8 fits.
    if (magnitude > (limit - d) / base) break;  // one more digit would leave the range
    magnitude = magnitude * base + d;
    any = true;
  }
  // A lone sign or prefix such as "0x" ends here with consumed still 0.
  if (!any) return result;

  // Two's complement in the reading's width, done on unsigned values.
  std::uint64_t bitsValue = negative ? (~magnitude + 1) & unsignedMax : magnitude;
  std::int64_t value;
  if (bits >= 64) {
    value = static_cast<std::int64_t>(bitsValue);
  } else if (bitsValue > signedMax) {
    // Extends the sign without an out-of-range cast: 0xFFFFFFFF gives -0 - 1 = -1, 0x80000000
    // gives -2147483647 - 1.
    value = -static_cast<std::int64_t>(unsignedMax - bitsValue) - 1;
  } else {
    value = static_cast<std::int64_t>(bitsValue);
  }
  result.value = value;
  // Counts skipped blanks, sign and prefix too: " 24x" gives 3.
  result.consumed = i;
  result.hasDigits = true;
  return result;
}

}  // namespace

LenientReading ReadLenientInt64(std::string_view text) noexcept { return ReadLenient(text, 64); }

LenientReading ReadLenientInt32(std::string_view text) noexcept { return ReadLenient(text, 32); }

std::int64_t LenientToInt64(std::string_view text) noexcept { return ReadLenient(text, 64).value; }

std::int32_t LenientToInt(std::string_view text) noexcept {
  return static_cast<std::int32_t>(ReadLenient(text, 32).value);
}

std::uint64_t LenientHexToUInt64(std::string_view text) noexcept {
  std::uint64_t value = 0;
  std::size_t count = 0;
  for (char c : text) {
    int digit = HexDigitValue(c);
    if (digit < 0 || count == 16) break;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
    ++count;
  }
  return value;
}

}  // namespace vvd
