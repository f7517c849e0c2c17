#include "desktop/summary/file_pattern.h"

#include <string>

namespace vvd::desktop {
namespace {

char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Removes every occurrence of the (lower-case) placeholder, letter case ignored, scanning
// left to right over the text as it was before this placeholder's removal.
void RemoveCaseless(std::string& text, std::string_view placeholder) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    bool found = at + placeholder.size() <= text.size();
    for (std::size_t i = 0; found && i < placeholder.size(); ++i) found = LowerAscii(text[at + i]) == placeholder[i];
    if (found) {
      at += placeholder.size();
    } else {
      kept += text[at];
      ++at;
    }
  }
  text = std::move(kept);
}

}  // namespace

bool IsValidFilePattern(std::string_view pattern) {
  std::string rest(pattern);
  for (const std::string_view placeholder : kFilePatternPlaceholders) RemoveCaseless(rest, placeholder);
  return rest.find_first_of("\"*:<>?|") == std::string::npos;
}

}  // namespace vvd::desktop
