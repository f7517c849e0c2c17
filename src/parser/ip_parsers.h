#pragma once
// Parsers of the network layer: IPv4 with its options, the fixed IPv6 header and the IPv6
// fragment header. IPv6 extension headers other than the fragment header are not decoded:
// their codes (0, 43, 60, ...) have no parser, so the rest of the packet becomes payload.
//
// Layer sizes, minimum captured bytes and next headers (all OSI layer 3):
//   IPv4       the header length (IHL x 4, 20 to 60), which must be captured; the protocol at
//              +IHL, or unknown payload (0xFFFFD) for a non-first fragment
//   IPv6       40 bytes; the next header at +40
//   fragment   8 bytes; the next header at +8, or unknown payload for a non-first fragment
// Failures: prFailUndersize when the header is not captured; prFailInvalidValues for an IPv4
// header length below 20 or a total length (other than 0) below the header length. A header
// whose version field is not the parser's (4 or 6) is not plausible: the parse master keeps it
// and what follows as payload, and the parser records MSG_IP_VERSION_MISMATCH.
//
// Nothing here copies frame bytes or allocates for an ordinary header: addresses and numbers
// are values, the options sit in an inline list, the header's bytes are a view of the frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/base_enums.h"
#include "base/checksums.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Flags of IP fragmentation

// ipfReserved, ipfDontFragment and ipfMoreFragments are the three flag bits of the IPv4
// flags/offset word (0x8000, 0x4000, 0x2000); ipfLastFragment marks an IPv6 fragment header
// without the more-fragments bit.
enum class tIPFlags : std::uint8_t { ipfReserved, ipfDontFragment, ipfMoreFragments, ipfLastFragment };
using enum tIPFlags;
template <>
inline constexpr std::size_t kEnumCount<tIPFlags> = 4;
using tIPFlagSet = EnumSet<tIPFlags>;

// ---------------------------------------------------------------------------------------------
// A list of at most N records kept inside the object; for lists whose size a header bounds
// (the addresses of an IPv4 option fit in its 40 bytes).

template <class T, std::size_t N>
class tFixedRecordList {
public:
  static constexpr std::size_t kCapacity = N;

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  const T* begin() const noexcept { return items_.data(); }
  const T* end() const noexcept { return items_.data() + count_; }
  T* begin() noexcept { return items_.data(); }
  T* end() noexcept { return items_.data() + count_; }
  std::span<const T> items() const noexcept { return {items_.data(), count_}; }
  // Index from 0; the caller keeps it below size().
  const T& operator[](std::size_t index) const noexcept { return items_[index]; }
  T& operator[](std::size_t index) noexcept { return items_[index]; }
  const T& back() const noexcept { return items_[count_ - 1]; }

  // Appends a copy; false (and nothing added) when the list is full.
  bool push_back(const T& value) noexcept {
    if (count_ >= N) return false;
    items_[count_++] = value;
    return true;
  }
  void clear() noexcept { count_ = 0; }

  friend bool operator==(const tFixedRecordList& a, const tFixedRecordList& b) noexcept {
    if (a.count_ != b.count_) return false;
    for (std::size_t i = 0; i < a.count_; ++i)
      if (!(a.items_[i] == b.items_[i])) return false;
    return true;
  }

private:
  std::array<T, N> items_{};
  std::size_t count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// IPv4 options

// Bits 5 and 6 of an option's type byte.
enum class tIPv4OptionClass : std::uint8_t { ocControl, ocReserved1, ocDebugging, ocReserved2 };
using enum tIPv4OptionClass;
template <>
inline constexpr std::size_t kEnumCount<tIPv4OptionClass> = 4;

// Option numbers (the low five bits of the type byte) that the parser keeps.
inline constexpr std::uint8_t kIPv4OptionEndOfList = 0;
inline constexpr std::uint8_t kIPv4OptionLooseSourceRoute = 3;
inline constexpr std::uint8_t kIPv4OptionTimestamp = 4;
inline constexpr std::uint8_t kIPv4OptionRecordRoute = 7;
inline constexpr std::uint8_t kIPv4OptionStrictSourceRoute = 9;
inline constexpr std::uint8_t kIPv4OptionRouterAlert = 20;

// One entry of a time-stamp option: an address and a 32-bit time value.
struct tIPv4Timestamp {
  tIPv4Address address;
  std::uint32_t timestamp = 0;

