#pragma once
// Values of the replacement lists of the anonymisation (one pair a line: the original in
// double quotes, "=", the replacement in double quotes) and the checks of such lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace vvd {

// A string and its replacement. Either side may be a hex pattern ("ab|0d 0a|cd").
struct tANSIStringPair {
  std::string original;
  std::string replacement;

  // Both texts empty.
  void initialize();

  // Reads a list line. A line that starts with a double quote is read as the quoted original
  // (a doubled double quote inside standing for one) up to its closing quote, which must be
  // followed by "="; everything after that "=" is the replacement, de-quoted the same way. So a
  // quoted value may hold "=". Any other line is split at its first "=": the first and second
  // fields (trimmed), each de-quoted when it begins with a double quote.
  void initialize(std::string_view configValue);

  // Byte length of the original minus that of the replacement; a side holding "|" counts the
  // bytes its hex pattern stands for.
  std::int64_t getLengthDelta() const;

  // Both sides in double quotes (inner double quotes doubled), joined by the separator. With
  // "=" this is the list line that initialize reads back.
  std::string getPair(std::string_view separator) const;

  friend bool operator==(const tANSIStringPair&, const tANSIStringPair&) = default;
};

// A plain text or a hex pattern.
struct tHexRepresentation {
  std::string ValueAsString;

  void initialize() { ValueAsString.clear(); }
  bool isValid() const;
  std::int64_t GetHexByteLength() const;
  // Without "|": the text itself. Otherwise the bytes the pattern stands for; empty for a
  // pattern that is not valid.
  std::string ValueAsBinaryString() const;
};

// An ICMPv4 type and code.
struct tICMPv4TypeCode {
  std::int32_t ICMPv4Type = 0;
  std::int32_t ICMPv4Code = 0;

  void initialize() { ICMPv4Type = 0; ICMPv4Code = 0; }
  void initialize(std::int32_t newType, std::int32_t newCode) { ICMPv4Type = newType; ICMPv4Code = newCode; }
  // "type:code": when the text has exactly two fields at ":", type and code become their
  // decimal values (a field that is not a plain decimal number in range gives 0); otherwise
  // nothing changes.
  void initialize(std::string_view value);
  std::string toString(std::string_view separator) const;

  friend bool operator==(const tICMPv4TypeCode&, const tICMPv4TypeCode&) = default;
};

// Twelve hexadecimal digits, optionally grouped by ":" (every ":" is dropped) or, when there is
// no ":", by "-".
bool IsMACText(std::string_view text);

// A line of the form "original"="replacement" (regular expression ^".*"=".*"$, no line break
// inside); with originalMustNotBeEmpty the original read from the line must not be empty.
bool IsStringPairLine(std::string_view line, bool originalMustNotBeEmpty);

// Exactly two fields at "=", each "0" or a decimal number from 1 to 4,095.
bool IsVLANIDPairLine(std::string_view line);

// Exactly two fields at "=", each "0" or a decimal number from 1 to 65,535.
bool IsPortPairLine(std::string_view line);

// Exactly two fields at ":": the type "0" or 1 to 18; the code for type 3 "0" or 1 to 15, for
// type 5 "0" or 1 to 3, for type 11 "0" or 1, for every other type "0".
bool IsICMPv4TypeCodeText(std::string_view text);

}  // namespace vvd
