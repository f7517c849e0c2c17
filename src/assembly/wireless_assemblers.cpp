/*
 * Writes three wireless layers from held values: the radiotap header, the 802.11 MAC header and
 * the beacon body with its tags. Each assembler is filled by setters or CopyFromParser, gives its
 * byte count in doDetermineAssemblySize and writes the bytes in doAssemble. Both methods read the
 * same held state, so a condition that adds or drops bytes in one has to be matched in the other.
 * The radiotap assembler also keeps a snapshot of the parsed values and a view of the raw header,
 * and comparing against them decides whether raw bytes are reused or the header is built anew.
 */
#include "assembly/wireless_assemblers.h"

#include <array>
#include <optional>

#include "assembly/assembly_helpers.h"
#include "base/byte_cursor.h"
#include "base/errors.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// Radiotap

namespace {

// Version, one pad byte, the 16-bit length and the first present word: 1 + 1 + 2 + 4.
constexpr std::uint32_t kRadiotapFixedSize = 8;
// Bit 31 of a present word says that another present word follows it.
constexpr std::uint32_t kExtendedPresentBit = 0x80000000u;

// Size and alignment of the fields of present bits 0 to 14, as the radiotap standard defines.
struct tRadiotapField {
  t802dot11HeaderFlag Flag;
  std::uint8_t Size;
  std::uint8_t Align;
};
// The index in this table is the bit number in the present word, and the order is the order of the
// fields in the header. Sizing and both writers walk it, so a moved or inserted row shifts every
// field after it.
constexpr std::array<tRadiotapField, 15> kRadiotapFields{{
    {rtTSFT, 8, 8},
    {rtFlags, 1, 1},
    {rtRate, 1, 1},
    {rtChannel, 4, 2},  // frequency, flags
    {rtFHSS, 2, 1},     // hop set, hop pattern
    {rtdBmAntennaSignal, 1, 1},
    {rtdBmAntennaNoise, 1, 1},
    {rtLockQuality, 2, 2},
    {rtTXAttenuation, 2, 2},
    {rtdbTXAttenuation, 2, 2},
    {rtdBmTXPower, 1, 1},
    {rtAntenna, 1, 1},
    {rtdbAntennaSignal, 1, 1},
    {rtdbAntennaNoise, 1, 1},
    {rtRXflags, 2, 2},
}};

// Rounds up to a multiple of align, which must not be 0: AlignUp(9, 2) is 10 / 2 * 2 = 10, and
// AlignUp(8, 8) stays 8.
constexpr std::uint64_t AlignUp(std::uint64_t at, std::uint64_t align) noexcept { return (at + align - 1) / align * align; }

// Converts to steps of 500 kbit/s: 5.5 gives 11 and 54 gives 108. Rates from 127.5 up are held at
// 255, because converting a double outside the byte's range is undefined.
std::uint8_t RateByte(double megabits) noexcept {
  const double units = megabits * 1000.0 / 500.0;
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(units > 0)) return 0;
  return units >= 255 ? 255 : static_cast<std::uint8_t>(units);
}

// The channel flags word: the set at bits 4 to 15 over the low four bits given.
std::uint16_t ChannelFlagsWord(t802dot11OptionalChannelTypeFlagSet flags, std::uint16_t lowBits) noexcept {
  // With set bits 0x00A and lowBits 0x1237 the result is 0x00A0 | 0x0007 = 0x00A7; only the low
  // nibble of lowBits gets through.
  return static_cast<std::uint16_t>(flags.bits() << 4 | (lowBits & 0x000Fu));
}

}  // namespace

