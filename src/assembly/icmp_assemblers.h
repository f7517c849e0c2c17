#pragma once
// Assemblers of ICMP (IPv4) and ICMPv6 messages, the latter with the neighbour-discovery
// options. Each writes the message header and its type's fields; an echo's data is part of the
// message, while the datagram an error message quotes is not: it is read for the checksum only
// (the rebuild driver passes the bytes already written behind the message; a standalone caller
// gives it at construction and appends it itself).
//
// Bytes the fields do not cover are written as parsed: the rest of the header of types without
// a layout of their own (a parameter problem's pointer, time-stamp and mask identifiers, the
// length of RFC 4884), the body of ICMPv6 types such as MLD, reserved fields, unknown
// neighbour-discovery options and bytes after the last option. A changed field is written over
// them; a changed name list or address list is written inside its option only, the rest of the
// option zero.
//
// Checksums are computed unless a value was set (Checksum (set) sets the keep mark); the
// rebuild driver keeps the parsed value of a message whose checksum could not be computed over
// all of it (a sliced frame), where recomputing would write a wrong one.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "assembly/frame_assembler.h"
#include "base/checksums.h"
#include "base/inline_list.h"
#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "base/mac_address.h"
#include "parser/icmp_parsers.h"

namespace vvd {

// ---------------------------------------------------------------------------------------------
// ICMP (IPv4)

class tICMPv4Assembler final : public tFrameAssembler {
public:
  tICMPv4Assembler() = default;
  // The quoted datagram (or echo data), copied.
  explicit tICMPv4Assembler(std::span<const std::uint8_t> QuotedPayload);

  std::uint8_t ICMPType() const noexcept { return type_; }
  void setICMPType(std::uint8_t value) noexcept { type_ = value; }
  std::uint8_t ICMPCode() const noexcept { return code_; }
  void setICMPCode(std::uint8_t value) noexcept { code_ = value; }
  std::uint16_t Checksum() const noexcept { return checksum_.Value; }
  // Stores the value and sets the keep mark.
  void setChecksum(std::uint16_t value) noexcept;
  // Holds a wrong checksum (a 0 left for the card to fill in) that is written as long as it
  // stays wrong over the message as written; one that would verify there is spoilt instead.
  void setWrongChecksum(std::uint16_t value) noexcept;
  bool KeepsChecksum() const noexcept { return checksum_.Keep; }
  bool KeepsChecksumOnlyWhileWrong() const noexcept { return checksum_.KeepOnlyWhileWrong; }
  bool ForceBadCRC() const noexcept { return checksum_.ForceBad; }
  void setForceBadCRC(bool value) noexcept { checksum_.ForceBad = value; }

  // The echo data of types 0 and 8, the quoted datagram of the others.
  std::span<const std::uint8_t> Payload() const noexcept { return payload_; }
  void setPayload(std::span<const std::uint8_t> value) { payload_.assign(value.begin(), value.end()); }
  // The first Len bytes of Buffer (none for Len below 1).
  void setPayloadFromRawbuffer(std::span<const std::uint8_t> Buffer, std::int64_t Len);
  // The payload's bytes become zeros; its length stays.
  void clearPayload() noexcept;

  std::uint16_t EchoIdentifier() const noexcept { return echo_identifier_; }
  void setEchoIdentifier(std::uint16_t value) noexcept { echo_identifier_ = value; }
  std::uint16_t EchoSequence() const noexcept { return echo_sequence_; }
  void setEchoSequence(std::uint16_t value) noexcept { echo_sequence_ = value; }
  std::uint16_t NextHopMTU() const noexcept { return next_hop_mtu_; }
  void setNextHopMTU(std::uint16_t value) noexcept { next_hop_mtu_ = value; }
  const tIPv4Address& RedirectGwy() const noexcept { return redirect_gwy_; }
  void setRedirectGwy(const tIPv4Address& value) noexcept { redirect_gwy_ = value; }
  std::uint16_t OriginalDatagramLength() const noexcept { return originaldatagramlength_; }
  void setOriginalDatagramLength(std::uint16_t value) noexcept { originaldatagramlength_ = value; }

  // Type, code, checksum value (the keep mark stays as it is), the type's fields, the echo
  // data, and the header bytes as parsed.
  void CopyFromParser(const tICMPv4Parser& Parser);

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;
  std::span<const std::uint8_t> ownInnerBytes() const noexcept override;

private:
  bool isEcho() const noexcept { return type_ == kICMPv4EchoReply || type_ == kICMPv4EchoRequest; }

