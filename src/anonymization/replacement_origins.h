#pragma once
// Where a replaced string or integer came from. The ordinals are stored in the replacement
// database (rdb_pcapngstrings.origin, rdb_genericintegers.origin): keep the declaration order.
#include <cstddef>
#include <cstdint>

#include "base/base_enums.h"

namespace vvd {

// The origin of a string pair. qtAny matches every origin in lookups.
enum class tStringOriginType : std::uint8_t {
  qtAny,
  qtSHBComment,      // section header comment
  qtSHBHardware,     // section header hardware text
  qtSHBOS,           // section header operating system text
  qtSHBApplication,  // section header user application text
  qt802dot11         // 802.11 SSID
};
using enum tStringOriginType;
template <>
inline constexpr std::size_t kEnumCount<tStringOriginType> = 6;

// The origin of a generic integer pair. ioAny matches every origin in lookups.
enum class tIntegerOriginType : std::uint8_t { ioAny, ioMPLSLabel };
using enum tIntegerOriginType;
template <>
inline constexpr std::size_t kEnumCount<tIntegerOriginType> = 2;

}  // namespace vvd