void t802dot11RadioTapAssembler::CopyFromParser(const t802dot11RadioTapParser& Parser) noexcept {
  values_.Version = Parser.Version();
  values_.HeaderFlags = Parser.HeaderFlags();
  values_.TSFT = Parser.TSFT();
  values_.OptionalFlags = Parser.OptionalFlags();
  values_.DataRateMBps = Parser.DataRateMBps();
  values_.ChannelFrequency = Parser.ChannelFrequency();
  values_.ChannelFlags = Parser.ChannelFlags();
  values_.FHSS = Parser.FHSS();
  values_.dbmAntennaSignal = Parser.dbmAntennaSignal();
  values_.dbmAntennaNoise = Parser.dbmAntennaNoise();
  values_.SignalQuality = Parser.SignalQuality();
  values_.Antenna = Parser.Antenna();
  values_.dbAntennaSignal = Parser.dbAntennaSignal();
  values_.dbAntennaNoise = Parser.dbAntennaNoise();
  // The snapshot is taken after the last value is read. A value assigned below this line would
  // look changed and be written over the raw bytes.
  copied_ = values_;
  rawHeader_ = Parser.RawHeader();
}

// The protocol is checked before anything is cleared, so a refused parser leaves the held values
// as they were.
void t802dot11RadioTapAssembler::CopyFromParser(const tTZSPParser& Parser) {
  if (Parser.EncapsulatedProtocol() != ht80211Header)
    throw InvalidArgumentError("TZSP is carrying a WiFi frame (t802dot11RadioTapAssembler.CopyFromParser)");
  values_ = tValues{};
  copied_ = tValues{};
  // An empty view makes WritesCopiedBytes false, so bytes from an earlier radiotap copy are not
  // reused and the header is laid out from the values set below.
  rawHeader_ = {};
  const tTZSPTaggedFieldSet tags = Parser.TaggedFields();
  // A value is taken, and its present flag set, only when the TZSP tag exists; a missing tag
  // therefore adds no field to the header.
  if (tags.contains(tzfRawRSSI)) {
    values_.HeaderFlags.include(rtdbAntennaSignal);
    values_.dbAntennaSignal = static_cast<std::int8_t>(Parser.RawRSSI());
  }
  if (tags.contains(tzfSNR)) {
    values_.HeaderFlags.include(rtdbAntennaNoise);
    values_.dbAntennaNoise = static_cast<std::int8_t>(Parser.SNR());
  }
  if (tags.contains(tzfDataRate)) {
    values_.HeaderFlags.include(rtRate);
    values_.DataRateMBps = Parser.DataRateMBps();
  }
  if (tags.contains(tzfRXChannel)) {
    values_.HeaderFlags.include(rtChannel);
    const int channel = Parser.RXChannel();
    // Channels 1 to 13 lie 5 MHz apart, so channel 6 gives 2407 + 30 = 2437. Channel 14 stands
    // outside that spacing. Any other number gives frequency 0, with the channel field still
    // marked present.
    values_.ChannelFrequency = channel >= 1 && channel <= 13 ? static_cast<std::uint16_t>(2407 + 5 * channel)
                               : channel == 14                 ? std::uint16_t{2484}
                                                               : std::uint16_t{0};
  }
}

// The set of present fields fixes where each field lies, so the raw bytes can be reused only while
// it is unchanged. The size test guarantees that the first present word, which AssembleCopied
// reads at offset 4, is there.
bool t802dot11RadioTapAssembler::WritesCopiedBytes() const noexcept {
  return rawHeader_.size() >= kRadiotapFixedSize && values_.Version == copied_.Version &&
         values_.HeaderFlags == copied_.HeaderFlags;
}

std::int32_t t802dot11RadioTapAssembler::doDetermineAssemblySize() {
  if (WritesCopiedBytes()) return static_cast<std::int32_t>(rawHeader_.size());
  std::uint64_t size = kRadiotapFixedSize;
  // Must place fields as AssembleLaidOut does. With rate, channel and antenna set, the size goes
  // 8, 9, then aligned to 10 plus 4 = 14, then 15.
  for (const tRadiotapField& field : kRadiotapFields)
    if (values_.HeaderFlags.contains(field.Flag)) size = AlignUp(size, field.Align) + field.Size;
  return static_cast<std::int32_t>(size);
}

