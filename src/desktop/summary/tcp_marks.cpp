/*
 * Steps through a sorted list of marked row indexes and parses a typed row number. Both steps look
 * up the current row with PositionOf, which counts from 1 so that 0 can mean not marked.
 */
#include "desktop/summary/tcp_marks.h"

#include <algorithm>
#include <limits>

namespace vvd::desktop {
namespace {

// Position from 1 of current among the marks, 0 when absent.
std::size_t PositionOf(const std::vector<std::int32_t>& marks, std::int32_t current) noexcept {
  // Binary search, so the marks must be ascending: with 3, 7, 9 and current 7 the result is 2.
  const auto found = std::lower_bound(marks.begin(), marks.end(), current);
  if (current == 0 || found == marks.end() || *found != current) return 0;
  return static_cast<std::size_t>(found - marks.begin()) + 1;
}

}  // namespace

std::int32_t NextMark(const std::vector<std::int32_t>& markedAscending, std::int32_t current) noexcept {
  if (markedAscending.empty()) return 0;
  const std::size_t position = PositionOf(markedAscending, current);
  if (position == 0) return markedAscending.front();
  // The cap holds the last mark: position 3 of 3 gives min(4, 3) - 1, index 2 again.
  return markedAscending[std::min(position + 1, markedAscending.size()) - 1];
}

std::int32_t PreviousMark(const std::vector<std::int32_t>& markedAscending, std::int32_t current) noexcept {
  if (markedAscending.empty()) return 0;
  const std::size_t position = PositionOf(markedAscending, current);
  if (position == 0) return markedAscending.front();
  // Position is at least 1 here, so the unsigned subtraction cannot wrap.
  return markedAscending[std::max<std::size_t>(position - 1, 1) - 1];
}

std::optional<std::int32_t> GoToRowIndex(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  if (value <= 0) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace vvd::desktop
