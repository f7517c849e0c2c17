/*
 * Turns held field values of four tunnel headers into wire bytes. A copy from the parser or the
 * setters fill an assembler; the size step then reports how many bytes the fields need, and the
 * assemble step writes them in wire order through the ByteWriter. Both steps read the same
 * members, so a change to which optional parts are counted must be made in both. Only the GRE
 * writer looks at the inner bytes, for its checksum; the GTPv1 length is written as held.
 */
#include "assembly/tunnel_assemblers.h"

#include <algorithm>
#include <bit>
#include <string>

#include "base/errors.h"
#include "parser/header_layouts.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// AYIYA

std::span<const std::uint8_t> tAyiyaAssembler::Identity() const noexcept {
  // The length alone decides which storage is live: 128 bytes are read from the inline array, 256
  // from the vector. The span views the assembler's own storage, so a later setIdentity can
  // invalidate it.
  if (idLength_ > kInlineIdentityLength) return largeIdentity_;
  return {identity_.data(), idLength_};
}

void tAyiyaAssembler::setIdentity(std::span<const std::uint8_t> value) {
  // An empty span fails here too, since 0 has no bit set.
  if (value.size() > kMaxIdentityLength || !std::has_single_bit(value.size()))
    throw InvalidArgumentError("Error: AYIYA identity length " + std::to_string(value.size()) +
                               " is not a power of two from 1 to 32768 (tAyiyaAssembler.setIdentity)");
  if (value.size() > kInlineIdentityLength) {
    if (value.data() != largeIdentity_.data()) largeIdentity_.assign(value.begin(), value.end());
  } else {
    std::copy(value.begin(), value.end(), identity_.begin());
    // Cleared only after the copy, because the span passed in may view this vector.
    largeIdentity_.clear();
  }
  idLength_ = static_cast<std::uint32_t>(value.size());
  // The exponent of the length: 16 bytes give 4, and the largest, 32768, gives 15, which still
  // fits the 4 bits it is written to.
  idLengthCode_ = static_cast<std::uint8_t>(std::countr_zero(value.size()));
}

void tAyiyaAssembler::setSignature(std::span<const std::uint8_t> value) {
  if (value.size() > kMaxSignatureLength || value.size() % 4 != 0)
    throw InvalidArgumentError("Error: AYIYA signature length " + std::to_string(value.size()) +
                               " is not a multiple of 4 from 0 to 60 (tAyiyaAssembler.setSignature)");
  std::copy(value.begin(), value.end(), signature_.begin());
  sigLength_ = static_cast<std::uint16_t>(value.size());
}

// Identity and signature go through their setters so that the lengths and the exponent follow the
// bytes. Those setters can throw, and by then the fields above them are already replaced.
void tAyiyaAssembler::CopyFromParser(const tAYIYAParser& Parser) {
  idType_ = Parser.IDType();
  hashMethod_ = Parser.HashMethod();
  authMethod_ = Parser.AuthMethod();
  opCode_ = Parser.OpCode();
  nextHeader_ = Parser.NextHeader();
  epochTime_ = Parser.EpochTime();
  setIdentity(Parser.Identity());
  setSignature(Parser.Signature());
}

std::int32_t tAyiyaAssembler::doDetermineAssemblySize() {
  // An exponent of 0 would announce one byte (2 to the power 0), so a missing identity has no
  // encoding.
  if (idLength_ == 0) throw InvalidArgumentError("Error: AYIYA header without identity (tAyiyaAssembler.DetermineAssemblySize)");
  return static_cast<std::int32_t>(layout::AYIYA::Size + idLength_ + sigLength_);
}

void tAyiyaAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::AYIYA;
  PutField<L::IdentityLengthType>(layer, static_cast<std::uint8_t>((idLengthCode_ & 0x0Fu) << 4 | Ordinal(idType_)));
  // The length is written in 4-byte units in the upper half: 20 bytes give 5, and the limit of 60
  // gives 15, the most that 4 bits hold.
  PutField<L::SignatureLengthHash>(layer, static_cast<std::uint8_t>((sigLength_ / 4u) << 4 | Ordinal(hashMethod_)));
  PutField<L::AuthenticationOpCode>(layer, static_cast<std::uint8_t>(Ordinal(authMethod_) << 4 | Ordinal(opCode_)));
  PutField<L::NextHeader>(layer, nextHeader_);
  PutField<L::EpochTime>(layer, epochTime_);
  layer.bytes(Identity());
  layer.bytes(Signature());
  CheckWritten(layer, layer.position(), "tAyiyaAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// GRE

void tGREAssembler::CopyFromParser(const tGREParser& Parser) noexcept {
  checksumPresent_ = Parser.CheckSumPresent();
  routingPresent_ = Parser.RoutingPresent();
  keyPresent_ = Parser.KeyPresent();
  sequencePresent_ = Parser.SequencePresent();
  strictSourceRoute_ = Parser.StrictSourceRoute();
  recursioncontrol_ = Parser.RecursionControl();
  flags_ = Parser.Flags();
  versionnumber_ = Parser.VersionNumber();
  checksum_.setCaptured(Parser.Checksum());
  // While this mark stands, doAssemble writes the captured checksum even if fields or payload have
  // changed since.
  checksum_.Keep = true;
  routingOffset_ = Parser.RoutingOffset();
  key_ = Parser.Key();
  sequence_ = Parser.Sequence();
  protocoltype_ = Parser.ProtocolType();
}

// Counts the words doAssemble writes: with checksum and key, 4 + 4 + 4 = 12. The routing flag adds
// nothing.
std::int32_t tGREAssembler::doDetermineAssemblySize() {
  return static_cast<std::int32_t>(layout::GRE::Size + (checksumPresent_ ? 4 : 0) + (keyPresent_ ? 4 : 0) +
                                   (sequencePresent_ ? 4 : 0));
}

void tGREAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) {
  using L = layout::GRE;
  // The masks keep an oversized value from spilling into the neighbouring bits of the word.
  std::uint16_t word = static_cast<std::uint16_t>((recursioncontrol_ & 0x7u) << L::kRecursionShift |
                                                  (flags_ & 0x1Fu) << L::kFlagsShift | (versionnumber_ & 0x7u));
  if (checksumPresent_) word |= L::kChecksumBit;
  if (routingPresent_) word |= L::kRoutingBit;
  if (keyPresent_) word |= L::kKeyBit;
  if (sequencePresent_) word |= L::kSequenceBit;
  if (strictSourceRoute_) word |= L::kStrictRouteBit;
  PutField<L::FlagsVersion>(layer, word);
  PutField<L::ProtocolType>(layer, protocoltype_);
  std::uint64_t checksumAt = 0;
  if (checksumPresent_) {
    // The position is remembered because the sum also covers the key and sequence number, which
    // are written after this field.
    checksumAt = layer.position();
    layer.u16be(0);  // summed as zero, written below
    layer.u16be(routingOffset_);
  }
  if (keyPresent_) layer.u32be(key_);
  if (sequencePresent_) layer.u32be(sequence_);
  // Checked before the seek below, which moves the position back into the header.
  CheckWritten(layer, layer.position(), "tGREAssembler.Assemble");
  if (!checksumPresent_) return;
  std::uint16_t value = checksum_.Value;
  if (!checksum_.Keep) {
    // The header has an even size, so header and payload sum as one run of words.
    const std::uint32_t sum = std::uint32_t{OnesComplementSum(layer.all())} + OnesComplementSum(inner);
    // Folds the carry back in: 0xF000 + 0x2345 = 0x11345 becomes 0x1346, whose complement is
    // 0xECB9. One fold is enough as long as each partial sum fits in 16 bits.
    const auto folded = static_cast<std::uint16_t>((sum & 0xFFFFu) + (sum >> 16));
    value = checksum_.Resolve(static_cast<std::uint16_t>(~folded));
  }
  layer.seek(checksumAt);
  layer.u16be(value);
}

// ---------------------------------------------------------------------------------------------
// GTPv1

void tGTPv1Assembler::setFlag(TGTPFlag flag, bool on) noexcept {
  if (on)
    flags_.include(flag);
  else
    flags_.exclude(flag);
}

// Zero clears the flag, so to send a sequence number of 0 with its flag set, call setFlags after
// this setter.
void tGTPv1Assembler::setSequenceNo(std::uint16_t value) noexcept {
  sequenceNo_ = value;
  setFlag(gtpSequencePresent, value != 0);
}

void tGTPv1Assembler::setNPDUNumber(std::uint8_t value) noexcept {
  npduNumber_ = value;
  setFlag(gtpNPDUPresent, value != 0);
}

void tGTPv1Assembler::setNextExtHdr(std::uint8_t value) noexcept {
  nextExtHdr_ = value;
  setFlag(gtpExtensionPresent, value != 0);
}