void t802dot11RadioTapAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  if (WritesCopiedBytes())
    AssembleCopied(layer);
  else
    AssembleLaidOut(layer);
  CheckWritten(layer, layer.size(), "t802dot11ManagementAssembler.writeRadioTapOptions");
}

// Copies the whole raw header first and then patches single fields, so everything that is not
// patched stays as received.
void t802dot11RadioTapAssembler::AssembleCopied(ByteWriter& layer) const {
  layer.bytes(rawHeader_);
  if (values_ == copied_) return;
  // Changed values go over their fields, found as the parser found them: after the last
  // present word, in bit order, each aligned from the header's start.
  ByteCursor header(rawHeader_);
  // Skips version, pad and length to reach the first present word.
  header.seek(4);
  const std::uint32_t present = header.u32le();
  // Walks the chain of present words only to find where the fields begin; with two words they
  // start at offset 12. The bits of the first word alone are kept in present, so fields described
  // by later words are not patched.
  for (std::uint32_t word = present; word & kExtendedPresentBit;) {
    // The header ends inside the chain, so no field can be located and the copied bytes stand.
    if (!header.has(4)) return;
    word = header.u32le();
  }
  std::uint64_t at = header.position();
  for (std::size_t bit = 0; bit < kRadiotapFields.size(); ++bit) {
    // The test uses the bits of the raw word, and each field present there moves the offset on,
    // whether or not its value changed. Skipping an unchanged field would misplace all later ones.
    if ((present & (std::uint32_t{1} << bit)) == 0) continue;
    const tRadiotapField& field = kRadiotapFields[bit];
    at = AlignUp(at, field.Align);
    // A field that would run past the header's end stops the patching, since the fields after it
    // would lie further out still.
    if (at + field.Size > rawHeader_.size()) return;
    layer.seek(at);
    // Each case writes only a value that differs from copied_. An unchanged field keeps its raw
    // bytes even where the held form is narrower, such as the low four channel flag bits.
    switch (field.Flag) {
      case rtTSFT:
        if (values_.TSFT != copied_.TSFT) layer.u64le(values_.TSFT);
        break;
      case rtFlags:
        if (values_.OptionalFlags != copied_.OptionalFlags) layer.u8(static_cast<std::uint8_t>(values_.OptionalFlags.bits()));
        break;
      case rtRate:
        if (values_.DataRateMBps != copied_.DataRateMBps) layer.u8(RateByte(values_.DataRateMBps));
        break;
      case rtChannel:
        if (values_.ChannelFrequency != copied_.ChannelFrequency || values_.ChannelFlags != copied_.ChannelFlags) {
          // Frequency and flags are rewritten together when either changes. The old flags word,
          // two bytes into the field, is read from the raw header to carry over its low four bits,
          // which the set cannot express.
          ByteCursor original(rawHeader_);
          original.seek(at + 2);
          layer.u16le(values_.ChannelFrequency);
          layer.u16le(ChannelFlagsWord(values_.ChannelFlags, original.u16le()));
        }
        break;
      case rtFHSS:
        if (values_.FHSS != copied_.FHSS) layer.u8(values_.FHSS);  // the hop pattern stays
        break;
      case rtdBmAntennaSignal:
        if (values_.dbmAntennaSignal != copied_.dbmAntennaSignal) layer.u8(static_cast<std::uint8_t>(values_.dbmAntennaSignal));
        break;
      case rtdBmAntennaNoise:
        if (values_.dbmAntennaNoise != copied_.dbmAntennaNoise) layer.u8(static_cast<std::uint8_t>(values_.dbmAntennaNoise));
        break;
      case rtLockQuality:
        if (values_.SignalQuality != copied_.SignalQuality) layer.u16le(values_.SignalQuality);
        break;
      case rtAntenna:
        if (values_.Antenna != copied_.Antenna) layer.u8(values_.Antenna);
        break;
      case rtdbAntennaSignal:
        if (values_.dbAntennaSignal != copied_.dbAntennaSignal) layer.u8(static_cast<std::uint8_t>(values_.dbAntennaSignal));
        break;
      case rtdbAntennaNoise:
        if (values_.dbAntennaNoise != copied_.dbAntennaNoise) layer.u8(static_cast<std::uint8_t>(values_.dbAntennaNoise));
        break;
      default: break;  // no value held: the bytes stay
    }
    // Steps by the table size, not by what was written, because a case may write fewer bytes or
    // none.
    at += field.Size;
  }
  // Patching leaves the position somewhere inside the header; it goes back to the end, where a
  // full write would have left it.
  layer.seek(layer.size());
}

