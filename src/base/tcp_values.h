#pragma once
// The TCP vocabulary shared by the TCP parser, the session tracking, the TCP assembler and the
// filters: flags with their names and letters, option kinds, the sequence number extended by a
// wrap counter, SACK ranges, the window-scale and time-stamp options and the state of one
// direction of a flow. Plain values; nothing here keeps state between calls.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/frame_time_stamp.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Flags. The set's bit n stands for ordinal n; that order differs from the header's flag word:
//
//   member  set bit  header bit        letter
//   tcpSYN  0x001    0x002             S
//   tcpACK  0x002    0x010             A
//   tcpFIN  0x004    0x001             F
//   tcpRST  0x008    0x004             R
//   tcpPSH  0x010    0x008             P
//   tcpURG  0x020    0x020             U
//   tcpECN  0x040    0x040 (ECE)       E
//   tcpCWR  0x080    0x080             C
//   tcpNON  0x100    0x100 (NS)        N
//   tcpRS1  0x200    0x200 (reserved)  -
//   tcpRS2  0x400    0x400 (reserved)  -
//
// Header bit 0x800 has no member.

enum class tTCPFlags : std::uint8_t { tcpSYN, tcpACK, tcpFIN, tcpRST, tcpPSH, tcpURG, tcpECN, tcpCWR, tcpNON, tcpRS1, tcpRS2 };
using enum tTCPFlags;
template <>
inline constexpr std::size_t kEnumCount<tTCPFlags> = 11;
static_assert(kEnumCount<tTCPFlags> == static_cast<std::size_t>(Ordinal(tcpRS2)) + 1);
using tTCPFlagSet = EnumSet<tTCPFlags>;

// The 12 flag bits below the data offset of a TCP header, as a set (bit 0x800 is dropped).
tTCPFlagSet TCPHeaderFlagsToSet(std::uint16_t headerFlags) noexcept;
// The header's flag bits of a set.
std::uint16_t TCPFlagSetToHeaderFlags(tTCPFlagSet flags) noexcept;

// "SYN", "ACK", "FIN", "RST", "PSH", "URG", "ECN", "CWR", "NON", "RS1", "RS2"; empty for a
// value outside the enumeration.
std::string_view TCPFlagName(tTCPFlags flag) noexcept;
// The flag whose name equals the text exactly (letter case counts); any other text gives tcpSYN.
tTCPFlags TextToTCPFlag(std::string_view text) noexcept;
// The flags whose capital letter occurs anywhere in the text; other characters are ignored.
// RS1 and RS2 have no letter.
tTCPFlagSet TextToTCPFlagSet(std::string_view text) noexcept;
// Nine positions in the order N, C, E, U, A, P, R, S, F: the letter of a flag in the set, the
// placeholder text for one that is not.
std::string TCPFlagSetToLetters(tTCPFlagSet flags, std::string_view placeholder);

// ---------------------------------------------------------------------------------------------
// Options

enum class tTCPOption : std::uint8_t {
  tcpNOP,
  tcpMSS,
  tcpScalefactor,
  tcpSACKPermitted,
  tcpSACK,
  tcpTimestamp,
  tcpEOL,
  tcpCC,
  tcpCCNEW,
  tcpCCECHO,
  tcpMPath,
  tcpFastOpen,
  tcpRiverbed,  // the probe option of Riverbed WAN optimisers
  tcpOptionsTruncated
};
using enum tTCPOption;
template <>
inline constexpr std::size_t kEnumCount<tTCPOption> = 14;
static_assert(kEnumCount<tTCPOption> == static_cast<std::size_t>(Ordinal(tcpOptionsTruncated)) + 1);
using tTCPOptionSet = EnumSet<tTCPOption>;
using tTCPOptionList = std::vector<tTCPOption>;  // in header order

// Multipath TCP option details.
enum class tTCPMPathSubType : std::uint8_t {
  mtcpNone,
  mtcpCapable,
  mtcpDataSequenceSignal,
  mtcpJoinConnection,
  mtcpAddAddress,
  mtcpRemovAddress,
  mtcpFastClose,
  mtcpFallback,
  mtcpSubflowPrio
};
using enum tTCPMPathSubType;
template <>
inline constexpr std::size_t kEnumCount<tTCPMPathSubType> = 9;
static_assert(kEnumCount<tTCPMPathSubType> == static_cast<std::size_t>(Ordinal(mtcpSubflowPrio)) + 1);

