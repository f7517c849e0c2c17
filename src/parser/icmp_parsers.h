#pragma once
// Parsers of ICMP (IPv4) and ICMPv6 with the neighbour-discovery messages and their options.
//
// Both are created with the section length: the bytes from the message's start to the end of
// the IP payload that carries it. The message never reaches past that (Ethernet padding and a
// frame check sequence after the packet are not ICMP data) nor past the captured bytes.
//
// Each known message type first checks that its fixed part lies in the section (8 bytes; 16
// for a router advertisement, 24 for neighbour solicitation and advertisement, 40 for a
// redirect) and answers prFailUndersize otherwise; any type needs its first 4 bytes.
//
// Next headers:
//   echo (ICMP 0/8, ICMPv6 128/129)      no next header (59) after the echo data
//   ICMP 3, 5, 11; ICMPv6 1 to 4         the quoted IP header at +8 (0x0800 resp. 41)
//   ICMPv6 133 to 137                    59 after the last option, or 41 at the packet inside
//                                        a redirected-header option
//   other types                          none (0xFFFFF) at +8
//
// Checksums: the parse master compares Checksum() with CalculatedChecksum(); the words are
// summed straight from the frame. They can be verified only when the frame is complete
// (captured length = wire length, at most 9018 bytes) and the whole section is captured;
// otherwise parse answers prFailPayloadTruncated (the layer is kept) and ChecksumHeader() is
// empty.
//
// The echo data and the quoted bytes are views of the frame (Payload()), never copies.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/checksums.h"
#include "base/domain_names.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"

namespace vvd {

// Frames longer than this are not checksummed (jumbo frames and larger).
inline constexpr std::uint32_t kMaxChecksummedFrame = 9018;

// ---------------------------------------------------------------------------------------------
// ICMP (IPv4)

inline constexpr std::uint8_t kICMPv4EchoReply = 0;
inline constexpr std::uint8_t kICMPv4Unreachable = 3;
inline constexpr std::uint8_t kICMPv4Redirect = 5;
inline constexpr std::uint8_t kICMPv4EchoRequest = 8;
inline constexpr std::uint8_t kICMPv4TimeExceeded = 11;

class tICMPv4Parser final : public tFrameParser {
public:
  // sectionLength: the IP payload length of the packet that carries the message.
  tICMPv4Parser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t wireLength,
                std::uint64_t frameIndex, std::uint32_t sectionLength) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex), sectionlen_(sectionLength) {}

  std::uint8_t ICMPType() const noexcept { return type_; }
  std::uint8_t ICMPCode() const noexcept { return code_; }
  std::uint16_t Checksum() const noexcept { return checksum_; }
  // The bytes after the 8-byte header up to the end of the section (or of the captured
  // bytes): the echo data, or the datagram an error message quotes.
  std::span<const std::uint8_t> Payload() const noexcept { return frameSpan(payloadoffset_, payloadlength_); }
  std::uint32_t PayloadLength() const noexcept { return payloadlength_; }
  // Frame offset of the payload's first byte.
  std::uint32_t PayloadOffset() const noexcept { return payloadoffset_; }
  std::uint16_t EchoIdentifier() const noexcept { return echo_identifier_; }
  std::uint16_t EchoSequence() const noexcept { return echo_sequence_; }
  // Unreachable with code 4 (fragmentation needed).
  std::uint16_t NextHopMTU() const noexcept { return next_hop_mtu_; }
  const tIPv4Address& RedirectGwy() const noexcept { return redirect_gwy_; }
  // Time exceeded: the length byte of the quoted datagram times 4.
  std::uint16_t OriginalDatagramLength() const noexcept { return originaldatagramlength_; }
  std::uint32_t SectionLength() const noexcept { return sectionlen_; }

  // The 8-byte header (fewer when the message is shorter) that enters the checksum; empty
  // when the checksum cannot be verified.
  std::span<const std::uint8_t> ChecksumHeader() const noexcept { return frameSpan(FrameOffset(), checksumheaderlen_); }
  std::uint16_t CalculatedChecksum() const noexcept { return ICMPv4Checksum(ChecksumHeader(), Payload()); }
  tBufferWords HeaderAsWordBuffer() const { return BytesToBufferWords(ChecksumHeader()); }
  tBufferWords PayloadAsWordBuffer() const { return BytesToBufferWords(Payload()); }
  // One character per payload byte.
  std::string PayloadAsString() const;

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  std::uint32_t sectionlen_ = 0;
  std::uint8_t type_ = 0;
  std::uint8_t code_ = 0;
  std::uint16_t checksum_ = 0;
  std::uint32_t payloadoffset_ = 0;
  std::uint32_t payloadlength_ = 0;
  std::uint32_t checksumheaderlen_ = 0;
  std::uint16_t echo_identifier_ = 0;
  std::uint16_t echo_sequence_ = 0;
  std::uint16_t next_hop_mtu_ = 0;
  tIPv4Address redirect_gwy_;
  std::uint16_t originaldatagramlength_ = 0;
};

