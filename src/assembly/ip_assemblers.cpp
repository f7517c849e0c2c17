/*
 * Writes three network headers into a byte writer: IPv4 with its options, the IPv6 fixed header
 * and the IPv6 fragment header. An assembler is filled from a parser or by setters, then
 * doDetermineAssemblySize gives the header's size and doAssemble writes the held fields at their
 * layout offsets. None of them reads the inner bytes, so payload lengths must be set beforehand.
 * IPv4 does the most work: its size comes from the option list, its total length from that size
 * plus the payload length, and its checksum from the finished header.
 */
#include "assembly/ip_assemblers.h"

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "parser/header_layouts.h"

namespace vvd {

namespace {

// Numbers of the options whose fields are written (the others are written from their bytes).
bool IsRouteOption(std::uint8_t number) noexcept {
  return number == kIPv4OptionLooseSourceRoute || number == kIPv4OptionRecordRoute ||
         number == kIPv4OptionStrictSourceRoute;
}

// A no-operation byte or a run of end-of-list bytes (type bytes 1 and 0).
bool IsSingleByteOption(const tIPv4Option& option) noexcept {
  return option.OptionNumber <= 1 && !option.CopyOnFragment && option.OptionClass == ocControl;
}

// Writes one option into exactly its occupied bytes: its raw bytes first, then the decoded
// fields over them. Records that do not fit in the option's length are not written.
void WriteOption(ByteWriter option, const tIPv4Option& value) {
  // Raw bytes longer than the option are cut here, so they cannot run into the next option.
  const std::size_t raw = std::min<std::size_t>(value.RawBytes.size(), option.size());
  option.bytes(value.RawBytes.items().first(raw));
  // Back to the start, so the decoded fields replace the raw bytes they cover, and raw bytes
  // behind the last written field survive.
  option.seek(0);
  // The decoded fields of a malformed option are not written; its raw bytes stand alone.
  if (value.Malformed) return;
  if (IsSingleByteOption(value)) {
    // No length byte follows in this form. Raw bytes already hold the type, and for a run of
    // end-of-list bytes the whole run.
    if (raw == 0) option.u8(value.getOptionType());
    return;
  }
  option.u8(value.getOptionType());
  option.u8(value.OptionLength);
  if (IsRouteOption(value.OptionNumber)) {
    option.u8(value.OptionPointer);
    for (const tIPv4Address& address : value.RouteRecords) {
      // A record is written whole or not at all. With a length of 11, three bytes go to type,
      // length and pointer, and the other 8 take two addresses; a third record is dropped.
      if (!option.has(4)) break;
      option.u32be(address.ValueAsLong);
    }
  } else if (value.OptionNumber == kIPv4OptionTimestamp) {
    option.u8(value.OptionPointer);
    // Overflow count in the high nibble, flag in the low one: overflow 2 with flag 1 gives 0x21.
    option.u8(static_cast<std::uint8_t>((value.OptionOverflow & 0x0Fu) << 4 | (value.OptionFlag & 0x0Fu)));
    // The flag decides the record size: 4 bytes for a bare timestamp, 8 for an address followed by
    // its timestamp.
    const bool timesOnly = value.OptionFlag == kIPv4TimestampOnly;
    for (const tIPv4Timestamp& record : value.TimestampRecords) {
      if (!option.has(timesOnly ? 4 : 8)) break;
      if (!timesOnly) option.u32be(record.address.ValueAsLong);
      option.u32be(record.timestamp);
    }
  } else if (value.OptionNumber == kIPv4OptionRouterAlert) {
    if (option.has(2)) option.u16be(value.OptionWord);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// IPv4

tIPv4Assembler::tIPv4Assembler(std::int32_t PayloadLength, std::uint16_t ForceTotalLength) noexcept
    : payloadlen_(PayloadLength), forcedtotallen_(ForceTotalLength) {}

void tIPv4Assembler::setVersion(std::uint8_t value) noexcept {
  versionihl_ = static_cast<std::uint8_t>((value & 0x0Fu) << 4 | (versionihl_ & 0x0Fu));
}

tIPFlagSet tIPv4Assembler::Flags() const noexcept {
  using L = layout::IPv4;
  tIPFlagSet flags;
  if (flagsandoffset_ & L::kReservedBit) flags.include(ipfReserved);
  if (flagsandoffset_ & L::kDontFragmentBit) flags.include(ipfDontFragment);
  if (flagsandoffset_ & L::kMoreFragmentsBit) flags.include(ipfMoreFragments);
  return flags;
}

void tIPv4Assembler::setFlags(tIPFlagSet value) noexcept {
  using L = layout::IPv4;
  // Starts from the offset bits alone, so a flag missing from the set is cleared.
  std::uint16_t word = flagsandoffset_ & L::kOffsetMask;
  if (value.contains(ipfReserved)) word |= L::kReservedBit;
  if (value.contains(ipfDontFragment)) word |= L::kDontFragmentBit;
  if (value.contains(ipfMoreFragments)) word |= L::kMoreFragmentsBit;
  flagsandoffset_ = word;
}

std::uint16_t tIPv4Assembler::Offset() const noexcept {
  // 13 bits times 8 is at most 65,528, which still fits 16 bits.
  return static_cast<std::uint16_t>((flagsandoffset_ & layout::IPv4::kOffsetMask) * 8u);
}

void tIPv4Assembler::setOffset(std::uint16_t value) noexcept {
  using L = layout::IPv4;
  // The division drops a remainder: 1483 is stored as 185 units and reads back as 1480.
  flagsandoffset_ = static_cast<std::uint16_t>((flagsandoffset_ & ~unsigned{L::kOffsetMask}) | ((value / 8u) & L::kOffsetMask));
}

void tIPv4Assembler::setChecksum(std::uint16_t value) noexcept { checksum_.setHeld(value); }

void tIPv4Assembler::setWrongChecksum(std::uint16_t value) noexcept {
  setChecksum(value);
  checksum_.KeepOnlyWhileWrong = true;
}

void tIPv4Assembler::CopyFromParser(const tIPv4Parser& Parser) {
  ihl_ = Parser.IHL();
  // Only the length nibble follows the parser (24 bytes give 6); the version nibble stays as the
  // assembler holds it.
  versionihl_ = static_cast<std::uint8_t>((versionihl_ & 0xF0u) | ((ihl_ / 4u) & 0x0Fu));
  tos_ = Parser.TOS();
  identification_ = Parser.Identification();
  setFlags(Parser.Flags());
  setOffset(Parser.Offset());
  ttl_ = Parser.TTL();
  protocol_ = Parser.Protocol();
  checksum_.setCaptured(Parser.Checksum());
  source_ = Parser.Source();
  destination_ = Parser.Destination();
  currentroute_ = Parser.CurrentRoute();
  sourcerouted_ = Parser.HasSourceRoute();
  // The payload length and a forced total length are not taken from the parser; they keep what the
  // constructor or the setters gave.
  keepzerototallen_ = Parser.SegmentOffloadLenZero();
  // Cleared before the early return, so a reused assembler does not carry options over to a header
  // without any.
  optionlist_.clear();
  if (!Parser.HasOptions()) return;
  for (const tIPv4Option& option : Parser.ExactOptionList()) {
    tIPv4Option copy;
    copy.copyFrom(option);
    AddOptionRecord(copy);
  }
}

tIPv4PseudoHeader tIPv4Assembler::PseudoHeader(std::uint8_t protocol, std::uint16_t layer4Length) const noexcept {
  tIPv4PseudoHeader pseudo;
  pseudo.Source = source_.ValueAsLong;
  // The final destination even while a source route is under way, since TCP and UDP checksums
  // cover that address and not the next hop in the header.
  pseudo.Destination = destination_.ValueAsLong;
  pseudo.Protocol = protocol;
  pseudo.L4Length = layer4Length;
  return pseudo;
}

std::int32_t tIPv4Assembler::doDetermineAssemblySize() {
  using L = layout::IPv4;
  std::uint32_t size = L::Size;
  for (const tIPv4Option& option : optionlist_) size += option.OccupiedLength();
  // Options of 7 bytes make 27, rounded up to 28.
  size = (size + 3u) & ~3u;  // end-of-list bytes fill the header to a multiple of 4
  // The length nibble counts 4-byte words and ends at 15, so a header cannot pass 60 bytes.
  if (size > L::MaxSize)
    throw InvalidArgumentError("Error: IPv4 options of " + std::to_string(size - L::Size) +
                               " bytes do not fit into a header (tIPv4Assembler.DetermineAssemblySize)");
  ihl_ = static_cast<std::uint8_t>(size);
  return static_cast<std::int32_t>(size);
}

void tIPv4Assembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::IPv4;
  // The length comes from the layer handed in, which must therefore have the size
  // doDetermineAssemblySize gave for the same options.
  ihl_ = static_cast<std::uint8_t>(layer.size());
  versionihl_ = static_cast<std::uint8_t>((versionihl_ & 0xF0u) | ((ihl_ / 4u) & 0x0Fu));
  // Added in 64 bits, so a payload length near the 32-bit limit cannot overflow before the range
  // check.
  const std::int64_t computed = std::int64_t{ihl_} + payloadlen_;
  // A forced total wins over a kept zero, and both skip the range check below; only a computed
  // total can throw.
  if (forcedtotallen_ != 0) {
    totallength_ = forcedtotallen_;
  } else if (keepzerototallen_) {
    totallength_ = 0;
  } else {
    // A negative payload is refused even where the sum would look valid, such as 24 - 4 = 20.
    if (payloadlen_ < 0 || computed > 0xFFFF)
      throw RangeError("Error: IPv4 total length " + std::to_string(computed) +
                       " is outside 0 to 65,535 (tIPv4Assembler.Assemble)");
    totallength_ = static_cast<std::uint16_t>(computed);
  }
  PutField<L::VersionIHL>(layer, versionihl_);
  PutField<L::TOS>(layer, tos_);
  PutField<L::TotalLength>(layer, totallength_);
  PutField<L::Identification>(layer, identification_);
  PutField<L::FlagsOffset>(layer, flagsandoffset_);
  PutField<L::TTL>(layer, ttl_);
  PutField<L::Protocol>(layer, protocol_);
  PutField<L::Source>(layer, source_.ValueAsLong);
  // While a source route is under way the header names the next hop.
  const bool nextHop = sourcerouted_ || !currentroute_.isZeroAddress();
  PutField<L::Destination>(layer, nextHop ? currentroute_.ValueAsLong : destination_.ValueAsLong);
  layer.seek(L::Size);
  // Each option gets a writer of just its occupied length, so the next one starts in the right
  // place however little was written.
  for (const tIPv4Option& option : optionlist_) WriteOption(layer.sub(option.OccupiedLength()), option);
  // The comparison guards the unsigned subtraction, which would wrap if the position lay behind
  // the end.
  if (layer.position() <= layer.size()) layer.zeros(layer.size() - layer.position());
  CheckWritten(layer, ihl_, "tIPv4Assembler.Assemble");
  // Last, because the checksum covers the whole header, options and padding included. Resolve
  // settles whether the computed or the held value is written.
  PutField<L::Checksum>(layer, checksum_.Resolve(IPv4HeaderChecksum(layer.all())));
}

// ---------------------------------------------------------------------------------------------
// IPv6

void tIPv6Assembler::CopyFromParser(const tIPv6Parser& Parser) noexcept {
  version_ = Parser.Version();
  trafficclass_ = Parser.TrafficClass();
  flowlabel_ = Parser.FlowLabel();
  nextheader_ = Parser.NextHeader();
  hoplimit_ = Parser.HopLimit();
  source_ = Parser.Source();
  destination_ = Parser.Destination();
  // A parsed length of 0 forces nothing, so doAssemble then writes payloadlength_.
  forcedpayloadlen_ = Parser.PayloadLength();
}

tIPv6PseudoHeader tIPv6Assembler::PseudoHeader(std::uint8_t nextHeader, std::uint32_t layer4Length) const noexcept {
  tIPv6PseudoHeader pseudo;
  pseudo.Source = source_.ValueAsWordStruct;
  pseudo.Destination = destination_.ValueAsWordStruct;
  pseudo.L4Length = layer4Length;
  pseudo.NextHeader = nextHeader;
  return pseudo;
}

std::int32_t tIPv6Assembler::doDetermineAssemblySize() { return layout::IPv6::Size; }

namespace {

template <class F>
void PutIPv6Field(ByteWriter& layer, const tIPv6Address& address) {
  static_assert(F::Size == 16);
  layer.seek(F::Offset);
  // Eight 16-bit words, each written high byte first, fill the 16 bytes.
  for (const std::uint16_t word : address.ValueAsWordStruct) layer.u16be(word);
}

}  // namespace

void tIPv6Assembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::IPv6;
  // Version 6, class 0 and flow label 0x12345 give 0x60012345. The mask keeps a larger flow label
  // from spilling into the traffic class.
  const std::uint32_t first = std::uint32_t{version_} << L::kVersionShift |
                              std::uint32_t{trafficclass_} << L::kTrafficClassShift | (flowlabel_ & L::kFlowLabelMask);
  PutField<L::VersionClassFlow>(layer, first);
  PutField<L::PayloadLength>(layer, forcedpayloadlen_ != 0 ? forcedpayloadlen_ : payloadlength_);
  PutField<L::NextHeader>(layer, nextheader_);
  PutField<L::HopLimit>(layer, hoplimit_);
  PutIPv6Field<L::Source>(layer, source_);
  PutIPv6Field<L::Destination>(layer, destination_);
  CheckWritten(layer, L::Size, "tIPv6Assembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// IPv6 fragment header

void tIPv6FragHdrAssembler::CopyFromParser(const tIPv6FragmentationParser& Parser) noexcept {
  fragmentoffset_ = Parser.Offset();
  flags_ = Parser.Flags();
  identification_ = Parser.Identification();
  nextheader_ = Parser.NextHeader();
  reservedbyte_ = Parser.ReservedByte();
  reservedbits_ = Parser.ReservedBits();
}

std::int32_t tIPv6FragHdrAssembler::doDetermineAssemblySize() { return layout::IPv6Fragment::Size; }

void tIPv6FragHdrAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::IPv6Fragment;
  // The offset is in 8-byte units here, unlike the byte offset of the IPv4 assembler: 185 with
  // more fragments gives 185 * 8 + 1 = 1481. The reserved bits are masked without a shift, so they
  // must be held at their place in the word.
  const auto word = static_cast<std::uint16_t>((fragmentoffset_ & 0x1FFFu) << L::kOffsetShift |
                                               (reservedbits_ & L::kReservedBits) |
                                               (flags_.contains(ipfMoreFragments) ? L::kMoreFragmentsBit : 0u));
  PutField<L::NextHeader>(layer, nextheader_);
  PutField<L::Reserved>(layer, reservedbyte_);
  PutField<L::OffsetFlags>(layer, word);
  PutField<L::Identification>(layer, identification_);
  CheckWritten(layer, L::Size, "tIPv6FragHdrAssembler.Assemble");
}

}  // namespace vvd
