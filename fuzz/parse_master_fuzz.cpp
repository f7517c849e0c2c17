// The whole parse of a frame. The first input byte picks the link type (Ethernet, raw IP,
// raw IPv4, Linux cooked, radiotap, Juniper or one without a first header), the second the
// mode and how much longer the frame was on the wire; the rest is the captured frame. One
// master parses every input, as it does in the programs.
//
// What must hold: nothing is read outside the frame and nothing is thrown; the chain moves
// forward inside the captured bytes and stays within its limit; payload, padding and frame
// check sequence lie inside the captured bytes one after the other; every query answers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/base_records.h"
#include "loader/raw_frame.h"
#include "parser/parse_master.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::uint32_t kLinkTypes[] = {1, 101, 228, 113, 127, 178, 1, 147};
constexpr tParseProcessMode kModes[] = {ppmParseAll, ppmSanitize, ppmEdit, ppmUpToLayer2, ppmUpToLayer3, ppmUpToLayer4,
                                        ppmParseAll, ppmParseAll};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static tParseMaster master;
  const std::uint32_t linkType = kLinkTypes[data[0] % 8];
  const tParseProcessMode mode = kModes[data[1] % 8];
  std::span<const std::uint8_t> bytes(data + 2, size - 2);
  if (bytes.size() > tRawFrame::kMaxCaptureSize) bytes = bytes.first(tRawFrame::kMaxCaptureSize);
  const auto captured = static_cast<std::uint32_t>(bytes.size());

  tTimingDetails timing;
  tWireDetails wire;
  wire.LinkType = linkType;
  wire.CaptureSize = captured;
  wire.WireSize = captured + static_cast<std::uint32_t>(data[1] >> 3) * 97u;
  tFileFrameLocation location;
  location.initialize(1, 1, 0);
  const tRawFrame frame(timing, wire, location, bytes);

  master.parseFrame(frame, mode);

  // The chain.
  const std::int32_t count = master.ParserCount();
  Check(count >= 0 && count <= static_cast<std::int32_t>(kMaxParseChainEntries));
  std::int64_t previous = -1;
  for (std::int32_t i = 1; i <= count; ++i) {
    const tFrameParser* parser = master.getParserByIndex(i);
    Check(parser != nullptr);
    const tParseEntry entry = master.getParserParseInfoByIndex(i);
    Check(entry.Parser == parser && entry.Anchor.HeaderType == master.getParserTypeByIndex(i));
    Check(std::int64_t{entry.Anchor.Offset} > previous);
    Check(entry.Anchor.Offset <= captured);
    previous = entry.Anchor.Offset;
  }
  Check(master.getParserByIndex(count + 1) == nullptr && master.getParserTypeByIndex(0) == htNone);

  // Payload, padding and frame check sequence, in that order at the end of the frame.
  const std::int64_t payload = master.RemainingPayloadLen();
  Check(payload >= 0);
  Check(std::int64_t{master.RemainingPayloadOffset()} + payload <= captured);
  const std::int64_t trailer = master.PaddingByteCount() + (master.HasEthernetFCS() ? 4 : 0);
  Check(trailer <= captured);
  if (payload > 0) Check(std::int64_t{master.RemainingPayloadOffset()} + payload + trailer == captured);
  Check(master.RemainingPayloadCopy().Len() == payload);
  Check(master.PaddingByteCopy().Len() == master.PaddingByteCount());
  Check(master.IsTruncated() == (captured < wire.WireSize));

  // Queries.
  for (std::size_t bit = 0; bit < kEnumCount<tParsedProtocols>; ++bit) {
    const auto protocol = static_cast<tParsedProtocols>(bit);
    if (protocol == ppMPLS) continue;
    const tFrameParser* parser = master.getParserByProtocol(protocol, 1);
    Check(parser == nullptr || master.ParsedProtocols().contains(protocol));
  }
  (void)master.VLANIDsAsString();
  const std::int32_t rating = master.ComplexityRating();
  Check(rating == 0 || rating == 1 || rating == 2 || rating == 10);
  (void)tParseMaster::ParsedProtocolsToText(master.ParsedProtocols());
  for (std::int32_t i = 1; i <= master.getDiagnosticMsgCount(); ++i) (void)master.getDiagnosticMsg(i).DisplayText();
  Check(master.IPLayers().size() >= static_cast<std::size_t>(master.IPLayerCount()));
  return 0;
}
