#pragma once
// sondrel's command line: "sondrel <command> <path>... [options]".
//
// Switches are written with "/" or "-" in exactly these forms, letter case ignored: /r, /f, /m,
// /h (also -h, --help, /?), and the merge name as /d NAME, /d:NAME or /d=NAME. Every other
// parameter is the command (the first) or a path, so "/data/caps" and "-d.pcap" are paths.
// A bare /d takes the next parameter as its name unless that one is a switch; the first /d
// counts. An empty name means the default.
#include <string>
#include <vector>

namespace vvd {

inline constexpr const char* kDefaultMergeName = ".pcapintel.db";

struct tScannerCommandLine {
  bool Help = false;
  std::string Command;             // "" when only switches were given
  std::vector<std::string> Paths;  // in the order given
  bool Recursive = false;          // /r
  bool Force = false;              // /f
  bool MergeAfterScan = false;     // /m
  std::string MergeName = kDefaultMergeName;
};

// True for a parameter that is one of sondrel's switches.
bool IsScannerSwitch(const std::string& Parameter);

tScannerCommandLine ParseScannerCommandLine(const std::vector<std::string>& Parameters);

}  // namespace vvd
