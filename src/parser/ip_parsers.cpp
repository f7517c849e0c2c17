#include "parser/ip_parsers.h"

#include <algorithm>
#include <string_view>

#include "base/diagnostics.h"
#include "parser/header_layouts.h"

namespace vvd {

namespace {

constexpr std::uint32_t kIPv4MinHeader = layout::IPv4::Size;
constexpr std::uint32_t kIPv6Header = layout::IPv6::Size;
constexpr std::uint32_t kFragmentHeader = layout::IPv6Fragment::Size;

tIPv4Address IPv4Of(std::uint32_t value) noexcept {
  tIPv4Address address;
  address.ValueAsLong = value;
  address.MaskBitCount = 32;
  return address;
}

tIPv4Address ReadIPv4(ByteCursor& cursor) noexcept { return IPv4Of(cursor.u32be()); }

template <class F>
tIPv6Address GetIPv6Field(const ByteCursor& header, std::uint8_t prefixLength) noexcept {
  static_assert(F::Size == 16);
  ByteCursor cursor(GetFieldBytes<F>(header));
  tIPv6Address address;
  for (auto& word : address.ValueAsWordStruct) word = cursor.u16be();
  address.MaskBitCount = prefixLength;
  return address;
}

// Appends bytes to an option's raw bytes (as many as fit).
void AppendRaw(tIPv4OptionBytes& raw, std::span<const std::uint8_t> bytes) noexcept {
  for (const std::uint8_t b : bytes) raw.push_back(b);
}

std::int32_t ClampToInt32(std::int64_t value) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A header of another IP version is no header of this parser (what follows a broken MPLS
// label or a damaged tunnel often is not): decoding ends before it and the frame counts the
// anomaly. True when the version is the expected one.
bool VersionIs(tFrameParser& parser, std::uint8_t expected, std::uint8_t found, std::string_view protocol) {
  if (found == expected) return true;
  parser.addDiagnosticMsg(msWarning, MSG_IP_VERSION_MISMATCH, protocol, DiagNumber(parser.FrameOffset()),
                          DiagNumber(found));
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IPv4 options

std::uint8_t tIPv4Option::getOptionType() const noexcept {
  return static_cast<std::uint8_t>((CopyOnFragment ? 0x80u : 0u) | (static_cast<unsigned>(Ordinal(OptionClass)) & 3u) << 5 |
                                   (OptionNumber & 0x1Fu));
}

void tIPv4Option::setOptionType(std::uint8_t value) noexcept {
  CopyOnFragment = (value & 0x80u) != 0;
  OptionClass = static_cast<tIPv4OptionClass>((value >> 5) & 3u);
  OptionNumber = static_cast<std::uint8_t>(value & 0x1Fu);
  RouteRecords.clear();
  TimestampRecords.clear();
}

bool operator==(const tIPv4Option& a, const tIPv4Option& b) noexcept {
  return a.CopyOnFragment == b.CopyOnFragment && a.OptionClass == b.OptionClass &&
         a.OptionNumber == b.OptionNumber && a.OptionPointer == b.OptionPointer &&
         a.OptionOverflow == b.OptionOverflow && a.OptionFlag == b.OptionFlag &&
         a.OptionLength == b.OptionLength && a.OptionWord == b.OptionWord && a.RouteRecords == b.RouteRecords &&
         a.TimestampRecords == b.TimestampRecords && a.RawBytes == b.RawBytes && a.Malformed == b.Malformed;
}

std::uint32_t tIPv4Option::OccupiedLength() const noexcept {
  if (Malformed) return static_cast<std::uint32_t>(RawBytes.size());
  if (OptionNumber <= 1 && !CopyOnFragment && OptionClass == ocControl)
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(RawBytes.size()));
  return OptionLength;
}

tIPv4HeaderWords getHeaderWordsFromOffset(std::span<const std::uint8_t> buffer, std::size_t offset,
                                          std::size_t length) noexcept {
  tIPv4HeaderWords words{};
  if (offset >= buffer.size()) return words;
  const std::size_t count = std::min({length, std::size_t{60}, buffer.size() - offset});
  const std::uint8_t* bytes = buffer.data() + offset;
  for (std::size_t i = 0; i < count; ++i)
    words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | (i % 2 == 0 ? bytes[i] << 8 : bytes[i]));
  return words;
}

// ---------------------------------------------------------------------------------------------
// IPv4

tIPv4PseudoHeader tIPv4Parser::PseudoHeader() const noexcept {
  tIPv4PseudoHeader pseudo;
  pseudo.Source = source_.ValueAsLong;
  pseudo.Destination = destination_.ValueAsLong;
  pseudo.Protocol = protocol_;
  pseudo.L4Length = IPPayloadLength();
  return pseudo;
}

bool tIPv4Parser::doCheckIsPlausible() {
  const ByteCursor header = headerCursor();
  if (!header.has(kIPv4MinHeader)) return false;
  const std::uint8_t first = GetField<layout::IPv4::VersionIHL>(header);
  const std::uint16_t totalLength = GetField<layout::IPv4::TotalLength>(header);
  if (!VersionIs(*this, 4, static_cast<std::uint8_t>(first >> 4), "IPv4")) return false;
  return (first & 0x0Fu) > 4 && (totalLength == 0 || totalLength >= kIPv4MinHeader);
}

tParseResult tIPv4Parser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 0;
  currentroute_ = tIPv4Address{};
  sourcerouted_ = false;
  using L = layout::IPv4;
  const ByteCursor header = headerCursor();
  if (!header.has(kIPv4MinHeader)) return prFailUndersize;

