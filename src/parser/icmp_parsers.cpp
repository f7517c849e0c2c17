#include "parser/icmp_parsers.h"

#include <algorithm>
#include <utility>

#include "base/diagnostics.h"
#include "parser/parse_helpers.h"

namespace vvd {

namespace {

constexpr std::uint32_t kICMPHeader = 8;
constexpr std::uint32_t kIPv6Header = 40;  // the fixed header of a packet a redirect carries

tIPv6Address ReadIPv6(ByteCursor& cursor, std::uint8_t prefixLength) noexcept {
  tIPv6Address address;
  for (auto& word : address.ValueAsWordStruct) word = cursor.u16be();
  address.MaskBitCount = prefixLength;
  return address;
}

tMACAddress ReadMAC(ByteCursor& cursor) noexcept {
  tMACAddress address;
  cursor.copyTo(address.RangeBytes.data(), address.RangeBytes.size());
  return address;
}

// Frame offset after the section's last captured byte: the section is cut at the end of the
// captured bytes.
std::uint32_t SectionEnd(const tFrameParser& parser, std::uint32_t sectionLength) noexcept {
  const std::uint64_t end = std::uint64_t{parser.FrameOffset()} + sectionLength;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, parser.FrameLength()));
}

// The checksum needs every byte of the message: a complete frame of at most 9018 bytes whose
// captured bytes hold the whole section.
bool ChecksumVerifiable(const tFrameParser& parser, std::uint32_t sectionLength) noexcept {
  return parser.FrameLength() == parser.WireLength() && parser.FrameLength() <= kMaxChecksummedFrame &&
         std::uint64_t{parser.FrameOffset()} + sectionLength <= parser.FrameLength();
}

std::string BytesAsString(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.size(), '\0');
  std::transform(bytes.begin(), bytes.end(), text.begin(), [](std::uint8_t b) { return static_cast<char>(b); });
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ICMP (IPv4)

std::string tICMPv4Parser::PayloadAsString() const { return BytesAsString(Payload()); }

tParseResult tICMPv4Parser::doParse() {
  osiLayer_ = 3;
  layerSize_ = 0;
  echo_identifier_ = 0;
  echo_sequence_ = 0;
  next_hop_mtu_ = 0;
  redirect_gwy_ = tIPv4Address{};
  originaldatagramlength_ = 0;
  payloadoffset_ = FrameOffset() + kICMPHeader;
  payloadlength_ = 0;
  checksumheaderlen_ = 0;

  ByteCursor cursor = sectionCursor(sectionlen_);
  const std::uint32_t available = static_cast<std::uint32_t>(cursor.size());
  if (available < 4) return prFailUndersize;
  type_ = cursor.u8();
  code_ = cursor.u8();
  checksum_ = cursor.u16be();

  const bool known = type_ == kICMPv4EchoReply || type_ == kICMPv4EchoRequest || type_ == kICMPv4Unreachable ||
                     type_ == kICMPv4Redirect || type_ == kICMPv4TimeExceeded;
  if (known && available < kICMPHeader) return prFailUndersize;
  const std::uint32_t headerLength = std::min(available, kICMPHeader);
  payloadlength_ = available - headerLength;

  layerSize_ = headerLength;
  switch (type_) {
    case kICMPv4EchoReply:
    case kICMPv4EchoRequest:
      echo_identifier_ = cursor.u16be();
      echo_sequence_ = cursor.u16be();
      layerSize_ = kICMPHeader + payloadlength_;
      setNext(htNoNextHeader, layerSize_);
      break;
    case kICMPv4Unreachable:
      if (code_ == 4) {  // fragmentation needed: the MTU of the next hop
        cursor.skip(2);
        next_hop_mtu_ = cursor.u16be();
      }
      setNext(htIPv4, kICMPHeader);
      break;
    case kICMPv4Redirect:
      redirect_gwy_.ValueAsLong = cursor.u32be();
      redirect_gwy_.MaskBitCount = 32;
      setNext(htIPv4, kICMPHeader);
      break;
    case kICMPv4TimeExceeded:
      cursor.skip(1);
      originaldatagramlength_ = static_cast<std::uint16_t>(cursor.u8() * 4);
      setNext(htIPv4, kICMPHeader);
      break;
    default:
      setNext(htNone, headerLength);
      break;
  }

  if (!ChecksumVerifiable(*this, sectionlen_)) return prFailPayloadTruncated;
  checksumheaderlen_ = headerLength;
  return prSuccess;
}

