#pragma once
// The TCP parser: the fixed header, every option, the values the session tracking follows
// (flags, sequence numbers, window, MSS, window scale, SACK blocks, payload length) and the
// segment bytes for the checksum that the parse master verifies.
//
// Created with the section length: the IP payload length, i.e. the bytes from the header's
// start that belong to the segment. The last offset is the segment's last byte inside the
// captured data: min(captured length, FrameOffset + section length) - 1. Nothing after it is
// ever read (Ethernet padding and a frame check sequence are not TCP data).
//
// Results (OSI layer 4):
//   prSuccess              header and options decoded
//   prFailUndersize        fewer than 20 bytes of the segment captured (LayerSize 0)
//   prFailInvalidValues    a data offset below 5
//   prFailParsingLoop      an option with length byte 0
//   prOptionsTruncated     the options run past the segment although the frame is complete
//                          (the parse master drops the layer)
//   prFailPayloadTruncated the segment cannot be checksummed (sliced frame, frame over 9,018
//                          bytes, segment not all captured); the layer is kept
// Next header at FrameOffset + HeaderLength: 59 without payload, 0xFFFFD after
// prFailPayloadTruncated, else 0xFFFFC (the parse master chooses by port).
//
// Options are read through a cursor bounded by their own length and by the last offset; each
// kind checks its own length first (messages 400, 401, 412 and 411 with the expected and the
// found length) and a value outside its range is reported, never used to index or shift. An option
// that does not fit into the segment ends the walk with prOptionsTruncated; LayerSize is then
// 20 + the option bytes walked. When the segment ends between two options of a longer header,
// the exact list is emptied (the option set keeps what was seen, with tcpOptionsTruncated).
// A window-scale shift above 14 keeps its wire value in ShiftCount (a rebuilt header writes the
// same byte) while the multiplier stops at 2^14; message 411 reports it.
#include <array>
#include <cstdint>
#include <span>

#include "base/base_enums.h"
#include "base/checksums.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/tcp_values.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"

namespace vvd {

// The largest window-scale shift TCP allows; larger ones count as this.
inline constexpr std::int32_t kMaxTCPWindowShift = 14;

// ---------------------------------------------------------------------------------------------
// Multipath TCP option

struct tTCPMultiPathOption {
  std::uint32_t optionlength = 0;  // the option's length byte
  tTCPMPathSubType subType = mtcpNone;
  std::uint8_t TCPVersion = 0;
  std::uint8_t IPVersion = 0;
  tTCPMPathFlagSet MPathFlags;
  std::uint64_t SendersKey = 0;
  std::uint64_t ReceiversKey = 0;
  std::uint8_t AddressID = 0;
  std::uint32_t ReceiversToken = 0;
  std::uint32_t SendersRndNr = 0;
  std::uint64_t ACKNumber = 0;
  std::uint64_t SEQNumber = 0;
  tIPv4Address IPv4Address;
  tIPv6Address IPv6Address;
  std::uint16_t TCPPort = 0;
  std::uint64_t DataSequenceNr = 0;

  void initialize() noexcept { *this = tTCPMultiPathOption{}; }
  void CopyFrom(const tTCPMultiPathOption& other) noexcept { *this = other; }
  friend bool operator==(const tTCPMultiPathOption&, const tTCPMultiPathOption&) = default;
};

// ---------------------------------------------------------------------------------------------
// Fast Open option

using tFastOpenCookie = std::array<std::uint8_t, 16>;

struct tTCPFastOpenOption {
  std::uint8_t CookieLength = 0;  // 0 for a cookie request
  tFastOpenCookie Cookie{};       // the first CookieLength bytes hold the cookie

  void initialize() noexcept { *this = tTCPFastOpenOption{}; }
  void CopyFrom(const tTCPFastOpenOption& other) noexcept { *this = other; }
  std::span<const std::uint8_t> CookieBytes() const noexcept { return {Cookie.data(), CookieLength}; }
  friend bool operator==(const tTCPFastOpenOption&, const tTCPFastOpenOption&) = default;
};

// ---------------------------------------------------------------------------------------------
// The probe option of a WAN optimiser. Kept for the assembler's sake; no header fills it.

struct tTCPRiverbedOption {
  std::uint32_t OptionLength = 0;
  std::uint8_t OptionType = 0;
  std::uint8_t OptionVersion = 0;
  std::uint8_t IPversion = 4;
  std::uint8_t AppVersion = 0;
  tIPv4Address IPv4Address;

