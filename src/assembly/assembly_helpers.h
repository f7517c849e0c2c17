#pragma once
// Small writers that several assemblers share.
#include <cstdint>
#include <string_view>

#include "base/byte_writer.h"

namespace vvd {

// Writes each character of the text as one byte (its low eight bits) from the writer's position
// on; no length byte and no terminating zero. An empty text writes nothing. Returns false, and
// writes nothing, when the text does not fit before the writer's end.
inline bool WriteStringBytes(ByteWriter& Buffer, std::string_view Text) {
  if (!Buffer.has(Text.size())) {
    Buffer.skip(Text.size());  // marks the failure
    return false;
  }
  for (const char c : Text) Buffer.u8(static_cast<std::uint8_t>(c));
  return true;
}

}  // namespace vvd
