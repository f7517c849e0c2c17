#pragma once
// Assemblers of the network layer: the IPv4 header with its options, the IPv6 fixed header and
// the IPv6 fragment header. The IPv4 assembler derives the header length from its options, the
// total length from the payload length its caller gives, and the header checksum from the
// bytes it writes; the IPv6 assemblers write what they hold.
//
// Lengths after a change inside the packet: the caller gives IPv4 the parsed payload length
// plus the change of the inner size (the rebuild driver does), and sets the IPv6 payload
// length the same way, so a packet that was captured short keeps its lengths when nothing
// inside it changed. A total above 65,535 bytes fails for that frame.
#include <cstdint>
#include <span>

#include "assembly/frame_assembler.h"
#include "base/checksums.h"
#include "base/inline_list.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "parser/ip_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// IPv4

// The options of an assembler. Room for one inside (a router alert, a route), so that the
// assembler made for every IPv4 layer stays small; headers with more options are rare.
using tIPv4AssemblerOptionList = tInlineList<tIPv4Option, 1>;

class tIPv4Assembler final : public tFrameAssembler {
public:
  // PayloadLength: the bytes inside the header (the total length is the header length plus
  // these). ForceTotalLength: a total length to write instead of the computed one (0: compute).
  explicit tIPv4Assembler(std::int32_t PayloadLength = 0, std::uint16_t ForceTotalLength = 0) noexcept;

  // The header length in bytes, as last sized (20 plus the options, a multiple of 4).
  std::uint8_t IHL() const noexcept { return ihl_; }
  // The version nibble of the first byte; the header length nibble is kept.
  std::uint8_t Version() const noexcept { return static_cast<std::uint8_t>(versionihl_ >> 4); }
  void setVersion(std::uint8_t value) noexcept;
  std::uint8_t TOS() const noexcept { return tos_; }
  void setTOS(std::uint8_t value) noexcept { tos_ = value; }
  std::int32_t PayloadLength() const noexcept { return payloadlen_; }
  void setPayloadLength(std::int32_t value) noexcept { payloadlen_ = value; }
  // A total length written instead of the computed one; 0 computes it.
  std::uint16_t ForcedTotalLength() const noexcept { return forcedtotallen_; }
  void setTotalLength(std::uint16_t value) noexcept { forcedtotallen_ = value; }
  // The total length written by the last assembly.
  std::uint16_t TotalLength() const noexcept { return totallength_; }
  // A header whose total length field was 0 (captured before segment offloading filled it in)
  // writes 0 again unless a total is forced. CopyFromParser sets it for such a header.
  bool KeepsZeroTotalLength() const noexcept { return keepzerototallen_; }
  void setKeepsZeroTotalLength(bool value) noexcept { keepzerototallen_ = value; }
  std::uint16_t Identification() const noexcept { return identification_; }
  void setIdentification(std::uint16_t value) noexcept { identification_ = value; }
  // The flag bits: 0x8000 reserved, 0x4000 don't fragment, 0x2000 more fragments
  // (ipfLastFragment sets none); the 13 offset bits are kept.
  tIPFlagSet Flags() const noexcept;
  void setFlags(tIPFlagSet value) noexcept;
  // The fragment offset in bytes (a multiple of 8); the flag bits are kept.
  std::uint16_t Offset() const noexcept;
  void setOffset(std::uint16_t value) noexcept;
  // The flags-and-offset word as written.
  std::uint16_t FlagsAndOffset() const noexcept { return flagsandoffset_; }
  std::uint8_t TTL() const noexcept { return ttl_; }
  void setTTL(std::uint8_t value) noexcept { ttl_ = value; }
  std::uint8_t Protocol() const noexcept { return protocol_; }
  void setProtocol(std::uint8_t value) noexcept { protocol_ = value; }
  // The held checksum; setting it also sets the keep mark.
  std::uint16_t Checksum() const noexcept { return checksum_.Value; }
  void setChecksum(std::uint16_t value) noexcept;
  // Holds a wrong checksum (a 0 left for the card to fill in) that is written as long as it
  // stays wrong over the header as written; one that would verify there is spoilt instead.
  void setWrongChecksum(std::uint16_t value) noexcept;
  // The keep mark: write the held checksum instead of computing it. Clear after CopyFromParser.
  bool DoNotRecalcuateCRC() const noexcept { return checksum_.Keep; }
  void setDoNotRecalcuateCRC(bool value) noexcept {
    checksum_.Keep = value;
    checksum_.KeepOnlyWhileWrong = false;
  }
  bool ForceBadCRC() const noexcept { return checksum_.ForceBad; }
  void setForceBadCRC(bool value) noexcept { checksum_.ForceBad = value; }
  const tIPv4Address& Source() const noexcept { return source_; }
  void setSource(const tIPv4Address& value) noexcept { source_ = value; }
  // The final destination. While a source route is under way the header's destination field
  // holds CurrentRoute instead, and the final destination sits in the route option.
  const tIPv4Address& Destination() const noexcept { return destination_; }
  void setDestination(const tIPv4Address& value) noexcept { destination_ = value; }
  const tIPv4Address& CurrentRoute() const noexcept { return currentroute_; }
  void setCurrentRoute(const tIPv4Address& value) noexcept { currentroute_ = value; }
  // The header's destination field holds CurrentRoute, also when it is 0.0.0.0 (a source route
  // parsed from the header); otherwise it does when CurrentRoute is not 0.0.0.0.
  bool HasSourceRoute() const noexcept { return sourcerouted_; }
  void setHasSourceRoute(bool value) noexcept { sourcerouted_ = value; }
  // The options in header order. Each occupies its OccupiedLength; writing one starts from its
  // raw bytes (when it has any) and writes the decoded fields over them, never past its length.
  tIPv4AssemblerOptionList& OptionList() noexcept { return optionlist_; }
  const tIPv4AssemblerOptionList& OptionList() const noexcept { return optionlist_; }
  void AddOptionRecord(const tIPv4Option& Value) { optionlist_.push_back(Value); }

