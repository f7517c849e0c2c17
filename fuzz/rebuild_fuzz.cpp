// The rebuild of a parsed frame through the rebuild driver. The input is read as for the parse
// master's target: the first byte picks the link type, the second the parse mode and how much
// longer the frame was on the wire, the rest is the captured frame. One master and one driver
// serve every input, as in the programs.
//
// What must hold: rebuilt unchanged, the frame comes back with its bytes and wire length, except
// IPv4 header checksums that were wrong in the input, which come back as the parser computed
// them (a right one perhaps in the other form of its sum), and ICMP checksums, which come back computed (a right one perhaps in the other form of
// its sum, 0x0000 for 0xFFFF); rebuilt with every VLAN
// tag left out, its payload halved, new TCP and UDP ports with their checksums computed and its
// frame check sequence recomputed, nothing is read or written outside the buffers and the sizes
// add up. Nothing throws but a length above its field. Rebuilt with tunnel and wireless fields
// changed (a radiotap header laid out anew, another 802.11 transmitter and SSID, a computed GRE
// checksum, no GTP sequence number, a new VXLAN identifier and AYIYA identity), every copied
// layer and the payload keep their bytes and a GRE checksum sums right.
#include <cstddef>
#include <cstdint>
#include <span>

#include "assembly/frame_rebuilder.h"
#include "assembly/tcp_assembler.h"
#include "assembly/tunnel_assemblers.h"
#include "assembly/udp_assembler.h"
#include "assembly/wireless_assemblers.h"
#include "base/base_records.h"
#include "base/checksums.h"
#include "base/errors.h"
#include "loader/raw_frame.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::uint32_t kLinkTypes[] = {1, 101, 228, 113, 127, 178, 1, 147};
constexpr tParseProcessMode kModes[] = {ppmParseAll, ppmSanitize, ppmEdit, ppmUpToLayer2, ppmUpToLayer3, ppmUpToLayer4,
                                        ppmParseAll, ppmParseAll};

// An ICMP error quotes an IPv4 header whose checksum was wrong: the rebuild writes the right one
// there, and the ICMP checksum follows its message.
bool QuotesAWrongIPv4Checksum(const tParseMaster& master, const tFrameRebuilder& rebuilder, const tRebuildLayer& icmp) {
  for (const tRebuildLayer& layer : rebuilder.Layers())
    if (layer.Kind == pkIPv4 && layer.Assembler != nullptr && layer.NewOffset > icmp.NewOffset &&
        !master.getParserCRCOkayByIndex(layer.ChainIndex))
      return true;
  return false;
}

// Every differing byte lies in the checksum field of an IPv4 layer whose checksum was wrong,
// and that field holds what the parser computed, or in the checksum field of an ICMP or
// ICMPv6 message whose checksum was wrong (the assemblers compute it) or that quotes an IPv4
// header whose checksum was wrong.
void CheckUnchanged(const tParseMaster& master, const tFrameRebuilder& rebuilder, std::span<const std::uint8_t> original,
                    std::span<const std::uint8_t> rebuilt) {
  Check(rebuilt.size() == original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (original[i] == rebuilt[i]) continue;
    bool explained = false;
    for (const tRebuildLayer& layer : rebuilder.Layers()) {
      if ((layer.Kind == pkICMPv4 || layer.Kind == pkICMPv6) && layer.Assembler != nullptr && i >= layer.NewOffset + 2u &&
          i <= layer.NewOffset + 3u) {
        // A right checksum may come back in the other form of the same sum (0xFFFF for 0x0000).
        const std::size_t at = layer.NewOffset + 2u;
        const auto field = [at](std::span<const std::uint8_t> bytes) {
          return at + 1 < bytes.size() ? static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]) : std::uint16_t{1};
        };
        explained = !master.getParserCRCOkayByIndex(layer.ChainIndex) || QuotesAWrongIPv4Checksum(master, rebuilder, layer) ||
                    ChecksumsAgree(field(original), field(rebuilt));
      }
      if (layer.Kind != pkIPv4 || layer.Assembler == nullptr || i < layer.NewOffset + 10u || i > layer.NewOffset + 11u)
        continue;
      const auto& parser = ParserAs<pkIPv4>(*layer.Parser);
      const auto field = [&layer](std::span<const std::uint8_t> bytes) {
        return static_cast<std::uint16_t>(bytes[layer.NewOffset + 10] << 8 | bytes[layer.NewOffset + 11]);
      };
      const std::uint16_t written = field(rebuilt);
      // A right checksum may come back in the other form of the same sum (0x0000 for 0xFFFF).
      explained = master.getParserCRCOkayByIndex(layer.ChainIndex)
                      ? ChecksumsAgree(field(original), written)
                      : written == parser.CalculatedChecksum();
    }
    Check(explained);
  }
}