  std::uint8_t type_ = 0;
  std::uint8_t code_ = 0;
  tAssemblerChecksum checksum_;
  std::vector<std::uint8_t> payload_;
  std::uint16_t echo_identifier_ = 0;
  std::uint16_t echo_sequence_ = 0;
  std::uint16_t next_hop_mtu_ = 0;
  tIPv4Address redirect_gwy_;
  std::uint16_t originaldatagramlength_ = 0;
  // Bytes 4-7 as parsed, and a header shorter than 8 bytes (written as captured).
  std::array<std::uint8_t, 4> rest_{};
  std::uint32_t cutlength_ = 0;
};

// ---------------------------------------------------------------------------------------------
// ICMPv6

class tICMPv6Assembler final : public tFrameAssembler {
public:
  tICMPv6Assembler() = default;
  explicit tICMPv6Assembler(const tIPv6PseudoHeader& IPv6PseudoHeader) noexcept : pseudoheader_(IPv6PseudoHeader) {}
  tICMPv6Assembler(const tIPv6PseudoHeader& IPv6PseudoHeader, std::span<const std::uint8_t> QuotedPayload);

  std::uint8_t ICMPType() const noexcept { return type_; }
  void setICMPType(std::uint8_t value) noexcept { type_ = value; }
  std::uint8_t ICMPCode() const noexcept { return code_; }
  void setICMPCode(std::uint8_t value) noexcept { code_ = value; }
  std::uint16_t Checksum() const noexcept { return checksum_.Value; }
  void setChecksum(std::uint16_t value) noexcept;
  // As for ICMPv4.
  void setWrongChecksum(std::uint16_t value) noexcept;
  bool KeepsChecksum() const noexcept { return checksum_.Keep; }
  bool KeepsChecksumOnlyWhileWrong() const noexcept { return checksum_.KeepOnlyWhileWrong; }
  bool ForceBadCRC() const noexcept { return checksum_.ForceBad; }
  void setForceBadCRC(bool value) noexcept { checksum_.ForceBad = value; }
  // The pseudo header of the IPv6 layer (its length is set while writing).
  void setPseudoHeader(const tIPv6PseudoHeader& value) noexcept { pseudoheader_ = value; }

  std::span<const std::uint8_t> Payload() const noexcept { return payload_; }
  std::int32_t PayloadLength() const noexcept { return static_cast<std::int32_t>(payload_.size()); }
  void setPayloadFromFrameChunk(std::span<const std::uint8_t> Chunk) { payload_.assign(Chunk.begin(), Chunk.end()); }
  void setPayloadFromRawbuffer(std::span<const std::uint8_t> Buffer, std::int64_t Len);
  // Removes the payload: an echo shrinks to its 8-byte header.
  void clearPayload() noexcept { payload_.clear(); }
  // The payload's bytes become zeros; its length stays (as clearPayload does for ICMPv4).
  void zeroPayload() noexcept { std::fill(payload_.begin(), payload_.end(), std::uint8_t{0}); }

