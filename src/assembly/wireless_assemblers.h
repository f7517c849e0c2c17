#pragma once
// Assemblers of the wireless layers: the radiotap header, the IEEE 802.11 MAC header (also in
// the byte order used inside CAPWAP) and the body of beacon frames with their tagged
// parameters. Each is filled from its parser (wireless_parsers.h); all values are written
// little-endian as the 802.11 and radiotap standards define, except the two letters of a
// country code.
//
// Radiotap: a header copied from its parser whose present fields were not changed is written
// from the parser's bytes, so fields this system does not decode (further present words,
// vendor namespaces, the fields from bit 14 on) come back exactly; changed values of decoded
// fields are written over their places in those bytes. With another set of present fields the
// header is laid out anew: one present word with the fields of bits 0 to 14 that are set, each
// aligned to its natural size from the header's start as every reader expects; the bits from
// rtChannelPlus on are cleared, since no value of theirs is held. Fields without a held value
// (TX attenuation, dB TX attenuation, dBm TX power, RX flags, the FHSS hop pattern) are zero.
//
// 802.11 header: management 24 bytes, control 10, data 24; the parts a copied header held are
// written as well (the transmitter address of a control frame that has one, the fourth address,
// the QoS control field and the HT control field), so a parsed header comes back whole. A frame
// of type 3 (an extension frame, not decoded) is written as its two frame-control bytes.
//
// Beacon body: 12 fixed bytes and every tagged parameter in list order, empty ones included (a
// hidden network's empty SSID is a mandatory element). A tag's bytes as sent (RawBody) are
// written under its decoded fields, so the parts the fields do not hold stay; an SSID is written
// as its bytes.
#include <cstdint>
#include <span>

#include "assembly/frame_assembler.h"
#include "base/mac_address.h"
#include "parser/tunnel_parsers.h"
#include "parser/wireless_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------

class t802dot11RadioTapAssembler final : public tFrameAssembler {
public:
  std::uint8_t Version() const noexcept { return values_.Version; }
  void setVersion(std::uint8_t value) noexcept { values_.Version = value; }
  t802dot11HeaderFlagSet HeaderFlags() const noexcept { return values_.HeaderFlags; }
  void setHeaderFlags(t802dot11HeaderFlagSet value) noexcept { values_.HeaderFlags = value; }
  std::uint64_t TSFT() const noexcept { return values_.TSFT; }
  void setTSFT(std::uint64_t value) noexcept { values_.TSFT = value; }
  t802dot11OptionalFlagSet OptionalFlags() const noexcept { return values_.OptionalFlags; }
  void setOptionalFlags(t802dot11OptionalFlagSet value) noexcept { values_.OptionalFlags = value; }
  // Written in units of 500 kbit/s, truncated.
  double DataRateMBps() const noexcept { return values_.DataRateMBps; }
  void setDataRateMBps(double value) noexcept { values_.DataRateMBps = value; }
  std::uint16_t ChannelFrequency() const noexcept { return values_.ChannelFrequency; }
  void setChannelFrequency(std::uint16_t value) noexcept { values_.ChannelFrequency = value; }
  t802dot11OptionalChannelTypeFlagSet ChannelFlags() const noexcept { return values_.ChannelFlags; }
  void setChannelFlags(t802dot11OptionalChannelTypeFlagSet value) noexcept { values_.ChannelFlags = value; }
  // The hop set (the first byte of the FHSS field).
  std::uint8_t FHSS() const noexcept { return values_.FHSS; }
  void setFHSS(std::uint8_t value) noexcept { values_.FHSS = value; }
  std::int8_t dbmAntennaSignal() const noexcept { return values_.dbmAntennaSignal; }
  void setdbmAntennaSignal(std::int8_t value) noexcept { values_.dbmAntennaSignal = value; }
  std::int8_t dbmAntennaNoise() const noexcept { return values_.dbmAntennaNoise; }
  void setdbmAntennaNoise(std::int8_t value) noexcept { values_.dbmAntennaNoise = value; }
  std::uint16_t SignalQuality() const noexcept { return values_.SignalQuality; }
  void setSignalQuality(std::uint16_t value) noexcept { values_.SignalQuality = value; }
  std::uint8_t Antenna() const noexcept { return values_.Antenna; }
  void setAntenna(std::uint8_t value) noexcept { values_.Antenna = value; }
  std::int8_t dbAntennaSignal() const noexcept { return values_.dbAntennaSignal; }
  void setdbAntennaSignal(std::int8_t value) noexcept { values_.dbAntennaSignal = value; }
  std::int8_t dbAntennaNoise() const noexcept { return values_.dbAntennaNoise; }
  void setdbAntennaNoise(std::int8_t value) noexcept { values_.dbAntennaNoise = value; }

  // The size settled by the last DetermineAssemblySize.
  std::int32_t HeaderLength() const noexcept { return AssemblyLength(); }

