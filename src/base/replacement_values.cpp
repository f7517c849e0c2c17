#include "base/replacement_values.h"

#include <cstddef>
#include <optional>
#include <string>

#include "base/general_helpers.h"

namespace vvd {
namespace {

// The position just after the closing quote of the quoted field that starts text (text[0] is
// a double quote), with the field's value; a doubled quote inside stands for one. Empty when
// there is no closing quote.
std::optional<std::size_t> ReadQuoted(std::string_view text, std::string& value) {
  value.clear();
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      value += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '"') {
      value += '"';
      ++i;
    } else {
      return i + 1;
    }
  }
  return std::nullopt;
}

// A field that begins with a double quote gives the text up to its closing quote; any other
// field, and one whose closing quote is missing, stays as it is.
std::string Dequote(std::string_view field) {
  if (field.empty() || field.front() != '"') return std::string(field);
  std::string value;
  if (!ReadQuoted(field, value)) return std::string(field);
  return value;
}

std::string Quote(std::string_view text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"') result += '"';
    result += c;
  }
  result += '"';
  return result;
}

// "0" or a decimal number from 1 to max, digits only, no leading zero.
bool IsPlainNumberUpTo(std::string_view text, unsigned max) {
  if (text == "0") return true;
  if (text.empty() || text.size() > 10 || text.front() == '0') return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= max;
}

// A plain decimal number in the range of a 32-bit signed value; 0 for anything else.
std::int32_t DecimalOrZero(std::string_view text) {
  if (text.empty() || text.size() > 10) return 0;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= 0x7FFFFFFF ? static_cast<std::int32_t>(value) : 0;
}

bool IsNumberPairLine(std::string_view line, unsigned max) {
  return CountDelimitedFields(line, "=") == 2 && IsPlainNumberUpTo(GetDelimitedField(line, "=", 1), max) &&
         IsPlainNumberUpTo(GetDelimitedField(line, "=", 2), max);
}

}  // namespace

// --- tANSIStringPair ---------------------------------------------------------------------------

void tANSIStringPair::initialize() {
  original.clear();
  replacement.clear();
}

void tANSIStringPair::initialize(std::string_view configValue) {
  const std::string_view line = TrimText(configValue);
  if (!line.empty() && line.front() == '"') {
    std::string value;
    const auto end = ReadQuoted(line, value);
    if (end && *end < line.size() && line[*end] == '=') {
      original = std::move(value);
      replacement = Dequote(TrimText(line.substr(*end + 1)));
      return;
    }
  }
  original = Dequote(GetDelimitedField(configValue, "=", 1));
  replacement = Dequote(GetDelimitedField(configValue, "=", 2));
}

std::int64_t tANSIStringPair::getLengthDelta() const {
  const auto length = [](const std::string& side) {
    return side.find('|') != std::string::npos ? HexPatternByteLength(side)
                                               : static_cast<std::int64_t>(side.size());
  };
  return length(original) - length(replacement);
}

std::string tANSIStringPair::getPair(std::string_view separator) const {
  std::string result = Quote(original);
  result += separator;
  result += Quote(replacement);
  return result;
}

// --- tHexRepresentation -----------------------------------------------------------------------

bool tHexRepresentation::isValid() const { return IsHexPatternValid(ValueAsString); }

std::int64_t tHexRepresentation::GetHexByteLength() const { return HexPatternByteLength(ValueAsString); }

std::string tHexRepresentation::ValueAsBinaryString() const { return HexPatternToBinary(ValueAsString); }

// --- tICMPv4TypeCode ---------------------------------------------------------------------------

void tICMPv4TypeCode::initialize(std::string_view value) {
  if (CountDelimitedFields(value, ":") != 2) return;
  ICMPv4Type = DecimalOrZero(GetDelimitedField(value, ":", 1));
  ICMPv4Code = DecimalOrZero(GetDelimitedField(value, ":", 2));
}

std::string tICMPv4TypeCode::toString(std::string_view separator) const {
  std::string result = std::to_string(ICMPv4Type);
  result += separator;
  result += std::to_string(ICMPv4Code);
  return result;
}

// --- Line checks --------------------------------------------------------------------------------

bool IsMACText(std::string_view text) {
  const char separator = text.find(':') != std::string_view::npos ? ':' : '-';
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text)
    if (c != separator) digits += c;
  return digits.size() == 12 && IsHexText(digits);
}

bool IsStringPairLine(std::string_view line, bool originalMustNotBeEmpty) {
  // ^".*"=".*"$ : an opening quote, a "=" between two quotes, a closing quote after them.
  if (line.size() < 5 || line.front() != '"' || line.back() != '"') return false;
  if (line.find('\n') != std::string_view::npos) return false;
  const std::size_t separator = line.find("\"=\"", 1);
  if (separator == std::string_view::npos || separator + 3 > line.size() - 1) return false;
  if (!originalMustNotBeEmpty) return true;
  tANSIStringPair pair;
  pair.initialize(line);
  return !pair.original.empty();
}

bool IsVLANIDPairLine(std::string_view line) { return IsNumberPairLine(line, 4095); }

bool IsPortPairLine(std::string_view line) { return IsNumberPairLine(line, 65535); }

bool IsICMPv4TypeCodeText(std::string_view text) {
  if (CountDelimitedFields(text, ":") != 2) return false;
  const std::string type = GetDelimitedField(text, ":", 1);
  const std::string code = GetDelimitedField(text, ":", 2);
  if (!IsPlainNumberUpTo(type, 18)) return false;
  unsigned maxCode = 0;
  if (type == "3") maxCode = 15;
  else if (type == "5") maxCode = 3;
  else if (type == "11") maxCode = 1;
  return maxCode == 0 ? code == "0" : IsPlainNumberUpTo(code, maxCode);
}

}  // namespace vvd
