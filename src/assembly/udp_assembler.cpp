#include "assembly/udp_assembler.h"

#include <string>

#include "assembly/layer4_checksums.h"
#include "base/errors.h"
#include "parser/header_layouts.h"

namespace vvd {

namespace {
using L = layout::UDP;
}  // namespace


void tUDPAssembler::CopyFromParser(const tUDPParser& Parser) noexcept {
  sourceport_ = Parser.SourcePort();
  destinationport_ = Parser.DestinationPort();
  // Not marked as captured: a UDP checksum of 0 says "no checksum", never the 0xFFFF a computed
  // 0 is sent as, so a computed sum is written as computed.
  checksum_.Value = Parser.Checksum();
  checksum_.Keep = true;
}

std::int32_t tUDPAssembler::doDetermineAssemblySize() { return L::Size; }

void tUDPAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) {
  const std::uint64_t written = L::Size + inner.size();
  if (forcedtotallength_ >= 0) {
    totallength_ = static_cast<std::uint16_t>(forcedtotallength_);
  } else {
    if (written > 0xFFFF)
      throw RangeError("Error: UDP length " + std::to_string(written) + " is outside 8 to 65,535 (tUDPAssembler.Assemble)");
    totallength_ = static_cast<std::uint16_t>(written);
  }
  PutField<L::SourcePort>(layer, sourceport_);
  PutField<L::DestinationPort>(layer, destinationport_);
  PutField<L::Length>(layer, totallength_);
  PutField<L::Checksum>(layer, 0);
  CheckWritten(layer, L::Size, "tUDPAssembler.Assemble");

  std::uint16_t computed = 0;
  if (!checksum_.Keep) {
    const std::span<const std::uint8_t> header = layer.all();
    if (iplayerversion_ == 6) {
      tIPv6PseudoHeader pseudo = ipv6pseudoheader_;
      pseudo.L4Length = static_cast<std::uint32_t>(written);
      computed = ExtendUDPChecksum(UDPChecksumIPv6(pseudo, header), inner);
    } else {
      tIPv4PseudoHeader pseudo = ipv4pseudoheader_;
      pseudo.Protocol = 17;
      pseudo.L4Length = static_cast<std::uint32_t>(written);
      computed = ExtendUDPChecksum(UDPChecksumIPv4(pseudo, header), inner);
    }
  }
  // A checksum spoilt on purpose is never 0, which over IPv4 would read as "no checksum".
  PutField<L::Checksum>(layer, checksum_.Resolve(computed));
}

}  // namespace vvd
