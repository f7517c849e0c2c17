/*
 * Turns dates, times and numbers into text by appending pieces to a string, and parses date texts
 * back. The date writers split a DateTime into civil fields once and pass them to AppendDate and
 * AppendTime, which differ between formats only in the separator. Number writers produce plain
 * digits first and group them afterwards. The parser works on a position that moves forward field
 * by field, and checks the ranges of the fields at the end.
 */
#include "base/formatting.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vvd {

// The width is a minimum: 7 with width 2 gives "07", while 12345 with width 4 keeps all five
// digits. The buffer holds the 20 digits of the largest 64-bit value.
void AppendDecimal(std::string& out, std::uint64_t value, int width) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(result.ptr - digits);
  if (width > length) out.append(static_cast<std::size_t>(width - length), '0');
  out.append(digits, result.ptr);
}

namespace {
void AppendDate(std::string& out, const CivilTime& c, char separator) {
  if (c.year < 0) out += '-';
  // Widening to 64 bits before negating keeps the smallest int from overflowing. The sign is
  // written apart, so year -5 gives "-0005".
  AppendDecimal(out, static_cast<std::uint64_t>(c.year < 0 ? -static_cast<std::int64_t>(c.year) : c.year), 4);
  out += separator;
  AppendDecimal(out, static_cast<std::uint64_t>(c.month), 2);
  out += separator;
  AppendDecimal(out, static_cast<std::uint64_t>(c.day), 2);
}

void AppendTime(std::string& out, const CivilTime& c, char separator) {
  AppendDecimal(out, static_cast<std::uint64_t>(c.hour), 2);
  out += separator;
  AppendDecimal(out, static_cast<std::uint64_t>(c.minute), 2);
  out += separator;
  AppendDecimal(out, static_cast<std::uint64_t>(c.second), 2);
}

// Reads exactly count digits at text[pos]; advances pos.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
  // On failure pos stays where it was, but value may already hold a part of the number.
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char ch = text[pos + i];
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  pos += count;
  return true;
}

// Every byte up to 32 counts as blank, tabs and line breaks included. The casts keep UTF-8 bytes
// above 127 from looking negative and being trimmed.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

std::string GroupThousands(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever a multiple of three digits remains: "1234567" gets one before
    // index 1 (6 left) and index 4 (3 left). The text must hold digits only, as a sign would be
    // counted too.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += kThousandsSeparator;
    out += digits[i];
  }
  return out;
}
}  // namespace

std::string FormatShortDate(DateTime value) {
  std::string out;
  AppendDate(out, ToCivil(value), '-');
  return out;
}

std::string FormatLongTime(DateTime value) {
  std::string out;
  AppendTime(out, ToCivil(value), ':');
  return out;
}

std::string FormatDateTimeText(DateTime value) {
  const CivilTime c = ToCivil(value);
  std::string out;
  out.reserve(19);
  AppendDate(out, c, '-');
  out += ' ';
  AppendTime(out, c, ':');
  return out;
}

std::string FormatFileNameDate(DateTime value) { return FormatShortDate(value); }

// Hyphens replace the colons of the time and "_" the blank, which keeps the name usable where
// colons are not allowed.
std::string FormatFileNameDateTime(DateTime value) {
  const CivilTime c = ToCivil(value);
  std::string out;
  AppendDate(out, c, '-');
  out += '_';
  AppendTime(out, c, '-');
  return out;
}

std::optional<DateTime> ParseDateTimeText(std::string_view text, std::uint32_t* nanoseconds) {
  text = TrimBlanks(text);
  CivilTime c;
  std::size_t pos = 0;
  // The length test before each text[pos++] guards the read, and the short-circuit order makes pos
  // step over a separator only once its field was read.
  if (!ReadDigits(text, pos, 4, c.year) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, c.month) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, c.day))
    return std::nullopt;
  // A text without a fraction thus reports 0, not the caller's old value.
  if (nanoseconds) *nanoseconds = 0;
  if (pos < text.size()) {
    if (text[pos++] != ' ') return std::nullopt;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (!ReadDigits(text, pos, 2, c.hour) || pos >= text.size() || text[pos++] != ':' ||
        !ReadDigits(text, pos, 2, c.minute) || pos >= text.size() || text[pos++] != ':' ||
        !ReadDigits(text, pos, 2, c.second))
      return std::nullopt;
    if (pos < text.size()) {
      // A fraction is an error when the caller gave no place to store it, rather than being
      // dropped silently.
      if (!nanoseconds || text[pos++] != kDecimalSeparator) return std::nullopt;
      std::uint32_t fraction = 0;
      std::size_t digits = 0;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 9) {
        fraction = fraction * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
        ++digits;
      }
      // Refuses a lone point, a tenth digit and any trailing text.
      if (digits == 0 || pos != text.size()) return std::nullopt;
      // Scales to nanoseconds: ".25" is read as 25 with two digits and becomes 250000000. Nine
      // digits at most keep the value within 32 bits.
      for (; digits < 9; ++digits) fraction *= 10;
      *nanoseconds = fraction;
    }
  }
  // ReadDigits checks digits only, so a month of 13 gets this far and is refused here.
  if (!IsValidCivil(c)) return std::nullopt;
  return MakeDateTime(c);
}

std::string FormatThousands(std::uint64_t value) {
  std::string digits;
  AppendDecimal(digits, value);
  return GroupThousands(digits);
}

std::string FormatThousands(std::int64_t value) {
  if (value >= 0) return FormatThousands(static_cast<std::uint64_t>(value));
  // Negate in unsigned arithmetic so the smallest value does not overflow.
  const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(value);
  return "-" + FormatThousands(magnitude);
}

std::string FormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 9) decimals = 9;
  // Only NaN differs from itself. These texts must not reach the grouping below, which expects
  // digits.
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-INF" : "INF");
  // The largest double has 309 digits before the point; with sign, point and nine decimals it
  // still fits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string_view text(buffer);
  std::string out;
  // The sign is taken off first, or "-123" would be grouped as "-,123".
  if (!text.empty() && text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto dot = text.find('.');
  // With 0 decimals there is no point, and npos takes the whole text.
  out += GroupThousands(text.substr(0, dot));
  if (dot != std::string_view::npos) {
    out += kDecimalSeparator;
    out.append(text.substr(dot + 1));
  }
  return out;
}

}  // namespace vvd
