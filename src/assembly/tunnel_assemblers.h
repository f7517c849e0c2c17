#pragma once
// Assemblers of the tunnel headers that are written from their fields: AYIYA, GRE, the GTPv1
// user-plane header and VXLAN. Each is filled from its parser (tunnel_parsers.h) and writes the
// layout that parser reads (header_layouts.h); bits the parser keeps without decoding them
// (reserved bits, the GRE routing offset) are written back as held. The other tunnel layers
// (ERSPAN, Geneve, CAPWAP, TZSP) have no assembler: a rebuild copies them as they were.
//
// Sizes: AYIYA 8 + identity + signature; GRE 4 + 4 for each of checksum, key and sequence
// number; GTPv1 8, or 12 when E, S or PN is set; VXLAN 8.
//
// Lengths and checksums: the GTPv1 length follows the size of what the header carries (and of
// its own optional word) when a rebuild changes it (assembler_table.cpp). The GRE checksum is
// kept as held unless the caller clears the keep mark; then it is computed over the header and
// everything the header carries.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "assembly/frame_assembler.h"
#include "parser/tunnel_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------

class tAyiyaAssembler final : public tFrameAssembler {
public:
  // The largest identity the header can announce (2 to the power 15) and the largest signature
  // (15 x 4 bytes).
  static constexpr std::size_t kMaxIdentityLength = 32768;
  static constexpr std::size_t kMaxSignatureLength = 60;

  std::uint32_t IDLength() const noexcept { return idLength_; }
  tAYIYAIDType IDType() const noexcept { return idType_; }
  void setIDType(tAYIYAIDType value) noexcept { idType_ = value; }
  std::uint16_t SignatureLength() const noexcept { return sigLength_; }
  tAYIYAHashMethod HashMethod() const noexcept { return hashMethod_; }
  void setHashMethod(tAYIYAHashMethod value) noexcept { hashMethod_ = value; }
  tAYIYAAuthenticationMethod AuthMethod() const noexcept { return authMethod_; }
  void setAuthMethod(tAYIYAAuthenticationMethod value) noexcept { authMethod_ = value; }
  tAYIYAOperationCode OpCode() const noexcept { return opCode_; }
  void setOpCode(tAYIYAOperationCode value) noexcept { opCode_ = value; }
  std::uint8_t NextHeader() const noexcept { return nextHeader_; }
  void setNextHeader(std::uint8_t value) noexcept { nextHeader_ = value; }
  std::uint32_t EpochTime() const noexcept { return epochTime_; }
  void setEpochTime(std::uint32_t value) noexcept { epochTime_ = value; }

  std::span<const std::uint8_t> Identity() const noexcept;
  // Stores a copy and sets the identity length. The header announces the length as a power of
  // two, so every header carries an identity: another length (none included) fails with
  // "Error: AYIYA identity length <n> is not a power of two from 1 to 32768
  // (tAyiyaAssembler.setIdentity)" and changes nothing.
  void setIdentity(std::span<const std::uint8_t> value);
  std::span<const std::uint8_t> Signature() const noexcept { return {signature_.data(), sigLength_}; }
  // Stores a copy and sets the signature length, which the header announces in 4-byte units:
  // another length fails with "Error: AYIYA signature length <n> is not a multiple of 4 from 0
  // to 60 (tAyiyaAssembler.setSignature)" and changes nothing.
  void setSignature(std::span<const std::uint8_t> value);

  void CopyFromParser(const tAYIYAParser& Parser);

protected:
  // Without an identity (none set yet) fails with "Error: AYIYA header without identity
  // (tAyiyaAssembler.DetermineAssemblySize)": the header cannot announce none.
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  // Identities of up to kInlineIdentityLength bytes (those of ordinary headers) are kept in
  // place, so that rebuilding them allocates nothing; longer ones in largeIdentity_.
  static constexpr std::size_t kInlineIdentityLength = 128;