  const std::uint8_t first = GetField<L::VersionIHL>(header);
  version_ = static_cast<std::uint8_t>(first >> 4);
  ihl_ = static_cast<std::uint8_t>((first & 0x0Fu) * 4);
  tos_ = GetField<L::TOS>(header);
  totallength_ = GetField<L::TotalLength>(header);
  hasoptions_ = ihl_ > kIPv4MinHeader;
  // A header length below the fixed header would put the next header inside this one.
  if (ihl_ < kIPv4MinHeader) return prFailInvalidValues;
  // The options must be captured as well.
  if (!header.has(ihl_)) return prFailUndersize;

  const std::int64_t captured = FrameLength();
  const std::int64_t at = FrameOffset();
  segmentlenzero_ = false;
  payloaddeltalen_ = 0;
  totaldeltalen_ = 0;
  if (totallength_ != 0) {
    // The packet cannot be shorter than its own header.
    if (totallength_ < ihl_) return prFailInvalidValues;
    if (!isicmpquote_) {
      totaldeltalen_ = ClampToInt32(std::int64_t{WireLength()} - at - totallength_);
      payloaddeltalen_ = ClampToInt32(captured - at - totallength_);
    }
  } else {
    // Captured before segment offloading filled in the length: take what was captured, also
    // beyond the 65,535 bytes the field can hold (a BIG TCP packet reaches 512 KiB).
    segmentlenzero_ = true;
    totallength_ = static_cast<std::uint32_t>(captured - at);
    addDiagnosticMsg(msWarning, MSG_IP_TOTAL_LENGTH_ZERO);
  }

  identification_ = GetField<L::Identification>(header);
  const std::uint16_t flagsAndOffset = GetField<L::FlagsOffset>(header);
  offset_ = static_cast<std::uint16_t>((flagsAndOffset & L::kOffsetMask) * 8);
  flags_.clear();
  if (flagsAndOffset & L::kReservedBit) flags_.include(ipfReserved);
  if (flagsAndOffset & L::kDontFragmentBit) flags_.include(ipfDontFragment);
  if (flagsAndOffset & L::kMoreFragmentsBit) flags_.include(ipfMoreFragments);
  isfragment_ = !isicmpquote_ && (flags_.contains(ipfMoreFragments) || offset_ != 0);
  ttl_ = GetField<L::TTL>(header);
  protocol_ = GetField<L::Protocol>(header);
  checksum_ = GetField<L::Checksum>(header);
  source_ = IPv4Of(GetField<L::Source>(header));
  destination_ = IPv4Of(GetField<L::Destination>(header));

  // A non-first fragment starts inside the upper-layer data: it carries no header of its own.
  setNext(offset_ != 0 ? htUnknownPayload : tHeaderType{protocol_}, ihl_);
  if (hasoptions_) {
    const tOptionWalk walk = walkOptions(nullptr);
    currentroute_ = walk.currentRoute;
    destination_ = walk.destination;
    sourcerouted_ = walk.routed;
    if (walk.stopped)
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "IPv4 Options", DiagNumber(walk.stopOffset),
                       DiagNumber(walk.stopLength), DiagNumber(std::int64_t{FrameOffset()} + ihl_ - 1));
  }
  layerSize_ = ihl_;
  return prSuccess;
}

