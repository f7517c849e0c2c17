// ICMP and ICMPv6 parsers on arbitrary messages. The first input byte chooses the parser and
// how much of the frame was on the wire, the next two the section length (the IP payload
// length that carries the message); the rest is the frame, with the message at offset 0.
//
// What must hold: no parser reads outside the frame or its section, or throws; a decoded
// message lies inside both, its next header after its start and not past its section; the
// payload and the checksum bytes are views inside the section; every neighbour-discovery
// option lies inside the section.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "parser/icmp_parsers.h"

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

// Frame offset after the section's last captured byte.
std::uint64_t SectionEnd(const tFrameParser& parser, std::uint32_t section) {
  const std::uint64_t end = std::uint64_t{parser.FrameOffset()} + section;
  return end < parser.FrameLength() ? end : parser.FrameLength();
}

template <class P>
void CheckMessage(const P& parser, tParseResult result, std::uint32_t section) {
  for (std::size_t i = 1; i <= parser.getDiagnosticMsgCount(); ++i) (void)parser.getDiagnosticMsg(i).DisplayText();
  if (result != prSuccess && result != prFailPayloadTruncated) return;
  const std::uint64_t start = parser.FrameOffset();
  const std::uint64_t end = SectionEnd(parser, section);
  Check(parser.LayerSize() >= 4);
  Check(start + parser.LayerSize() <= end);
  Check(parser.NextAnchor().Offset > start);
  Check(parser.NextAnchor().Offset <= end || parser.NextAnchor().HeaderType != htNoNextHeader);
  Check(parser.NextAnchor().Offset <= start + section);
  Check(parser.Payload().size() == parser.PayloadLength());
  Check(parser.PayloadLength() == 0 || parser.PayloadOffset() + std::uint64_t{parser.PayloadLength()} <= end);
  Check(parser.ChecksumHeader().size() <= end - start);
  Check(result == prSuccess || parser.ChecksumHeader().empty());
  Check(parser.PayloadAsString().size() == parser.PayloadLength());
  (void)parser.HeaderAsWordBuffer();
  (void)parser.PayloadAsWordBuffer();
}

void RunICMPv4(std::span<const std::uint8_t> frame, std::uint32_t offset, std::uint32_t wire, std::uint32_t section) {
  tICMPv4Parser parser(frame, offset, wire, 1, section);
  (void)parser.checkIsPlausible();
  const tParseResult result = parser.parse();
  CheckMessage(parser, result, section);
  if (result == prSuccess || result == prFailPayloadTruncated) {
    Check(parser.OSILayer() == 3);
    (void)parser.CalculatedChecksum();
  }
}

void RunICMPv6(std::span<const std::uint8_t> frame, std::uint32_t offset, std::uint32_t wire, std::uint32_t section) {
  tICMPv6Parser parser(frame, offset, wire, 1, section);
  (void)parser.checkIsPlausible();
  const tParseResult result = parser.parse();
  CheckMessage(parser, result, section);
  if (result != prSuccess && result != prFailPayloadTruncated) return;
  Check(parser.OSILayer() == 4);
  (void)parser.CalculatedChecksum(tIPv6PseudoHeader{});
  const std::uint64_t end = SectionEnd(parser, section);
  Check(parser.NextAnchor().Offset <= end);
  std::uint64_t optionBytes = 0;
  for (const tICMPv6NDOption& option : parser.OptionList()) {
    Check(option.option_len >= 8 && option.option_len % 8 == 0);
    optionBytes += option.option_len;
    Check(option.DNSServerList.size() <= option.option_len / 16);
    // Labels come from inside the option; compression pointers may repeat them, at most six
    // levels deep.
    for (const tFQDN& name : option.DNSDomainNameList) Check(name.FullFQDN.size() < 6u * option.option_len);
  }
  Check(optionBytes <= end - parser.FrameOffset());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t selector = data[0];
  const std::uint32_t section = std::uint32_t{data[1]} << 8 | data[2];
  const std::span<const std::uint8_t> frame(data + 3, size - 3);
  const auto captured = static_cast<std::uint32_t>(frame.size());
  const std::uint32_t wire = (selector & 0x30) == 0x10 ? captured + 100 : captured;
  // Also a section that runs to the end of the captured bytes, as a plain message would.
  for (const std::uint32_t length : {section, captured}) {
    if ((selector & 1) == 0) {
      RunICMPv4(frame, 0, wire, length);
    } else {
      RunICMPv6(frame, 0, wire, length);
    }
  }
  return 0;
}