  void initialize() noexcept { *this = tTCPRiverbedOption{}; }
  friend bool operator==(const tTCPRiverbedOption&, const tTCPRiverbedOption&) = default;
};

// The options area holds at most 40 bytes: at most 40 options, 4 SACK blocks, 3 Multipath
// options (12 bytes at least), 2 Fast Open options. The lists never leave the object for
// headers within those bounds.
using tTCPExactOptionList = tInlineList<tTCPOption, 40>;
// Where each option of the exact list starts, counted from the header's first byte.
using tTCPOptionOffsetList = tInlineList<std::uint8_t, 40>;
using tTCPSACKRangeList = tInlineList<tTCPSACKEdges, 4>;
using tTCPMultiPathOptionList = tInlineList<tTCPMultiPathOption, 1>;
using tTCPFastOpenOptionList = tInlineList<tTCPFastOpenOption, 1>;
using tTCPRiverbedOptionList = tInlineList<tTCPRiverbedOption, 1>;
// The bytes after an end-of-list option (at most 39).
struct tTCPOptionPad {
  std::array<std::uint8_t, 40> Bytes{};
  std::uint32_t Count = 0;

  std::span<const std::uint8_t> items() const noexcept { return {Bytes.data(), Count}; }
  friend bool operator==(const tTCPOptionPad&, const tTCPOptionPad&) = default;
};

// ---------------------------------------------------------------------------------------------

class tTCPParser final : public tFrameParser {
public:
  // sectionLength: the IP payload length of the packet that carries the segment.
  tTCPParser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t wireLength,
             std::uint64_t frameIndex, std::uint32_t sectionLength) noexcept;

  std::uint16_t SourcePort() const noexcept { return sourceport_; }
  std::uint16_t DestinationPort() const noexcept { return destinationport_; }
  const tTCPSequence& SequenceNumber() const noexcept { return sequence_; }
  const tTCPSequence& AcknowledgeNumber() const noexcept { return acknowledgement_; }
  // Sequence + payload length, + 1 with SYN or FIN.
  const tTCPSequence& NextExpectedSequenceNumber() const noexcept { return nextexpectedsequence_; }
  // The data offset in bytes (20 to 60).
  std::uint8_t HeaderLength() const noexcept { return headerlength_; }
  tTCPFlagSet Flags() const noexcept { return flags_; }
  std::uint16_t WindowSize() const noexcept { return windowsize_; }
  std::uint16_t Checksum() const noexcept { return checksum_; }
  std::uint16_t UrgentPointer() const noexcept { return urgentpointer_; }

  tTCPOptionSet TCPOptionsSet() const noexcept { return optionset_; }
  // The recognised options in header order (NOP and end of list included).
  const tTCPExactOptionList& ExactOptionList() const noexcept { return exactoptionlist_; }
  // Entry by entry of the exact list, where the option starts in the header. The bytes between
  // two entries belong to options the parser does not decode; a rebuilt header keeps them.
  const tTCPOptionOffsetList& ExactOptionOffsets() const noexcept { return exactoptionoffsets_; }
  std::uint16_t MSS() const noexcept { return mss_; }
  // ShiftCount as on the wire; Multiplier 2 to the power of the shift, at most 2^14.
  const tTCPScaleFactorOption& Scalefactor() const noexcept { return scalefactor_; }
  const tTCPTimeStampOption& Timestamp() const noexcept { return timestamp_; }
  const tTCPSACKRangeList& SACKRanges() const noexcept { return sackranges_; }
  const tTCPMultiPathOptionList& MultiPathOptionList() const noexcept { return mpathoptionlist_; }
  const tTCPFastOpenOptionList& FastOpenOptionList() const noexcept { return fastopenoptionlist_; }
  const tTCPRiverbedOptionList& RiverbedOptionList() const noexcept { return riverbedoptionlist_; }
  // Bytes from after an end-of-list option to the end of the header, and the captured ones.
  std::uint32_t PaddingLength() const noexcept { return paddinglen_; }
  const tTCPOptionPad& PaddingBytes() const noexcept { return optionpad_; }
  // Bytes the option walk took.
  std::uint32_t TotalOptionLength() const noexcept { return totaloptionlen_; }

