// The UDP and DNS parsers on arbitrary datagrams. The first input byte chooses the section
// length (IP payload length) below, at or above the captured bytes, whether the frame counts
// as sliced, whether the DNS layer sits under TCP and whether unknown record types are
// reported; the rest is a UDP datagram. The DNS parser reads the UDP payload as the parse
// master would, and also the whole input as one message.
//
// What must hold: no read outside the frame, no exception; UDP takes 8 bytes and its checksum
// bytes are its Length bytes or nothing; DNS is never plausible under TCP, its layer lies
// inside the captured bytes, and every record it keeps took bytes of its own (large counts in
// a short message end at the message's end).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "parser/dns_parser.h"
#include "parser/udp_parser.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ParseDNS(std::span<const std::uint8_t> frame, std::uint32_t offset, std::uint32_t wire, std::uint32_t section,
              tHeaderType parent, bool skipUnknown) {
  tDNSParser dns(frame, offset, wire, 2, section);
  dns.setParentAnchor({parent, 0});
  dns.setSkipWarningAboutUnknownRecTypes(skipUnknown);
  const bool plausible = dns.checkIsPlausible();
  if (parent == htTCP) Check(!plausible);
  const tParseResult result = dns.parse();
  for (std::size_t i = 1; i <= dns.getDiagnosticMsgCount(); ++i) (void)dns.getDiagnosticMsg(i).DisplayText();
  const std::uint64_t captured = frame.size() > offset ? frame.size() - offset : 0;
  Check(dns.LayerSize() <= captured && dns.LayerSize() <= section);
  Check(dns.NextAnchor().Offset == offset + dns.LayerSize());
  // A query takes at least 5 bytes (root name, type, class), a record at least 11, a failed
  // record kept at the end at least 1.
  const std::uint64_t queries = dns.QueryRecordSet().size() + dns.ZoneRecordSet().size();
  const std::uint64_t records = dns.AnswerRecordSet().size() + dns.NSRecordSet().size() +
                                dns.AdditionalRecordSet().size() + dns.PrerequisitesRecordSet().size() +
                                dns.UpdateRecordSet().size();
  const std::uint64_t bytes = std::min<std::uint64_t>(captured, section);
  const std::uint64_t needed = 12 + queries * 5 + (records > 0 ? (records - 1) * 11 + 1 : 0);
  Check(queries + records == 0 || needed <= bytes);
  if (result == prSuccess) Check(bytes >= 14);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  const auto captured = static_cast<std::uint32_t>(frame.size());
  std::uint32_t section = captured;
  switch (selector & 0x03u) {
    case 1: section = captured / 2; break;
    case 2: section = captured + 64; break;
    case 3: section = captured > 3 ? captured - 3 : 0; break;
    default: break;
  }
  const std::uint32_t wire = (selector & 0x04u) ? captured + 10 : captured;
  const tHeaderType parent = (selector & 0x08u) ? htTCP : htUDP;
  const bool skipUnknown = (selector & 0x10u) != 0;

  tUDPParser udp(frame, 0, wire, 1, section);
  Check(udp.checkIsPlausible());
  const tParseResult result = udp.parse();
  Check(udp.LayerSize() == 8);
  Check(udp.UDPSectionBytes().empty() || udp.UDPSectionBytes().size() == udp.Length());
  if (result == prSuccess || result == prFailPayloadTruncated) {
    Check(udp.NextAnchor().Offset == 8);
    if (udp.NextAnchor().HeaderType == htRTPS) Check(section >= 14 && captured >= 14);
    ParseDNS(frame, 8, wire, section >= 8 ? section - 8 : 0, parent, skipUnknown);
  }
  ParseDNS(frame, 0, wire, section, parent, skipUnknown);
  return 0;
}