void t802dot11RadioTapAssembler::AssembleLaidOut(ByteWriter& layer) const {
  std::uint32_t present = 0;
  // Builds the present word from the table alone, the same filter the size calculation uses, so a
  // flag without a table row adds neither a bit nor bytes.
  for (std::size_t bit = 0; bit < kRadiotapFields.size(); ++bit)
    if (values_.HeaderFlags.contains(kRadiotapFields[bit].Flag)) present |= std::uint32_t{1} << bit;
  layer.u8(values_.Version);
  layer.u8(0);
  // The length field is the size of the whole layer, so it is right only if
  // doDetermineAssemblySize counted the same fields and padding.
  layer.u16le(static_cast<std::uint16_t>(layer.size()));
  layer.u32le(present);
  for (std::size_t bit = 0; bit < kRadiotapFields.size(); ++bit) {
    const tRadiotapField& field = kRadiotapFields[bit];
    if ((present & (std::uint32_t{1} << bit)) == 0) continue;
    // Padding is counted from the header's start: a channel field reached at offset 9 gets one
    // zero byte and begins at 10.
    layer.zeros(AlignUp(layer.position(), field.Align) - layer.position());
    // The end is fixed before the value is written, so the zeros after the switch fill whatever
    // the case left: one byte for FHSS, the whole field for the default case, none for a full
    // value.
    const std::uint64_t end = layer.position() + field.Size;
    switch (field.Flag) {
      case rtTSFT: layer.u64le(values_.TSFT); break;
      case rtFlags: layer.u8(static_cast<std::uint8_t>(values_.OptionalFlags.bits())); break;
      case rtRate: layer.u8(RateByte(values_.DataRateMBps)); break;
      case rtChannel:
        layer.u16le(values_.ChannelFrequency);
        layer.u16le(ChannelFlagsWord(values_.ChannelFlags, 0));
        break;
      case rtFHSS: layer.u8(values_.FHSS); break;
      case rtdBmAntennaSignal: layer.u8(static_cast<std::uint8_t>(values_.dbmAntennaSignal)); break;
      case rtdBmAntennaNoise: layer.u8(static_cast<std::uint8_t>(values_.dbmAntennaNoise)); break;
      case rtLockQuality: layer.u16le(values_.SignalQuality); break;
      case rtAntenna: layer.u8(values_.Antenna); break;
      case rtdbAntennaSignal: layer.u8(static_cast<std::uint8_t>(values_.dbAntennaSignal)); break;
      case rtdbAntennaNoise: layer.u8(static_cast<std::uint8_t>(values_.dbAntennaNoise)); break;
      default: break;  // no value held: zero
    }
    layer.zeros(end - layer.position());
  }
}

// ---------------------------------------------------------------------------------------------
// 802.11 header

