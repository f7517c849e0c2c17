#include "assembly/transport_prepare.h"

#include <string>

#include "assembly/assembler_table.h"
#include "assembly/frame_rebuilder.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/udp_assembler.h"
#include "base/errors.h"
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

}  // namespace vvd
