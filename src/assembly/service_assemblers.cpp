/*
 * Rebuilds NetFlow version 5, HSRP and RTPS messages by writing held fields over a copy of the
 * bytes they were parsed from. CopyFromParser stores both the fields and the raw bytes; doAssemble
 * puts raw bytes down first where they still apply, then writes fields at fixed offsets, so bytes
 * that no field covers keep their parsed values. RTPS does this for each submessage, through its
 * own nested writer. The helpers drop what does not fit, so the size methods must count the same
 * parts that the write methods produce.
 */
#include "assembly/service_assemblers.h"

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "base/tcp_values.h"

namespace vvd {

namespace {

// Writes a field whole or not at all: 2 bytes at offset 22 of a 23-byte writer are skipped. Only
// sizes 1, 2 and 4 write anything, and higher bits of value are cut off. The position ends behind
// the last field written, so callers seek to the end themselves.
void PutAt(ByteWriter& out, std::uint64_t offset, std::uint64_t value, unsigned size, bool bigEndian = true) {
  if (offset + size > out.size()) return;
  out.seek(offset);
  if (size == 1) out.u8(static_cast<std::uint8_t>(value));
  if (size == 2) bigEndian ? out.u16be(static_cast<std::uint16_t>(value)) : out.u16le(static_cast<std::uint16_t>(value));
  if (size == 4) bigEndian ? out.u32be(static_cast<std::uint32_t>(value)) : out.u32le(static_cast<std::uint32_t>(value));
}

// Cuts where PutAt would skip: 8 bytes at offset 10 of a 16-byte writer write 6 and return 16. The
// result is the offset for the next item and never exceeds the writer's size unless nothing was
// cut.
std::uint64_t PutBytes(ByteWriter& out, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset >= out.size()) return out.size();
  const std::size_t count = std::min<std::uint64_t>(bytes.size(), out.size() - offset);
  out.seek(offset);
  out.bytes(bytes.first(count));
  return offset + count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NetFlow version 5

void tNetFlowAssembler::setVersion(std::uint16_t value) {
  if (value != 5)
    throw InvalidArgumentError("cannot handle netflow versions other than 5, sorry (tNetFlowAssembler.SetNetFlowVersion)");
  version_ = value;
}

void tNetFlowAssembler::CopyFromParser(const tNetFlowParser& Parser) {
  // Comes first because it can throw; a refused version then leaves the header, records and raw
  // bytes as they were.
  setVersion(Parser.NetFlowVersion());
  header_ = Parser.NetFlowV5Header();
  records_.clear();
  for (const tNetFlowV5Record& record : Parser.NetFlowV5Records()) records_.push_back(record);
  const std::span<const std::uint8_t> bytes = Parser.frameSpan(Parser.FrameOffset(), Parser.LayerSize());
  raw_.assign(bytes.begin(), bytes.end());
  parsedrecords_ = records_.size();
  parsed_ = true;
}

std::int32_t tNetFlowAssembler::doDetermineAssemblySize() {
  if (version_ != 5) return 0;
  return static_cast<std::int32_t>(kNetFlowV5HeaderSize + kNetFlowV5RecordSize * records_.size());
}

void tNetFlowAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  // Only the count is compared, so a record edited in place still gets the raw bytes beneath its
  // fields.
  const bool sameRecords = parsed_ && records_.size() == parsedrecords_;
  // The bytes as parsed under the fields (the pad bytes of the records among them) while the
  // records are the parsed ones.
  if (sameRecords) layer.bytes(std::span<const std::uint8_t>(raw_).first(std::min<std::size_t>(raw_.size(), layer.size())));
  PutAt(layer, 0, version_, 2);
  // The parsed count is kept even if it disagrees with the records held: a header naming 30 with
  // 12 records still says 30. Once one is added, 13 is written.
  PutAt(layer, 2, sameRecords ? header_.RecordCount : static_cast<std::uint16_t>(records_.size()), 2);
  PutAt(layer, 4, header_.SystemUptime, 4);
  PutAt(layer, 8, header_.UnixSeconds, 4);
  PutAt(layer, 12, header_.UnixNanoSeconds, 4);
  PutAt(layer, 16, header_.FlowSequence, 4);
  PutAt(layer, 20, header_.EngineType, 1);
  PutAt(layer, 21, header_.EngineID, 1);
  unsigned mode = header_.SamplingMode == nfsmPacketInterval ? 0x4000u : header_.SamplingMode == nfsmRandom ? 0x8000u : 0u;
  // Both mode bits set is no mode the header names; it stays.
  if (header_.SamplingMode == nfsmNone && raw_.size() > 22 && (raw_[22] & 0xC0u) == 0xC0u) mode = 0xC000u;
  // Random sampling with interval 100 gives 0x8000 | 0x0064 = 0x8064. The mask keeps a large
  // interval out of the two mode bits.
  PutAt(layer, 22, mode | (header_.SamplingInterval & 0x3FFFu), 2);
  std::uint64_t at = kNetFlowV5HeaderSize;
  for (const tNetFlowV5Record& r : records_) {
    PutAt(layer, at + 0, r.SourceAddress.ValueAsLong, 4);
    PutAt(layer, at + 4, r.DestinationAddress.ValueAsLong, 4);
    PutAt(layer, at + 8, r.NextHop.ValueAsLong, 4);
    PutAt(layer, at + 12, r.SNMPInputInterfaceId, 2);
    PutAt(layer, at + 14, r.SNMPOutputInterfaceId, 2);
    PutAt(layer, at + 16, r.FlowPacketCount, 4);
    PutAt(layer, at + 20, r.FlowPacketOctets, 4);
    PutAt(layer, at + 24, r.FlowFirstSysUptime, 4);
    PutAt(layer, at + 28, r.FlowLastSysUptime, 4);
    PutAt(layer, at + 32, r.SourcePort, 2);
    PutAt(layer, at + 34, r.DestinationPort, 2);
    // Offset 36, just before this, is a pad byte and no field writes it. The flags have one byte
    // here, so those above the low eight are dropped.
    PutAt(layer, at + 37, TCPFlagSetToHeaderFlags(r.TCPFlags) & 0xFFu, 1);
    PutAt(layer, at + 38, r.IPProtocolType, 1);
    PutAt(layer, at + 39, r.IPToS, 1);
    PutAt(layer, at + 40, r.SourceAS, 2);
    PutAt(layer, at + 42, r.DestinationAS, 2);
    PutAt(layer, at + 44, r.SourceMask, 1);
    PutAt(layer, at + 45, r.DestinationMask, 1);
    at += kNetFlowV5RecordSize;
  }
  // The last field of a record ends two pad bytes before the record does, so the position is moved
  // over them before the check.
  layer.seek(std::min<std::uint64_t>(at, layer.size()));
  CheckWritten(layer, at, "tNetFlowAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// HSRP

namespace {

constexpr tHSRPAuthData kDefaultHSRPAuthData = {'c', 'i', 's', 'c', 'o', 0, 0, 0};

// The wire values are single bits, not the ordinals of the enumeration; a state not listed becomes
// 0.
std::uint8_t StateByte(tHSRPState state) noexcept {
  switch (state) {
    case hsLearn: return 1;
    case hsListen: return 2;
    case hsSpeak: return 4;
    case hsStandby: return 8;
    case hsActive: return 16;
    default: return 0;
  }
}

std::uint8_t OpCodeByte(tHSRPOpCode opcode) noexcept {
  switch (opcode) {
    case hoCoup: return 1;
    case hoResign: return 2;
    case hoAdvertise: return 3;
    default: return 0;
  }
}

}  // namespace

tHSRPAssembler::tHSRPAssembler() noexcept : authdata_(kDefaultHSRPAuthData) {}

void tHSRPAssembler::CopyFromParser(const tHSRPParser& Parser) {
  version_ = Parser.Version();
  opcode_ = Parser.OpCode();
  state_ = Parser.State();
  hellotime_ = Parser.HelloTime();
  holdtime_ = Parser.HoldTime();
  priority_ = Parser.Priority();
  group_ = Parser.Group();
  authdata_ = Parser.AuthData();
  virtualip_ = Parser.VirtualIP();
  advtlvtype_ = Parser.AdvTLVType();
  advtlvlength_ = Parser.AdvTLVLength();
  advactive_ = Parser.AdvActiveGroupCount();
  advpassive_ = Parser.AdvPassiveGroupCount();
  // The length is limited to the fixed array before the copy, since std::copy checks no bounds.
  // Clearing raw_ first removes the rest of an earlier, longer message.
  const std::span<const std::uint8_t> bytes =
      Parser.frameSpan(Parser.FrameOffset(), std::min<std::uint64_t>(Parser.LayerSize(), raw_.size()));
  raw_.fill(0);
  std::copy(bytes.begin(), bytes.end(), raw_.begin());
  rawlength_ = static_cast<std::uint8_t>(bytes.size());
  parsedstate_ = state_;
}

std::int32_t tHSRPAssembler::doDetermineAssemblySize() { return opcode_ == hoAdvertise ? 16 : 20; }

void tHSRPAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  // No field below covers byte 7, nor bytes 12 to 15 of the advertise form; their parsed values
  // come from here.
  layer.bytes(std::span<const std::uint8_t>(raw_).first(std::min<std::size_t>(rawlength_, layer.size())));
  const bool advertise = opcode_ == hoAdvertise;
  const std::uint64_t stateAt = advertise ? 6 : 2;
  // A state byte the parser could not name is kept while the state is not changed.
  const std::uint8_t state = state_ == parsedstate_ && rawlength_ > stateAt ? raw_[stateAt] : StateByte(state_);
  PutAt(layer, 0, version_, 1);
  PutAt(layer, 1, OpCodeByte(opcode_), 1);
  PutAt(layer, stateAt, state, 1);
  if (advertise) {
    PutAt(layer, 2, advtlvtype_, 2);
    PutAt(layer, 4, advtlvlength_, 2);
    PutAt(layer, 8, advactive_, 2);
    PutAt(layer, 10, advpassive_, 2);
  } else {
    PutAt(layer, 3, hellotime_, 1);
    PutAt(layer, 4, holdtime_, 1);
    PutAt(layer, 5, priority_, 1);
    PutAt(layer, 6, group_, 1);
    PutBytes(layer, 8, authdata_);
    PutAt(layer, 16, virtualip_.ValueAsLong, 4);
  }
  // In the advertise form the last field ends at 12 of 16 bytes.
  layer.seek(layer.size());
  CheckWritten(layer, advertise ? 16 : 20, "tHSRPAssembler.Assemble");
}

// ---------------------------------------------------------------------------------------------
// RTPS

namespace {

constexpr std::uint32_t kRTPSHeaderSize = 20;
constexpr std::uint32_t kRTPSPingSize = 16;
constexpr std::uint16_t kRTPSSentinel = 1;

// Selects the payload form in writeSubMessage: for these writers it is rebuilt from DataList, for
// others the bytes of Data are copied.
bool IsDiscoveryWriter(std::uint32_t writer) noexcept {
  return writer == 0x000003C2u || writer == 0x000004C2u || writer == 0x000100C2u;
}

// Writes parameters (type, length, data) from offset on, in the byte order given, up to a
// sentinel; returns where they end.
std::uint64_t PutParameters(ByteWriter& body, std::uint64_t at, const tRTPSSerializedDataList& list, bool bigEndian) {
  for (const tRTPSSerializedDataEntry& entry : list) {
    if (at + 4 > body.size()) break;
    PutAt(body, at, entry.DataType, 2, bigEndian);
    PutAt(body, at + 2, entry.DataLength, 2, bigEndian);
    at += 4;
    // The sentinel's length is written but no data follows it, and entries after it are left out.
    if (entry.DataType == kRTPSSentinel) break;
    // DataLength was written as held, yet only the available bytes follow: 8 bytes of data with 5
    // available advance the offset by 5.
    at = PutBytes(body, at, entry.Data.first(std::min<std::size_t>(entry.Data.size(), entry.Available)));
  }
  return at;
}

}  // namespace

// Keeps the two vectors parallel. Offset 0 marks a submessage without raw bytes, which no parsed
// one can have, as the header comes first. The stored copy holds views, so the bytes behind them
// must live until assembly.
void tRTPSAssembler::AddSubMessage(const tRTPSSubMessage& SubMessage) {
  submessages_.push_back(SubMessage);
  suboffsets_.push_back(0);
}

void tRTPSAssembler::CopyFromParser(const tRTPSParser& Parser) {
  majorversion_ = Parser.MajorVersion();
  minorversion_ = Parser.MinorVersion();
  vendorid_ = Parser.VendorID();
  guidhostid_ = Parser.GUIDHostID();
  guidappid_ = Parser.GUIDAppID();
  guidcounter_ = Parser.GUIDCounter();
  isping_ = Parser.IsPing();
  const std::span<const std::uint8_t> message = Parser.frameSpan(Parser.FrameOffset(), Parser.LayerSize());
  raw_.assign(message.begin(), message.end());
  // A message with nothing after the header is written back from raw_ unchanged, whatever the
  // fields hold.
  cut_ = !isping_ && raw_.size() <= kRTPSHeaderSize;
  submessages_.clear();
  suboffsets_.clear();
  tailoffset_ = isping_ ? kRTPSPingSize : kRTPSHeaderSize;
  if (isping_ || cut_) return;
  // The views of the parsed submessages, moved onto the assembler's copy of the message.
  const std::uint8_t* base = message.data();
  // A view starting 48 bytes into the message becomes one starting 48 bytes into raw_, so it no
  // longer depends on the parser's frame. Views that are empty or reach outside the message become
  // empty. Reassigning raw_ later would invalidate the results.
  const auto rebase = [this, base](std::span<const std::uint8_t> view) -> std::span<const std::uint8_t> {
    if (view.empty() || view.data() < base || view.data() + view.size() > base + raw_.size()) return {};
    return {raw_.data() + (view.data() - base), view.size()};
  };
  const auto rebaseList = [&rebase](tRTPSSerializedDataList& list) {
    for (tRTPSSerializedDataEntry& entry : list) entry.Data = rebase(entry.Data);
  };
  for (const tRTPSSubMessage& parsed : Parser.SubMessages()) {
    tRTPSSubMessage sub = parsed;
    sub.data = rebase(sub.data);
    sub.DataMessage.Data = rebase(sub.DataMessage.Data);
    rebaseList(sub.DataMessage.InlineQoSList);
    rebaseList(sub.DataMessage.DataList);
    sub.DataFragMessage.Data = rebase(sub.DataFragMessage.Data);
    AddSubMessage(sub);
    // Offsets become relative to the message: with the frame offset at 42, a submessage at 62 with
    // 24 bytes available gets 20, and the tail starts at 20 + 4 + 24 = 48.
    suboffsets_.back() = sub.Offset - Parser.FrameOffset();
    tailoffset_ = suboffsets_.back() + 4u + sub.Available;
  }
}

std::int32_t tRTPSAssembler::doDetermineAssemblySize() {
  if (cut_) return static_cast<std::int32_t>(raw_.size());
  if (isping_) return static_cast<std::int32_t>(kRTPSPingSize);
  std::uint64_t size = kRTPSHeaderSize;
  // Counts the bytes available, not Len, which is written as held even where the two differ.
  for (const tRTPSSubMessage& sub : submessages_) size += std::uint64_t{sub.Available} + 4u;
  if (raw_.size() > tailoffset_) size += raw_.size() - tailoffset_;
  if (size > 0xFFFF)
    throw RangeError("Error: RTPS message of " + std::to_string(size) + " bytes does not fit into a datagram (tRTPSAssembler.DetermineAssemblySize)");
  return static_cast<std::int32_t>(size);
}

void tRTPSAssembler::writeSubMessage(ByteWriter sub, std::size_t index) const {
  const tRTPSSubMessage& value = submessages_[index];
  if (suboffsets_[index] != 0 && suboffsets_[index] < raw_.size())
    sub.bytes(std::span<const std::uint8_t>(raw_).subspan(suboffsets_[index],
                                                          std::min<std::size_t>(sub.size(), raw_.size() - suboffsets_[index])));
  // The flags byte as it was, with the two flags the set names.
  const unsigned flags = (value.RawFlags & ~0x03u) | (value.Flags.contains(rtpsfEndianess) ? 0x01u : 0u) |
                         (value.Flags.contains(rtpsfTimestamp) ? 0x02u : 0u);
  // All 16-bit and 32-bit values marked with this order depend on flag bit 0: when it is set, a
  // Len of 24 goes out as 18 00.
  const bool bigEndian = (flags & 0x01u) == 0;
  PutAt(sub, 0, value.MessageID, 1);
  PutAt(sub, 1, flags, 1);
  PutAt(sub, 2, value.Len, 2, bigEndian);
  sub.seek(4);
  ByteWriter body = sub.sub(sub.remaining());
  const tRTPSDataMessage& data = value.DataMessage;
  // Other kinds, and data submessages too short for the 20 fixed bytes, are copied from
  // value.data; changes to DataMessage have no effect on them.
  if (value.MessageID != kRTPSSubmessageData || body.size() < 20) {
    PutBytes(body, 0, value.data);
    return;
  }
  PutAt(body, 0, data.ExtraFlags, 2, bigEndian);
  PutAt(body, 2, data.LenQoS, 2, bigEndian);
  PutAt(body, 4, data.ReaderEntity, 4);
  PutAt(body, 8, data.WriterEntity, 4);
  // The high word goes first in either byte order; only the bytes within each word swap. In
  // little-endian, 0x100000002 is written as 01 00 00 00 02 00 00 00.
  PutAt(body, 12, data.WriterSeq >> 32, 4, bigEndian);
  PutAt(body, 16, data.WriterSeq & 0xFFFFFFFFu, 4, bigEndian);
  std::uint64_t at = 20;
  // In a data submessage this bit, named rtpsfTimestamp in the set, announces the inline QoS list.
  // Without it the encapsulation header starts at 20.
  if (flags & 0x02u) at = PutParameters(body, at, data.InlineQoSList, bigEndian);
  if (at + 4 > body.size()) return;
  // The encapsulation identifier is big-endian whatever the submessage's byte order.
  PutAt(body, at, data.EncapsulationKind, 2);
  PutAt(body, at + 2, data.EncapsulationOpts, 2);
  at += 4;
  // The parameters take their byte order from the encapsulation kind, not from the submessage
  // flags: kind 3 has its lowest bit set and gives little-endian.
  if (IsDiscoveryWriter(data.WriterEntity))
    PutParameters(body, at, data.DataList, (data.EncapsulationKind & 0x01u) == 0);
  else
    PutBytes(body, at, data.Data);
}

void tRTPSAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  if (cut_) {
    layer.bytes(raw_);
    CheckWritten(layer, raw_.size(), "tRTPSAssembler.Assemble");
    return;
  }
  PutBytes(layer, 0, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("RTPS"), 4));
  PutAt(layer, 4, static_cast<unsigned>(majorversion_) << 8 | minorversion_, 2);
  PutAt(layer, 6, vendorid_, 2);
  if (isping_) {
    PutBytes(layer, 8, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("NDDSPING"), 8));
    layer.seek(kRTPSPingSize);
    CheckWritten(layer, kRTPSPingSize, "tRTPSAssembler.Assemble");
    return;
  }
  PutAt(layer, 8, guidhostid_, 4);
  PutAt(layer, 12, guidappid_, 4);
  PutAt(layer, 16, guidcounter_, 4);
  layer.seek(kRTPSHeaderSize);
  for (std::size_t i = 0; i < submessages_.size(); ++i) writeSubMessage(layer.sub(submessages_[i].Available + 4u), i);
  // Parsed bytes behind the last parsed submessage go out after all submessages, added ones
  // included.
  if (raw_.size() > tailoffset_) layer.bytes(std::span<const std::uint8_t>(raw_).subspan(tailoffset_));
  CheckWritten(layer, layer.size(), "tRTPSAssembler.Assemble");
}

}  // namespace vvd
