#include "parser/udp_parser.h"

namespace vvd {

namespace {

constexpr std::uint32_t kUDPHeader = 8;
// An RTPS message begins with these four bytes; at least six payload bytes must be there.
constexpr std::uint8_t kRTPSMagic[4] = {'R', 'T', 'P', 'S'};
constexpr std::uint64_t kRTPSMinimum = 6;

}  // namespace

tParseResult tUDPParser::doParse() {
  osiLayer_ = 4;
  layerSize_ = kUDPHeader;
  sectionwordslen_ = 0;
  ByteCursor cursor = headerCursor();
  if (!cursor.has(kUDPHeader)) return prFailUndersize;
  sourceport_ = cursor.u16be();
  destinationport_ = cursor.u16be();
  length_ = cursor.u16be();
  crc_ = cursor.u16be();

  tParseResult result = prSuccess;
  const std::uint64_t start = FrameOffset();
  if (FrameLength() == WireLength() && start + length_ <= FrameLength())
    sectionwordslen_ = length_;
  else
    result = prFailPayloadTruncated;

  // Payload bytes inside the section (the section is already cut at the captured bytes).
  const std::int64_t sectionPayload = lastoffset_ + 1 - static_cast<std::int64_t>(start + kUDPHeader);
  if (length_ <= kUDPHeader || CapturedFromHeader() <= kUDPHeader) {
    setNext(htNoNextHeader, kUDPHeader);
  } else if (sectionPayload >= static_cast<std::int64_t>(kRTPSMinimum) && cursor.peekU8(0) == kRTPSMagic[0] &&
             cursor.peekU8(1) == kRTPSMagic[1] && cursor.peekU8(2) == kRTPSMagic[2] &&
             cursor.peekU8(3) == kRTPSMagic[3]) {
    setNext(htRTPS, kUDPHeader);
  } else {
    setNext(htDecideByPort, kUDPHeader);
  }
  return result;
}

}  // namespace vvd
