#pragma once
// The only place that writes dates, times and numbers for people, and reads them back.
// No user locale: short date "yyyy-mm-dd", long time "hh:nn:ss", thousands separator ",",
// decimal separator ".".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/date_time.h"

namespace vvd {

inline constexpr char kThousandsSeparator = ',';
inline constexpr char kDecimalSeparator = '.';

std::string FormatShortDate(DateTime value);     // "2024-03-31"
std::string FormatLongTime(DateTime value);      // "02:59:07"
std::string FormatDateTimeText(DateTime value);  // "2024-03-31 02:59:07"

// File-name-safe forms: "2024-03-31" and "2024-03-31_02-59-07".
std::string FormatFileNameDate(DateTime value);
std::string FormatFileNameDateTime(DateTime value);

// Reads "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" (blanks around are ignored). When fraction is
// given, an optional "." and 1 to 9 digits after the seconds are read into it as nanoseconds.
std::optional<DateTime> ParseDateTimeText(std::string_view text, std::uint32_t* nanoseconds = nullptr);

// "1,234,567"; a minus sign stays in front without a separator.
std::string FormatThousands(std::int64_t value);
std::string FormatThousands(std::uint64_t value);

// A number with a fixed count of decimals, thousands separated: "1,234.50".
// Rounded as printf rounds; decimals is 0..9.
std::string FormatFixed(double value, int decimals);

// Appends the decimal digits of value to out (no separators), padded with zeros to width.
void AppendDecimal(std::string& out, std::uint64_t value, int width = 0);

}  // namespace vvd
