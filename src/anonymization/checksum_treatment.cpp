/*
 * Turns a checksum setting, the parse verdict and the original value into a small record, and
 * applies such a record to an IPv4 header's assembler. A record left at its defaults means the
 * checksum is computed afresh.
 */
#include "anonymization/checksum_treatment.h"

#include "assembly/ip_assemblers.h"

namespace vvd {

tChecksumTreatment ChecksumTreatment(tRecalculateCRCMode mode, bool verdictGood, std::uint16_t original) noexcept {
  tChecksumTreatment treatment;
  switch (mode) {
    case rcmKeepCRC:
      treatment.Keep = true;
      treatment.Value = original;
      break;
    case rcmFixAll:
      break;
    case rcmFixZeroCRC:
      // A 0 leaves here with the default record and is computed even when the verdict is bad;
      // 0x1234 falls through and is judged by the verdict.
      if (original == 0) break;
      [[fallthrough]];
    case rcmKeepBadCRC:
    case rcmUnknown:
      if (verdictGood) break;
      if (original == 0) {  // no checksum sent: none again
        treatment.Keep = true;
        treatment.KeepWhileWrong = true;
        treatment.Value = 0;
      } else {
        treatment.ForceBad = true;
      }
      break;
  }
  return treatment;
}

bool ChecksumVerdictMatters(tRecalculateCRCMode mode, std::uint16_t original) noexcept {
  return mode != rcmKeepCRC && mode != rcmFixAll && !(mode == rcmFixZeroCRC && original == 0);
}

tChecksumTreatment TCPChecksumTreatment(tRecalculateCRCMode mode, bool verdictGood, std::uint16_t original) noexcept {
  tChecksumTreatment treatment;
  if (mode == rcmKeepCRC) {
    treatment.Keep = true;
    treatment.Value = original;
  } else if (mode != rcmFixAll && !(mode == rcmFixZeroCRC && original == 0)) {
    treatment.ForceBad = !verdictGood;
  }
  return treatment;
}

void ApplyHeaderChecksumTreatment(tIPv4Assembler& ip, const tChecksumTreatment& treatment) noexcept {
  ip.setForceBadCRC(treatment.ForceBad);
  // KeepWhileWrong has to be tested first: ChecksumTreatment sets it together with Keep, so the
  // plain Keep branch would hide it.
  if (treatment.KeepWhileWrong) ip.setWrongChecksum(treatment.Value);
  else if (treatment.Keep) ip.setChecksum(treatment.Value);
  else ip.setDoNotRecalcuateCRC(false);
}

}  // namespace vvd
