#pragma once
// The rewriting rule of every kind of layer in an anonymised frame.
//
// The frame sanitiser prepares a rebuild of the parsed frame (tFrameRebuilder) and hands its
// layers here. Each layer whose kind has a rule gets its identifiers replaced through the run's
// replacement manager and its checksum treatment set from the anonymisation settings; layers
// marked unchanged are written from their parsed values; a layer of a kind without a rule
// (ERSPAN, CAPWAP, Geneve, TZSP, Juniper) is left out of the output, and the fields outside it
// that name it (a GRE protocol type, a UDP port) stay as they were.
//
// Lengths follow from the inner sizes in the rebuild itself; the TCP, UDP and ICMPv6 checksums
// are computed over the pseudo header of the IP layer as it is written, so a replaced address
// enters them.
#include <cstdint>

#include "anonymization/anonymize_parameters.h"
#include "anonymization/replacement_manager.h"
#include "assembly/frame_assembler.h"
#include "assembly/frame_rebuilder.h"

namespace vvd {

// The checksum of a layer as a setting asks for it. verdictGood: the parse found the original
// right; original: the value the frame carried.
struct tChecksumTreatment {
  bool Keep = false;      // write Value
  bool ForceBad = false;  // compute and spoil
  std::uint16_t Value = 0;
};
// IPv4 header, ICMPv4, ICMPv6 and UDP: rcmKeepCRC keeps the original; rcmKeepBadCRC recomputes
// a right one, spoils a wrong one that was not 0 and keeps a 0; rcmFixAll recomputes;
// rcmFixZeroCRC recomputes a 0 and otherwise treats as rcmKeepBadCRC.
tChecksumTreatment ChecksumTreatment(tRecalculateCRCMode mode, bool verdictGood, std::uint16_t original) noexcept;
// TCP: as above, but rcmKeepBadCRC spoils every wrong one (a TCP checksum of 0 is no exemption).
tChecksumTreatment TCPChecksumTreatment(tRecalculateCRCMode mode, bool verdictGood, std::uint16_t original) noexcept;

class tLayerRewriter {
public:
  tLayerRewriter(const tAnonymizeParameters& parameters, tReplacementManager& manager) noexcept
      : params_(parameters), manager_(manager) {}

  // Applies the rules to every layer of a prepared rebuild, innermost first. Raises what the
  // replacement manager raises (a generator that found no free value).
  void Apply(tFrameRebuilder& rebuilder);

  // A MAC address by the settings: replaced, or asked of the database only (its null answer
  // keeps the address), or kept.
  tMACAddress SanitizedMAC(const tMACAddress& mac);

private:
  void rewriteLayer(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void ipv4(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void ipv6(tRebuildLayer& layer);
  void vlan(tFrameRebuilder& rebuilder, tRebuildLayer& layer);
  void takePendingEtherType(tRebuildLayer& layer);
  bool replacesIPv4Addresses() const noexcept;

  const tAnonymizeParameters& params_;
  tReplacementManager& manager_;
  std::uint16_t pendingEtherType_ = 0;
};

}  // namespace vvd
