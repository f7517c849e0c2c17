#include "database/stored_date_time.h"

#include "base/formatting.h"

namespace vvd::db {

std::string EncodeDateTimeText(DateTime value) {
  std::string text = FormatDateTimeText(value);
  text += ".000";
  return text;
}

std::optional<DateTime> DecodeDateTimeText(std::string_view text) {
  std::uint32_t nanoseconds = 0;
  // The fraction below a second has no place in a DateTime; it is read and dropped.
  return ParseDateTimeText(text, &nanoseconds);
}

}  // namespace vvd::db