// ---------------------------------------------------------------------------------------------
// ICMPv6

inline constexpr std::uint8_t kICMPv6Unreachable = 1;
inline constexpr std::uint8_t kICMPv6PacketTooBig = 2;
inline constexpr std::uint8_t kICMPv6TimeExceeded = 3;
inline constexpr std::uint8_t kICMPv6ParameterProblem = 4;
inline constexpr std::uint8_t kICMPv6EchoRequest = 128;
inline constexpr std::uint8_t kICMPv6EchoReply = 129;
inline constexpr std::uint8_t kICMPv6RouterSolicitation = 133;
inline constexpr std::uint8_t kICMPv6RouterAdvertisement = 134;
inline constexpr std::uint8_t kICMPv6NeighborSolicitation = 135;
inline constexpr std::uint8_t kICMPv6NeighborAdvertisement = 136;
inline constexpr std::uint8_t kICMPv6Redirect = 137;

// Neighbour-discovery option types.
inline constexpr std::uint8_t kNDOptionSourceLinkLayer = 1;
inline constexpr std::uint8_t kNDOptionTargetLinkLayer = 2;
inline constexpr std::uint8_t kNDOptionPrefixInformation = 3;
inline constexpr std::uint8_t kNDOptionRedirectedHeader = 4;
inline constexpr std::uint8_t kNDOptionMTU = 5;
inline constexpr std::uint8_t kNDOptionRecursiveDNSServer = 25;
inline constexpr std::uint8_t kNDOptionDNSSearchList = 31;

// Router advertisement flags: byte 5 bits 7 (managed), 6 (other), 5 (home agent), 2 (proxy),
// 1 (reserved).
enum class tICMPv6RtrAdvtFlags : std::uint8_t { rfManaged, rfOther, rfHomeAgent, rfProxy, rfReserved };
using enum tICMPv6RtrAdvtFlags;
template <>
inline constexpr std::size_t kEnumCount<tICMPv6RtrAdvtFlags> = 5;
using tICMPv6RtrAdvtFlagSet = EnumSet<tICMPv6RtrAdvtFlags>;

// Default router preference (bits 3 and 4 of byte 5: 0 medium, 1 high, 2 reserved, 3 low);
// rpNone before a router advertisement was decoded.
enum class tICMPv6RtrPreference : std::uint8_t { rpNone, rpLow, rpMedium, rpHigh, rpReserved };
using enum tICMPv6RtrPreference;
template <>
inline constexpr std::size_t kEnumCount<tICMPv6RtrPreference> = 5;

// Neighbour advertisement flags: bits 31 (router), 30 (solicited), 29 (override).
enum class tICMPv6NDAdvFlags : std::uint8_t { afRouter, afSolicited, afOverride };
using enum tICMPv6NDAdvFlags;
template <>
inline constexpr std::size_t kEnumCount<tICMPv6NDAdvFlags> = 3;
using tICMPv6NDAdvFlagSet = EnumSet<tICMPv6NDAdvFlags>;

// Prefix information flags: bits 7 (on-link), 6 (autonomous), 5 (router address).
enum class tIPv6PrefixOptionFlags : std::uint8_t { poOnLink, poAutonomous, poRouterAddress };
using enum tIPv6PrefixOptionFlags;
template <>
inline constexpr std::size_t kEnumCount<tIPv6PrefixOptionFlags> = 3;
using tIPv6PrefixOptionFlagSet = EnumSet<tIPv6PrefixOptionFlags>;

// One neighbour-discovery option. The fields of other option types keep their reset values;
// the two lists hold entries only for DNS server and search-list options.
struct tICMPv6NDOption {
  std::uint8_t option_type = 0;
  std::uint32_t option_len = 0;  // the option's length in bytes (8 times the length byte)
  tMACAddress MACAddress;        // link-layer address options
  std::uint8_t PrefixLength = 0;
  tIPv6PrefixOptionFlagSet PrefixFlags;
  std::uint8_t PrefixReserved = 0;  // low 5 bits of the flags byte
  std::uint32_t PrefixValidLifetime = 0;
  std::uint32_t PrefixPrefLifetime = 0;
  tIPv6Address PrefixAddress;  // with the prefix length
  std::uint32_t DNSLifeTime = 0;
  std::vector<tIPv6Address> DNSServerList;  // prefix length 64
  std::vector<tFQDN> DNSDomainNameList;
  std::uint32_t MTU = 0;

  void initialize() { *this = tICMPv6NDOption{}; }
};

// Router and neighbour messages carry a handful of options.
using tICMPv6NDOptionList = tInlineList<tICMPv6NDOption, 4>;

