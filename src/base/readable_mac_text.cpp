// The MAC-address check of the settings forms and the filter editor (text_checks.h).
#include <cstddef>
#include <string_view>

#include "base/text_checks.h"

namespace vvd {

namespace {

bool IsHex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// With no colon the text must be exactly 12 digits; with colons a group may have one or two
// digits, so "0:1:2:a:b:c" is accepted.
bool IsReadableMACText(std::string_view text) noexcept {
  if (text.find(':') == std::string_view::npos) {
    if (text.size() != 12) return false;
    for (const char c : text) {
      if (!IsHex(c)) return false;
    }
    return true;
  }
  int groups = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == ':') {
      if (digits == 0) return false;
      ++groups;
      digits = 0;
    } else if (IsHex(c) && digits < 2) {
      ++digits;
    } else {
      return false;
    }
  }
  // The last group has no colon after it, so six groups count five; digits > 0 refuses a trailing
  // colon.
  return digits > 0 && groups == 5;
}

}  // namespace vvd
