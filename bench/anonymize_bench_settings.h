#pragma once
// The anonymisation settings that the anonymisation benchmarks time (anonymize_bench --run, the
// anonymisation run of task_run_bench and the task file it saves for the unattended program),
// in one place so that their figures stay comparable, and chosen to do at least the work of
// `tcprewrite --seed=N --fixcsum`:
//   - payloads kept: undecoded payloads are neither cut nor overwritten, ping payloads stay,
//     so the output holds as many bytes as tcprewrite's;
//   - MAC, IPv4 and IPv6 addresses randomised (tcprewrite's seed changes IP addresses only);
//   - every checksum computed anew: Ethernet FCS, IPv4 header, ICMPv4, ICMPv6, TCP and UDP;
//   - the other settings at their defaults, the replacement database in memory;
//   - the fields that the anonymisation form does not keep as the record's defaults set to what
//     the form gives back, so that the saved task runs the very same record (none of them
//     changes the work: no existing output, no pattern, no port randomisation, MACs always
//     replaced).
#include "anonymization/anonymize_parameters.h"

namespace vvd::bench {

inline tAnonymizeParameters AnonymizeBenchSettings() {
  tAnonymizeParameters params;
  params.ReplacementDBUseDiskFile = false;
  params.PayloadTruncateUnknownLayers = false;
  params.ICMPv4RemovePingPayload = false;
  params.ICMPv6RemovePingPayload = false;
  params.EthernetRandomizeMACAddress = true;
  params.IPv4RandomizeIPAddress = true;
  params.IPv6RandomizeIPAddress = true;
  params.EthernetRecalculateFCSMode = rcmFixAll;
  params.IPv4RecalculateCRCMode = rcmFixAll;
  params.ICMPv4RecalculateCRCMode = rcmFixAll;
  params.ICMPv6RecalculateCRCMode = rcmFixAll;
  params.TCPRecalculateCRC = rcmFixAll;
  params.UDPRecalculateCRC = rcmFixAll;
  // As the form gives them back.
  params.OverwriteExistingTarget = false;
  params.PayloadOverwritePattern.clear();
  params.PayLoadDoReplaceCaseInsensitve = false;
  params.EthernetDoOnlyDBBasedReplacement = params.IPv6DoReplace;
  params.TCPIgnoreSystemPorts = false;
  params.UDPIgnoreSystemPorts = false;
  params.ReplacementDBWipeOnStart = false;
  return params;
}

}  // namespace vvd::bench
