#include "loader/pcapng_option_text.h"

#include <cassert>
#include <cstdint>

namespace vvd {

std::string_view CutAtUTF8Boundary(std::string_view Text, std::size_t MaxBytes) noexcept {
  if (Text.size() <= MaxBytes) return Text;
  // Step back over the continuation bytes of the character the cut falls into: at most three,
  // the most a character has after its first byte.
  const auto continuation = [&Text](std::size_t at) { return (static_cast<std::uint8_t>(Text[at]) & 0xC0u) == 0x80u; };
  std::size_t end = MaxBytes;
  while (end > 0 && MaxBytes - end < 3 && continuation(end)) --end;
  if (continuation(end)) return Text.substr(0, MaxBytes);
  return Text.substr(0, end);
}

tFittedText FitText(std::string_view Text, std::string_view Marker, std::size_t MaxBytes) noexcept {
  if (Text.size() <= MaxBytes) return {Text, {}};
  assert(Marker.size() < MaxBytes);
  return {CutAtUTF8Boundary(Text, MaxBytes - Marker.size()), Marker};
}

}  // namespace vvd
