// The HTTP head parser on arbitrary segments. The first input byte chooses the offset at which
// the head starts (0 to 15); the rest is the frame.
//
// What must hold: no read outside the frame, no exception; every text the parser keeps (start
// line parts, header names and values, the copied header values) lies inside the captured
// bytes from the head's start; the layer is everything captured from there.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "parser/http_parser.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckInside(std::span<const std::uint8_t> outer, std::string_view text) {
  if (text.empty()) return;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Check(p >= outer.data() && p + text.size() <= outer.data() + outer.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t offset = data[0] & 0x0Fu;
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  tHTTPParser parser(frame, offset, static_cast<std::uint32_t>(frame.size()), 1);
  (void)parser.checkIsPlausible();
  const tParseResult result = parser.parse();
  if (result != prSuccess && result != prFailSegmentedPayload) return 0;
  const std::span<const std::uint8_t> head = frame.subspan(offset);
  Check(parser.LayerSize() == head.size());
  Check(parser.NextAnchor().Offset == offset + parser.LayerSize());
  for (const std::string_view text : {parser.Version(), parser.ResponsePhrase(), parser.URI(), parser.Host(),
                                      parser.UserAgent(), parser.ContentType(), parser.XForwardedFor()})
    CheckInside(head, text);
  for (const tHTTPHeaderEntry& entry : parser.Headers()) {
    CheckInside(head, entry.Name);
    CheckInside(head, entry.Value);
    (void)entry.ValueAsInteger();
    (void)entry.asString();
  }
  return 0;
}