  friend bool operator==(const tIPv4Timestamp& a, const tIPv4Timestamp& b) noexcept {
    return a.address == b.address && a.timestamp == b.timestamp;
  }
};

// The options area holds at most 40 bytes: 9 route addresses after a 3-byte option head, 9
// time values (flag 0) or 4 address/time pairs after a 4-byte one.
using tIPv4RouteRecordList = tFixedRecordList<tIPv4Address, 9>;
using tIPv4TimestampRecordList = tFixedRecordList<tIPv4Timestamp, 9>;
// The bytes of one option as they stood in the header.
using tIPv4OptionBytes = tFixedRecordList<std::uint8_t, 40>;

// Time-stamp option flags (low nibble of byte 3): time values only, or address and time pairs.
inline constexpr std::uint8_t kIPv4TimestampOnly = 0;

struct tIPv4Option {
  bool CopyOnFragment = false;             // bit 7 of the type byte
  tIPv4OptionClass OptionClass = ocControl;
  std::uint8_t OptionNumber = 0;           // low 5 bits of the type byte
  std::uint8_t OptionPointer = 0;          // byte 2 of route, time-stamp and router-alert options
  std::uint8_t OptionOverflow = 0;         // time stamp: high nibble of byte 3
  std::uint8_t OptionFlag = 0;             // time stamp: low nibble of byte 3
  std::uint8_t OptionLength = 0;           // the length byte: bytes of the whole option
  std::uint16_t OptionWord = 0;            // router alert: bytes 2 and 3, big-endian
  tIPv4RouteRecordList RouteRecords;       // source and record route: the addresses in order
  // Time stamp: with flag 0 time values only (addresses 0.0.0.0), otherwise address/time pairs.
  tIPv4TimestampRecordList TimestampRecords;
  // Options of ExactOptionList: the option's bytes as they stood in the header (for a run of
  // end-of-list bytes, the whole run). Writing an option starts from these bytes, so nothing
  // the fields above do not describe is lost. Empty for options made by a caller.
  tIPv4OptionBytes RawBytes;
  // ExactOptionList: the bytes from here to the end of the options area could not be read as
  // options (a length that does not fit, an end-of-list type with the copy bit); RawBytes holds
  // them and they are written back as they are.
  bool Malformed = false;

  void initialize() noexcept { *this = tIPv4Option{}; }
  // The bytes the option occupies in a header: its raw bytes when malformed, a run of
  // end-of-list bytes or a no-operation byte (at least 1), otherwise OptionLength.
  std::uint32_t OccupiedLength() const noexcept;
  // The type byte: 0x80 when copied, the class times 0x20, plus the number.
  std::uint8_t getOptionType() const noexcept;
  // Splits a type byte into copy flag, class and number and empties both record lists.
  void setOptionType(std::uint8_t value) noexcept;
  // A complete copy, records included.
  void copyFrom(const tIPv4Option& other) noexcept { *this = other; }

  friend bool operator==(const tIPv4Option& a, const tIPv4Option& b) noexcept;
};

// Headers with options carry one or two as a rule (router alert, a route); more spill to the
// heap.
using tIPv4OptionList = tInlineList<tIPv4Option, 4>;

// The header's bytes from offset as 16-bit words (first byte high); word k (from 1) at index
// k - 1. Only the first length bytes of the header count (at most 60, within buffer); the
// words after them are 0, an odd last byte fills the high half of its word.
tIPv4HeaderWords getHeaderWordsFromOffset(std::span<const std::uint8_t> buffer, std::size_t offset,
                                          std::size_t length) noexcept;

// ---------------------------------------------------------------------------------------------
// IPv4

class tIPv4Parser final : public tFrameParser {
public:
  // isICMPQuote: the header is the one quoted inside an ICMP error message. A quoted header
  // is never counted as a fragment and its length deltas are 0.
  tIPv4Parser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset, std::uint32_t wireLength,
              std::uint64_t frameIndex, bool isICMPQuote = false) noexcept
      : tFrameParser(frameData, frameOffset, wireLength, frameIndex), isicmpquote_(isICMPQuote) {}