namespace {

// Has no t802dot11FrameType of its own: it goes with ft802None and can come only from
// CopyFromParser, as TypeCodeOf returns 0 to 2.
constexpr std::uint8_t kTypeCodeExtension = 3;

// Management and ft802None both give 0, so the code cannot tell them apart; doAssemble therefore
// tests the frame type as well.
std::uint8_t TypeCodeOf(t802dot11FrameType type) noexcept {
  switch (type) {
    case ft802Control: return 1;
    case ft802Data: return 2;
    default: return 0;
  }
}

// The subtype nibble of a subtype of the type; none for a subtype of another type.
std::optional<std::uint8_t> SubTypeCodeOf(t802dot11FrameType type, t802dot11FrameSubType subtype) noexcept {
  // These two values name no subtype, so they are refused before the search instead of being
  // matched against a code the map has no name for.
  if (subtype == mgmtftNone || subtype == dftNone) return std::nullopt;
  // Inverts Map802dot11SubType by trying all 16 nibble values; the first match wins.
  for (std::uint8_t code = 0; code < 16; ++code)
    if (Map802dot11SubType(type, code) == subtype) return code;
  return std::nullopt;
}

// The low two bits hold the direction, with 0 when none of the three tested flags is set, as for
// fcfIBSS. The other flags follow from bit 2: fcfToAP with fcfProtected gives 0x01 | 0x04 << 4 =
// 0x41.
std::uint8_t FlagsByte(t802dot11HeaderFCFFlagSet flags) noexcept {
  std::uint8_t value = flags.contains(fcfToAP) ? 1 : flags.contains(fcfFromAP) ? 2 : flags.contains(fcfWDS) ? 3 : 0;
  // The order here is the bit order, from bit 2 for the first entry to bit 7 for the last.
  static constexpr std::array<t802dot11HeaderFCFFlag, 6> kBits{fcfMoreFragments, fcfRetry,     fcfPwrMgmt,
                                                               fcfMoreData,      fcfProtected, fcfOrdered};
  for (std::size_t i = 0; i < kBits.size(); ++i)
    if (flags.contains(kBits[i])) value = static_cast<std::uint8_t>(value | 0x04u << i);
  return value;
}

void WriteMAC(ByteWriter& layer, const tMACAddress& address) {
  layer.bytes(std::span<const std::uint8_t>(address.RangeBytes));
}

}  // namespace

// Type, subtype and both written codes change together. The marks for optional parts, such as the
// fourth address, are left alone.
void t802dot11headerAssembler::setFrameType(t802dot11FrameType value) noexcept {
  frameType_ = value;
  typeCode_ = TypeCodeOf(value);
  subTypeCode_ = 0;
  subType_ = value == ft802None ? mgmtftNone : Map802dot11SubType(value, 0);
}

// The nibble is looked up under the current type, so setFrameType has to come first. Both checks
// run before any assignment, and a failed call changes nothing.
void t802dot11headerAssembler::setSubType(t802dot11FrameSubType value) {
  if (frameType_ == ft802None)
    throw InvalidArgumentError("Cannot set 802.11 frame subtype for undefined frame type (t802dot11headerAssembler.setSubType)");
  const std::optional<std::uint8_t> code = SubTypeCodeOf(frameType_, value);
  if (!code) throw InvalidArgumentError("Invalid 802.11 subtype (t802dot11headerAssembler.setSubType)");
  subType_ = value;
  subTypeCode_ = *code;
}

void t802dot11headerAssembler::setHeaderFlags(t802dot11HeaderFCFFlagSet value) {
  // Counts only the directional flags: fcfToAP with fcfRetry counts 1 and passes, while fcfRetry
  // alone counts 0 and fails.
  if ((value & t802dot11HeaderFCFFlagSet{fcfIBSS, fcfToAP, fcfFromAP, fcfWDS}).count() != 1)
    throw InvalidArgumentError(
        "Invalid flag set; must have exactly one directional flag (t802dot11headerAssembler.setHeaderFlags)");
  headerFlags_ = value;
}