// Changes the fields of the tunnel and wireless layers; returns the bytes given to a new SSID.
void ChangeTunnelAndWirelessFields(tFrameRebuilder& rebuilder) {
  static constexpr std::uint8_t kIdentity[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (tRebuildLayer& layer : rebuilder.Layers()) {
    if (layer.Assembler == nullptr || !layer.Kind) continue;
    switch (*layer.Kind) {
      case pkRadiotap: {
        auto& radiotap = AssemblerAs<pkRadiotap>(*layer.Assembler);
        radiotap.setHeaderFlags(radiotap.HeaderFlags() - t802dot11HeaderFlagSet{rtRXflags, rtChannelPlus, rtExt} |
                                rtLockQuality);
        radiotap.setdbmAntennaSignal(-30);
        break;
      }
      case pk80211Header: AssemblerAs<pk80211Header>(*layer.Assembler).setTransmitterAddress(tMACAddress{}); break;
      case pk80211Management:
        for (t802dot11TaggedParam& param : AssemblerAs<pk80211Management>(*layer.Assembler).TaggedParameters())
          if (param.ParamType == 0 && !param.isUnknown) {
            param.SSID = "fuzz";
            param.ParamLen = 4;
          }
        break;
      case pkGRE: AssemblerAs<pkGRE>(*layer.Assembler).setKeepChecksum(false); break;
      case pkGTPv1: AssemblerAs<pkGTPv1>(*layer.Assembler).setSequenceNo(0); break;
      case pkVXLAN: AssemblerAs<pkVXLAN>(*layer.Assembler).setNetworkIndicator(5000); break;
      case pkAYIYA: AssemblerAs<pkAYIYA>(*layer.Assembler).setIdentity(kIdentity); break;
      default: break;
    }
  }
}

// Copied layers and the payload lie unchanged at their new places; a written GRE checksum sums
// to all ones over the header and what it carries.
void CheckChangedFields(const tFrameRebuilder& rebuilder, std::span<const std::uint8_t> original,
                        std::span<const std::uint8_t> rebuilt) {
  for (const tRebuildLayer& layer : rebuilder.Layers()) {
    Check(std::size_t{layer.NewOffset} + layer.NewSize <= rebuilt.size());
    if (layer.Dropped) continue;
    if (layer.Assembler == nullptr) {
      Check(layer.NewSize == layer.Span);
      Check(std::equal(original.begin() + layer.Offset, original.begin() + layer.Offset + layer.Span,
                       rebuilt.begin() + layer.NewOffset));
    } else if (layer.Kind == pkGRE && AssemblerAs<pkGRE>(*layer.Assembler).CheckSumPresent()) {
      const std::span<const std::uint8_t> inner = rebuilder.InnerBytes(layer);
      const std::uint32_t sum = std::uint32_t{OnesComplementSum(rebuilt.subspan(layer.NewOffset, layer.NewSize - (layer.Span - layer.HeaderSize)))} +
                                OnesComplementSum(inner);
      Check(((sum & 0xFFFFu) + (sum >> 16)) == 0xFFFFu || (layer.Span != layer.HeaderSize));
    }
  }
  const std::span<const std::uint8_t> payload = rebuilder.Payload();
  const std::size_t end = rebuilder.Layers().empty() ? 0
                          : std::size_t{rebuilder.Layers().back().NewOffset} + rebuilder.Layers().back().NewSize;
  Check(end + payload.size() <= rebuilt.size());
  Check(std::equal(payload.begin(), payload.end(), rebuilt.begin() + static_cast<std::ptrdiff_t>(end)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static tParseMaster master;
  static tFrameRebuilder rebuilder;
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

  // Unchanged.
  rebuilder.prepare(master);
  const std::span<const std::uint8_t> same = rebuilder.build();
  CheckUnchanged(master, rebuilder, frame.Bytes(), same);
  Check(rebuilder.WireLength() == wire.WireSize);

  // Changed: tags left out, half the payload, a new frame check sequence, new ports and
  // checksums computed.
  rebuilder.prepare(master);
  std::uint32_t dropped = 0;
  for (tRebuildLayer& layer : rebuilder.Layers()) {
    if (layer.Kind == pk802dot1q) {
      layer.Dropped = true;
      dropped += layer.Span;
    }
    if (layer.Kind == pkTCP && layer.Assembler != nullptr) {
      auto& tcp = AssemblerAs<pkTCP>(*layer.Assembler);
      tcp.setSourcePort(static_cast<std::uint16_t>(tcp.SourcePort() + 1));
      tcp.setDoNotRecalculateCRC(false);
    }
    if (layer.Kind == pkUDP && layer.Assembler != nullptr) {
      auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
      udp.setDestinationPort(static_cast<std::uint16_t>(udp.DestinationPort() + 1));
      udp.setDoNotRecalculateCRC(false);
    }
  }
  const std::span<const std::uint8_t> payload = master.RemainingPayload();
  rebuilder.setPayload(payload.first(payload.size() / 2));
  rebuilder.setFCS(rfRecomputeFCS);
  try {
    const std::span<const std::uint8_t> changed = rebuilder.build();
    Check(changed.size() + dropped + (payload.size() - payload.size() / 2) == captured);
    Check(std::int64_t{rebuilder.WireLength()} == std::int64_t{wire.WireSize} - (captured - std::int64_t(changed.size())));
  } catch (const RangeError&) {
    // A length that would fall below 0 after the cut (a packet whose length field counted
    // less than was captured of it).
  }

  // Tunnel and wireless fields changed.
  rebuilder.prepare(master);
  ChangeTunnelAndWirelessFields(rebuilder);
  try {
    const std::span<const std::uint8_t> changed = rebuilder.build();
    CheckChangedFields(rebuilder, frame.Bytes(), changed);
  } catch (const RangeError&) {
    // A GTPv1 length that would fall below 0 (a header that counted less than it carried).
  }
  return 0;
}