  std::uint8_t Version() const noexcept { return version_; }
  // The header length in bytes (the IHL nibble times 4).
  std::uint8_t IHL() const noexcept { return ihl_; }
  std::uint8_t TOS() const noexcept { return tos_; }
  // The total length field; with segment offloading (a field of 0) the captured bytes from the
  // header's start, which may be more than 65,535.
  std::uint32_t TotalLength() const noexcept { return totallength_; }
  std::uint16_t Identification() const noexcept { return identification_; }
  tIPFlagSet Flags() const noexcept { return flags_; }
  // The fragment offset in bytes (the 13-bit field times 8).
  std::uint16_t Offset() const noexcept { return offset_; }
  // Not a quote, and more fragments follow or the offset is not 0.
  bool IsFragment() const noexcept { return isfragment_; }
  // More-fragments clear and offset not 0.
  bool IsLastFragment() const noexcept { return !flags_.contains(ipfMoreFragments) && offset_ != 0; }
  std::uint8_t TTL() const noexcept { return ttl_; }
  std::uint8_t Protocol() const noexcept { return protocol_; }
  std::uint16_t Checksum() const noexcept { return checksum_; }
  const tIPv4Address& Source() const noexcept { return source_; }
  // The final destination: with a loose or strict source route the last address of the
  // route, otherwise the header's destination field.
  const tIPv4Address& Destination() const noexcept { return destination_; }
  // With a source route under way, the header's destination field (the next hop); 0.0.0.0
  // otherwise.
  const tIPv4Address& CurrentRoute() const noexcept { return currentroute_; }
  // A loose or strict source route with at least one address is present: the header's
  // destination field is CurrentRoute (whatever its value), not the final destination.
  bool HasSourceRoute() const noexcept { return sourcerouted_; }
  bool HasOptions() const noexcept { return hasoptions_; }
  // The kept options (loose and strict source route, record route, time stamp, router alert)
  // in header order, up to where the walk of parse() ended. Decoded from the header's bytes on
  // each call: the parser itself stays small and quick to make, since nearly every header
  // has no options and few callers ask for them.
  tIPv4OptionList OptionList() const;
  // Every option in header order, each with its raw bytes: the kept kinds decoded as in
  // OptionList, and also no-operation bytes, runs of end-of-list bytes, unknown kinds and a
  // tail that could not be read. Together they cover the options area byte for byte.
  tIPv4OptionList ExactOptionList() const;
  bool SegmentOffloadLenZero() const noexcept { return segmentlenzero_; }
  // Captured length minus header offset minus total length (0 for a quote or a total length
  // of 0): negative when the packet is cut short, positive for bytes after it.
  std::int32_t FramePayloadLengthDelta() const noexcept { return payloaddeltalen_; }
  // The same with the wire length.
  std::int32_t FrameTotalLengthDelta() const noexcept { return totaldeltalen_; }
  bool isICMPQuote() const noexcept { return isicmpquote_; }

  // Total length minus header length.
  std::uint32_t IPPayloadLength() const noexcept { return totallength_ >= ihl_ ? std::uint32_t{totallength_} - ihl_ : 0; }
  // Source, final destination, protocol and the IP payload length.
  tIPv4PseudoHeader PseudoHeader() const noexcept;

  // The header's bytes in the frame (IHL bytes after a successful parse, empty before).
  std::span<const std::uint8_t> HeaderBytes() const noexcept { return frameSpan(FrameOffset(), ihl_); }
  // The header as 30 words (words after the header 0).
  tIPv4HeaderWords HeaderAsWordBuffer() const noexcept {
    return getHeaderWordsFromOffset(FrameData(), FrameOffset(), ihl_);
  }
  // The checksum the header should carry, computed over its bytes.
  std::uint16_t CalculatedChecksum() const noexcept { return IPv4HeaderChecksum(HeaderBytes()); }

protected:
  // At least 20 captured bytes, version 4, IHL nibble above 4, total length 0 or at least 20.
  // A header of another version adds MSG_IP_VERSION_MISMATCH.
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  // What a walk of the options area found besides the options themselves.
  struct tOptionWalk {
    tIPv4Address currentRoute;  // header destination while a source route is under way
    tIPv4Address destination;   // the final destination
    bool routed = false;        // a source route with an address was met
    bool stopped = false;       // ended at a length that does not fit
    std::int64_t stopOffset = 0;
    std::int64_t stopLength = 0;
  };
  // Walks the options area of a header whose fixed part is decoded; appends the kept options
  // (with exact, every option) to list when one is given.
  tOptionWalk walkOptions(tIPv4OptionList* list, bool exact = false) const;