  std::uint32_t idLength_ = 0;
  std::uint8_t idLengthCode_ = 0;  // the exponent as written
  tAYIYAIDType idType_ = aitNone;
  std::uint16_t sigLength_ = 0;
  tAYIYAHashMethod hashMethod_ = ahmNoHash;
  tAYIYAAuthenticationMethod authMethod_ = aamNoAuth;
  tAYIYAOperationCode opCode_ = aocNOP;
  std::uint8_t nextHeader_ = 0;
  std::uint32_t epochTime_ = 0;
  std::array<std::uint8_t, kInlineIdentityLength> identity_{};
  std::vector<std::uint8_t> largeIdentity_;
  std::array<std::uint8_t, kMaxSignatureLength> signature_{};
};

// ---------------------------------------------------------------------------------------------

class tGREAssembler final : public tFrameAssembler {
public:
  bool CheckSumPresent() const noexcept { return checksumPresent_; }
  void setCheckSumPresent(bool value) noexcept { checksumPresent_ = value; }
  // Routing information is not written; the flag is.
  bool RoutingPresent() const noexcept { return routingPresent_; }
  void setRoutingPresent(bool value) noexcept { routingPresent_ = value; }
  bool KeyPresent() const noexcept { return keyPresent_; }
  void setKeyPresent(bool value) noexcept { keyPresent_ = value; }
  bool SequencePresent() const noexcept { return sequencePresent_; }
  void setSequencePresent(bool value) noexcept { sequencePresent_ = value; }
  bool StrictSourceRoute() const noexcept { return strictSourceRoute_; }
  void setStrictSourceRoute(bool value) noexcept { strictSourceRoute_ = value; }
  // 3 bits, 5 bits and 3 bits; higher bits are not written.
  std::uint8_t RecursionControl() const noexcept { return recursioncontrol_; }
  void setRecursionControl(std::uint8_t value) noexcept { recursioncontrol_ = value; }
  std::uint8_t Flags() const noexcept { return flags_; }
  void setFlags(std::uint8_t value) noexcept { flags_ = value; }
  std::uint8_t VersionNumber() const noexcept { return versionnumber_; }
  void setVersionNumber(std::uint8_t value) noexcept { versionnumber_ = value; }

  // The checksum: kept as held by default (a copied header keeps its checksum); with the keep
  // mark cleared it is computed over the header and what it carries, one higher with force-bad.
  std::uint16_t Checksum() const noexcept { return checksum_.Value; }
  // Holds the value and sets the keep mark.
  void setChecksum(std::uint16_t value) noexcept { checksum_.setHeld(value); }
  bool KeepChecksum() const noexcept { return checksum_.Keep; }
  void setKeepChecksum(bool value) noexcept { checksum_.Keep = value; }
  bool ForceBadChecksum() const noexcept { return checksum_.ForceBad; }
  void setForceBadChecksum(bool value) noexcept { checksum_.ForceBad = value; }
  // The half word after the checksum (the routing offset; reserved without routing).
  std::uint16_t RoutingOffset() const noexcept { return routingOffset_; }
  void setRoutingOffset(std::uint16_t value) noexcept { routingOffset_ = value; }
  std::uint32_t Key() const noexcept { return key_; }
  void setKey(std::uint32_t value) noexcept { key_ = value; }
  std::uint32_t Sequence() const noexcept { return sequence_; }
  void setSequence(std::uint32_t value) noexcept { sequence_ = value; }
  std::uint16_t ProtocolType() const noexcept { return protocoltype_; }
  void setProtocolType(std::uint16_t value) noexcept { protocoltype_ = value; }

  // What the header carries when it is written on its own (GetAssembly), for the checksum; the
  // bytes stay the caller's until then.
  void setPayload(std::span<const std::uint8_t> bytes) noexcept { payload_ = bytes; }

