#pragma once
// How a layer's checksum is written after its fields changed, by the anonymisation setting of its
// protocol and what the frame carried: computed, computed and spoilt, or a value kept.
#include <cstdint>

#include "anonymization/anonymize_parameters.h"

namespace vvd {

class tIPv4Assembler;

// The checksum of a layer as a setting asks for it. verdictGood: the parse found the original
// right; original: the value the frame carried.
struct tChecksumTreatment {
  bool Keep = false;      // write Value
  bool ForceBad = false;  // compute and spoil
  // With Keep: Value is a wrong 0 kept as "not filled in", to be spoilt where the layer as
  // written would make it right (UDP's 0 says "no checksum" and is kept as it is).
  bool KeepWhileWrong = false;
  std::uint16_t Value = 0;
};
// IPv4 header, ICMPv4, ICMPv6 and UDP: rcmKeepCRC keeps the original; rcmKeepBadCRC recomputes
// a right one, spoils a wrong one that was not 0 and keeps a 0; rcmFixAll recomputes;
// rcmFixZeroCRC recomputes a 0 and otherwise treats as rcmKeepBadCRC.
tChecksumTreatment ChecksumTreatment(tRecalculateCRCMode mode, bool verdictGood, std::uint16_t original) noexcept;
// TCP: as above, but rcmKeepBadCRC spoils every wrong one (a TCP checksum of 0 is no exemption).
tChecksumTreatment TCPChecksumTreatment(tRecalculateCRCMode mode, bool verdictGood, std::uint16_t original) noexcept;
// Whether both treatments above depend on the verdict under that mode (not for rcmKeepCRC,
// rcmFixAll, or rcmFixZeroCRC with a 0): the verdict, which walks the whole message of a TCP,
// UDP or ICMP checksum, is asked only then.
bool ChecksumVerdictMatters(tRecalculateCRCMode mode, std::uint16_t original) noexcept;

// Sets an IPv4 header's assembler to write its checksum as treatment says.
void ApplyHeaderChecksumTreatment(tIPv4Assembler& ip, const tChecksumTreatment& treatment) noexcept;

}  // namespace vvd