void t802dot11headerAssembler::CopyFromParser(const t802dot11HeaderParser& Parser) noexcept {
  version_ = Parser.Version();
  frameType_ = Parser.FrameType();
  subType_ = Parser.FrameSubType();
  typeCode_ = Parser.TypeCode();
  subTypeCode_ = Parser.SubTypeCode();
  headerFlags_ = Parser.HeaderFlags();
  duration_ = Parser.Duration();
  receiveraddr_ = Parser.ReceiverAddress();
  destinationaddr_ = Parser.DestinationAddress();
  transmitteraddr_ = Parser.TransmitterAddress();
  bssid_ = Parser.BSSId();
  sourceaddr_ = Parser.SourceAddress();
  fragmentNumber_ = Parser.FragmentNumber();
  sequenceNumber_ = Parser.SequenceNumber();
  // Derived from the subtype nibble at the time of the copy. A later setSubType does not touch it;
  // setHasControlTransmitter does.
  hasControlTransmitter_ = frameType_ == ft802Control && ControlFrameHasSecondAddress(subTypeCode_);
  hasAddress4_ = Parser.HasAddress4();
  address4_ = Parser.Address4();
  hasQoS_ = Parser.HasQoSControl();
  qosControl_ = Parser.QoSControl();
  hasHTControl_ = Parser.HasHTControl();
  htControl_ = Parser.HTControl();
}

// The 24 bytes are frame control 2, duration 2, three addresses 18 and sequence control 2; a
// control frame stops after one address, at 10. A data frame with a fourth address and QoS control
// takes 24 + 6 + 2 = 32. Management frames ignore those two parts even when held, as doAssemble
// does.
std::int32_t t802dot11headerAssembler::doDetermineAssemblySize() {
  switch (frameType_) {
    case ft802Management: return 24 + (hasHTControl_ ? 4 : 0);
    case ft802Control: return hasControlTransmitter_ ? 16 : 10;
    case ft802Data: return 24 + (hasAddress4_ ? 6 : 0) + (hasQoS_ ? 2 : 0) + (hasHTControl_ ? 4 : 0);
    default: return typeCode_ == kTypeCodeExtension ? 2 : 0;
  }
}

void t802dot11headerAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  if (frameType_ == ft802None && typeCode_ != kTypeCodeExtension)
    throw InvalidArgumentError("Invalid 802.11 frame type (t802dot11headerAssembler.Assemble)");
  // Version sits in bits 0 and 1, type in 2 and 3, subtype in 4 to 7, and the masks keep an
  // oversized version out of its neighbours. A beacon, type 0 and subtype 8, gives 0x80; type 2
  // with subtype 8 gives 0x88.
  const auto typeByte = static_cast<std::uint8_t>((version_ & 0x03u) | (typeCode_ & 0x03u) << 2 | (subTypeCode_ & 0x0Fu) << 4);
  const std::uint8_t flagsByte = FlagsByte(headerFlags_);
  // Wireless controllers send the two frame-control bytes swapped inside CAPWAP.
  layer.u8(overCAPWAP_ ? flagsByte : typeByte);
  layer.u8(overCAPWAP_ ? typeByte : flagsByte);
  // Only an extension frame gets here with ft802None, and its size was given as these two bytes.
  if (frameType_ == ft802None) {
    CheckWritten(layer, 2, "t802dot11headerAssembler.Assemble");
    return;
  }
  layer.u16le(duration_);
  WriteMAC(layer, receiveraddr_);
  // Control frames have no third address and no sequence control, so they end here.
  if (frameType_ == ft802Control) {
    if (hasControlTransmitter_) WriteMAC(layer, transmitteraddr_);
    CheckWritten(layer, layer.position(), "t802dot11ManagementAssembler.AssembleControlValues");
    return;
  }
  WriteMAC(layer, transmitteraddr_);
  WriteMAC(layer, sourceaddr_);
  // The fragment fills the low four bits and the sequence number the upper twelve: fragment 3 of
  // sequence 100 gives 3 | 1600 = 0x0643. The cast drops higher sequence bits, so 4096 is written
  // as 0.
  layer.u16le(static_cast<std::uint16_t>((fragmentNumber_ & 0x0Fu) | std::uint32_t{sequenceNumber_} << 4));
  if (frameType_ == ft802Data && hasAddress4_) WriteMAC(layer, address4_);
  if (frameType_ == ft802Data && hasQoS_) layer.u16le(qosControl_);
  // Needs no type test, because control and extension frames have already returned.
  if (hasHTControl_) layer.u32le(htControl_);
  CheckWritten(layer, layer.position(),
               frameType_ == ft802Data ? "t802dot11ManagementAssembler.AssembleDataValues"
                                       : "t802dot11ManagementAssembler.AssembleManagementValues");
}