  bool isicmpquote_ = false;
  std::uint8_t version_ = 0;
  std::uint8_t ihl_ = 0;
  std::uint8_t tos_ = 0;
  std::uint32_t totallength_ = 0;
  std::uint16_t identification_ = 0;
  tIPFlagSet flags_;
  std::uint16_t offset_ = 0;
  bool isfragment_ = false;
  std::uint8_t ttl_ = 0;
  std::uint8_t protocol_ = 0;
  std::uint16_t checksum_ = 0;
  tIPv4Address source_;
  tIPv4Address destination_;
  tIPv4Address currentroute_;
  bool sourcerouted_ = false;
  bool hasoptions_ = false;
  bool segmentlenzero_ = false;
  std::int32_t payloaddeltalen_ = 0;
  std::int32_t totaldeltalen_ = 0;
};

// ---------------------------------------------------------------------------------------------
// IPv6 fixed header

class tIPv6Parser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  std::uint8_t Version() const noexcept { return version_; }
  std::uint8_t TrafficClass() const noexcept { return trafficclass_; }
  std::uint32_t FlowLabel() const noexcept { return flowlabel_; }  // 20 bits
  // The payload length field as on the wire.
  std::uint16_t PayloadLength() const noexcept { return payloadlength_; }
  std::uint8_t NextHeader() const noexcept { return nextheader_; }
  std::uint8_t HopLimit() const noexcept { return hoplimit_; }
  const tIPv6Address& Source() const noexcept { return source_; }
  const tIPv6Address& Destination() const noexcept { return destination_; }

  // True when the payload length field is 0 and a next header is announced: a jumbogram or a
  // packet captured before segment offloading split it.
  bool PayloadLengthZero() const noexcept { return payloadlength_ == 0 && nextheader_ != htNoNextHeader; }
  // The bytes after the fixed header that belong to the packet: the payload length field, or
  // with PayloadLengthZero the captured bytes after the header. Never negative.
  std::uint32_t IPPayloadLength() const noexcept;
  // Wire length minus header offset minus 40 minus IPPayloadLength (0 with
  // PayloadLengthZero): the bytes on the wire after the packet, negative when it is cut short.
  std::int32_t FrameTotalLengthDelta() const noexcept;
  // Source, destination, IPPayloadLength, and the next header when it is 6, 17, 58 or 44
  // (0 otherwise).
  tIPv6PseudoHeader PseudoHeader() const noexcept;

protected:
  // Version 6, or fewer than 40 bytes captured (parse() then reports the header cut short). A
  // header of another version adds MSG_IP_VERSION_MISMATCH.
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  std::uint8_t version_ = 0;
  std::uint8_t trafficclass_ = 0;
  std::uint32_t flowlabel_ = 0;
  std::uint16_t payloadlength_ = 0;
  std::uint8_t nextheader_ = 0;
  std::uint8_t hoplimit_ = 0;
  tIPv6Address source_;
  tIPv6Address destination_;
};

// ---------------------------------------------------------------------------------------------
// IPv6 fragment header

class tIPv6FragmentationParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  // {ipfMoreFragments} when the M bit is set, else {ipfLastFragment}.
  tIPFlagSet Flags() const noexcept { return flags_; }
  // The fragment offset in 8-byte units, as on the wire.
  std::uint16_t Offset() const noexcept { return fragmentoffset_; }
  // The fragment offset in bytes.
  std::uint32_t OffsetInBytes() const noexcept { return std::uint32_t{fragmentoffset_} * 8; }
  std::uint32_t Identification() const noexcept { return identification_; }
  // The reserved byte after the next header, and the two reserved bits beside the
  // more-fragments bit, as on the wire.
  std::uint8_t ReservedByte() const noexcept { return reservedbyte_; }
  std::uint8_t ReservedBits() const noexcept { return reservedbits_; }
  // The next-header byte of the fragment header. For a non-first fragment the next anchor is
  // unknown payload, so rebuilding a header must take this value, not the anchor's code.
  std::uint8_t NextHeader() const noexcept { return nextheader_; }

protected:
  bool doCheckIsPlausible() override { return true; }
  tParseResult doParse() override;

private:
  tIPFlagSet flags_;
  std::uint16_t fragmentoffset_ = 0;
  std::uint32_t identification_ = 0;
  std::uint8_t nextheader_ = 0;
  std::uint8_t reservedbyte_ = 0;
  std::uint8_t reservedbits_ = 0;
};

}  // namespace vvd