tIPv4OptionList tIPv4Parser::OptionList() const {
  tIPv4OptionList list;
  // Only for a header that parse() accepted: the walk then reads what it read before.
  if (hasoptions_ && layerSize_ == ihl_) (void)walkOptions(&list);
  return list;
}

tIPv4OptionList tIPv4Parser::ExactOptionList() const {
  tIPv4OptionList list;
  if (hasoptions_ && layerSize_ == ihl_) (void)walkOptions(&list, true);
  return list;
}

tIPv4Parser::tOptionWalk tIPv4Parser::walkOptions(tIPv4OptionList* list, bool exact) const {
  tOptionWalk walk;
  walk.currentRoute = currentroute_;
  walk.destination = destination_;
  const bool keepAll = exact && list != nullptr;
  ByteCursor area = cursorAt(std::uint64_t{FrameOffset()} + kIPv4MinHeader).sub(ihl_ - kIPv4MinHeader);
  // The rest of the area from an option's start, kept as it is.
  const auto keepRest = [&](std::uint8_t type, std::uint64_t start) {
    tIPv4Option& option = list->emplace_back();
    option.setOptionType(type);
    option.OptionLength = area.size() - start >= 2 ? area.all()[static_cast<std::size_t>(start) + 1] : 0;
    option.Malformed = true;
    AppendRaw(option.RawBytes, area.all().subspan(static_cast<std::size_t>(start)));
  };
  while (!area.atEnd()) {
    const std::uint64_t start = area.position();
    const std::int64_t optionOffset = std::int64_t{FrameOffset()} + kIPv4MinHeader + static_cast<std::int64_t>(start);
    const std::uint8_t type = area.peekU8();
    if (type < 2) {  // end of list, no operation
      area.skip(1);
      if (keepAll) {
        // A run of end-of-list bytes is one entry; each no-operation byte is one.
        if (type == kIPv4OptionEndOfList && !list->empty() && !list->back().Malformed &&
            list->back().getOptionType() == kIPv4OptionEndOfList) {
          list->back().RawBytes.push_back(0);
        } else {
          tIPv4Option& option = list->emplace_back();
          option.setOptionType(type);
          option.OptionLength = 1;
          option.RawBytes.push_back(type);
        }
      }
      continue;
    }
    // A length that does not fit (no length byte, below 2, past the header) ends the walk:
    // it would stall it or read outside the header.
    const std::uint64_t length = area.remaining() >= 2 ? area.peekU8(1) : 0;
    if (area.remaining() < 2 || length < 2 || length > area.remaining()) {
      walk.stopped = true;
      walk.stopOffset = optionOffset;
      walk.stopLength = area.remaining() < 2 ? 2 : static_cast<std::int64_t>(length);
      if (keepAll) keepRest(type, start);
      return walk;
    }
    ByteCursor body = area.sub(length);
    tIPv4Option option;
    option.setOptionType(body.u8());
    option.OptionLength = body.u8();
    bool keep = false;
    switch (option.OptionNumber) {
      case kIPv4OptionEndOfList:
        if (keepAll) keepRest(type, start);
        return walk;
      case kIPv4OptionLooseSourceRoute:
      case kIPv4OptionStrictSourceRoute:
      case kIPv4OptionRecordRoute:
        option.OptionPointer = body.u8();
        for (std::uint64_t i = 0; i < (length >= 3 ? (length - 3) / 4 : 0); ++i)
          option.RouteRecords.push_back(ReadIPv4(body));
        if (option.OptionNumber != kIPv4OptionRecordRoute && !option.RouteRecords.empty()) {
          // While the route is under way the header names the next hop; the final
          // destination is the last address of the route (of the last one, should a header
          // carry two).
          if (!walk.routed) walk.currentRoute = walk.destination;
          walk.routed = true;
          walk.destination = option.RouteRecords.back();
        }
        keep = true;
        break;
      case kIPv4OptionTimestamp: {
        option.OptionPointer = body.u8();
        const std::uint8_t overflowAndFlag = body.u8();
        option.OptionOverflow = static_cast<std::uint8_t>(overflowAndFlag >> 4);
        option.OptionFlag = static_cast<std::uint8_t>(overflowAndFlag & 0x0Fu);
        // Flag 0 records time values only; the other flags address and time pairs.
        const std::uint64_t recordSize = option.OptionFlag == kIPv4TimestampOnly ? 4 : 8;
        for (std::uint64_t i = 0; i < (length >= 4 ? (length - 4) / recordSize : 0); ++i) {
          tIPv4Timestamp record;
          if (recordSize == 8) record.address = ReadIPv4(body);
          record.timestamp = body.u32be();
          option.TimestampRecords.push_back(record);
        }
        keep = true;
        break;
      }
      case kIPv4OptionRouterAlert:
        option.OptionPointer = body.peekU8();
        option.OptionWord = body.u16be();
        keep = true;
        break;
      default:
        break;  // not kept
    }
    if (keepAll) {
      AppendRaw(option.RawBytes, area.all().subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(length)));
      list->push_back(option);
    } else if (keep && list != nullptr) {
      list->push_back(option);
    }
  }
  return walk;
}