// One flag is enough to bring in the whole 4-byte word. The size step and doAssemble both ask
// here, so they agree on 8 or 12.
std::uint32_t tGTPv1Assembler::HeaderSize() const noexcept {
  // As the parser reads it: the reserved flag announces no optional word.
  const bool optional = flags_.contains(gtpExtensionPresent) || flags_.contains(gtpSequencePresent) ||
                        flags_.contains(gtpNPDUPresent);
  return optional ? layout::GTPv1::SizeWithOptional : layout::GTPv1::Size;
}

void tGTPv1Assembler::CopyFromParser(const tGTPv1Parser& Parser) noexcept {
  version_ = Parser.Version();
  protocolType_ = Parser.ProtocolType();
  flags_ = Parser.Flags();
  messageType_ = Parser.MessageType();
  totalLength_ = Parser.TotalLength();
  teid_ = Parser.TEID();
  // The optional word as sent: a field whose flag is clear may still hold bytes.
  const std::uint32_t optional = Parser.OptionalWord();
  // Members are assigned directly, since the setters would drop the flag of a field sent as 0. For
  // example, 0x12340500 splits into sequence number 0x1234, N-PDU number 5 and next extension 0.
  sequenceNo_ = static_cast<std::uint16_t>(optional >> 16);
  npduNumber_ = static_cast<std::uint8_t>(optional >> 8);
  nextExtHdr_ = static_cast<std::uint8_t>(optional);
}

std::int32_t tGTPv1Assembler::doDetermineAssemblySize() { return static_cast<std::int32_t>(HeaderSize()); }

void tGTPv1Assembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::GTPv1;
  std::uint8_t flags = static_cast<std::uint8_t>((version_ & 0x7u) << L::kVersionShift);
  if (protocolType_ == gtpptGTP) flags |= L::kProtocolTypeBit;
  if (flags_.contains(gtpReserved)) flags |= L::kReservedBit;
  if (flags_.contains(gtpExtensionPresent)) flags |= L::kExtensionBit;
  if (flags_.contains(gtpSequencePresent)) flags |= L::kSequenceBit;
  if (flags_.contains(gtpNPDUPresent)) flags |= L::kNPDUBit;
  PutField<L::Flags>(layer, flags);
  PutField<L::MessageType>(layer, messageType_);
  // Setting a first optional flag grows the header by 4 bytes but leaves this value alone; a
  // caller writing the header on its own has to set it.
  PutField<L::Length>(layer, totalLength_);
  PutField<L::TEID>(layer, teid_);
  if (HeaderSize() == L::Size) {
    CheckWritten(layer, L::Size, "tGTPv1Assembler.Assemble");
    return;
  }
  // All three fields are written once the word is there, including those whose flag is clear, so
  // copied leftover bytes survive.
  PutField<L::SequenceNo>(layer, sequenceNo_);
  PutField<L::NPDUNumber>(layer, npduNumber_);
  PutField<L::NextExtensionType>(layer, nextExtHdr_);
  CheckWritten(layer, L::SizeWithOptional, "tGTPv1Assembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// VXLAN

void tVXLANAssembler::CopyFromParser(const tVXLANParser& Parser) noexcept {
  idPresent_ = Parser.VXLANIDPresent();
  networkIndicator_ = Parser.NetworkIndicator();
  reservedFlags_ = Parser.ReservedFlags();
  reserved1_ = Parser.Reserved1();
  reserved2_ = Parser.Reserved2();
}

std::int32_t tVXLANAssembler::doDetermineAssemblySize() { return layout::VXLAN::Size; }

void tVXLANAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  using L = layout::VXLAN;
  // The identifier bit is removed from the reserved flags first, so that idPresent_ alone decides
  // it.
  std::uint8_t flags = static_cast<std::uint8_t>(reservedFlags_ & ~L::kIdentifierBit);
  if (idPresent_) flags |= L::kIdentifierBit;
  PutField<L::Flags>(layer, flags);
  layer.seek(L::Reserved1::Offset);
  layer.u24be(reserved1_ & 0xFFFFFFu);
  // Identifier and last reserved byte share one 32-bit word: 0x123456 with 0x01 gives 0x12345601.
  // The mask drops bits above 24, which the shift would otherwise partly lose unnoticed.
  PutField<L::NetworkIdentifierReserved2>(layer, (networkIndicator_ & 0xFFFFFFu) << 8 | reserved2_);
  CheckWritten(layer, L::Size, "tVXLANAssembler.Assemble");
}

}  // namespace vvd