enum class tTCPMPathFlags : std::uint8_t {
  tmpChecksumReq,
  tmpExtensibility,
  tmpCryptoUseHMAC,
  tmpBackup,
  tmpDataFin,
  tmpDataSeq8Octets,
  tmpDNSetcPresent,
  tmpDataACK8Octets,
  tmpDataACKpresent
};
using enum tTCPMPathFlags;
template <>
inline constexpr std::size_t kEnumCount<tTCPMPathFlags> = 9;
static_assert(kEnumCount<tTCPMPathFlags> == static_cast<std::size_t>(Ordinal(tmpDataACKpresent)) + 1);
using tTCPMPathFlagSet = EnumSet<tTCPMPathFlags>;

// Where the capture point lies relative to a TCP flow.
enum class tStateLocation : std::uint8_t {
  slUnknown,
  slClientLocal,
  slServerLocal,
  slSPAN,
  slSPANClient,
  slSPANServer,
  slSPANClientServer,
  slSPANClientLocation,
  slSPANServerLocation,
  slFDXTAP,
  slFDXTAPClient,
  slFDXTAPServer,
  slFDXTAPClientServer,
  slFDXTAPClientLocation,
  slFDXTAPServerLocation
};
using enum tStateLocation;
template <>
inline constexpr std::size_t kEnumCount<tStateLocation> = 15;
static_assert(kEnumCount<tStateLocation> == static_cast<std::size_t>(Ordinal(slFDXTAPServerLocation)) + 1);

struct tTCPScaleFactorOption {
  std::int32_t ShiftCount = -1;  // -1 while unknown
  std::int32_t Multiplier = 1;

  void initialize() noexcept { *this = tTCPScaleFactorOption{}; }
  // ShiftCount := Factor, Multiplier := 2 to the power Factor. Factors above 14 (the largest
  // shift TCP allows) count as 14 for the multiplier, negative ones as 0: the factor comes
  // from frame data.
  void initialize(std::int32_t Factor) noexcept;
};

struct tTCPTimeStampOption {
  std::uint32_t tsval = 0;
  std::uint32_t tsecho = 0;
};

// ---------------------------------------------------------------------------------------------
// Sequence numbers

// A sequence number that keeps growing across the 32-bit wrap: WrapCount * 2^32 + Value.
// Ordered by WrapCount (signed), then Value (unsigned).
struct tTCPSequence {
  std::int32_t WrapCount = 0;  // how often the 32-bit sequence space was passed
  std::uint32_t Value = 0;     // the sequence number as on the wire

  void initialize() noexcept { *this = tTCPSequence{}; }
  void initialize(std::uint32_t SequenceNumber, std::int32_t WrappedCount) noexcept {
    Value = SequenceNumber;
    WrapCount = WrappedCount;
  }

  // WrapCount * 4,294,967,296 + Value.
  constexpr std::int64_t toInt64() const noexcept {
    return static_cast<std::int64_t>(WrapCount) * 4'294'967'296LL + static_cast<std::int64_t>(Value);
  }
  // "WrapCount:Value" in decimal.
  std::string DictionaryKey() const;

  friend constexpr bool operator==(const tTCPSequence&, const tTCPSequence&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const tTCPSequence&, const tTCPSequence&) noexcept = default;

  // Against a plain 32-bit sequence number: equal only without wraps; ordered by the numeric
  // value (WrapCount * 2^32 + Value).
  friend constexpr bool operator==(const tTCPSequence& a, std::uint32_t n) noexcept {
    return a.WrapCount == 0 && a.Value == n;
  }
  friend constexpr std::strong_ordering operator<=>(const tTCPSequence& a, std::uint32_t n) noexcept {
    return a.toInt64() <=> static_cast<std::int64_t>(n);
  }