// ---------------------------------------------------------------------------------------------
// IPv6

std::uint32_t tIPv6Parser::IPPayloadLength() const noexcept {
  if (!PayloadLengthZero()) return payloadlength_;
  const std::uint64_t start = std::uint64_t{FrameOffset()} + kIPv6Header;
  return start < FrameLength() ? static_cast<std::uint32_t>(FrameLength() - start) : 0;
}

std::int32_t tIPv6Parser::FrameTotalLengthDelta() const noexcept {
  if (PayloadLengthZero()) return 0;
  return ClampToInt32(std::int64_t{WireLength()} - FrameOffset() - kIPv6Header - payloadlength_);
}

tIPv6PseudoHeader tIPv6Parser::PseudoHeader() const noexcept {
  tIPv6PseudoHeader pseudo;
  pseudo.Source = source_.ValueAsWordStruct;
  pseudo.Destination = destination_.ValueAsWordStruct;
  pseudo.L4Length = IPPayloadLength();
  const bool known = nextheader_ == htTCP || nextheader_ == htUDP || nextheader_ == htICMPv6 ||
                     nextheader_ == htIPv6Fragment;
  pseudo.NextHeader = known ? nextheader_ : 0;
  return pseudo;
}

bool tIPv6Parser::doCheckIsPlausible() {
  const ByteCursor header = headerCursor();
  // A header cut short is parse()'s to report.
  if (!header.has(kIPv6Header)) return true;
  const std::uint32_t first = GetField<layout::IPv6::VersionClassFlow>(header);
  return VersionIs(*this, 6, static_cast<std::uint8_t>(first >> layout::IPv6::kVersionShift), "IPv6");
}

tParseResult tIPv6Parser::doParse() {
  osiLayer_ = 3;
  layerSize_ = kIPv6Header;
  using L = layout::IPv6;
  const ByteCursor header = headerCursor();
  if (!header.has(kIPv6Header)) return prFailUndersize;
  const std::uint32_t first = GetField<L::VersionClassFlow>(header);
  version_ = static_cast<std::uint8_t>(first >> L::kVersionShift);
  trafficclass_ = static_cast<std::uint8_t>(first >> L::kTrafficClassShift);
  flowlabel_ = first & L::kFlowLabelMask;
  payloadlength_ = GetField<L::PayloadLength>(header);
  nextheader_ = GetField<L::NextHeader>(header);
  hoplimit_ = GetField<L::HopLimit>(header);
  source_ = GetIPv6Field<L::Source>(header, 64);
  destination_ = GetIPv6Field<L::Destination>(header, 64);
  setNext(nextheader_, kIPv6Header);
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------
// IPv6 fragment header

tParseResult tIPv6FragmentationParser::doParse() {
  osiLayer_ = 3;
  layerSize_ = kFragmentHeader;
  using L = layout::IPv6Fragment;
  const ByteCursor header = headerCursor();
  if (!header.has(kFragmentHeader)) return prFailUndersize;
  nextheader_ = GetField<L::NextHeader>(header);
  reservedbyte_ = GetField<L::Reserved>(header);
  const std::uint16_t offsetAndFlags = GetField<L::OffsetFlags>(header);
  fragmentoffset_ = static_cast<std::uint16_t>(offsetAndFlags >> L::kOffsetShift);
  reservedbits_ = static_cast<std::uint8_t>(offsetAndFlags & L::kReservedBits);
  flags_ = (offsetAndFlags & L::kMoreFragmentsBit) != 0 ? tIPFlagSet{ipfMoreFragments} : tIPFlagSet{ipfLastFragment};
  identification_ = GetField<L::Identification>(header);
  // As for IPv4: only the first fragment begins with the upper-layer header. Decoding the
  // data of a later one as TCP or UDP would invent ports from payload bytes.
  setNext(fragmentoffset_ != 0 ? htUnknownPayload : tHeaderType{nextheader_}, kFragmentHeader);
  return prSuccess;
}

}  // namespace vvd