// ---------------------------------------------------------------------------------------------
// ICMPv6

std::string tICMPv6Parser::PayloadAsString() const { return BytesAsString(Payload()); }

std::int64_t tICMPv6Parser::LastOffset() const noexcept {
  return static_cast<std::int64_t>(SectionEnd(*this, sectionlen_)) - 1;
}

void tICMPv6Parser::resetFields() noexcept {
  payloadoffset_ = FrameOffset() + kICMPHeader;
  payloadlength_ = 0;
  checksumheaderlen_ = 0;
  echo_identifier_ = 0;
  echo_sequence_ = 0;
  next_hop_mtu_ = 0;
  problem_offset_ = 0;
  source_linklayer_addr_.initialize();
  target_linklayer_addr_.initialize();
  nd_target_address_ = tIPv6Address{};
  redirect_target_address_ = tIPv6Address{};
  redirect_dest_address_ = tIPv6Address{};
  router_hoplimit_ = 0;
  routeradv_flags_.clear();
  router_preference_ = rpNone;
  router_lifetime_ = 0;
  router_reachtime_ = 0;
  router_retranstime_ = 0;
  router_mtu_ = 0;
  neighboradv_flags_.clear();
  optionlist_.clear();
}

tParseResult tICMPv6Parser::doParse() {
  osiLayer_ = 4;
  layerSize_ = 0;
  resetFields();
  sectionend_ = SectionEnd(*this, sectionlen_);

  ByteCursor cursor = sectionCursor(sectionlen_);
  const std::uint32_t available = static_cast<std::uint32_t>(cursor.size());
  if (available < 4) return prFailUndersize;
  type_ = cursor.u8();
  code_ = cursor.u8();
  checksum_ = cursor.u16be();

  std::uint32_t minimum = 4;
  switch (type_) {
    case kICMPv6Unreachable:
    case kICMPv6PacketTooBig:
    case kICMPv6TimeExceeded:
    case kICMPv6ParameterProblem:
    case kICMPv6EchoRequest:
    case kICMPv6EchoReply:
    case kICMPv6RouterSolicitation: minimum = 8; break;
    case kICMPv6RouterAdvertisement: minimum = 16; break;
    case kICMPv6NeighborSolicitation:
    case kICMPv6NeighborAdvertisement: minimum = 24; break;
    case kICMPv6Redirect: minimum = 40; break;
    default: break;
  }
  if (available < minimum) return prFailUndersize;

  const std::uint32_t headerLength = std::min(available, kICMPHeader);
  bool echo = false;
  layerSize_ = headerLength;
  switch (type_) {
    case kICMPv6Unreachable:
    case kICMPv6TimeExceeded:
      setNext(htIPv6inIP, kICMPHeader);
      break;
    case kICMPv6PacketTooBig:
      next_hop_mtu_ = cursor.u32be();
      setNext(htIPv6inIP, kICMPHeader);
      break;
    case kICMPv6ParameterProblem:
      problem_offset_ = cursor.u32be();
      setNext(htIPv6inIP, kICMPHeader);
      break;
    case kICMPv6EchoRequest:
    case kICMPv6EchoReply:
      echo = true;
      echo_identifier_ = cursor.u16be();
      echo_sequence_ = cursor.u16be();
      payloadlength_ = available - kICMPHeader;
      layerSize_ = available;
      setNext(htNoNextHeader, available);
      break;
    case kICMPv6RouterSolicitation:
      layerSize_ = available;
      walkOptions(FrameOffset() + 8);
      break;
    case kICMPv6RouterAdvertisement: {
      router_hoplimit_ = cursor.u8();
      const std::uint8_t flags = cursor.u8();
      if (flags & 0x80u) routeradv_flags_.include(rfManaged);
      if (flags & 0x40u) routeradv_flags_.include(rfOther);
      if (flags & 0x20u) routeradv_flags_.include(rfHomeAgent);
      if (flags & 0x04u) routeradv_flags_.include(rfProxy);
      if (flags & 0x02u) routeradv_flags_.include(rfReserved);
      constexpr tICMPv6RtrPreference kPreferences[] = {rpMedium, rpHigh, rpReserved, rpLow};
      router_preference_ = kPreferences[(flags >> 3) & 3u];
      router_lifetime_ = cursor.u16be();
      router_reachtime_ = cursor.u32be();
      router_retranstime_ = cursor.u32be();
      layerSize_ = available;
      walkOptions(FrameOffset() + 16);
      break;
    }
    case kICMPv6NeighborSolicitation:
      cursor.skip(4);  // reserved
      nd_target_address_ = ReadIPv6(cursor, 64);
      layerSize_ = available;
      if (available - 24 >= 2) {
        walkOptions(FrameOffset() + 24);
      } else {
        setNext(htNoNextHeader, 24);
      }
      break;
    case kICMPv6NeighborAdvertisement: {
      const std::uint32_t flags = cursor.u32be();
      if (flags & 0x80000000u) neighboradv_flags_.include(afRouter);
      if (flags & 0x40000000u) neighboradv_flags_.include(afSolicited);
      if (flags & 0x20000000u) neighboradv_flags_.include(afOverride);
      nd_target_address_ = ReadIPv6(cursor, 64);
      layerSize_ = available;
      walkOptions(FrameOffset() + 24);
      break;
    }
    case kICMPv6Redirect:
      cursor.skip(4);  // reserved
      redirect_target_address_ = ReadIPv6(cursor, 64);
      redirect_dest_address_ = ReadIPv6(cursor, 64);
      layerSize_ = available;
      walkOptions(FrameOffset() + 40);
      break;
    default:
      setNext(htNone, headerLength);
      break;
  }

  if (!ChecksumVerifiable(*this, sectionlen_)) return prFailPayloadTruncated;
  checksumheaderlen_ = echo ? kICMPHeader : available;
  return prSuccess;
}