// ---------------------------------------------------------------------------------------------
// Beacon body

namespace {

// Timestamp 8, beacon interval 2, capabilities 2.
constexpr std::uint32_t kBeaconFixedSize = 12;
constexpr std::uint16_t kCapabilityBitsOfSet = 0xFDFF;  // every bit but 9

std::uint16_t CapabilitiesWord(t802dot11MgmtCapabilitiesSet set) noexcept {
  // Ordinals 0 to 8 are bits 0 to 8, ordinals 9 to 14 bits 10 to 15.
  const auto bits = set.bits();
  // Splits the set around bit 9: ordinal 8 stays at 0x0100, while ordinal 9 goes from 0x0200 to
  // 0x0400.
  return static_cast<std::uint16_t>((bits & 0x01FFu) | ((bits >> 9) & 0x3Fu) << 10);
}

constexpr const char* kTagLengthMismatch =
    "TaggedParameter length check mismatch (t802dot11ManagementAssembler.AssembleTaggedParameters)";

// Demands an exact match, since ParamLen has already been written and counted in the layer's size
// when the body follows.
void CheckTagCount(std::size_t count, std::uint8_t paramLen) {
  if (count != paramLen) throw InvalidArgumentError(kTagLengthMismatch);
}

}  // namespace

void t802dot11ManagementAssembler::CopyFromParser(const t802dot11ManagementParser& Parser, bool CopyUnknownParameters) {
  timestamp_ = Parser.Timestamp();
  beaconInterval_ = Parser.BeaconInterval();
  capabilities_ = Parser.Capabilities();
  // Keeps bit 9 alone, which the set cannot hold: a word of 0x0631 leaves 0x0200 here.
  otherCapabilities_ = static_cast<std::uint16_t>(Parser.CapabilityBits() & ~kCapabilityBitsOfSet);
  // The list is replaced, so copying twice does not double the tags.
  taggedParams_.clear();
  for (const t802dot11TaggedParam& param : Parser.TaggedParameters()) {
    if (param.isUnknown && !CopyUnknownParameters) continue;
    t802dot11TaggedParam& copy = taggedParams_.emplace_back();
    // Takes ParamLen and RawBody along with the decoded fields; AssembleTaggedParameters needs
    // both to restore the undecoded part of a tag.
    copy = param;
    // The SSID as sent, zero bytes and all.
    if (param.ParamType == 0 && !param.isUnknown)
      copy.SSID = std::string_view(reinterpret_cast<const char*>(param.RawBody.data()), param.RawBody.size());
  }
}

std::int32_t t802dot11ManagementAssembler::doDetermineAssemblySize() {
  if (subtype_ != mgmtftBeacon)
    throw InvalidArgumentError("Unknown subtype, cannot assemble (t802dot11ManagementAssembler.DetermineAssemblySize)");
  std::int64_t size = kBeaconFixedSize;
  // Adds the type and length bytes to each body. The count trusts ParamLen, not the contents: a
  // 4-byte SSID and a 1-byte channel tag give 12 + 6 + 3 = 21.
  for (const t802dot11TaggedParam& param : taggedParams_) size += std::int64_t{param.ParamLen} + 2;
  return static_cast<std::int32_t>(size);
}

