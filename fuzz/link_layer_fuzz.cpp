// Link-layer parsers on arbitrary frames. The first input byte chooses the header the walk
// starts with (Ethernet, Linux cooked, Juniper, MPLS, LLC, VLAN tag, ARP); the rest is the
// frame. Every parser is also run on the frame at offset 0, and the DNS name reader at an
// offset the input chooses.
//
// What must hold: no parser reads outside the frame or throws; a successful layer lies inside
// the captured bytes with its next header right after it (LayerSize is what it occupies); the
// walk along the next anchors always moves forward.
#include <cstddef>
#include <cstdint>
#include <span>

#include "parser/link_layer_parsers.h"
#include "parser/parse_helpers.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Parses one header with P; returns the next anchor on success, a zero anchor otherwise.
template <class P>
tProtocolAnchor ParseOne(std::span<const std::uint8_t> frame, std::uint32_t offset) {
  P parser(frame, offset, static_cast<std::uint32_t>(frame.size()) + 4, 1);
  const bool plausible = parser.checkIsPlausible();
  const tParseResult result = parser.parse();
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
  if (result != prSuccess) return {};
  (void)plausible;
  Check(parser.LayerSize() > 0);
  Check(parser.LayerSize() <= parser.CapturedFromHeader());
  Check(parser.NextAnchor().Offset == offset + parser.LayerSize());
  return parser.NextAnchor();
}

tProtocolAnchor ParseAt(tHeaderType code, std::span<const std::uint8_t> frame, std::uint32_t offset) {
  switch (code) {
    case htEthernet:
    case htTransparentEthernet: return ParseOne<tEthernetParser>(frame, offset);
    case htLinuxCooked: return ParseOne<tLinuxSLLParser>(frame, offset);
    case htJuniper: return ParseOne<tJuniperParser>(frame, offset);
    case htMPLSUnicast:
    case htMPLSMulticast: return ParseOne<tMPLSParser>(frame, offset);
    case htLLC: return ParseOne<tLLCParser>(frame, offset);
    case htARP:
    case htRARP: return ParseOne<tARPParser>(frame, offset);
    default:
      if (IsVLANHeaderType(code)) return ParseOne<t802dot1qParser>(frame, offset);
      return {};
  }
}

constexpr tHeaderType kStarts[] = {htEthernet, htLinuxCooked, htJuniper, htMPLSUnicast, htLLC, htVLAN, htARP, htEthernet};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> frame(data + 1, size - 1);

  for (const tHeaderType code : kStarts) (void)ParseAt(code, frame, 0);

  // Follow the chain as far as link-layer headers go.
  tProtocolAnchor anchor{kStarts[selector & 7], 0};
  for (int step = 0; step < 10000; ++step) {
    const tProtocolAnchor next = ParseAt(anchor.HeaderType, frame, anchor.Offset);
    if (next.HeaderType == 0) break;
    Check(next.Offset > anchor.Offset);
    anchor = next;
  }

  // The DNS name reader over the frame as one message starting at a chosen base.
  const std::int64_t base = selector >> 4;
  const std::int64_t length = static_cast<std::int64_t>(frame.size()) - base;
  const std::int64_t start = base + ((selector >> 3) & 1) * 2;
  const tFQDNResult name = ReadDNSName(frame, length, base, start, 0);
  if (name.ParseResult == prSuccess) {
    Check(name.OffsetIncrement >= 1);
    Check(static_cast<std::int64_t>(name.OffsetIncrement) <= length);
  }
  return 0;
}
