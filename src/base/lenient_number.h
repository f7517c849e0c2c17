#pragma once
// The one lenient way to read a whole number out of a text (ports, prefix lengths, octets,
// hexadecimal fields, file and interface numbers), wherever no text check came first.
//
//   - leading blanks (spaces and tabs) are skipped;
//   - an optional sign "+" or "-";
//   - an optional hexadecimal prefix "$", "x", "X", "0x" or "0X"; decimal digits otherwise;
//   - digits are read up to the first character that does not fit, and the value read so far
//     is kept ("24x" gives 24, "1G" read as hexadecimal gives 1); no digit gives 0;
//   - a digit that would take the value past the result's range does not fit either: the
//     value read before it is kept. Hexadecimal digits may fill the whole unsigned width and
//     are then taken as two's complement ("$FFFFFFFF" read as 32 bits gives -1).
//
// These readings never raise and never overflow.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vvd {

// What a lenient reading found: the value, how many characters of the text it used (0 when
// no digit was read) and whether any digit was read.
struct LenientReading {
  std::int64_t value = 0;
  std::size_t consumed = 0;
  bool hasDigits = false;
};

// The full reading, 64-bit and 32-bit range.
LenientReading ReadLenientInt64(std::string_view text) noexcept;
LenientReading ReadLenientInt32(std::string_view text) noexcept;

// Just the value.
std::int64_t LenientToInt64(std::string_view text) noexcept;
std::int32_t LenientToInt(std::string_view text) noexcept;

// Hexadecimal digits from the first character on, as if "$" stood in front of the text:
// no blanks, no sign, no further prefix; up to the first misfit, 0 when none; at most
// 16 digits are read.
std::uint64_t LenientHexToUInt64(std::string_view text) noexcept;

}  // namespace vvd