  std::uint16_t EchoIdentifier() const noexcept { return echo_identifier_; }
  void setEchoIdentifier(std::uint16_t value) noexcept { echo_identifier_ = value; }
  std::uint16_t EchoSequence() const noexcept { return echo_sequence_; }
  void setEchoSequence(std::uint16_t value) noexcept { echo_sequence_ = value; }
  std::uint32_t NextHopMTU() const noexcept { return next_hop_mtu_; }
  void setNextHopMTU(std::uint32_t value) noexcept { next_hop_mtu_ = value; }
  std::uint32_t ParameterProblemOffset() const noexcept { return problem_offset_; }
  void setParameterProblemOffset(std::uint32_t value) noexcept { problem_offset_ = value; }
  const tMACAddress& SourceLinkLayerAddress() const noexcept { return source_linklayer_addr_; }
  // Stores the address and puts it into the first source (target) link-layer option, or
  // appends such an option of 8 bytes when there is none.
  void setSourceLinkLayerAddress(const tMACAddress& value);
  const tMACAddress& TargetLinkLayerAddress() const noexcept { return target_linklayer_addr_; }
  void setTargetLinkLayerAddress(const tMACAddress& value);
  const tIPv6Address& NDTargetAddress() const noexcept { return nd_target_address_; }
  void setNDTargetAddress(const tIPv6Address& value) noexcept { nd_target_address_ = value; }
  const tIPv6Address& RedirectTargetAddress() const noexcept { return redirect_target_address_; }
  void setRedirectTargetAddress(const tIPv6Address& value) noexcept { redirect_target_address_ = value; }
  const tIPv6Address& RedirectDestinationAddress() const noexcept { return redirect_dest_address_; }
  void setRedirectDestinationAddress(const tIPv6Address& value) noexcept { redirect_dest_address_ = value; }
  std::uint8_t RAHopLimit() const noexcept { return router_hoplimit_; }
  void setRAHopLimit(std::uint8_t value) noexcept { router_hoplimit_ = value; }
  tICMPv6RtrAdvtFlagSet RAFlags() const noexcept { return routeradv_flags_; }
  void setRAFlags(tICMPv6RtrAdvtFlagSet value) noexcept { routeradv_flags_ = value; }
  tICMPv6RtrPreference RAPreference() const noexcept { return router_preference_; }
  void setRAPreference(tICMPv6RtrPreference value) noexcept { router_preference_ = value; }
  std::uint16_t RALifeTime() const noexcept { return router_lifetime_; }
  void setRALifeTime(std::uint16_t value) noexcept { router_lifetime_ = value; }
  std::uint32_t RAReachableTime() const noexcept { return router_reachtime_; }
  void setRAReachableTime(std::uint32_t value) noexcept { router_reachtime_ = value; }
  std::uint32_t RARetransTimer() const noexcept { return router_retranstime_; }
  void setRARetransTimer(std::uint32_t value) noexcept { router_retranstime_ = value; }
  std::uint32_t RAMTU() const noexcept { return router_mtu_; }
  void setRAMTU(std::uint32_t value) noexcept { router_mtu_ = value; }
  tICMPv6NDAdvFlagSet NeighborAdvertisementFlags() const noexcept { return neighboradv_flags_; }
  void setNeighborAdvertisementFlags(tICMPv6NDAdvFlagSet value) noexcept { neighboradv_flags_ = value; }

  // The options in message order. An option's option_len (in bytes) is what it occupies.
  tICMPv6NDOptionList& OptionList() noexcept { return optionlist_; }
  const tICMPv6NDOptionList& OptionList() const noexcept { return optionlist_; }
  void AddOption(const tICMPv6NDOption& Option);

  // Type, code, checksum value (the keep mark stays as it is), the echo data, every field,
  // every option, and the message bytes as parsed.
  void CopyFromParser(const tICMPv6Parser& Parser);

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;
  std::span<const std::uint8_t> ownInnerBytes() const noexcept override;

private:
  bool isEcho() const noexcept { return type_ == kICMPv6EchoRequest || type_ == kICMPv6EchoReply; }
  std::uint32_t fixedSize() const noexcept;
  std::uint32_t optionSize(std::size_t index) const noexcept;
  // carried: the bytes of the packet the message carries (a redirected header counts them).
  void writeOption(ByteWriter option, std::size_t index, std::size_t carried) const;
  std::span<const std::uint8_t> rawAt(std::uint32_t offset, std::uint32_t length) const noexcept;

  tIPv6PseudoHeader pseudoheader_;
  std::uint8_t type_ = 0;
  std::uint8_t code_ = 0;
  tAssemblerChecksum checksum_;
  std::vector<std::uint8_t> payload_;
  std::uint16_t echo_identifier_ = 0;
  std::uint16_t echo_sequence_ = 0;
  std::uint32_t next_hop_mtu_ = 0;
  std::uint32_t problem_offset_ = 0;
  tMACAddress source_linklayer_addr_;
  tMACAddress target_linklayer_addr_;
  tIPv6Address nd_target_address_;
  tIPv6Address redirect_target_address_;
  tIPv6Address redirect_dest_address_;
  std::uint8_t router_hoplimit_ = 0;
  tICMPv6RtrAdvtFlagSet routeradv_flags_;
  tICMPv6RtrPreference router_preference_ = rpNone;
  std::uint16_t router_lifetime_ = 0;
  std::uint32_t router_reachtime_ = 0;
  std::uint32_t router_retranstime_ = 0;
  std::uint32_t router_mtu_ = 0;
  tICMPv6NDAdvFlagSet neighboradv_flags_;
  tICMPv6NDOptionList optionlist_;
  // The message as parsed; each option's offset in it (0 for an added option); the bytes after
  // the last option that the parser did not walk; a message shorter than its fixed part.
  std::vector<std::uint8_t> raw_;
  tInlineList<std::uint32_t, 4> optionoffsets_;
  // The parsed names of each DNS search list option: names not changed are not written again
  // (the parser keeps names it can read; written anew they might differ from the bytes).
  std::vector<std::vector<tFQDN>> parsednames_;
  std::uint32_t tailoffset_ = 0;
  std::uint32_t taillength_ = 0;
  bool cut_ = false;
};

}  // namespace vvd
