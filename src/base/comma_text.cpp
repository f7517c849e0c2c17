#include "base/comma_text.h"

#include <algorithm>

#include "base/general_helpers.h"

namespace vvd {

namespace {

bool NeedsQuotes(std::string_view name) noexcept {
  return name.empty() || std::any_of(name.begin(), name.end(), [](char c) {
           return static_cast<unsigned char>(c) <= 32 || c == ',' || c == '"';
         });
}

}  // namespace

std::string CommaTextOf(const std::vector<std::string>& Names) {
  std::string text;
  bool first = true;
  for (const std::string& name : Names) {
    if (!first) text += ',';
    first = false;
    if (!NeedsQuotes(name)) {
      text += name;
      continue;
    }
    text += '"';
    for (const char c : name) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::vector<std::string> SplitCommaText(std::string_view Text) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at <= Text.size()) {
    // Blanks before an item.
    std::size_t start = at;
    while (start < Text.size() && Text[start] == ' ') ++start;
    if (start < Text.size() && Text[start] == '"') {
      std::string name;
      std::size_t i = start + 1;
      for (; i < Text.size(); ++i) {
        if (Text[i] != '"') {
          name += Text[i];
        } else if (i + 1 < Text.size() && Text[i + 1] == '"') {
          name += '"';
          ++i;
        } else {
          break;  // the closing quote
        }
      }
      names.push_back(std::move(name));
      const std::size_t comma = Text.find(',', i);
      if (comma == std::string_view::npos) break;
      at = comma + 1;
      continue;
    }
    const std::size_t comma = Text.find(',', at);
    const std::string_view item = Text.substr(at, comma == std::string_view::npos ? Text.size() - at : comma - at);
    const std::string_view trimmed = TrimText(item);
    if (!trimmed.empty()) names.emplace_back(trimmed);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return names;
}

}  // namespace vvd
