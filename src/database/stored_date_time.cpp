#include "database/stored_date_time.h"

#include "base/formatting.h"

namespace vvd::db {

std::string EncodeDateTimeText(DateTime value) {
  std::string text = FormatDateTimeText(value);
  text += ".000";
  return text;
}

// The text above without a heap string, for binding: the same fields in the same places.
void WriteDateTimeText(DateTime value, char (&out)[kDateTimeTextLength]) noexcept {
  const CivilTime c = ToCivil(value);
  const auto put = [&](std::size_t at, int number, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + number % 10);
      number /= 10;
    }
  };
  put(0, c.year, 4);
  out[4] = '-';
  put(5, c.month, 2);
  out[7] = '-';
  put(8, c.day, 2);
  out[10] = ' ';
  put(11, c.hour, 2);
  out[13] = ':';
  put(14, c.minute, 2);
  out[16] = ':';
  put(17, c.second, 2);
  out[19] = '.';
  out[20] = out[21] = out[22] = '0';
}

std::optional<DateTime> DecodeDateTimeText(std::string_view text) {
  std::uint32_t nanoseconds = 0;
  // The fraction below a second has no place in a DateTime; it is read and dropped.
  return ParseDateTimeText(text, &nanoseconds);
}

}  // namespace vvd::db
