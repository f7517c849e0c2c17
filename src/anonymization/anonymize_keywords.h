#pragma once
// The words that the anonymisation settings text file writes and reads for the enumerations of
// the anonymisation parameters (and for the output location and time-stamp mode).
//
// Writing gives the one keyword of a value ("Cut", "RemoveAll", "KeepAsIs"); a value without a
// keyword (every "unknown" value and a few others) has none. Reading compares the text, folded
// to lower case, with the lower-case words of the enumeration, which include a few accepted
// alternatives (IPv6 "keepasis" for iprNone, interface name "replacegeneric" for
// simReplaceGeneric); a text that matches nothing gives ordinal 0, the unknown value.
//
// Defined for tPayloadRemovalMode, tSanitizeCommentsScope, tSanitizeCommentsMode,
// tSanitizeIHBMode, tSanitizeCaptureFilterMode, tSanitizeNRBMode, tVLANRemoveMode,
// tPrivateAddressRandomMode, tRecalculateCRCMode, tIPv6RandomizationMode,
// tAYIYAIdentSanitization, tAYIYASignatureSanitization (these two have no words),
// tDHCPv4ReplaceHostNameMode, tLocationType and tFileTimestampMode.
#include <string>
#include <string_view>

#include "anonymization/anonymize_parameters.h"

namespace vvd {

// The keyword written for value; empty when it has none.
template <class E>
std::string_view KeywordOf(E value) noexcept;

// Sets text to the keyword of value and returns true; leaves text unchanged and returns false
// for a value without a keyword.
template <class E>
bool EnumToKeyword(E value, std::string& text) {
  const std::string_view word = KeywordOf(value);
  if (word.empty()) return false;
  text.assign(word);
  return true;
}

// The value whose word equals text without regard to letter case (ASCII); ordinal 0 when none
// does. Blanks are not trimmed.
template <class E>
E KeywordToEnum(std::string_view text) noexcept;

// 1 for "true", 2 for "false" (any letter case), 0 for anything else.
int TextToBooleanCode(std::string_view text) noexcept;

}  // namespace vvd
