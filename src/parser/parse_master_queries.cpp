// The read-only queries of the parse master: chain entries by position and by protocol,
// payload and padding, diagnostics and the summaries of a frame's chain.
#include <array>
#include <string>

#include "base/errors.h"
#include "parser/link_layer_parsers.h"
#include "parser/parse_master.h"

namespace vvd {

namespace {

// The position is the ordinal in tParsedProtocols, so the order must follow that enum: "Ethernet"
// answers for ordinal 0, "TCP" for 17. Too few names still compile and leave empty ones at the
// end.
constexpr std::array<std::string_view, kEnumCount<tParsedProtocols>> kProtocolNames = {
    "Ethernet", "LinuxCooked", "VLAN",   "ARP",    "MPLS",  "IPv4", "IPv6",   "ICMPv4",
    "ICMPv6",   "GRE",         "GTPv1",  "AYIYA",  "VXLAN", "ERSPAN", "CAPWAP", "Geneve",
    "TZSP",     "TCP",         "UDP",    "DNS",    "DHCPv4", "HTTP", "RTPS"};

}  // namespace

// Positions count from 1, so Index 1 reads chain_[0]; anything outside 1 to ParserCount() gives
// htNone instead of an exception.
tHeaderType tParseMaster::getParserTypeByIndex(std::int32_t Index) const noexcept {
  if (Index < 1 || Index > ParserCount()) return htNone;
  return chain_[static_cast<std::size_t>(Index - 1)].Anchor.HeaderType;
}

tFrameParser* tParseMaster::getParserByIndex(std::int32_t Index) noexcept {
  if (Index < 1 || Index > ParserCount()) return nullptr;
  return chain_[static_cast<std::size_t>(Index - 1)].Parser;
}

const tFrameParser* tParseMaster::getParserByIndex(std::int32_t Index) const noexcept {
  if (Index < 1 || Index > ParserCount()) return nullptr;
  return chain_[static_cast<std::size_t>(Index - 1)].Parser;
}

// False has three meanings: no such position, an entry with no checksum to check, or a wrong
// checksum.
bool tParseMaster::getParserCRCOkayByIndex(std::int32_t Index) const noexcept {
  if (Index < 1 || Index > ParserCount()) return false;
  const auto at = static_cast<std::size_t>(Index - 1);
  const tParseEntry& entry = chain_[at];
  if (entry.Check == tChecksumCheck::ccNone) return false;
  // verdicts_ runs parallel to chain_ and caches the result: 0 is not yet computed, 1 right, 2
  // wrong. This const method therefore writes, which matters if threads share the master.
  std::uint8_t& verdict = verdicts_[at];
  if (verdict == 0) verdict = checksumRight(entry) ? 1 : 2;
  return verdict == 1;
}

tParseEntry tParseMaster::getParserParseInfoByIndex(std::int32_t Index) const noexcept {
  if (Index < 1 || Index > ParserCount()) return tParseEntry{};
  return chain_[static_cast<std::size_t>(Index - 1)];
}

// Counts the entries carrying either code of the protocol, from the start of the chain. With
// htEthernet, htIPv4, htIPinIP, Occurrence 2 of ppIPv4 gives the third entry's parser; 0 counts as
// 1, and too high an Occurrence gives nullptr.
tFrameParser* tParseMaster::getParserByProtocol(tParsedProtocols Protocol, std::uint8_t Occurrence) {
  const tProtocolCodes codes = CodesOfProtocol(Protocol);
  // Tested before the chain, so a protocol without a searchable code throws even when the chain is
  // empty.
  if (codes.first == 0) throw InvalidArgumentError("Error: Can't find parser ID (tParseMaster.getParserByProtocol)");
  if (chain_.empty() || !parsedprotocolset_.contains(Protocol)) return nullptr;
  const int wanted = Occurrence == 0 ? 1 : Occurrence;
  int found = 0;
  for (tParseEntry& entry : chain_) {
    const tHeaderType code = entry.Anchor.HeaderType;
    if (code == codes.first || (codes.second != 0 && code == codes.second))
      if (++found == wanted) return entry.Parser;
  }
  return nullptr;
}

const tFrameParser* tParseMaster::getParserByProtocol(tParsedProtocols Protocol, std::uint8_t Occurrence) const {
  return const_cast<tParseMaster*>(this)->getParserByProtocol(Protocol, Occurrence);
}

std::span<const std::uint8_t> tParseMaster::RemainingPayload() const noexcept {
  // A negative length has to stop here: cast to size_t it would become a huge count for subspan.
  if (payloadLength_ <= 0) return {};
  return data_.subspan(payloadOffset_, static_cast<std::size_t>(payloadLength_));
}

tFrameChunk tParseMaster::RemainingPayloadCopy() const {
  tFrameChunk chunk;
  chunk.copyFrom(RemainingPayload());
  return chunk;
}

std::span<const std::uint8_t> tParseMaster::PaddingBytes() const noexcept {
  if (paddingByteCount_ <= 0) return {};
  return data_.subspan(paddingOffset_, static_cast<std::size_t>(paddingByteCount_));
}

tFrameChunk tParseMaster::PaddingByteCopy() const {
  tFrameChunk chunk;
  chunk.copyFrom(PaddingBytes());
  return chunk;
}

tDiagnosticMsg tParseMaster::getDiagnosticMsg(std::int32_t Index) const {
  if (Index < 1 || Index > getDiagnosticMsgCount())
    throw RangeError("Error: diagnostic message index out of bounds: " + std::to_string(Index) +
                     " (max: " + std::to_string(getDiagnosticMsgCount()) + ") (tParseMaster.getDiagnosticMsg)");
  return diagnostics_[static_cast<std::size_t>(Index - 1)];
}

std::string tParseMaster::VLANIDsAsString() const {
  if (vlanCount_ <= 0) return {};
  if (vlanCount_ == 1) return std::to_string(vlanID_);
  std::string text;
  // Only tags reached as 0x8100 are found by protocol; the others are left out.
  int occurrence = 0;
  // IDs are joined in chain order, so tags 100 and 200 give "100-200". An entry that fails the
  // cast below adds no text but still counts towards vlanCount_.
  for (const tParseEntry& entry : chain_) {
    if (entry.Anchor.HeaderType != htVLAN) continue;
    if (++occurrence > vlanCount_) break;
    const auto* tag = dynamic_cast<const t802dot1qParser*>(entry.Parser);
    if (tag == nullptr) continue;
    if (!text.empty()) text += '-';
    text += std::to_string(tag->VLANID());
  }
  return text;
}

// Only the leading entries decide: Ethernet, IPv4, UDP, DNS rates 1 whatever follows UDP, the same
// with one htVLAN after Ethernet rates 2, and Ethernet, MPLS, IPv4, TCP falls through to 10.
std::int32_t tParseMaster::ComplexityRating() const noexcept {
  const auto code = [&](std::int32_t index) { return getParserTypeByIndex(index); };
  const auto isIP = [](tHeaderType c) { return c == htIPv4 || c == htIPv6; };
  const auto isTransport = [](tHeaderType c) { return c == htTCP || c == htUDP; };
  const std::int32_t count = ParserCount();
  if (count <= 2) return 0;
  if (code(1) == htEthernet && isIP(code(2)) && isTransport(code(3))) return 1;
  // Must stay below the previous test, or a plain Ethernet, IP, TCP chain of three entries would
  // rate 0 instead of 1.
  if (count == 3) return 0;
  if (code(1) == htEthernet && code(2) == htVLAN && isIP(code(3)) && isTransport(code(4))) return 2;
  return 10;
}

std::string_view tParseMaster::ParsedProtocolName(tParsedProtocols Protocol) noexcept {
  const auto index = static_cast<std::size_t>(Ordinal(Protocol));
  return index < kProtocolNames.size() ? kProtocolNames[index] : std::string_view{};
}

// Names follow the ordinals, not the order of insertion: a set of TCP and IPv4 gives "IPv4,TCP",
// an empty set an empty string.
std::string tParseMaster::ParsedProtocolsToText(tParsedProtocolSet Protocols) {
  std::string text;
  for (std::size_t bit = 0; bit < kProtocolNames.size(); ++bit) {
    if (!Protocols.contains(static_cast<tParsedProtocols>(bit))) continue;
    if (!text.empty()) text += ',';
    text += kProtocolNames[bit];
  }
  return text;
}

}  // namespace vvd