void tICMPv6Parser::walkOptions(std::uint32_t start) {
  const std::int64_t last = LastOffset();
  ByteCursor area(start < sectionend_ ? frameSpan(start, sectionend_ - start) : std::span<const std::uint8_t>{});
  std::uint32_t redirected = 0;  // frame offset of the packet inside a redirected-header option
  std::uint32_t redirectedEnd = 0;  // and of the end of that option
  while (!area.atEnd()) {
    const std::uint32_t position = start + static_cast<std::uint32_t>(area.position());
    if (area.remaining() < 2) {
      // A type byte without its length byte.
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA, "ICMPv6", DiagNumber(position), DiagNumber(last));
      break;
    }
    const std::uint32_t length = std::uint32_t{area.peekU8(1)} * 8;
    // A length of 0 would never advance; a length past the section would read outside it.
    if (length == 0 || length > area.remaining()) {
      addDiagnosticMsg(msWarning, MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "ICMPv6", DiagNumber(position),
                       DiagNumber(length), DiagNumber(last));
      break;
    }
    optionlist_.push_back(tICMPv6NDOption{});
    tICMPv6NDOption& option = optionlist_[optionlist_.size() - 1];
    option.option_type = area.peekU8();
    option.option_len = length;
    decodeOption(option, area.sub(length), position);
    if (option.option_type == kNDOptionRedirectedHeader && redirected == 0 && length > 8) {
      redirected = position + 8;
      redirectedEnd = position + length;
    }
  }
  const std::uint32_t after = start + static_cast<std::uint32_t>(area.position());
  nextAnchor_ = redirected != 0 ? tProtocolAnchor{htIPv6inIP, redirected} : tProtocolAnchor{htNoNextHeader, after};
  // A redirected packet that fills the last option exactly is the message's carried packet, as
  // the one an error message quotes: the layer ends before it, so that a rebuild writes the
  // message around the packet it rebuilt (and its checksum over it). Otherwise (bytes or
  // options after the packet) the layer keeps the whole section and is copied as it was.
  if (redirected != 0 && redirectedEnd == after && redirectedEnd - redirected >= kIPv6Header) {
    ByteCursor packet = cursorAt(redirected);
    packet.skip(4);
    const std::uint32_t payload = packet.u16be();
    if (packet.ok() && kIPv6Header + payload == redirectedEnd - redirected) layerSize_ = redirected - FrameOffset();
  }
}

