#pragma once
// The TCP assembler: the header with its options, and the checksum over the pseudo header of
// the enclosing IP layer, the header and the segment's payload. The payload is not part of the
// layer; it is read for the checksum only.
//
// Options are written in one of two formats:
//   ofOriginal  the exact list of a parsed header, each option where the header had it (NOPs
//               and end of list included). Options the parser does not decode (unknown kinds,
//               MD5 signatures, TCP-AO, experimental kinds, options of a wrong length) and the
//               bodies of the CC options are written back as they were, and so are bytes of
//               Multipath TCP options that no field holds.
//   ofWindows   a generated list in a fixed order (MSS, window scale, SACK permitted, time
//               stamps, SACK, Multipath TCP, Fast Open), for options set one by one. Options
//               that do not fit into the 40 bytes of a header are left out, with a warning.
//
// Checksum: CopyFromParser copies the parser's checksum and sets the keep mark, so a header
// rebuilt with changed ports or addresses keeps its old checksum until the caller clears
// DoNotRecalculateCRC. The rebuild driver gives the assembler the pseudo header of its IP
// layer (with the addresses as they will be written); a standalone caller passes one.
//
// A header whose options the capture cut (the parser reported truncated options) keeps the
// option bytes that were captured and still declares the parsed header length.
#include <array>
#include <cstdint>
#include <span>

#include "assembly/transport_assembler.h"
#include "base/inline_list.h"
#include "base/tcp_values.h"
#include "parser/tcp_parser.h"

namespace vvd {

enum class tTCPOptionFormat : std::uint8_t { ofOriginal, ofWindows };
using enum tTCPOptionFormat;

// One entry of the exact option list.
struct tTCPAssemblerOption {
  tTCPOption Kind = tcpNOP;
  // Bytes the assembler does not decode, written as they were (Kind does not apply).
  bool KeptAsIs = false;
  // Where the entry lay in the parsed header and its length there; 0 for an added option.
  std::uint8_t RawOffset = 0;
  std::uint8_t RawLength = 0;
};
using tTCPAssemblerOptionList = tInlineList<tTCPAssemblerOption, 40>;

class tTCPAssembler final : public tTransportAssembler<6> {
public:
  tTCPAssembler() noexcept = default;
  // The pseudo header of the enclosing IP layer and the payload (read for the checksum; the
  // bytes stay the caller's and must outlive the assembly).
  tTCPAssembler(const tIPv4PseudoHeader& IPv4PseudoHeader, std::span<const std::uint8_t> TCPPayload) noexcept
      : tTransportAssembler(IPv4PseudoHeader, TCPPayload) {}
  tTCPAssembler(const tIPv6PseudoHeader& IPv6PseudoHeader, std::span<const std::uint8_t> TCPPayload) noexcept
      : tTransportAssembler(IPv6PseudoHeader, TCPPayload) {}

  std::uint16_t SourcePort() const noexcept { return sourceport_; }
  void setSourcePort(std::uint16_t value) noexcept { sourceport_ = value; }
  std::uint16_t DestinationPort() const noexcept { return destinationport_; }
  void setDestinationPort(std::uint16_t value) noexcept { destinationport_ = value; }
  const tTCPSequence& SequenceNumber() const noexcept { return sequence_; }
  void setSequenceNumber(const tTCPSequence& value) noexcept { sequence_ = value; }
  const tTCPSequence& AcknowledgeNumber() const noexcept { return acknowledge_; }
  void setAcknowledgeNumber(const tTCPSequence& value) noexcept { acknowledge_ = value; }
  tTCPFlagSet Flags() const noexcept { return flags_; }
  void setFlags(tTCPFlagSet value) noexcept { flags_ = value; }
  std::uint16_t WindowSize() const noexcept { return window_; }
  void setWindowSize(std::uint16_t value) noexcept { window_ = value; }
  std::uint16_t UrgentPointer() const noexcept { return urgentpointer_; }
  void setUrgentPointer(std::uint16_t value) noexcept { urgentpointer_ = value; }

