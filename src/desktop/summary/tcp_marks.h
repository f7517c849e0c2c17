#pragma once
// Visiting the marks of the TCP list and reading the go-to dialog's number: lookups over the
// marked rows' indexes (ascending), no search of the list.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vvd::desktop {

// The mark after the current one (current 0 or not marked: the first; at the last: the last);
// 0 when there are no marks.
std::int32_t NextMark(const std::vector<std::int32_t>& markedAscending, std::int32_t current) noexcept;
// The mark before the current one (current 0 or not marked: the first; at the first: the first).
std::int32_t PreviousMark(const std::vector<std::int32_t>& markedAscending, std::int32_t current) noexcept;

// The go-to dialog's text as a row index: digits only, greater than 0 and at most
// 2,147,483,647; else nothing.
std::optional<std::int32_t> GoToRowIndex(std::string_view text) noexcept;

}  // namespace vvd::desktop