  // Copies every value the parser read and keeps its header bytes (a view of the frame, which
  // must stay until the header is written).
  void CopyFromParser(const t802dot11RadioTapParser& Parser) noexcept;
  // For an 802.11 frame carried in TZSP: the parser's encapsulated protocol must be the 802.11
  // header, else "TZSP is carrying a WiFi frame (t802dot11RadioTapAssembler.CopyFromParser)".
  // Every value is cleared; raw RSSI, SNR, data rate and received channel become the dB
  // antenna signal, the dB antenna noise, the rate and the channel frequency.
  void CopyFromParser(const tTZSPParser& Parser);

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  struct tValues {
    std::uint8_t Version = 0;
    t802dot11HeaderFlagSet HeaderFlags;
    std::uint64_t TSFT = 0;
    t802dot11OptionalFlagSet OptionalFlags;
    double DataRateMBps = 0;
    std::uint16_t ChannelFrequency = 0;
    t802dot11OptionalChannelTypeFlagSet ChannelFlags;
    std::uint8_t FHSS = 0;
    std::int8_t dbmAntennaSignal = 0;
    std::int8_t dbmAntennaNoise = 0;
    std::uint16_t SignalQuality = 0;
    std::uint8_t Antenna = 0;
    std::int8_t dbAntennaSignal = 0;
    std::int8_t dbAntennaNoise = 0;
    friend bool operator==(const tValues&, const tValues&) = default;
  };

  // Written from the parser's bytes: a copied header whose version and present fields stayed.
  bool WritesCopiedBytes() const noexcept;
  void AssembleCopied(ByteWriter& layer) const;
  void AssembleLaidOut(ByteWriter& layer) const;

  tValues values_;
  tValues copied_;  // as the parser read them
  std::span<const std::uint8_t> rawHeader_;
};

// ---------------------------------------------------------------------------------------------

class t802dot11headerAssembler final : public tFrameAssembler {
public:
  explicit t802dot11headerAssembler(bool IsOverCAPWAP = false) noexcept : overCAPWAP_(IsOverCAPWAP) {}

  bool IsOverCAPWAP() const noexcept { return overCAPWAP_; }
  std::uint8_t Version() const noexcept { return version_; }
  void setVersion(std::uint8_t value) noexcept { version_ = value; }
  t802dot11FrameType FrameType() const noexcept { return frameType_; }
  // A new type clears the subtype to the type's first one.
  void setFrameType(t802dot11FrameType value) noexcept;
  t802dot11FrameSubType FrameSubType() const noexcept { return subType_; }
  // Fails with "Cannot set 802.11 frame subtype for undefined frame type
  // (t802dot11headerAssembler.setSubType)" while the type is ft802None and with "Invalid 802.11
  // subtype (t802dot11headerAssembler.setSubType)" for a subtype of another type.
  void setSubType(t802dot11FrameSubType value);
  t802dot11HeaderFCFFlagSet HeaderFlags() const noexcept { return headerFlags_; }
  // Exactly one of fcfIBSS, fcfToAP, fcfFromAP and fcfWDS must be in the set, else "Invalid
  // flag set; must have exactly one directional flag (t802dot11headerAssembler.setHeaderFlags)".
  void setHeaderFlags(t802dot11HeaderFCFFlagSet value);
  std::uint16_t Duration() const noexcept { return duration_; }
  void setDuration(std::uint16_t value) noexcept { duration_ = value; }
  const tMACAddress& ReceiverAddress() const noexcept { return receiveraddr_; }
  void setReceiverAddress(const tMACAddress& value) noexcept { receiveraddr_ = value; }
  // Held, not written (the receiver address is).
  const tMACAddress& DestinationAddress() const noexcept { return destinationaddr_; }
  void setDestinationAddress(const tMACAddress& value) noexcept { destinationaddr_ = value; }
  const tMACAddress& TransmitterAddress() const noexcept { return transmitteraddr_; }
  void setTransmitterAddress(const tMACAddress& value) noexcept { transmitteraddr_ = value; }
  // Held, not written (the transmitter address is).
  const tMACAddress& BSSId() const noexcept { return bssid_; }
  void setBSSId(const tMACAddress& value) noexcept { bssid_ = value; }
  // The third address written.
  const tMACAddress& SourceAddress() const noexcept { return sourceaddr_; }
  void setSourceAddress(const tMACAddress& value) noexcept { sourceaddr_ = value; }
  std::uint16_t FragmentNumber() const noexcept { return fragmentNumber_; }
  void setFragmentNumber(std::uint16_t value) noexcept { fragmentNumber_ = value; }
  std::uint16_t SequenceNumber() const noexcept { return sequenceNumber_; }
  void setSequenceNumber(std::uint16_t value) noexcept { sequenceNumber_ = value; }

