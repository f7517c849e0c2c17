#pragma once
// The one encoding of date-times in every database of the system.
//
// A DateTime in years 0001 to 9999 is stored as SQLite text "yyyy-mm-dd hh:nn:ss.zzz" (the
// milliseconds are always "000": DateTime holds whole seconds), written and read through the
// formatting module. The text sorts and compares like the time itself, SQLite's date
// functions read it, and it round-trips exactly, "date-time 0" (1970-01-01 00:00:00)
// included. A value outside those years (only from damaged captures) is stored as an
// integer of seconds since 1970-01-01 00:00:00, which round-trips exactly as well.
// Reading, NULL gives date-time 0; a text without ".zzz" or with another count of fraction digits
// is accepted (1 to 9 fraction digits, dropped); anything else is an error.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/date_time.h"

namespace vvd::db {

// The first and the last second stored as text.
inline constexpr DateTime kFirstTextDateTime{-62'135'596'800};  // 0001-01-01 00:00:00
inline constexpr DateTime kLastTextDateTime{253'402'300'799};   // 9999-12-31 23:59:59

constexpr bool IsStoredAsText(DateTime value) noexcept {
  return value >= kFirstTextDateTime && value <= kLastTextDateTime;
}

// "2024-03-31 02:59:07.000"; only for values IsStoredAsText accepts.
std::string EncodeDateTimeText(DateTime value);
// The same into a buffer, without a terminating zero.
inline constexpr std::size_t kDateTimeTextLength = 23;
void WriteDateTimeText(DateTime value, char (&out)[kDateTimeTextLength]) noexcept;

// The text form read back; empty when the text is not a date-time.
std::optional<DateTime> DecodeDateTimeText(std::string_view text);

}  // namespace vvd::db
