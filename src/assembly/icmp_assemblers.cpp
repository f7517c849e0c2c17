/*
 * Turns ICMP and ICMPv6 messages back into bytes in three steps that depend on each other.
 * CopyFromParser loads the fields and keeps the parsed bytes, the size step fixes how many bytes
 * the layer gets, and the assemble step lays the parsed bytes down, writes the fields over them
 * and puts the checksum in last. Bytes no field covers therefore survive a rebuild. A message cut
 * short inside its fixed part is sized and written at its captured length, without its type's
 * fields. Echo data lies inside the layer, while a quoted datagram lies behind it and enters only
 * the checksum and the length of a redirected header option.
 */
#include "assembly/icmp_assemblers.h"

#include <algorithm>

#include "base/errors.h"
#include "parser/header_layouts.h"

namespace vvd {

namespace {

using L = layout::ICMP;

// Writes value at offset when the field fits into the writer's bytes.
void PutAt(ByteWriter& out, std::uint64_t offset, std::uint64_t value, unsigned size) {
  // A field that would cross the end is left out whole and without an error, so the bytes already
  // there stay. The sum is 64 bits wide, so it cannot wrap for the offsets used here.
  if (offset + size > out.size()) return;
  out.seek(offset);
  if (size == 1) out.u8(static_cast<std::uint8_t>(value));
  if (size == 2) out.u16be(static_cast<std::uint16_t>(value));
  if (size == 4) out.u32be(static_cast<std::uint32_t>(value));
}

void PutIPv6At(ByteWriter& out, std::uint64_t offset, const tIPv6Address& address) {
  // Each 16-bit word is checked on its own, so an address that crosses the end is written in part.
  // At offset 8 of a 20-byte writer the first six words land in bytes 8 to 19 and the last two are
  // skipped.
  for (unsigned i = 0; i < 8; ++i) PutAt(out, offset + 2 * i, address.ValueAsWordStruct[i], 2);
}

void PutMACAt(ByteWriter& out, std::uint64_t offset, const tMACAddress& address) {
  // All six bytes or none, unlike the IPv6 address above.
  if (offset + 6 > out.size()) return;
  out.seek(offset);
  out.bytes(address.RangeBytes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ICMP (IPv4)

tICMPv4Assembler::tICMPv4Assembler(std::span<const std::uint8_t> QuotedPayload)
    : payload_(QuotedPayload.begin(), QuotedPayload.end()) {}

void tICMPv4Assembler::setChecksum(std::uint16_t value) noexcept { checksum_.setHeld(value); }

void tICMPv4Assembler::setWrongChecksum(std::uint16_t value) noexcept {
  setChecksum(value);
  checksum_.KeepOnlyWhileWrong = true;
}

void tICMPv4Assembler::setPayloadFromRawbuffer(std::span<const std::uint8_t> Buffer, std::int64_t Len) {
  // Len is signed, so a negative length counts as empty here instead of becoming a huge size in
  // the cast below.
  if (Len < 1) {
    payload_.clear();
    return;
  }
  // Len may exceed what was captured: a length of 100 with a 40-byte buffer copies 40. The
  // comparison is made in signed 64 bits so that both sides have one type.
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(Len, static_cast<std::int64_t>(Buffer.size())));
  payload_.assign(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(count));
}

void tICMPv4Assembler::clearPayload() noexcept { std::fill(payload_.begin(), payload_.end(), std::uint8_t{0}); }

// Loads only the fields of the parsed type; those of other types, and payload_ when the message is
// no echo, keep what they held before. A caller that changes the type afterwards also sets the
// fields that type writes.
void tICMPv4Assembler::CopyFromParser(const tICMPv4Parser& Parser) {
  type_ = Parser.ICMPType();
  code_ = Parser.ICMPCode();
  checksum_.setCaptured(Parser.Checksum());
  switch (type_) {
    case kICMPv4EchoReply:
    case kICMPv4EchoRequest:
      echo_identifier_ = Parser.EchoIdentifier();
      echo_sequence_ = Parser.EchoSequence();
      setPayloadFromRawbuffer(Parser.Payload(), Parser.PayloadLength());
      break;
    case kICMPv4Unreachable: next_hop_mtu_ = Parser.NextHopMTU(); break;
    case kICMPv4Redirect: redirect_gwy_ = Parser.RedirectGwy(); break;
    case kICMPv4TimeExceeded: originaldatagramlength_ = Parser.OriginalDatagramLength(); break;
    default: break;
  }
  const std::span<const std::uint8_t> header =
      Parser.frameSpan(Parser.FrameOffset(), std::min<std::uint32_t>(Parser.LayerSize(), L::Size));
  rest_.fill(0);
  // The loop starts at the rest's offset, so a header that ends before it leaves rest_ all zero.
  for (std::size_t i = L::Rest::Offset; i < header.size(); ++i) rest_[i - L::Rest::Offset] = header[i];
  // 0 stands for a complete header. A header cut after 6 bytes gives 6, which the size and write
  // steps both use to stay at the captured length.
  cutlength_ = header.size() < L::Size ? static_cast<std::uint32_t>(header.size()) : 0;
}

std::int32_t tICMPv4Assembler::doDetermineAssemblySize() {
  if (cutlength_ != 0) return static_cast<std::int32_t>(cutlength_);
  const std::uint64_t size = L::Size + (isEcho() ? payload_.size() : 0);
  // With the 8-byte header the echo data can be at most 65527 bytes long. The quoted datagram of
  // other types is not counted, because it is not part of this layer.
  if (size > 0xFFFF) throw RangeError("Error: ICMP echo data of " + std::to_string(payload_.size()) +
                                      " bytes do not fit into a packet (tICMPv4Assembler.DetermineAssemblySize)");
  return static_cast<std::int32_t>(size);
}

std::span<const std::uint8_t> tICMPv4Assembler::ownInnerBytes() const noexcept {
  // Echo data is already in the layer; returning it here as well would bring it into the checksum
  // twice.
  if (isEcho()) return {};
  return payload_;
}

void tICMPv4Assembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) {
  PutField<L::Type>(layer, type_);
  PutField<L::Code>(layer, code_);
  // The rest of the header as parsed, the type's fields over it.
  layer.seek(L::Rest::Offset);
  // The limit serves cut headers: one of 6 bytes has room for just two of the four rest bytes.
  layer.bytes(std::span<const std::uint8_t>(rest_).first(std::min<std::size_t>(rest_.size(), layer.remaining())));
  if (cutlength_ == 0) {
    switch (type_) {
      case kICMPv4EchoReply:
      case kICMPv4EchoRequest:
        PutAt(layer, 4, echo_identifier_, 2);
        PutAt(layer, 6, echo_sequence_, 2);
        layer.seek(L::Size);
        layer.bytes(payload_);
        break;
      case kICMPv4Unreachable:
        // With any other code bytes 6 and 7 stay as parsed, even if next_hop_mtu_ was set.
        if (code_ == 4) PutAt(layer, 6, next_hop_mtu_, 2);  // fragmentation needed
        break;
      case kICMPv4Redirect: PutAt(layer, 4, redirect_gwy_.ValueAsLong, 4); break;
      // The byte counts units of four bytes, so a length of 128 is written as 32; a remainder is
      // dropped by the division.
      case kICMPv4TimeExceeded: PutAt(layer, 5, originaldatagramlength_ / 4u, 1); break;
      default: break;
    }
    // The field writes leave the position inside the header, so it is moved to the end before the
    // check below.
    layer.seek(layer.size());
  } else {
    layer.seek(cutlength_);
  }
  CheckWritten(layer, cutlength_ != 0 ? cutlength_ : layer.size(), "tICMPv4Assembler.Assemble");
  std::uint16_t computed = 0;
  if (checksum_.NeedsComputed()) {
    // The sum is taken with its own field at zero, otherwise the old value would be counted in.
    // This comes after all other writes, since a byte changed later would no longer match the sum.
    PutField<L::Checksum>(layer, 0);
    computed = ICMPv4Checksum(layer.all(), isEcho() ? std::span<const std::uint8_t>{} : inner);
  }
  PutField<L::Checksum>(layer, checksum_.Resolve(computed));
  layer.seek(layer.size());
}

// ---------------------------------------------------------------------------------------------
// ICMPv6

tICMPv6Assembler::tICMPv6Assembler(const tIPv6PseudoHeader& IPv6PseudoHeader, std::span<const std::uint8_t> QuotedPayload)
    : pseudoheader_(IPv6PseudoHeader), payload_(QuotedPayload.begin(), QuotedPayload.end()) {}

void tICMPv6Assembler::setChecksum(std::uint16_t value) noexcept { checksum_.setHeld(value); }

void tICMPv6Assembler::setWrongChecksum(std::uint16_t value) noexcept {
  setChecksum(value);
  checksum_.KeepOnlyWhileWrong = true;
}

void tICMPv6Assembler::setPayloadFromRawbuffer(std::span<const std::uint8_t> Buffer, std::int64_t Len) {
  if (Len < 1) {
    payload_.clear();
    return;
  }
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(Len, static_cast<std::int64_t>(Buffer.size())));
  payload_.assign(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(count));
}

// optionlist_ and optionoffsets_ run in parallel, and writeOption reads both with one index. An
// option pushed straight into OptionList() would have no offset, so additions go through here.
// Offset 0 marks an option without parsed bytes; no parsed option can start there, as the fixed
// part comes first.
void tICMPv6Assembler::AddOption(const tICMPv6NDOption& Option) {
  optionlist_.push_back(Option);
  optionoffsets_.push_back(0);
}

void tICMPv6Assembler::setSourceLinkLayerAddress(const tMACAddress& value) {
  // This copy serves the getter; the bytes written come from the option.
  source_linklayer_addr_ = value;
  for (tICMPv6NDOption& option : optionlist_)
    if (option.option_type == kNDOptionSourceLinkLayer) {
      option.MACAddress = value;
      return;
    }
  tICMPv6NDOption option;
  option.option_type = kNDOptionSourceLinkLayer;
  // One type byte, one length byte and six address bytes: a single unit of 8 in the option's
  // length field.
  option.option_len = 8;
  option.MACAddress = value;
  AddOption(option);
}

void tICMPv6Assembler::setTargetLinkLayerAddress(const tMACAddress& value) {
  target_linklayer_addr_ = value;
  for (tICMPv6NDOption& option : optionlist_)
    if (option.option_type == kNDOptionTargetLinkLayer) {
      option.MACAddress = value;
      return;
    }
  tICMPv6NDOption option;
  option.option_type = kNDOptionTargetLinkLayer;
  option.option_len = 8;
  option.MACAddress = value;
  AddOption(option);
}

// The offset where options begin, taken from the current type. Neighbour messages have 8 bytes and
// one 16-byte address (24), a redirect has 8 bytes and two addresses (40), and a router
// advertisement has 8 bytes and two 4-byte timers (16).
std::uint32_t tICMPv6Assembler::fixedSize() const noexcept {
  switch (type_) {
    case kICMPv6RouterAdvertisement: return 16;
    case kICMPv6NeighborSolicitation:
    case kICMPv6NeighborAdvertisement: return 24;
    case kICMPv6Redirect: return 40;
    default: return 8;
  }
}

void tICMPv6Assembler::CopyFromParser(const tICMPv6Parser& Parser) {
  type_ = Parser.ICMPType();
  code_ = Parser.ICMPCode();
  checksum_.setCaptured(Parser.Checksum());
  // isEcho() and, further down, fixedSize() read type_, so the type has to be set before them.
  if (isEcho()) setPayloadFromRawbuffer(Parser.Payload(), Parser.PayloadLength());
  echo_identifier_ = Parser.EchoIdentifier();
  echo_sequence_ = Parser.EchoSequence();
  next_hop_mtu_ = Parser.NextHopMTU();
  problem_offset_ = Parser.ParameterProblemOffset();
  source_linklayer_addr_ = Parser.SourceLinkLayerAddress();
  target_linklayer_addr_ = Parser.TargetLinkLayerAddress();
  nd_target_address_ = Parser.NDTargetAddress();
  redirect_target_address_ = Parser.RedirectTargetAddress();
  redirect_dest_address_ = Parser.RedirectDestinationAddress();
  router_hoplimit_ = Parser.RAHopLimit();
  routeradv_flags_ = Parser.RAFlags();
  router_preference_ = Parser.RAPreference();
  router_lifetime_ = Parser.RALifeTime();
  router_reachtime_ = Parser.RAReachableTime();
  router_retranstime_ = Parser.RARetransTimer();
  router_mtu_ = Parser.RAMTU();
  neighboradv_flags_ = Parser.NeighborAdvertisementFlags();

  const std::span<const std::uint8_t> message = Parser.frameSpan(Parser.FrameOffset(), Parser.LayerSize());
  raw_.assign(message.begin(), message.end());
  // A neighbour solicitation captured with 20 of its 24 fixed bytes counts as cut; it is then
  // written at 20 bytes, without options.
  cut_ = raw_.size() < fixedSize();
  // Cleared before the early return, so that a reused assembler does not write options or a tail
  // of the previous message.
  optionlist_.clear();
  optionoffsets_.clear();
  parsednames_.clear();
  tailoffset_ = 0;
  taillength_ = 0;
  // An echo's data is already in payload_; treating it as options or tail would write it again.
  if (cut_ || isEcho()) return;
  // Options follow the fixed part one after another; what the parser did not walk stays.
  std::uint32_t offset = fixedSize();
  for (const tICMPv6NDOption& option : Parser.OptionList()) {
    AddOption(option);
    // Replaces the 0 that AddOption stored. For a solicitation the first option lies at 24; if it
    // has 8 bytes and is the last, the tail starts at 32, and a 36-byte message has a tail of 4.
    optionoffsets_.back() = offset;
    offset += option.option_len;
    // Pushed for every option, with or without names, so that the index matches optionlist_.
    parsednames_.push_back(option.DNSDomainNameList);
  }
  tailoffset_ = offset;
  taillength_ = raw_.size() > offset ? static_cast<std::uint32_t>(raw_.size() - offset) : 0;
}

std::span<const std::uint8_t> tICMPv6Assembler::rawAt(std::uint32_t offset, std::uint32_t length) const noexcept {
  // Offset 0 means there are no parsed bytes. Otherwise the length is clamped to what was parsed,
  // so the result may be shorter than asked. It points into raw_ and holds until raw_ is next
  // assigned.
  if (offset == 0 || offset >= raw_.size()) return {};
  return std::span<const std::uint8_t>(raw_).subspan(offset, std::min<std::size_t>(length, raw_.size() - offset));
}

std::uint32_t tICMPv6Assembler::optionSize(std::size_t index) const noexcept {
  const tICMPv6NDOption& option = optionlist_[index];
  // Only the 8 bytes in front of the carried packet belong to the message; the packet itself lies
  // behind the layer.
  return option.option_type == kNDOptionRedirectedHeader ? 8u : option.option_len;
}

std::int32_t tICMPv6Assembler::doDetermineAssemblySize() {
  // Options added to a cut message do not count, and doAssemble does not write them either.
  if (cut_) return static_cast<std::int32_t>(raw_.size());
  std::uint64_t size = fixedSize() + (isEcho() ? payload_.size() : 0) + taillength_;
  for (std::size_t i = 0; i < optionlist_.size(); ++i) size += optionSize(i);
  if (size > 0xFFFF)
    throw RangeError("Error: ICMPv6 message of " + std::to_string(size) +
                     " bytes does not fit into a packet (tICMPv6Assembler.DetermineAssemblySize)");
  return static_cast<std::int32_t>(size);
}

std::span<const std::uint8_t> tICMPv6Assembler::ownInnerBytes() const noexcept {
  if (isEcho()) return {};
  return payload_;
}

void tICMPv6Assembler::writeOption(ByteWriter option, std::size_t index, std::size_t carried) const {
  const tICMPv6NDOption& value = optionlist_[index];
  const std::span<const std::uint8_t> raw = rawAt(optionoffsets_[index], static_cast<std::uint32_t>(option.size()));
  // The parsed bytes go down first, so whatever the fields below skip keeps its old content.
  option.bytes(raw);
  option.seek(0);
  std::uint64_t units = value.option_len / 8;
  // A redirected header counts the packet it carries (the quoted payload, or the packet
  // rebuilt behind the message), padded to 8.
  if (value.option_type == kNDOptionRedirectedHeader) units = (carried + 8 + 7) / 8;
  PutAt(option, 0, value.option_type, 1);
  // With 100 carried bytes, (100 + 8 + 7) / 8 gives 14 units, or 112 bytes. The field is one byte
  // wide, so larger counts are written as 255 instead of wrapping.
  PutAt(option, 1, std::min<std::uint64_t>(units, 255), 1);
  switch (value.option_type) {
    case kNDOptionSourceLinkLayer:
    case kNDOptionTargetLinkLayer: PutMACAt(option, 2, value.MACAddress); break;
    case kNDOptionPrefixInformation: {
      PutAt(option, 2, value.PrefixLength, 1);
      // Three flags and five reserved bits share the byte: on-link and autonomous with no reserved
      // bits give 0xC0.
      const unsigned flags = (value.PrefixFlags.contains(poOnLink) ? 0x80u : 0u) |
                             (value.PrefixFlags.contains(poAutonomous) ? 0x40u : 0u) |
                             (value.PrefixFlags.contains(poRouterAddress) ? 0x20u : 0u) | (value.PrefixReserved & 0x1Fu);
      PutAt(option, 3, flags, 1);
      PutAt(option, 4, value.PrefixValidLifetime, 4);
      PutAt(option, 8, value.PrefixPrefLifetime, 4);
      // Bytes 12 to 15 belong to no field and are not written, so a parsed option keeps them.
      PutIPv6At(option, 16, value.PrefixAddress);
      break;
    }
    case kNDOptionMTU: PutAt(option, 4, value.MTU, 4); break;
    case kNDOptionRecursiveDNSServer: {
      PutAt(option, 4, value.DNSLifeTime, 4);
      std::uint64_t at = 8;
      for (const tIPv6Address& server : value.DNSServerList) {
        // option_len decides how many servers fit, not the list. An option of 24 bytes holds one,
        // since 8 + 16 = 24; a caller that adds a second also raises option_len to 40.
        if (at + 16 > option.size()) break;
        PutIPv6At(option, at, server);
        at += 16;
      }
      break;
    }
    case kNDOptionDNSSearchList: {
      PutAt(option, 4, value.DNSLifeTime, 4);
      // The lifetime is already written at this point, so it can change while the names stay byte
      // for byte. An added option has no parsed names and goes on to the loop.
      if (index < parsednames_.size() && optionoffsets_[index] != 0 && value.DNSDomainNameList == parsednames_[index])
        break;  // the names as they were
      std::uint64_t at = 8;
      for (const tFQDN& name : value.DNSDomainNameList) {
        const std::vector<std::uint8_t> wire = name.getAsFrameBufferArray();
        // Only whole names are written, and the first one that does not fit ends the list.
        if (at + wire.size() > option.size()) break;
        option.seek(at);
        option.bytes(wire);
        at += wire.size();
      }
      // Names written as they were keep the bytes after them; changed ones (other bytes, or the
      // parsed names went on) are followed by zeros.
      const std::span<const std::uint8_t> written = option.all().subspan(0, at);
      // The last condition catches a shortened list. If the second of two names was removed, the
      // first still matches, but raw[at] holds the length byte of the next label, which is not 0,
      // so the remainder is zeroed.
      const bool asParsed = raw.size() == option.size() && at >= 8 &&
                            std::equal(written.begin() + 8, written.end(), raw.begin() + 8) && (at == raw.size() || raw[at] == 0);
      if (!asParsed) {
        option.seek(at);
        option.zeros(option.size() - at);
      }
      break;
    }
    default: break;  // the body as it was (zero for an added option)
  }
  option.seek(option.size());
}

void tICMPv6Assembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) {
  const std::uint32_t fixed = fixedSize();
  // The fixed part as parsed (a message shorter than it: all of it), the fields over it.
  layer.bytes(std::span<const std::uint8_t>(raw_).first(std::min<std::size_t>(raw_.size(), cut_ ? raw_.size() : fixed)));
  PutField<L::Type>(layer, type_);
  PutField<L::Code>(layer, code_);
  if (!cut_) {
    switch (type_) {
      case kICMPv6PacketTooBig: PutAt(layer, 4, next_hop_mtu_, 4); break;
      case kICMPv6ParameterProblem: PutAt(layer, 4, problem_offset_, 4); break;
      case kICMPv6EchoRequest:
      case kICMPv6EchoReply:
        PutAt(layer, 4, echo_identifier_, 2);
        PutAt(layer, 6, echo_sequence_, 2);
        break;
      case kICMPv6RouterAdvertisement: {
        PutAt(layer, 4, router_hoplimit_, 1);
        unsigned preference = 0;
        // The preference is a two-bit code placed in bits 3 and 4, and a value not matched here
        // stays 0. Managed with high preference gives 0x80 | 1 << 3 = 0x88, with low preference
        // 0x80 | 3 << 3 = 0x98.
        if (router_preference_ == rpHigh) preference = 1;
        if (router_preference_ == rpLow) preference = 3;
        if (router_preference_ == rpReserved) preference = 2;
        const tICMPv6RtrAdvtFlagSet& f = routeradv_flags_;
        const unsigned low = raw_.size() > 5 ? raw_[5] & 0x01u : 0u;  // the bit no flag names
        PutAt(layer, 5,
              (f.contains(rfManaged) ? 0x80u : 0u) | (f.contains(rfOther) ? 0x40u : 0u) |
                  (f.contains(rfHomeAgent) ? 0x20u : 0u) | (f.contains(rfProxy) ? 0x04u : 0u) |
                  (f.contains(rfReserved) ? 0x02u : 0u) | preference << 3 | low,
              1);
        PutAt(layer, 6, router_lifetime_, 2);
        PutAt(layer, 8, router_reachtime_, 4);
        PutAt(layer, 12, router_retranstime_, 4);
        break;
      }
      case kICMPv6NeighborSolicitation: PutIPv6At(layer, 8, nd_target_address_); break;
      case kICMPv6NeighborAdvertisement: {
        const tICMPv6NDAdvFlagSet& f = neighboradv_flags_;
        // The write below covers all four bytes, so the 29 bits under the flags are carried over
        // from the parsed message. Router and override with no reserved bits give 0xA0000000.
        const std::uint32_t reserved =
            raw_.size() >= 8 ? (std::uint32_t{raw_[4]} << 24 | std::uint32_t{raw_[5]} << 16 | std::uint32_t{raw_[6]} << 8 | raw_[7]) & 0x1FFFFFFFu : 0u;
        PutAt(layer, 4,
              (f.contains(afRouter) ? 0x80000000u : 0u) | (f.contains(afSolicited) ? 0x40000000u : 0u) |
                  (f.contains(afOverride) ? 0x20000000u : 0u) | reserved,
              4);
        PutIPv6At(layer, 8, nd_target_address_);
        break;
      }
      case kICMPv6Redirect:
        PutIPv6At(layer, 8, redirect_target_address_);
        PutIPv6At(layer, 24, redirect_dest_address_);
        break;
      default: break;  // the rest of the header as it was
    }
    // The fields above moved the position; the options and the tail are written one after another
    // from here, in the order the size step counted them.
    layer.seek(fixed);
    if (isEcho()) layer.bytes(payload_);
    for (std::size_t i = 0; i < optionlist_.size(); ++i) writeOption(layer.sub(optionSize(i)), i, inner.size());
    layer.bytes(rawAt(tailoffset_, taillength_));
  } else {
    layer.seek(raw_.size());
  }
  CheckWritten(layer, layer.size(), "tICMPv6Assembler.Assemble");
  std::uint16_t computed = 0;
  if (checksum_.NeedsComputed()) {
    PutField<L::Checksum>(layer, 0);
    const std::span<const std::uint8_t> carried = isEcho() ? std::span<const std::uint8_t>{} : inner;
    // A copy, so the stored pseudo header stays as the caller set it. Its addresses enter the sum
    // and must be those of the IPv6 layer as it is written. The length counts message and carried
    // packet: a 48-byte redirect carrying 100 bytes gives 148.
    tIPv6PseudoHeader pseudo = pseudoheader_;
    pseudo.L4Length = static_cast<std::uint32_t>(layer.size() + carried.size());
    computed = ICMPv6Checksum(pseudo, layer.all(), carried);
  }
  PutField<L::Checksum>(layer, checksum_.Resolve(computed));
  layer.seek(layer.size());
}

}  // namespace vvd
