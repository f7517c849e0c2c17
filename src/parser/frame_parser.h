#pragma once
// The base of every protocol parser, the parse results, the protocol anchors and their
// header-type codes.
//
// One parser decodes one header of a frame. The parse master creates it with the frame's
// captured bytes (borrowed; the frame outlives the parser), the offset of the header, the wire
// length and the frame's index, asks checkIsPlausible() and then parse(). parse() sets
// OSILayer, LayerSize and NextAnchor and fills the parser's fields.
//
// The pattern every parser follows:
//   - Every byte is read through a bounded reader: a ByteCursor from headerCursor() (or
//     cursorAt()/sectionCursor()), or readByte/readWord/readLongWord/readQWord. None of them
//     reads outside the captured bytes; a read that does not fit yields 0 and a failure mark.
//     Lengths taken from the frame are compared with what the cursor has left before they are
//     used to index or to advance.
//   - Fields are values (addresses, numbers, small records). A parser never copies the frame:
//     payloads are an offset and a length into it (frameSpan() gives the captured part).
//     Repeated items go into a tInlineList, so decoding allocates nothing per header.
//   - LayerSize is the number of bytes the layer occupies in the frame; on success the next
//     anchor normally lies at FrameOffset + LayerSize.
//   - A parser never throws out of parse() or checkIsPlausible(): both are wrappers that catch
//     whatever the decoding raised; parse() then answers prFailInvalidValues and
//     checkIsPlausible() false. Subclasses implement doParse() and doCheckIsPlausible().
//   - Problems in the bytes become diagnostic messages (addDiagnosticMsg), never exceptions.
//
// A parser in short (see link_layer_parsers.h/.cpp for complete ones):
//
//   class tFooParser final : public tFrameParser {
//   public:
//     using tFrameParser::tFrameParser;       // or a constructor with an extra argument
//     std::uint16_t Value() const noexcept { return value_; }
//   protected:
//     bool doCheckIsPlausible() override { return true; }
//     tParseResult doParse() override {
//       osiLayer_ = 3;
//       layerSize_ = 8;                        // what the header occupies, also on failure
//       ByteCursor cursor = headerCursor();
//       if (!cursor.has(8)) return prFailUndersize;
//       value_ = cursor.u16be();
//       ...
//       setNext(EtherTypeToHeaderType(type), layerSize_);
//       return prSuccess;
//     }
//   private:
//     std::uint16_t value_ = 0;
//   };
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/base_enums.h"
#include "base/byte_cursor.h"
#include "base/diagnostics.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Parse results (one byte; the order is the numeric value).

enum class tParseResult : std::uint8_t {
  prSuccess,               // header decoded
  prOptionsTruncated,      // options run past the captured segment
  prFailUnknown,           // status of a record that could not be read
  prFailUndersize,         // fewer captured bytes than the header needs
  prFailInvalidValues,     // decoding raised, or a field value makes the header unusable
  prFailTruncated,         // a message without the records its header announces
  prFailPayloadTruncated,  // header decoded, the data after it is incomplete; the layer is kept
  prFailOutOfBounds,       // a name or pointer reaches outside its message
  prFailParsingLoop,       // a walk that would not advance, or pointers nested too deep
  prFailPlausibleCheck,    // the plausibility test answered false (set by the parse master)
  prFailSegmentedPayload,  // a message head that continues in a later segment
  prNotParsed,             // initial status of a record
};
using enum tParseResult;
template <>
inline constexpr std::size_t kEnumCount<tParseResult> = 12;

// ---------------------------------------------------------------------------------------------
// Header-type codes: one integer space for EtherTypes, IP protocol numbers, protocols chosen
// by port or link type (0x10000 + the number), protocols found otherwise (0x20000 + n) and a
// few reserved values. Any code without a parser is treated like htUnknownPayload.

using tHeaderType = std::int32_t;