void tICMPv6Parser::decodeOption(tICMPv6NDOption& option, ByteCursor body, std::uint32_t optionOffset) {
  body.skip(2);  // type and length
  switch (option.option_type) {
    case kNDOptionSourceLinkLayer:
      option.MACAddress = ReadMAC(body);
      source_linklayer_addr_ = option.MACAddress;
      break;
    case kNDOptionTargetLinkLayer:
      option.MACAddress = ReadMAC(body);
      target_linklayer_addr_ = option.MACAddress;
      break;
    case kNDOptionPrefixInformation: {
      option.PrefixLength = body.u8();
      const std::uint8_t flags = body.u8();
      if (flags & 0x80u) option.PrefixFlags.include(poOnLink);
      if (flags & 0x40u) option.PrefixFlags.include(poAutonomous);
      if (flags & 0x20u) option.PrefixFlags.include(poRouterAddress);
      option.PrefixReserved = static_cast<std::uint8_t>(flags & 0x1Fu);
      option.PrefixValidLifetime = body.u32be();
      option.PrefixPrefLifetime = body.u32be();
      body.skip(4);  // reserved
      option.PrefixAddress = ReadIPv6(body, option.PrefixLength);
      break;
    }
    case kNDOptionMTU:
      body.skip(2);
      option.MTU = body.u32be();
      router_mtu_ = option.MTU;
      break;
    case kNDOptionRecursiveDNSServer: {
      body.skip(2);
      option.DNSLifeTime = body.u32be();
      const std::uint64_t count = option.option_len >= 8 ? (option.option_len - 8) / 16 : 0;
      option.DNSServerList.reserve(static_cast<std::size_t>(count));
      for (std::uint64_t i = 0; i < count; ++i) option.DNSServerList.push_back(ReadIPv6(body, 64));
      break;
    }
    case kNDOptionDNSSearchList: {
      body.skip(2);
      option.DNSLifeTime = body.u32be();
      // The names are read with the option as their message: none may reach past it.
      // body stands at the first name; each read moves it on by the bytes the name took.
      while (!body.atEnd() && body.peekU8() != 0) {
        const std::int64_t position = std::int64_t{optionOffset} + static_cast<std::int64_t>(body.position());
        tFQDNResult name = ReadDNSName(FrameData(), option.option_len, optionOffset, position, 0);
        if (name.ParseResult != prSuccess) {
          if (name.Msg.id != 0) addDiagnosticMsg(name.Msg);
          break;
        }
        option.DNSDomainNameList.push_back(std::move(name.Name));
        if (!body.skip(std::min<std::uint64_t>(name.OffsetIncrement, body.remaining()))) break;
      }
      break;
    }
    default:
      break;  // kept with its type and length only
  }
}

}  // namespace vvd
