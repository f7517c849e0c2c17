/*
 * Converts control values to and from their stored text without touching a widget. Memo line ends
 * and list-view rows have one function for each direction, value-list rows are merged by key, and
 * up-down text is parsed into a range-checked 64-bit number.
 */
#include "desktop/settings/form_control_values.h"

#include <algorithm>
#include <limits>

namespace vvd::desktop {

std::string MemoTextToStored(std::string_view text) {
  std::string stored;
  stored.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  char previous = '\0';
  for (const char ch : text) {
    // "a\nb" becomes "a\r\nb", while a "\r\n" already there stays as it is.
    if (ch == '\n' && previous != '\r') stored += '\r';
    stored += ch;
    previous = ch;
  }
  return stored;
}

std::string MemoTextFromStored(std::string_view stored) {
  std::string text;
  text.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char ch = stored[i];
    if (ch != '\r') {
      text += ch;
      continue;
    }
    text += '\n';
    // Skips the "\n" of a CR LF pair, which would otherwise give a second line end.
    if (i + 1 < stored.size() && stored[i + 1] == '\n') ++i;
  }
  return text;
}

std::string JoinListViewRowItems(const std::vector<std::string>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) text += ',';
    text += fields[i];
  }
  return text;
}

std::vector<std::string> SplitListViewRowItems(std::string_view rowItems) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Runs once more after the last comma, so "a,,b" gives three fields and "a," ends with an empty
  // one.
  for (;;) {
    const std::size_t comma = rowItems.find(',', start);
    fields.emplace_back(rowItems.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

std::vector<tValueListRow> MergeValueListRows(std::vector<tValueListRow> current,
                                              const std::vector<tValueListRow>& stored) {
  for (const tValueListRow& row : stored) {
    // The search covers rows appended earlier in this loop, so a repeated stored key updates its
    // row instead of adding another.
    const auto same = std::find_if(current.begin(), current.end(),
                                   [&](const tValueListRow& existing) { return existing.key == row.key; });
    if (same != current.end())
      same->value = row.value;
    else
      current.push_back(row);
  }
  return current;
}

std::optional<std::int64_t> ParseUpDownEditText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Magnitudes up to 2^63 so that the most negative number parses too.
  constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  bool digits = false;
  for (const char ch : text) {
    // Commas are skipped anywhere after the first digit, without checking groups of three; ",5" is
    // refused.
    if (ch == ',' && digits) continue;
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, so the magnitude cannot wrap: after 922337203685477580 a digit 8
    // just reaches 2^63 and a 9 is refused.
    if (magnitude > (kLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
    digits = true;
  }
  if (!digits) return std::nullopt;
  if (!negative && magnitude == kLimit) return std::nullopt;
  // 2^63 has no positive int64 to negate, so the minimum is returned directly.
  if (negative) return magnitude == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace vvd::desktop