  tTCPOptionFormat TCPOptionFormat() const noexcept { return optionformat_; }
  void setTCPOptionFormat(tTCPOptionFormat value) noexcept { optionformat_ = value; }
  tTCPOptionSet TCPOptionsSet() const noexcept { return optionset_; }
  const tTCPAssemblerOptionList& ExactOptionList() const noexcept { return exactoptionlist_; }
  std::uint16_t MaximumSegmentSize() const noexcept { return mss_; }
  void setMaximumSegmentSize(std::uint16_t value);
  const tTCPScaleFactorOption& ScaleFactor() const noexcept { return scalefactor_; }
  void setScaleFactor(const tTCPScaleFactorOption& value);
  const tTCPTimeStampOption& Timestamp() const noexcept { return timestamp_; }
  void setTimestamp(const tTCPTimeStampOption& value);
  bool SackPermitted() const noexcept { return optionset_.contains(tcpSACKPermitted); }
  void setSackPermitted();
  // Adds a SACK block (and the SACK option when the list has none yet).
  void AddSACKRange(const tTCPSACKEdges& NewRange);
  const tTCPSACKRangeList& SACKRanges() const noexcept { return sackranges_; }
  tTCPMultiPathOptionList& MultiPathOptionList() noexcept { return mpathoptionlist_; }
  const tTCPMultiPathOptionList& MultiPathOptionList() const noexcept { return mpathoptionlist_; }
  tTCPFastOpenOptionList& FastOpenOptionList() noexcept { return fastopenoptionlist_; }
  const tTCPFastOpenOptionList& FastOpenOptionList() const noexcept { return fastopenoptionlist_; }

  // The header length settled by the last sizing.
  std::uint32_t HeaderLength() const noexcept { return static_cast<std::uint32_t>(AssemblyLength()); }

  // Every field from the parser; the format becomes ofOriginal and the keep mark is set.
  void CopyFromParser(const tTCPParser& Parser);

protected:
  std::int32_t doDetermineAssemblySize() override;
  void doAssemble(ByteWriter& layer, std::span<const std::uint8_t> inner) override;

private:
  void addOption(tTCPOption kind);
  // Builds the options area into options_ (its length optionlength_).
  void buildOriginal();
  void buildWindows();
  void pad(std::uint32_t size);
  std::span<const std::uint8_t> rawBytes(const tTCPAssemblerOption& entry) const noexcept;

  std::uint16_t sourceport_ = 0;
  std::uint16_t destinationport_ = 0;
  tTCPSequence sequence_;
  tTCPSequence acknowledge_;
  tTCPFlagSet flags_;
  bool unnamedreservedbit_ = false;  // the flag bit no flag names, kept as parsed
  std::uint16_t window_ = 0;
  std::uint16_t urgentpointer_ = 0;
  tTCPOptionSet optionset_;
  tTCPAssemblerOptionList exactoptionlist_;
  tTCPSACKRangeList sackranges_;
  std::uint16_t mss_ = 0;
  tTCPScaleFactorOption scalefactor_{0, 1};
  tTCPTimeStampOption timestamp_;
  tTCPOptionFormat optionformat_ = ofWindows;
  tTCPMultiPathOptionList mpathoptionlist_;
  tTCPFastOpenOptionList fastopenoptionlist_;
  tTCPOptionPad optionpad_;  // the bytes after an end-of-list option
  std::uint16_t originalhdrlen_ = 0;
  // The parser cut the options: the captured option bytes are kept as one block and the data
  // offset still declares the parsed header length.
  bool optionstruncated_ = false;
  // The header as parsed (at most 60 bytes), under the options written from fields.
  std::array<std::uint8_t, 60> raw_{};
  std::uint8_t rawlength_ = 0;
  // The options area as sized, written by Assemble.
  std::array<std::uint8_t, 40> options_{};
  std::uint32_t optionlength_ = 0;
};

}  // namespace vvd
