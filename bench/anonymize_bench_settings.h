#pragma once
// The anonymisation settings that the anonymisation benchmarks time (anonymize_bench --run and
// the anonymisation run of task_run_bench), in one place so that their figures stay comparable:
// the default settings with MAC, IPv4 and IPv6 addresses randomised, every checksum computed
// anew and the replacement database in memory.
#include "anonymization/anonymize_parameters.h"

namespace vvd::bench {

inline tAnonymizeParameters AnonymizeBenchSettings() {
  tAnonymizeParameters params;
  params.ReplacementDBUseDiskFile = false;
  params.EthernetRandomizeMACAddress = true;
  params.IPv4RandomizeIPAddress = true;
  params.IPv6RandomizeIPAddress = true;
  params.EthernetRecalculateFCSMode = rcmFixAll;
  params.IPv4RecalculateCRCMode = rcmFixAll;
  params.ICMPv4RecalculateCRCMode = rcmFixAll;
  params.ICMPv6RecalculateCRCMode = rcmFixAll;
  params.TCPRecalculateCRC = rcmFixAll;
  params.UDPRecalculateCRC = rcmFixAll;
  return params;
}

}  // namespace vvd::bench