inline constexpr tHeaderType htICMPv4 = 1;
inline constexpr tHeaderType htIPinIP = 4;  // IPv4 carried as IP protocol 4
inline constexpr tHeaderType htTCP = 6;
inline constexpr tHeaderType htUDP = 17;
inline constexpr tHeaderType htIPv6inIP = 41;  // IPv6 carried as IP protocol / next header 41
inline constexpr tHeaderType htIPv6Fragment = 44;
inline constexpr tHeaderType htGRE = 47;
inline constexpr tHeaderType htICMPv6 = 58;
inline constexpr tHeaderType htNoNextHeader = 59;
inline constexpr tHeaderType htEthernet = 97;
inline constexpr tHeaderType htLinuxCooked = 113;
inline constexpr tHeaderType htJuniper = 178;
inline constexpr tHeaderType htIPv4 = 0x0800;
inline constexpr tHeaderType htARP = 0x0806;
inline constexpr tHeaderType htRARP = 0x8035;
inline constexpr tHeaderType htTransparentEthernet = 0x6558;
inline constexpr tHeaderType htVLAN = 0x8100;
inline constexpr tHeaderType htVLAN88A8 = 0x88A8;
inline constexpr tHeaderType htVLAN9100 = 0x9100;
inline constexpr tHeaderType htVLAN9200 = 0x9200;
inline constexpr tHeaderType htVLAN9300 = 0x9300;
inline constexpr tHeaderType htIPv6 = 0x86DD;
inline constexpr tHeaderType htMPLSUnicast = 0x8847;
inline constexpr tHeaderType htMPLSMulticast = 0x8848;
inline constexpr tHeaderType htERSPAN = 0x88BE;
inline constexpr tHeaderType htPortBase = 0x10000;
inline constexpr tHeaderType htDNS = htPortBase + 53;
inline constexpr tHeaderType htDHCPv4 = htPortBase + 67;
inline constexpr tHeaderType htHTTP = htPortBase + 80;
inline constexpr tHeaderType htRadiotap = htPortBase + 127;
inline constexpr tHeaderType htHSRP = htPortBase + 1985;
inline constexpr tHeaderType htGTPv1 = htPortBase + 2152;
inline constexpr tHeaderType htVXLAN = htPortBase + 4789;
inline constexpr tHeaderType htAYIYA = htPortBase + 5072;
inline constexpr tHeaderType htCAPWAP = htPortBase + 5247;
inline constexpr tHeaderType htGeneve = htPortBase + 6081;
inline constexpr tHeaderType htNetFlow = htPortBase + 9996;
inline constexpr tHeaderType htTZSP = htPortBase + 37008;
inline constexpr tHeaderType htRTPS = 0x20001;
inline constexpr tHeaderType htNTP = 0x20002;
inline constexpr tHeaderType htLLC = 0xFFFF8;
inline constexpr tHeaderType ht80211Header = 0xFFFF9;
inline constexpr tHeaderType ht80211Management = 0xFFFFA;
inline constexpr tHeaderType htDecideByPort = 0xFFFFC;
inline constexpr tHeaderType htUnknownPayload = 0xFFFFD;
inline constexpr tHeaderType htNone = 0xFFFFF;

// True for the EtherTypes of a VLAN tag (0x8100, 0x88A8, 0x9100, 0x9200, 0x9300).
constexpr bool IsVLANHeaderType(tHeaderType code) noexcept {
  return code == htVLAN || code == htVLAN88A8 || code == htVLAN9100 || code == htVLAN9200 ||
         code == htVLAN9300;
}

// Values below this in a type field are an IEEE 802.3 length (Ethernet, VLAN tag), or no
// EtherType at all (fields that can only hold one).
inline constexpr std::uint16_t kMinEtherType = 0x0600;

// The next header named by a field that holds an 802.3 length below 0x600 and an EtherType
// from there on: a length means an IEEE 802.2 LLC header follows.
constexpr tHeaderType TypeOrLengthToHeaderType(std::uint16_t value) noexcept {
  return value >= kMinEtherType ? tHeaderType{value} : htLLC;
}

// The next header named by a field that can only hold an EtherType. Smaller values are no
// EtherType and must not be taken for the IP protocol numbers that share the code space.
constexpr tHeaderType EtherTypeToHeaderType(std::uint16_t value) noexcept {
  return value >= kMinEtherType ? tHeaderType{value} : htUnknownPayload;
}

// A header-type code and the offset of that header from the first byte of the frame.
struct tProtocolAnchor {
  tHeaderType HeaderType = 0;
  std::uint32_t Offset = 0;

  friend constexpr bool operator==(const tProtocolAnchor&, const tProtocolAnchor&) = default;
};

// ---------------------------------------------------------------------------------------------
// The parser base.

class tFrameParser {
public:
  // frameData: the frame's captured bytes (borrowed). frameOffset: where this header starts.
  // wireLength: the frame's length on the wire. A span longer than 4 GiB is cut to 4 GiB - 1.
  tFrameParser(std::span<const std::uint8_t> frameData, std::uint32_t frameOffset,
               std::uint32_t wireLength, std::uint64_t frameIndex) noexcept;
  virtual ~tFrameParser() = default;
  tFrameParser(const tFrameParser&) = delete;
  tFrameParser& operator=(const tFrameParser&) = delete;

  // A cheap test whether the bytes at FrameOffset can be this protocol. Never throws.
  bool checkIsPlausible() noexcept;
  // Decodes the header. Never throws: an exception of the decoding gives prFailInvalidValues.
  tParseResult parse() noexcept;

