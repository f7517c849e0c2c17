#pragma once
// sondrel's command line: "sondrel <command> <path>... [options]".
//
// Switches are written with "/" or "-" in exactly these forms, letter case ignored: /r, /f, /m,
// /h (also -h, --help, /?), and the merge name as /d NAME, /d:NAME or /d=NAME. A parameter
// that begins with "/" or "-" and holds no further "/", no "." and no wildcard ("/x", "-q",
// "-force") but is none of them is an unknown switch, unless it names something that exists;
// the program refuses it before it does anything. Every other parameter is the command (the
// first) or a path, so "/data/caps", "/rx.pcap" and "-d.pcap" are paths.
// A bare /d takes the next parameter as its name unless that one is a switch, known or not;
// the first /d counts. An empty name means the default.
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"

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
  std::vector<std::string> UnknownSwitches;  // in the order given
};

// True for a parameter that is one of sondrel's switches.
bool IsScannerSwitch(const std::string& Parameter);

// True when the path holds a wildcard character ("*" or "?").
bool HasWildcard(const std::string& Path);

// PathExists tells whether a parameter that looks like an unknown switch names something
// (then it is a path).
tScannerCommandLine ParseScannerCommandLine(
    const std::vector<std::string>& Parameters,
    const std::function<bool(const std::string&)>& PathExists = console::PathExists);

}  // namespace vvd
