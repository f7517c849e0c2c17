#pragma once
// The strict way to read a whole number: the same forms as the lenient reading
// (base/lenient_number.h: leading blanks, a sign, "$", "x" or "0x" before hexadecimal digits),
// but the whole text must be the number. Anything else (no digit, a character after the
// digits, a value outside the range) raises ConversionError naming the text, so a stored value
// that is not a number never becomes 0 or a part of itself.
#include <cstdint>
#include <string_view>

namespace vvd {

// Throws ConversionError("'<text>' is not a valid integer value").
std::int32_t StrictToInt32(std::string_view text);
std::int64_t StrictToInt64(std::string_view text);

}  // namespace vvd
