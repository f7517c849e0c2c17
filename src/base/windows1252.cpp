/*
 * Converts between single-byte text and UTF-8 by way of code points. One table serves both
 * directions: indexed by byte on the way out, searched by value on the way back. Decoding marks
 * bad input with U+FFFD, which has no byte in the table and so ends as "?".
 */
#include "base/windows1252.h"

#include <array>
#include <cstdint>

namespace vvd {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOfByte(unsigned char byte) noexcept {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControlRange[byte - 0x80];
  return byte;
}

// Has no four-byte form: its input comes from CodePointOfByte, whose largest value is 0x2122. For
// example, 0x20AC becomes E2 82 AC.
void AppendUTF8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

char ByteOfCodePoint(char32_t codePoint) noexcept {
  // 0x80 to 0x9F is left out because the table decides there: U+0081 is found in it, U+0080 is not
  // and gives "?".
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<char>(codePoint);
  }
  for (std::size_t i = 0; i < kHighControlRange.size(); ++i) {
    if (kHighControlRange[i] == codePoint) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Reads one UTF-8 sequence at position; advances position. A malformed or overlong
// sequence gives U+FFFD and consumes one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& position) noexcept {
  // The caller must keep position below the text's size; each path out of here moves it forward,
  // which ends the caller's loop.
  const auto lead = static_cast<unsigned char>(text[position]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++position;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2; value = lead & 0x1F; minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3; value = lead & 0x0F; minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4; value = lead & 0x07; minimum = 0x10000;
  } else {
    ++position;
    return 0xFFFD;
  }
  // Must come before the loop below, which reads length bytes without further checks.
  if (text.size() - position < length) {
    ++position;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[position + i]);
    if ((next & 0xC0) != 0x80) {
      // Steps over the lead byte only, so a good character after it survives: C3 41 gives "?A".
      ++position;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF) {
    ++position;
    return 0xFFFD;
  }
  position += length;
  return value;
}

}  // namespace

std::string Windows1252ToUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) AppendUTF8(out, CodePointOfByte(static_cast<unsigned char>(byte)));
  return out;
}

std::string UTF8ToWindows1252(std::string_view text) {
  std::string out;
  // Enough for any input, since each step consumes at least one byte and appends exactly one.
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) out.push_back(ByteOfCodePoint(NextCodePoint(text, position)));
  return out;
}

}  // namespace vvd
