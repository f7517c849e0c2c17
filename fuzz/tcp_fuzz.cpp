// The TCP parser on arbitrary segments. The first input byte chooses how the frame is cut: the
// section length (IP payload length) below, at or above the captured bytes, and whether the
// frame counts as sliced (wire length above the captured length); the rest is the segment,
// preceded by a few bytes of a lower layer so that the header does not start at offset 0.
//
// What must hold: no read outside the frame, no exception; a kept layer lies inside the
// captured bytes; a clean walk leaves payload = section - header length; the checksum bytes
// are the whole section or nothing; the option lists stay within what 40 option bytes (and a last option
// reaching past them) allow.
#include <cstddef>
#include <cstdint>
#include <span>

#include "parser/tcp_parser.h"

namespace {

using namespace vvd;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  const std::span<const std::uint8_t> frame(data + 1, size - 1);
  const std::uint32_t offset = selector & 0x03u;  // 0 to 3 bytes before the header
  const auto captured = static_cast<std::uint32_t>(frame.size());
  const std::uint32_t fromHeader = captured > offset ? captured - offset : 0;
  std::uint32_t section = fromHeader;
  switch ((selector >> 2) & 0x03u) {
    case 1: section = fromHeader / 2; break;
    case 2: section = fromHeader + 40; break;
    case 3: section = fromHeader > 8 ? fromHeader - 8 : 0; break;
    default: break;
  }
  const std::uint32_t wire = (selector & 0x10u) ? captured + 100 : captured;

  tTCPParser parser(frame, offset, wire, 1, section);
  const bool plausible = parser.checkIsPlausible();
  const tParseResult result = parser.parse();
  Check(plausible);
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
  (void)parser.GetFlowStateRecord();

  Check(parser.ExactOptionList().size() <= 40);
  Check(parser.PaddingBytes().Count <= parser.PaddingLength());
  Check(parser.TCPSectionBytes().empty() || parser.TCPSectionBytes().size() == section);
  if (result == prSuccess || result == prFailPayloadTruncated || result == prOptionsTruncated) {
    Check(parser.HeaderLength() >= 20);
    Check(parser.LayerSize() >= 20 && parser.LayerSize() <= parser.HeaderLength());
    Check(parser.LayerSize() <= fromHeader && parser.LayerSize() <= section);
    Check(parser.NextAnchor().Offset == offset + parser.HeaderLength());
    // The last option may reach past the header's end (up to 255 bytes) inside the section.
    Check(parser.SACKRanges().size() <= (40 + 255) / 8);
    Check(parser.FastOpenOptionList().size() <= 20);
    if (parser.TCPOptionsSet().contains(tcpOptionsTruncated)) {
      Check(parser.PayloadLength() == 0);
    } else {
      Check(parser.HeaderLength() <= section);
      Check(parser.PayloadLength() == section - parser.HeaderLength());
    }
  }
  if (result == prSuccess) Check(!parser.TCPSectionBytes().empty());
  return 0;
}