  // Section length minus header length after a clean option walk, else 0.
  std::uint32_t PayloadLength() const noexcept { return payloadlen_; }
  std::uint32_t SectionLength() const noexcept { return sectionlen_; }
  // The segment's last byte inside the captured data (below FrameOffset when none is).
  std::int64_t LastOffset() const noexcept { return lastoffset_; }

  // The whole segment (section length bytes from the header's start) when it can be
  // checksummed, else empty. The parse master sums it with the pseudo header.
  std::span<const std::uint8_t> TCPSectionBytes() const noexcept { return frameSpan(FrameOffset(), sectionwordslen_); }
  tBufferWords TCPSectionAsWordBuffer() const { return BytesToBufferWords(TCPSectionBytes()); }
  // The checksum the segment should carry (0 when the segment cannot be checksummed).
  std::uint16_t CalculatedChecksum(const tIPv4PseudoHeader& pseudo) const noexcept {
    return TCPChecksumIPv4(pseudo, TCPSectionBytes());
  }
  std::uint16_t CalculatedChecksum(const tIPv6PseudoHeader& pseudo) const noexcept {
    return TCPChecksumIPv6(pseudo, TCPSectionBytes());
  }

  // SYN set; ACK, FIN, RST, PSH, URG and both reserved flags clear (ECN, CWR, NS allowed).
  bool isSYNPacket() const noexcept;
  // SYN and ACK set; FIN, RST, URG and both reserved flags clear.
  bool isSYNACKPacket() const noexcept;
  // Source port in the low 16 bits, destination port in the high 16 bits.
  std::uint32_t PortPair() const noexcept {
    return std::uint32_t{sourceport_} + (std::uint32_t{destinationport_} << 16);
  }

  // The state of this direction after this segment: sequence, payload length, window and
  // flags; the window multiplier when a window-scale option was seen, the MSS when an MSS
  // option was seen, and the SACK blocks.
  tTCPFlowState GetFlowStateRecord() const;

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  tParseResult walkOptions(std::uint64_t headerEnd);
  // True when the option was decoded (and belongs in the exact list).
  bool readMultiPathOption(std::span<const std::uint8_t> option);

  std::uint32_t sectionlen_ = 0;
  std::int64_t lastoffset_ = -1;
  std::uint16_t sourceport_ = 0;
  std::uint16_t destinationport_ = 0;
  tTCPSequence sequence_;
  tTCPSequence acknowledgement_;
  tTCPSequence nextexpectedsequence_;
  std::uint8_t headerlength_ = 0;
  tTCPFlagSet flags_;
  std::uint16_t windowsize_ = 0;
  std::uint16_t checksum_ = 0;
  std::uint16_t urgentpointer_ = 0;
  tTCPOptionSet optionset_;
  tTCPExactOptionList exactoptionlist_;
  tTCPOptionOffsetList exactoptionoffsets_;
  std::uint16_t mss_ = 0;
  tTCPScaleFactorOption scalefactor_{0, 1};
  tTCPTimeStampOption timestamp_;
  std::uint32_t payloadlen_ = 0;
  std::uint32_t sectionwordslen_ = 0;
  tTCPMultiPathOptionList mpathoptionlist_;
  tTCPFastOpenOptionList fastopenoptionlist_;
  tTCPRiverbedOptionList riverbedoptionlist_;
  tTCPSACKRangeList sackranges_;
  std::uint32_t paddinglen_ = 0;
  tTCPOptionPad optionpad_;
  std::uint32_t totaloptionlen_ = 0;
};

}  // namespace vvd
