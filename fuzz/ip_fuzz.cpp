// IPv4, IPv6 and IPv6 fragment parsers on arbitrary packets. The first input byte chooses the
// header the walk starts with, whether IPv4 headers are ICMP quotes and how much of the
// packet was on the wire; the rest is the frame. Every parser is also run at offset 0, and the
// search for an upper layer behind extension headers runs over the frame after its first byte
// (the next header), over IPv4 or IPv6 as the first input byte says.
//
// What must hold: no parser reads outside the frame or throws; a successful header lies
// inside the captured bytes with its next header right after it; the fields agree with each
// other (header length and total length, fragment offset and next header, kept options and
// their bounds; a total length of 0 stands for every captured byte, 65,535 or more); the walk
// along the next anchors always moves forward; an upper layer found has its checksum field
// within the bytes, and the addresses the pseudo header takes from the headers before it lie in
// those headers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "parser/ip_parsers.h"
#include "parser/upper_layer_search.h"

namespace {

using namespace vvd;

// Reports the failed line before stopping, so that a finding names its check.
void CheckAt(bool condition, int line) {
  if (!condition) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
  }
}
#define Check(condition) CheckAt((condition), __LINE__)

void CheckCommon(const tFrameParser& parser, std::uint32_t offset) {
  Check(parser.OSILayer() == 3);
  Check(parser.LayerSize() > 0);
  Check(parser.LayerSize() <= parser.CapturedFromHeader());
  Check(parser.NextAnchor().Offset == offset + parser.LayerSize());
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
}

tProtocolAnchor ParseIPv4(std::span<const std::uint8_t> frame, std::uint32_t offset, std::uint32_t wire, bool quote) {
  tIPv4Parser parser(frame, offset, wire, 1, quote);
  const bool plausible = parser.checkIsPlausible();
  const tParseResult result = parser.parse();
  if (result != prSuccess) return {};
  CheckCommon(parser, offset);
  Check(parser.IHL() >= 20 && parser.IHL() <= 60 && parser.LayerSize() == parser.IHL());
  Check(parser.TotalLength() >= parser.IHL());
  Check(parser.IPPayloadLength() == std::uint32_t{parser.TotalLength()} - parser.IHL());
  Check(parser.HasOptions() == (parser.IHL() > 20));
  Check(parser.HeaderBytes().size() == parser.IHL());
  Check((parser.Offset() % 8) == 0);
  Check(!quote || !parser.IsFragment());
  Check(parser.Offset() == 0 || parser.NextAnchor().HeaderType == htUnknownPayload);
  if (parser.SegmentOffloadLenZero()) {
    Check(parser.FramePayloadLengthDelta() == 0 && parser.FrameTotalLengthDelta() == 0);
    Check(parser.TotalLength() == parser.CapturedFromHeader());
  }
  Check(parser.PseudoHeader().L4Length == parser.IPPayloadLength());
  std::size_t optionBytes = 0;
  for (const tIPv4Option& option : parser.OptionList()) {
    Check(option.OptionLength >= 2);
    optionBytes += option.OptionLength;
    Check(option.RouteRecords.size() <= (option.OptionLength >= 3 ? (option.OptionLength - 3u) / 4 : 0u));
    // Flag 0: time values of 4 bytes; otherwise address and time pairs of 8.
    const unsigned recordSize = option.OptionFlag == kIPv4TimestampOnly ? 4u : 8u;
    Check(option.TimestampRecords.size() <= (option.OptionLength >= 4 ? (option.OptionLength - 4u) / recordSize : 0u));
  }
  Check(optionBytes <= parser.IHL() - 20u);
  // The exact list covers the options area byte for byte.
  std::size_t covered = 0;
  const auto header = parser.HeaderBytes();
  for (const tIPv4Option& option : parser.ExactOptionList()) {
    Check(option.RawBytes.size() == option.OccupiedLength());
    for (std::size_t i = 0; i < option.RawBytes.size(); ++i) Check(option.RawBytes[i] == header[20 + covered + i]);
    covered += option.OccupiedLength();
  }
  Check(covered == parser.IHL() - 20u);
  (void)parser.CalculatedChecksum();
  (void)parser.HeaderAsWordBuffer();
  (void)parser.PseudoHeader();
  (void)plausible;
  return parser.NextAnchor();
}

