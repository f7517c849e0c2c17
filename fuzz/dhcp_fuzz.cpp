// The DHCPv4 parser on arbitrary messages. The first two input bytes give the section length
// (big-endian; the UDP payload length the parse master would pass); the rest is the frame,
// parsed from offset 0 and, when long enough, from offset 8 as behind a UDP header.
//
// What must hold: no read outside the frame or the section, no exception; the layer lies
// inside the section; every view (texts, address lists, value bytes) lies inside the section;
// name lists hold at most ten names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "parser/dhcp_parser.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckInside(std::span<const std::uint8_t> section, const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  Check(p >= section.data() && p + size <= section.data() + section.size());
}

void ParseAt(std::span<const std::uint8_t> frame, std::uint32_t offset, std::uint32_t sectionLength) {
  tDHCPv4Parser parser(frame, offset, sectionLength, static_cast<std::uint32_t>(frame.size()), 1);
  const tParseResult result = parser.parse();
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
  if (result != prSuccess) return;
  const std::size_t captured = offset < frame.size() ? frame.size() - offset : 0;
  const std::span<const std::uint8_t> section = frame.subspan(offset, std::min<std::size_t>(sectionLength, captured));
  Check(parser.LayerSize() >= 240);
  Check(parser.LayerSize() <= section.size());
  Check(parser.NextAnchor().Offset == offset + parser.LayerSize());
  CheckInside(section, parser.ServerHostName().data(), parser.ServerHostName().size());
  CheckInside(section, parser.BootFileName().data(), parser.BootFileName().size());
  CheckInside(section, parser.DHCPOptionalMessage().data(), parser.DHCPOptionalMessage().size());
  CheckInside(section, parser.DHCPNameServers().bytes().data(), parser.DHCPNameServers().bytes().size());
  for (const tDHCPv4OptionHdr& option : parser.OptionList()) {
    CheckInside(section, option.addresslist.bytes().data(), option.addresslist.bytes().size());
    CheckInside(section, option.text.data(), option.text.size());
    CheckInside(section, option.Value.data(), option.Value.size());
    CheckInside(section, option.ParamReqList.data(), option.ParamReqList.size());
    Check(option.FQDNList.size() <= kDHCPv4MaxNames && option.FQDNCount == option.FQDNList.size());
    for (std::size_t i = 0; i < option.addresslist.size(); ++i) (void)option.addresslist[i];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t sectionLength = std::uint32_t{data[0]} << 8 | data[1];
  const std::span<const std::uint8_t> frame(data + 2, size - 2);
  ParseAt(frame, 0, sectionLength);
  ParseAt(frame, 0, static_cast<std::uint32_t>(frame.size()));
  if (frame.size() > 8) ParseAt(frame, 8, sectionLength);
  return 0;
}
