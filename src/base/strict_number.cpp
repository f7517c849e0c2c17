#include "base/strict_number.h"

#include <string>

#include "base/errors.h"
#include "base/lenient_number.h"

namespace vvd {
namespace {

std::int64_t TakeWholeReading(std::string_view text, const LenientReading& reading) {
  // The lenient reading stops before a digit that would leave the range, so a value too
  // large for the width shows up as an unread rest, like any other misfit.
  if (!reading.hasDigits || reading.consumed != text.size()) {
    throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
  }
  return reading.value;
}

}  // namespace

std::int32_t StrictToInt32(std::string_view text) {
  return static_cast<std::int32_t>(TakeWholeReading(text, ReadLenientInt32(text)));
}

std::int64_t StrictToInt64(std::string_view text) {
  return TakeWholeReading(text, ReadLenientInt64(text));
}

}  // namespace vvd