  // The optional parts; each is written when held.
  bool HasControlTransmitter() const noexcept { return hasControlTransmitter_; }
  void setHasControlTransmitter(bool value) noexcept { hasControlTransmitter_ = value; }
  bool HasAddress4() const noexcept { return hasAddress4_; }
  const tMACAddress& Address4() const noexcept { return address4_; }
  void setAddress4(const tMACAddress& value) noexcept {
    address4_ = value;
    hasAddress4_ = true;
  }
  void clearAddress4() noexcept { hasAddress4_ = false; }
  bool HasQoSControl() const noexcept { return hasQoS_; }
  std::uint16_t QoSControl() const noexcept { return qosControl_; }
  void setQoSControl(std::uint16_t value) noexcept {
    qosControl_ = value;
    hasQoS_ = true;
  }
  void clearQoSControl() noexcept { hasQoS_ = false; }
  bool HasHTControl() const noexcept { return hasHTControl_; }
  std::uint32_t HTControl() const noexcept { return htControl_; }
  void setHTControl(std::uint32_t value) noexcept {
    htControl_ = value;
    hasHTControl_ = true;
  }
  void clearHTControl() noexcept { hasHTControl_ = false; }

  // Also keeps the type and subtype as sent, those without a name included.
  void CopyFromParser(const t802dot11HeaderParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  bool overCAPWAP_ = false;
  std::uint8_t version_ = 0;
  t802dot11FrameType frameType_ = ft802None;
  t802dot11FrameSubType subType_ = mgmtftNone;
  std::uint8_t typeCode_ = 0;     // as written; 3 only when copied from an extension frame
  std::uint8_t subTypeCode_ = 0;  // as written
  t802dot11HeaderFCFFlagSet headerFlags_{fcfIBSS};
  std::uint16_t duration_ = 0;
  tMACAddress receiveraddr_;
  tMACAddress destinationaddr_;
  tMACAddress transmitteraddr_;
  tMACAddress bssid_;
  tMACAddress sourceaddr_;
  std::uint16_t fragmentNumber_ = 0;
  std::uint16_t sequenceNumber_ = 0;
  bool hasControlTransmitter_ = false;
  bool hasAddress4_ = false;
  tMACAddress address4_;
  bool hasQoS_ = false;
  std::uint16_t qosControl_ = 0;
  bool hasHTControl_ = false;
  std::uint32_t htControl_ = 0;
};

// ---------------------------------------------------------------------------------------------

class t802dot11ManagementAssembler final : public tFrameAssembler {
public:
  // Only beacon bodies can be written. WriteUnknownParams: write the bytes of unknown tags
  // (otherwise their bodies stay zero).
  explicit t802dot11ManagementAssembler(t802dot11FrameSubType SubType = mgmtftBeacon, bool WriteUnknownParams = true) noexcept
      : subtype_(SubType), writeUnknownParams_(WriteUnknownParams) {}

  t802dot11FrameSubType SubType() const noexcept { return subtype_; }
  std::uint64_t Timestamp() const noexcept { return timestamp_; }
  void setTimestamp(std::uint64_t value) noexcept { timestamp_ = value; }
  std::uint16_t BeaconInterval() const noexcept { return beaconInterval_; }
  void setBeaconInterval(std::uint16_t value) noexcept { beaconInterval_ = value; }
  t802dot11MgmtCapabilitiesSet Capabilities() const noexcept { return capabilities_; }
  void setCapabilities(t802dot11MgmtCapabilitiesSet value) noexcept { capabilities_ = value; }
  // Capability bits without a member in the set (bit 9), written as held.
  std::uint16_t OtherCapabilityBits() const noexcept { return otherCapabilities_; }
  void setOtherCapabilityBits(std::uint16_t value) noexcept { otherCapabilities_ = value; }

  // The tags in the order they are written. Texts and byte lists are views: bytes a caller puts
  // in must stay until the body is written. ParamLen must match what a tag writes.
  t802dot11TaggedParamList& TaggedParameters() noexcept { return taggedParams_; }
  const t802dot11TaggedParamList& TaggedParameters() const noexcept { return taggedParams_; }
  void AddTaggedParameter(const t802dot11TaggedParam& Parameter) { taggedParams_.push_back(Parameter); }

  // Copies the fixed fields and the tags; unknown tags only with CopyUnknownParameters. An
  // SSID is taken as the tag's bytes.
  void CopyFromParser(const t802dot11ManagementParser& Parser, bool CopyUnknownParameters = true);

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  void AssembleTaggedParameters(ByteWriter& layer) const;

  t802dot11FrameSubType subtype_;
  bool writeUnknownParams_;
  std::uint64_t timestamp_ = 0;
  std::uint16_t beaconInterval_ = 0;
  t802dot11MgmtCapabilitiesSet capabilities_;
  std::uint16_t otherCapabilities_ = 0;
  t802dot11TaggedParamList taggedParams_;
};

}  // namespace vvd