  // Every field from the parser, the options as its exact list (every byte of the options
  // area). The checksum value is copied; the keep mark stays as it was.
  void CopyFromParser(const tIPv4Parser& Parser);

  // The pseudo header of a TCP or UDP layer inside: source, final destination, the protocol
  // and the layer's length.
  tIPv4PseudoHeader PseudoHeader(std::uint8_t protocol, std::uint16_t layer4Length) const noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint8_t ihl_ = 20;
  std::uint8_t versionihl_ = 0x45;
  std::uint8_t tos_ = 0;
  std::uint16_t totallength_ = 0;
  std::int32_t payloadlen_ = 0;
  std::uint16_t forcedtotallen_ = 0;
  bool keepzerototallen_ = false;
  std::uint16_t identification_ = 0;
  std::uint16_t flagsandoffset_ = 0;
  std::uint8_t ttl_ = 0;
  std::uint8_t protocol_ = 0;
  tAssemblerChecksum checksum_;
  tIPv4Address source_;
  tIPv4Address destination_;
  tIPv4Address currentroute_;
  bool sourcerouted_ = false;
  tIPv4AssemblerOptionList optionlist_;
};

// ---------------------------------------------------------------------------------------------
// IPv6 fixed header

class tIPv6Assembler final : public tFrameAssembler {
public:
  // ForcePayloadLength: the payload length written when not 0.
  explicit tIPv6Assembler(std::uint16_t ForcePayloadLength = 0) noexcept : forcedpayloadlen_(ForcePayloadLength) {}

  std::uint8_t Version() const noexcept { return version_; }
  void setVersion(std::uint8_t value) noexcept { version_ = value; }
  std::uint8_t TrafficClass() const noexcept { return trafficclass_; }
  void setTrafficClass(std::uint8_t value) noexcept { trafficclass_ = value; }
  // Written cut to 20 bits.
  std::uint32_t FlowLabel() const noexcept { return flowlabel_; }
  void setFlowLabel(std::uint32_t value) noexcept { flowlabel_ = value; }
  // Written when no payload length is forced.
  std::uint16_t PayloadLength() const noexcept { return payloadlength_; }
  void setPayloadLength(std::uint16_t value) noexcept { payloadlength_ = value; }
  // CopyFromParser puts the parser's payload length here, so a filled assembler writes it
  // whatever PayloadLength holds; the rebuild driver sets it to follow the inner size.
  std::uint16_t ForcedPayloadLength() const noexcept { return forcedpayloadlen_; }
  void setForcedPayloadLength(std::uint16_t value) noexcept { forcedpayloadlen_ = value; }
  std::uint8_t NextHeader() const noexcept { return nextheader_; }
  void setNextHeader(std::uint8_t value) noexcept { nextheader_ = value; }
  std::uint8_t HopLimit() const noexcept { return hoplimit_; }
  void setHopLimit(std::uint8_t value) noexcept { hoplimit_ = value; }
  const tIPv6Address& Source() const noexcept { return source_; }
  void setSource(const tIPv6Address& value) noexcept { source_ = value; }
  const tIPv6Address& Destination() const noexcept { return destination_; }
  void setDestination(const tIPv6Address& value) noexcept { destination_ = value; }

  void CopyFromParser(const tIPv6Parser& Parser) noexcept;

  // The pseudo header of an upper layer inside: both addresses, its next header and length.
  tIPv6PseudoHeader PseudoHeader(std::uint8_t nextHeader, std::uint32_t layer4Length) const noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  std::uint8_t version_ = 0;
  std::uint8_t trafficclass_ = 0;
  std::uint32_t flowlabel_ = 0;
  std::uint16_t payloadlength_ = 0;
  std::uint8_t nextheader_ = 0;
  std::uint8_t hoplimit_ = 0;
  tIPv6Address source_;
  tIPv6Address destination_;
  std::uint16_t forcedpayloadlen_ = 0;
};

// ---------------------------------------------------------------------------------------------
// IPv6 fragment header

class tIPv6FragHdrAssembler final : public tFrameAssembler {
public:
  // ipfMoreFragments sets the M bit; the others set nothing.
  tIPFlagSet Flags() const noexcept { return flags_; }
  void setFlags(tIPFlagSet value) noexcept { flags_ = value; }
  // In 8-byte units; written cut to 13 bits.
  std::uint16_t Offset() const noexcept { return fragmentoffset_; }
  void setOffset(std::uint16_t value) noexcept { fragmentoffset_ = value; }
  std::uint32_t Identification() const noexcept { return identification_; }
  void setIdentification(std::uint32_t value) noexcept { identification_ = value; }
  std::uint8_t NextHeader() const noexcept { return nextheader_; }
  void setNextHeader(std::uint8_t value) noexcept { nextheader_ = value; }
  // The reserved byte and the two reserved bits, kept as parsed.
  std::uint8_t ReservedByte() const noexcept { return reservedbyte_; }
  std::uint8_t ReservedBits() const noexcept { return reservedbits_; }

  // The next header is the header's own byte: a later fragment has no next anchor to take it
  // from.
  void CopyFromParser(const tIPv6FragmentationParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  tIPFlagSet flags_;
  std::uint16_t fragmentoffset_ = 0;
  std::uint32_t identification_ = 0;
  std::uint8_t nextheader_ = 0;
  std::uint8_t reservedbyte_ = 0;
  std::uint8_t reservedbits_ = 0;
};

}  // namespace vvd