  void CopyFromParser(const tGREParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;
  std::span<const std::uint8_t> ownInnerBytes() const noexcept override { return payload_; }

private:
  bool checksumPresent_ = false;
  bool routingPresent_ = false;
  bool keyPresent_ = false;
  bool sequencePresent_ = false;
  bool strictSourceRoute_ = false;
  std::uint8_t recursioncontrol_ = 0;
  std::uint8_t flags_ = 0;
  std::uint8_t versionnumber_ = 0;
  tAssemblerChecksum checksum_{0, true, false};
  std::uint16_t routingOffset_ = 0;
  std::uint32_t key_ = 0;
  std::uint32_t sequence_ = 0;
  std::uint16_t protocoltype_ = 0;
  std::span<const std::uint8_t> payload_;
};

// ---------------------------------------------------------------------------------------------

class tGTPv1Assembler final : public tFrameAssembler {
public:
  std::uint8_t Version() const noexcept { return version_; }
  void setVersion(std::uint8_t value) noexcept { version_ = value; }
  tGTPProtocolType ProtocolType() const noexcept { return protocolType_; }
  void setProtocolType(tGTPProtocolType value) noexcept { protocolType_ = value; }
  TGTPFlagSet Flags() const noexcept { return flags_; }
  void setFlags(TGTPFlagSet value) noexcept { flags_ = value; }
  std::uint8_t MessageType() const noexcept { return messageType_; }
  void setMessageType(std::uint8_t value) noexcept { messageType_ = value; }
  // The length field as held: the bytes after the first 8. A rebuild moves it with the inner
  // size unless the caller set a value of its own.
  std::uint16_t TotalLength() const noexcept { return totalLength_; }
  void setTotalLength(std::uint16_t value) noexcept { totalLength_ = value; }
  std::uint32_t TEID() const noexcept { return teid_; }
  void setTEID(std::uint32_t value) noexcept { teid_ = value; }
  // The optional fields as held (copied as sent, also where their flag is clear; written
  // whenever the optional word is). Each setter stores the value and adds its flag for a value
  // other than 0, removes it for 0.
  std::uint16_t SequenceNo() const noexcept { return sequenceNo_; }
  void setSequenceNo(std::uint16_t value) noexcept;
  std::uint8_t NPDUNumber() const noexcept { return npduNumber_; }
  void setNPDUNumber(std::uint8_t value) noexcept;
  std::uint8_t NextExtHdr() const noexcept { return nextExtHdr_; }
  void setNextExtHdr(std::uint8_t value) noexcept;

  // 12 when E, S or PN is set (the optional word), else 8; the reserved flag adds nothing.
  std::uint32_t HeaderSize() const noexcept;

  void CopyFromParser(const tGTPv1Parser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  void setFlag(TGTPFlag flag, bool on) noexcept;

  std::uint8_t version_ = 0;
  tGTPProtocolType protocolType_ = gtpptGTP;
  TGTPFlagSet flags_;
  std::uint8_t messageType_ = 0;
  std::uint16_t totalLength_ = 0;
  std::uint32_t teid_ = 0;
  std::uint16_t sequenceNo_ = 0;
  std::uint8_t npduNumber_ = 0;
  std::uint8_t nextExtHdr_ = 0;
};

// ---------------------------------------------------------------------------------------------

class tVXLANAssembler final : public tFrameAssembler {
public:
  bool VXLANIDPresent() const noexcept { return idPresent_; }
  void setVXLANIDPresent(bool value) noexcept { idPresent_ = value; }
  // 24 bits; higher bits are not written.
  std::uint32_t NetworkIndicator() const noexcept { return networkIndicator_; }
  void setNetworkIndicator(std::uint32_t value) noexcept { networkIndicator_ = value; }
  // The reserved bits as held (0 unless copied from a header that set them).
  std::uint8_t ReservedFlags() const noexcept { return reservedFlags_; }
  void setReservedFlags(std::uint8_t value) noexcept { reservedFlags_ = value; }
  std::uint32_t Reserved1() const noexcept { return reserved1_; }
  void setReserved1(std::uint32_t value) noexcept { reserved1_ = value; }
  std::uint8_t Reserved2() const noexcept { return reserved2_; }
  void setReserved2(std::uint8_t value) noexcept { reserved2_ = value; }

  void CopyFromParser(const tVXLANParser& Parser) noexcept;

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  bool idPresent_ = false;
  std::uint32_t networkIndicator_ = 0;
  std::uint8_t reservedFlags_ = 0;
  std::uint32_t reserved1_ = 0;
  std::uint8_t reserved2_ = 0;
};

}  // namespace vvd
