#include "assembly/transport_prepare.h"

#include <string>

#include "assembly/assembler_table.h"
#include "assembly/frame_rebuilder.h"
#include "assembly/icmp_assemblers.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/udp_assembler.h"
#include "base/byte_cursor.h"
#include "base/errors.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/udp_parser.h"

namespace vvd {

namespace {

// Gives the assembler the pseudo header of the nearest IP layer around the layer: from its
// assembler when it has one (the addresses the caller set), else from its parser.
template <class A>
void GivePseudoHeader(tFrameRebuilder& rebuild, const tRebuildLayer& layer, A& assembler, std::uint8_t protocol) {
  const tRebuildLayer* ip = rebuild.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr) return;
  if (*ip->Kind == pkIPv4) {
    assembler.setPseudoHeader(ip->Assembler != nullptr ? AssemblerAs<pkIPv4>(*ip->Assembler).PseudoHeader(protocol, 0)
                                                       : ParserAs<pkIPv4>(*ip->Parser).PseudoHeader());
  } else {
    assembler.setPseudoHeader(ip->Assembler != nullptr ? AssemblerAs<pkIPv6>(*ip->Assembler).PseudoHeader(protocol, 0)
                                                       : ParserAs<pkIPv6>(*ip->Parser).PseudoHeader());
  }
}

}  // namespace

void PrepareTCP(tFrameRebuilder& rebuild, tRebuildLayer& layer) {
  GivePseudoHeader(rebuild, layer, AssemblerAs<pkTCP>(*layer.Assembler), 6);
}

void PrepareUDP(tFrameRebuilder& rebuild, tRebuildLayer& layer) {
  auto& udp = AssemblerAs<pkUDP>(*layer.Assembler);
  GivePseudoHeader(rebuild, layer, udp, 17);
  const std::uint16_t parsed = ParserAs<pkUDP>(*layer.Parser).Length();
  if (parsed == 0) {
    udp.setTotalLength(0);  // a jumbogram's, or left to the offloading card: stays 0
    return;
  }
  const std::int64_t length = std::int64_t{parsed} + layer.InnerDelta();
  // A length below 8 in the capture stays as wrong as it was.
  if (length < 0 || length > 0xFFFF)
    throw RangeError("Error: UDP length " + std::to_string(length) + " is outside 0 to 65,535 (tFrameRebuilder.build)");
  udp.setTotalLength(static_cast<std::uint16_t>(length));
}

namespace {

// Whether the checksum of the message is to be computed: the message was captured whole (its
// parser could verify it), is not a fragment of a larger packet, is not quoted by an ICMP error
// (a quote is kept as the reporting router saw it, and is often cut after a few bytes), and
// the IP layer around it declares no more than is there.
bool WholeMessage(tFrameRebuilder& rebuild, const tRebuildLayer& layer, bool verified) {
  if (!verified || rebuild.EnclosingLayer(layer, {pkICMPv4, pkICMPv6}) != nullptr) return false;
  const tRebuildLayer* ip = rebuild.EnclosingLayer(layer, {pkIPv4, pkIPv6});
  if (ip == nullptr) return true;
  const tRebuildLayer* fragment = rebuild.EnclosingLayer(layer, {pkIPv6Fragment});
  if (fragment != nullptr && fragment > ip) return false;
  if (*ip->Kind == pkIPv4 && ParserAs<pkIPv4>(*ip->Parser).IsFragment()) return false;
  const std::int64_t declared = *ip->Kind == pkIPv4 ? std::int64_t{ParserAs<pkIPv4>(*ip->Parser).IPPayloadLength()}
                                                    : std::int64_t{ParserAs<pkIPv6>(*ip->Parser).IPPayloadLength()};
  const std::int64_t end = std::int64_t{layer.Offset} + layer.Span + layer.InnerOldLength;
  return declared <= end - (std::int64_t{ip->Offset} + ip->HeaderSize);
}

}  // namespace

bool CapturedICMPChecksumRight(tFrameRebuilder& rebuild, const tRebuildLayer& layer) {
  if (!layer.Kind || layer.Parser == nullptr) return false;
  ByteCursor frame(layer.Parser->FrameData());
  frame.skip(layer.Offset);
  if (*layer.Kind == pkICMPv4) {
    const auto& parser = ParserAs<pkICMPv4>(*layer.Parser);
    const std::span<const std::uint8_t> message = frame.bytes(parser.SectionLength());
    return frame.ok() && parser.SectionLength() >= 4 &&
           ChecksumsAgree(parser.Checksum(), ICMPv4Checksum(message, std::span<const std::uint8_t>{}));
  }
  if (*layer.Kind == pkICMPv6) {
    const auto& parser = ParserAs<pkICMPv6>(*layer.Parser);
    const tRebuildLayer* ip = rebuild.EnclosingLayer(layer, {pkIPv6});
    const std::span<const std::uint8_t> message = frame.bytes(parser.SectionLength());
    if (ip == nullptr || !frame.ok() || parser.SectionLength() < 4) return false;
    tIPv6PseudoHeader pseudo = ParserAs<pkIPv6>(*ip->Parser).PseudoHeader();
    pseudo.L4Length = parser.SectionLength();
    return ChecksumsAgree(parser.Checksum(), ICMPv6Checksum(pseudo, message, std::span<const std::uint8_t>{}));
  }
  return false;
}

// A message whose checksum cannot be computed keeps the value held (the parsed one unless the
// caller set another); a wrong one held cannot be checked against it and is kept as it is.
template <class Assembler>
void KeepUncomputableChecksum(Assembler& icmp, std::uint16_t parsed) {
  if (!icmp.KeepsChecksum()) icmp.setChecksum(parsed);
  else if (icmp.KeepsChecksumOnlyWhileWrong()) icmp.setChecksum(icmp.Checksum());
}

void PrepareICMPv4(tFrameRebuilder& rebuild, tRebuildLayer& layer) {
  const auto& parser = ParserAs<pkICMPv4>(*layer.Parser);
  auto& icmp = AssemblerAs<pkICMPv4>(*layer.Assembler);
  const bool verified = !parser.ChecksumHeader().empty() || CapturedICMPChecksumRight(rebuild, layer);
  if (!WholeMessage(rebuild, layer, verified)) KeepUncomputableChecksum(icmp, parser.Checksum());
}

void PrepareICMPv6(tFrameRebuilder& rebuild, tRebuildLayer& layer) {
  const auto& parser = ParserAs<pkICMPv6>(*layer.Parser);
  auto& icmp = AssemblerAs<pkICMPv6>(*layer.Assembler);
  const tRebuildLayer* ip = rebuild.EnclosingLayer(layer, {pkIPv6});
  if (ip != nullptr)
    icmp.setPseudoHeader(ip->Assembler != nullptr ? AssemblerAs<pkIPv6>(*ip->Assembler).PseudoHeader(58, 0)
                                                  : ParserAs<pkIPv6>(*ip->Parser).PseudoHeader());
  const bool verified = !parser.ChecksumHeader().empty() || CapturedICMPChecksumRight(rebuild, layer);
  if (ip == nullptr || !WholeMessage(rebuild, layer, verified)) KeepUncomputableChecksum(icmp, parser.Checksum());
}

}  // namespace vvd