void t802dot11ManagementAssembler::doAssemble(ByteWriter& layer, std::span<const std::uint8_t>) {
  layer.u64le(timestamp_);
  layer.u16le(beaconInterval_);
  // The two masks are complementary, so otherCapabilities_ can supply bit 9 only, whatever a
  // caller stored in it.
  layer.u16le(static_cast<std::uint16_t>(CapabilitiesWord(capabilities_) | (otherCapabilities_ & ~kCapabilityBitsOfSet)));
  AssembleTaggedParameters(layer);
  CheckWritten(layer, layer.position(), "t802dot11ManagementAssembler.AssembleTaggedParameters");
}

void t802dot11ManagementAssembler::AssembleTaggedParameters(ByteWriter& layer) const {
  for (const t802dot11TaggedParam& param : taggedParams_) {
    layer.u8(param.ParamType);
    layer.u8(param.ParamLen);
    if (param.ParamLen == 0) continue;
    // The body gets a writer of its own, exactly ParamLen long. The next tag follows that span
    // however many bytes of it are filled.
    ByteWriter body = layer.sub(param.ParamLen);
    if (!body.ok()) return;  // past the end: the caller's check reports it
    if (param.isUnknown) {
      // With the option off the type and length are still written and the body keeps its place, so
      // the size and the following tags do not shift.
      if (writeUnknownParams_) {
        CheckTagCount(param.UnknownParam.size(), param.ParamLen);
        body.bytes(param.UnknownParam);
      }
      continue;
    }
    // For tags whose decoded fields cover only the first size bytes. A shorter tag fails; a longer
    // one is allowed, and its tail comes from RawBody, provided that has the length ParamLen
    // states.
    const auto putFixed = [&](std::size_t size, auto&& write) {
      if (size > param.ParamLen) throw InvalidArgumentError(kTagLengthMismatch);
      // The bytes as sent under the fields: what the fields do not hold stays.
      if (param.RawBody.size() == param.ParamLen) body.bytes(param.RawBody);
      // Back to the start, so the decoded fields overwrite the raw bytes just laid down and edits
      // take effect.
      body.seek(0);
      write();
    };
    switch (param.ParamType) {
      case 0:
        CheckTagCount(param.SSID.size(), param.ParamLen);
        WriteStringBytes(body, param.SSID);
        break;
      case 1:
        CheckTagCount(param.SupportedRates.size(), param.ParamLen);
        body.bytes(param.SupportedRates);
        break;
      case 50:
        CheckTagCount(param.ExtendedSupportedRates.size(), param.ParamLen);
        body.bytes(param.ExtendedSupportedRates);
        break;
      case 3: putFixed(1, [&] { body.u8(param.CurrentChannel); }); break;
      case 42: putFixed(1, [&] { body.u8(param.ERPInformation); }); break;
      case 5:
        // Only one byte of the bitmap is held. In a tag of length 6 the last two bytes come from
        // RawBody.
        putFixed(4, [&] {
          const t802dot11TrafficIndicationMap& tim = param.TrafficIndicationMap;
          body.u8(tim.DTIMCount);
          body.u8(tim.DTIMPeriod);
          body.u8(tim.BitmapControl);
          body.u8(tim.PartialvBitmap);
        });
        break;
      case 7:
        // Two letters, environment and one channel triplet make 6 bytes. With a length of 12,
        // bytes 6 to 11, which hold further triplets, come from RawBody.
        putFixed(6, [&] {
          const t802dot11CountryInformation& country = param.CountryInformation;
          body.u16be(country.CountryCode);  // the two letters in order
          body.u8(country.Environment);
          body.u8(country.FirstChannel);
          body.u8(country.NumberOfChannels);
          body.u8(static_cast<std::uint8_t>(country.MaximumPowerLevel));
        });
        break;
      default:
        // A tag of another type not marked unknown: its bytes, as an unknown tag's.
        if (writeUnknownParams_) {
          CheckTagCount(param.UnknownParam.size(), param.ParamLen);
          body.bytes(param.UnknownParam);
        }
        break;
    }
  }
}

}  // namespace vvd