  std::uint8_t OSILayer() const noexcept { return osiLayer_; }
  std::uint32_t FrameOffset() const noexcept { return frameOffset_; }
  std::uint64_t FrameIndex() const noexcept { return frameIndex_; }
  void setFrameIndex(std::uint64_t frameIndex) noexcept { frameIndex_ = frameIndex; }
  std::uint32_t LayerSize() const noexcept { return layerSize_; }
  const tProtocolAnchor& ParentAnchor() const noexcept { return parentAnchor_; }
  void setParentAnchor(const tProtocolAnchor& anchor) noexcept { parentAnchor_ = anchor; }
  const tProtocolAnchor& NextAnchor() const noexcept { return nextAnchor_; }
  void setNextAnchor(const tProtocolAnchor& anchor) noexcept { nextAnchor_ = anchor; }

  // The frame as given: captured bytes, captured length, wire length.
  std::span<const std::uint8_t> FrameData() const noexcept { return frameData_; }
  std::uint32_t FrameLength() const noexcept { return static_cast<std::uint32_t>(frameData_.size()); }
  std::uint32_t WireLength() const noexcept { return wireLength_; }
  // Captured bytes from the header's start to the end of the frame (0 when it starts beyond).
  std::uint32_t CapturedFromHeader() const noexcept {
    return frameOffset_ < FrameLength() ? FrameLength() - frameOffset_ : 0;
  }
  // The last failure of a bounded reader (prSuccess while none failed).
  tParseResult LastErrorStatus() const noexcept { return lastErrorStatus_; }

  // The captured part of [offset, offset + length) of the frame; shorter or empty when the
  // range reaches past the captured bytes.
  std::span<const std::uint8_t> frameSpan(std::uint64_t offset, std::uint64_t length) const noexcept;

  // Diagnostic messages, in the order added. Each carries the catalogue number, severity,
  // the current time, the catalogue name, up to four text parameters and this frame's index;
  // the parse master fills in the parser type when it collects them.
  void addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle);
  void addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle, std::string_view param1);
  void addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle, std::string_view param1,
                        std::string_view param2);
  void addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle, std::string_view param1,
                        std::string_view param2, std::string_view param3);
  void addDiagnosticMsg(tMsgSeverity severity, std::int32_t msgHandle, std::string_view param1,
                        std::string_view param2, std::string_view param3, std::string_view param4);
  void addDiagnosticMsg(const tDiagnosticMsg& msg);
  std::size_t getDiagnosticMsgCount() const noexcept { return diagnostics_.size(); }
  // Message index (from 1); throws RangeError outside 1..count.
  tDiagnosticMsg getDiagnosticMsg(std::size_t index) const;
  const tDiagnosticMsgList& DiagnosticMessages() const noexcept { return diagnostics_; }
  void clearDiagnosticMsgList() noexcept { diagnostics_.clear(); }

protected:
  // The decoding itself; called by parse() and checkIsPlausible(), which catch exceptions.
  virtual bool doCheckIsPlausible() = 0;
  virtual tParseResult doParse() = 0;

  // A cursor over the captured bytes from an absolute frame offset to the end of the frame
  // (empty and failed when the offset lies beyond them).
  ByteCursor cursorAt(std::uint64_t offset) const noexcept;
  // The same from the header's start.
  ByteCursor headerCursor() const noexcept { return cursorAt(frameOffset_); }
  // A cursor over the header's section: from the header's start for sectionLength bytes, cut
  // at the end of the captured bytes.
  ByteCursor sectionCursor(std::uint64_t sectionLength) const noexcept;

  // The last captured byte of a section of sectionLength bytes from the header's start:
  // min(captured length, FrameOffset + sectionLength) - 1 (so below FrameOffset for an empty
  // section, and -1 for an empty frame).
  std::int64_t sectionLastOffset(std::uint64_t sectionLength) const noexcept {
    if (frameOffset_ >= FrameLength()) return std::int64_t{FrameLength()} - 1;
    return std::int64_t{frameOffset_} + static_cast<std::int64_t>(std::min<std::uint64_t>(sectionLength, CapturedFromHeader())) - 1;
  }

  // Set by parse().
  std::uint8_t osiLayer_ = 0;
  std::uint32_t layerSize_ = 0;
  tProtocolAnchor nextAnchor_{};
  tParseResult lastErrorStatus_ = prSuccess;

  // Sets the next anchor to code at FrameOffset + relativeOffset.
  void setNext(tHeaderType code, std::uint32_t relativeOffset) noexcept {
    nextAnchor_ = {code, frameOffset_ + relativeOffset};
  }

private:
  std::span<const std::uint8_t> frameData_;
  std::uint32_t frameOffset_ = 0;
  std::uint32_t wireLength_ = 0;
  std::uint64_t frameIndex_ = 0;
  tProtocolAnchor parentAnchor_{};
  tDiagnosticMsgList diagnostics_;
};

// Decimal text of a number, for diagnostic parameters.
std::string DiagNumber(std::int64_t value);

}  // namespace vvd