  // Value + n; reaching 2^32 wraps Value and raises WrapCount by 1.
  friend constexpr tTCPSequence operator+(tTCPSequence a, std::uint32_t n) noexcept {
    const std::uint64_t sum = std::uint64_t{a.Value} + n;
    a.Value = static_cast<std::uint32_t>(sum);
    if (sum >= 4'294'967'296ULL) a.WrapCount = WrappingAdd(a.WrapCount, 1);
    return a;
  }
  // Value - n; going below 0 wraps Value and lowers WrapCount by 1.
  friend constexpr tTCPSequence operator-(tTCPSequence a, std::uint32_t n) noexcept {
    const bool borrow = a.Value < n;
    a.Value = a.Value - n;  // modulo 2^32
    if (borrow) a.WrapCount = WrappingAdd(a.WrapCount, -1);
    return a;
  }
  tTCPSequence& operator+=(std::uint32_t n) noexcept { return *this = *this + n; }
  tTCPSequence& operator-=(std::uint32_t n) noexcept { return *this = *this - n; }

private:
  // The wrap counter wraps at its 32-bit limits instead of overflowing.
  static constexpr std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }
};

// The sequence number after a segment: Sequence + SegmentLen, plus 1 when SYN or FIN is set.
constexpr tTCPSequence NextTCPSequence(tTCPSequence Sequence, std::uint32_t SegmentLen, tTCPFlagSet Flags) noexcept {
  tTCPSequence next = Sequence + SegmentLen;
  if (Flags.contains(tcpSYN) || Flags.contains(tcpFIN)) next = next + 1u;
  return next;
}

struct tTCPSACKEdges {
  tTCPSequence leftEdge;
  tTCPSequence rightEdge;

  // leftEdge <= Sequence <= rightEdge.
  constexpr bool SequenceIsInside(const tTCPSequence& Sequence) const noexcept {
    return leftEdge <= Sequence && Sequence <= rightEdge;
  }
  friend constexpr bool operator==(const tTCPSACKEdges&, const tTCPSACKEdges&) noexcept = default;
};
using tTCPSACKRanges = std::vector<tTCPSACKEdges>;

// ---------------------------------------------------------------------------------------------
// One direction of a TCP flow

struct tTCPFlowState {
  tTCPSequence InitialSeq;
  tTCPSequence NextExpectedSeq;
  tTCPSequence LowestSeq;
  tTCPSequence HighestSeq;
  tTCPSequence LastSeq;
  std::uint16_t MaxSegmentSize = 0;
  std::uint32_t LastWindow = 0;
  std::int32_t WindowMultiplier = -1;  // -1 while unknown
  std::uint32_t LastScaledWindow = 0;
  std::int64_t TotalSegmentBytes = 0;
  std::uint32_t PacketCount = 0;
  std::uint32_t AcknowledgedTo = 0;
  tTCPSACKRanges SackRanges;
  std::int32_t BytesInFlight = 0;
  tFrameTimeStamp Timestamp;
  tStateLocation Location = slUnknown;

  // Every field to its empty value (sequences 0, window multiplier -1, no SACK ranges).
  void initialize();

  // The state after the first segment of a direction:
  // - NextExpectedSeq := NextTCPSequence(Sequence, SegmentLen, Flags);
  // - InitialSeq := Sequence with SYN, else Sequence - 1; for a Value of 0 only
  //   InitialSeq.Value becomes 4,294,967,295 and its WrapCount stays as it was;
  // - lowest, highest and last sequence := Sequence; LastWindow := WinSize; multiplier -1;
  //   MSS 0; total bytes and bytes in flight := SegmentLen; one packet; nothing acknowledged
  //   (PartnerACK is not used); Timestamp zero; Location slUnknown.
  // LastScaledWindow and SackRanges are left as they are.
  void initialize(tTCPSequence Sequence, std::uint32_t SegmentLen, std::uint32_t WinSize, tTCPFlagSet Flags,
                  std::uint32_t PartnerACK) noexcept;
  // The same with a plain 32-bit sequence number (WrapCount 0).
  void initialize(std::uint32_t Sequence, std::uint32_t SegmentLen, std::uint32_t WinSize, tTCPFlagSet Flags,
                  std::uint32_t PartnerACK) noexcept;
};

}  // namespace vvd