class tICMPv6Parser final : public tFrameParser {
public:
  // sectionLength: the IPv6 payload length of the packet that carries the message.
  tICMPv6Parser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t wireLength,
                std::uint64_t frameIndex, std::uint32_t sectionLength) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex), sectionlen_(sectionLength) {}

  std::uint8_t ICMPType() const noexcept { return type_; }
  std::uint8_t ICMPCode() const noexcept { return code_; }
  std::uint16_t Checksum() const noexcept { return checksum_; }
  std::uint32_t SectionLength() const noexcept { return sectionlen_; }
  // Frame offset of the section's last captured byte (FrameOffset() - 1 when none is).
  std::int64_t LastOffset() const noexcept;

  // Echo messages: the data after the 8-byte header up to the end of the section (or of the
  // captured bytes). Empty for other types.
  std::span<const std::uint8_t> Payload() const noexcept { return frameSpan(payloadoffset_, payloadlength_); }
  std::uint32_t PayloadLength() const noexcept { return payloadlength_; }
  std::uint32_t PayloadOffset() const noexcept { return payloadoffset_; }
  std::uint16_t EchoIdentifier() const noexcept { return echo_identifier_; }
  std::uint16_t EchoSequence() const noexcept { return echo_sequence_; }
  std::uint32_t NextHopMTU() const noexcept { return next_hop_mtu_; }
  std::uint32_t ParameterProblemOffset() const noexcept { return problem_offset_; }
  const tMACAddress& SourceLinkLayerAddress() const noexcept { return source_linklayer_addr_; }
  const tMACAddress& TargetLinkLayerAddress() const noexcept { return target_linklayer_addr_; }
  const tIPv6Address& NDTargetAddress() const noexcept { return nd_target_address_; }
  const tIPv6Address& RedirectTargetAddress() const noexcept { return redirect_target_address_; }
  const tIPv6Address& RedirectDestinationAddress() const noexcept { return redirect_dest_address_; }
  std::uint8_t RAHopLimit() const noexcept { return router_hoplimit_; }
  tICMPv6RtrAdvtFlagSet RAFlags() const noexcept { return routeradv_flags_; }
  tICMPv6RtrPreference RAPreference() const noexcept { return router_preference_; }
  std::uint16_t RALifeTime() const noexcept { return router_lifetime_; }
  std::uint32_t RAReachableTime() const noexcept { return router_reachtime_; }
  std::uint32_t RARetransTimer() const noexcept { return router_retranstime_; }
  // From an MTU option.
  std::uint32_t RAMTU() const noexcept { return router_mtu_; }
  tICMPv6NDAdvFlagSet NeighborAdvertisementFlags() const noexcept { return neighboradv_flags_; }
  // The options in message order.
  const tICMPv6NDOptionList& OptionList() const noexcept { return optionlist_; }

  // The bytes that enter the checksum besides Payload(): the first 8 bytes of an echo, the
  // whole section otherwise; empty when the checksum cannot be verified.
  std::span<const std::uint8_t> ChecksumHeader() const noexcept { return frameSpan(FrameOffset(), checksumheaderlen_); }
  // With the pseudo header of the IPv6 layer that carries the message.
  std::uint16_t CalculatedChecksum(const tIPv6PseudoHeader& pseudo) const noexcept {
    return ICMPv6Checksum(pseudo, ChecksumHeader(), Payload());
  }
  tBufferWords HeaderAsWordBuffer() const { return BytesToBufferWords(ChecksumHeader()); }
  tBufferWords PayloadAsWordBuffer() const { return BytesToBufferWords(Payload()); }
  std::string PayloadAsString() const;

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  // Walks the options from frame offset start to the end of the section; sets the next
  // anchor (41 at a redirected packet, else 59 after the last option).
  void walkOptions(std::uint32_t start);
  void decodeOption(tICMPv6NDOption& option, ByteCursor body, std::uint32_t optionOffset);
  void resetFields() noexcept;

  std::uint32_t sectionlen_ = 0;
  std::uint32_t sectionend_ = 0;  // frame offset after the section's last captured byte
  std::uint8_t type_ = 0;
  std::uint8_t code_ = 0;
  std::uint16_t checksum_ = 0;
  std::uint32_t payloadoffset_ = 0;
  std::uint32_t payloadlength_ = 0;
  std::uint32_t checksumheaderlen_ = 0;
  std::uint16_t echo_identifier_ = 0;
  std::uint16_t echo_sequence_ = 0;
  std::uint32_t next_hop_mtu_ = 0;
  std::uint32_t problem_offset_ = 0;
  tMACAddress source_linklayer_addr_;
  tMACAddress target_linklayer_addr_;
  tIPv6Address nd_target_address_;
  tIPv6Address redirect_target_address_;
  tIPv6Address redirect_dest_address_;
  std::uint8_t router_hoplimit_ = 0;
  tICMPv6RtrAdvtFlagSet routeradv_flags_;
  tICMPv6RtrPreference router_preference_ = rpNone;
  std::uint16_t router_lifetime_ = 0;
  std::uint32_t router_reachtime_ = 0;
  std::uint32_t router_retranstime_ = 0;
  std::uint32_t router_mtu_ = 0;
  tICMPv6NDAdvFlagSet neighboradv_flags_;
  tICMPv6NDOptionList optionlist_;
};

}  // namespace vvd