tProtocolAnchor ParseIPv6(std::span<const std::uint8_t> frame, std::uint32_t offset, std::uint32_t wire) {
  tIPv6Parser parser(frame, offset, wire, 1);
  if (parser.parse() != prSuccess) return {};
  CheckCommon(parser, offset);
  Check(parser.LayerSize() == 40);
  Check(parser.NextAnchor().HeaderType == parser.NextHeader());
  // Never more than what follows the header, when the length is taken from the capture.
  if (parser.PayloadLengthZero()) Check(parser.IPPayloadLength() <= parser.CapturedFromHeader() - 40);
  Check(parser.PseudoHeader().L4Length == parser.IPPayloadLength());
  (void)parser.FrameTotalLengthDelta();
  return parser.NextAnchor();
}

tProtocolAnchor ParseFragment(std::span<const std::uint8_t> frame, std::uint32_t offset, std::uint32_t wire) {
  tIPv6FragmentationParser parser(frame, offset, wire, 1);
  if (parser.parse() != prSuccess) return {};
  CheckCommon(parser, offset);
  Check(parser.LayerSize() == 8);
  Check(parser.Offset() < 8192 && parser.OffsetInBytes() == parser.Offset() * 8u);
  Check(parser.Flags().count() == 1);
  Check(parser.NextAnchor().HeaderType == (parser.Offset() != 0 ? htUnknownPayload : parser.NextHeader()));
  return parser.NextAnchor();
}

tProtocolAnchor ParseAt(tProtocolAnchor anchor, std::span<const std::uint8_t> frame, std::uint32_t wire, bool quote) {
  switch (anchor.HeaderType) {
    case htIPv4:
    case htIPinIP: return ParseIPv4(frame, anchor.Offset, wire, quote);
    case htIPv6:
    case htIPv6inIP: return ParseIPv6(frame, anchor.Offset, wire);
    case htIPv6Fragment: return ParseFragment(frame, anchor.Offset, wire);
    default: return {};
  }
}

constexpr tHeaderType kStarts[] = {htIPv4, htIPv6, htIPv6Fragment, htIPv4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  const auto captured = static_cast<std::uint32_t>(frame.size());
  // Wire length: as captured, longer (a sliced frame) or shorter (a damaged record).
  const std::uint32_t wire = (selector & 0x30) == 0x10 ? captured + 1000 : (selector & 0x30) == 0x20 ? captured / 2 : captured;
  const bool quote = (selector & 0x04) != 0;

  (void)ParseIPv4(frame, 0, wire, quote);
  (void)ParseIPv6(frame, 0, wire);
  (void)ParseFragment(frame, 0, wire);

  if (!frame.empty()) {
    const std::span<const std::uint8_t> payload = frame.subspan(1);
    const tUpperLayer upper = FindUpperLayer(payload, frame[0], (selector & 0x08) != 0);
    if (upper.Found == ulFound) {
      Check(upper.Offset <= upper.ChecksumOffset);
      Check(std::uint64_t{upper.ChecksumOffset} + 2 <= payload.size());
    }
    if (upper.SourceIsHomeAddress) Check(std::uint64_t{upper.HomeAddressOffset} + 16 <= payload.size());
    if (upper.FinalDestinationOffset) Check(std::uint64_t{*upper.FinalDestinationOffset} + 16 <= payload.size());
    if (upper.Found == ulFound && upper.SourceIsHomeAddress) Check(upper.HomeAddressOffset + 16 <= upper.Offset);
    if (upper.Found == ulFound && upper.FinalDestinationOffset) Check(*upper.FinalDestinationOffset + 16 <= upper.Offset);
  }

  tProtocolAnchor anchor{kStarts[selector & 3], 0};
  for (int step = 0; step < 10000; ++step) {
    const tProtocolAnchor next = ParseAt(anchor, frame, wire, quote);
    if (next.HeaderType == 0 && next.Offset == 0) break;
    Check(next.Offset > anchor.Offset);
    anchor = next;
  }
  return 0;
}
