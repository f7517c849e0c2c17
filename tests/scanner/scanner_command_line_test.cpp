// sondrel's command line: exact switch forms, unknown switches, paths that begin like switches,
// several names.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/scanner_command_line.h"

namespace vvd {
namespace {

struct Case {
  std::vector<std::string> parameters;
  std::string command;
  std::vector<std::string> paths;
  bool recursive = false;
  bool force = false;
  bool mergeAfter = false;
  std::string mergeName = kDefaultMergeName;
  bool help = false;
  std::vector<std::string> unknown = {};
};

// What exists for the cases below: a file named like a switch.
bool Exists(const std::string& path) { return path == "-x" || path == "/srv"; }

TEST(ScannerCommandLine, Table) {
  const std::vector<Case> cases = {
      {{"scan", "a.pcap"}, "scan", {"a.pcap"}},
      {{"scan", "a.pcap", "b.pcap", "c.pcapng"}, "scan", {"a.pcap", "b.pcap", "c.pcapng"}},
      // Switches anywhere, "/" or "-", any letter case.
      {{"/r", "scan", "-F", "caps/*.pcap", "/M"}, "scan", {"caps/*.pcap"}, true, true, true},
      {{"-r", "-f", "-m", "scan", "x/*"}, "scan", {"x/*"}, true, true, true},
      // Only exact forms are switches. A parameter with a folder, an extension or a wildcard
      // is a path.
      {{"scan", "/data/caps/*.pcap"}, "scan", {"/data/caps/*.pcap"}},
      {{"scan", "/rx.pcap", "-d.pcap"}, "scan", {"/rx.pcap", "-d.pcap"}},
      {{"scan", "-data/x.pcap", "/*", "-a?"}, "scan", {"-data/x.pcap", "/*", "-a?"}},
      {{"merge", "/d"}, "merge", {}},
      // Other words written like switches are unknown switches, wherever they stand, unless
      // they name something that exists.
      {{"scan", "a.pcap", "/x", "-q"}, "scan", {"a.pcap"}, false, false, false, kDefaultMergeName, false, {"/x", "-q"}},
      {{"-force", "scan", "/dump", "--r"}, "scan", {}, false, false, false, kDefaultMergeName, false,
       {"-force", "/dump", "--r"}},
      {{"scan", "-x", "/srv"}, "scan", {"-x", "/srv"}},
      // A bare /d does not take an unknown switch as its name.
      {{"merge", "caps", "/d", "-q"}, "merge", {"caps"}, false, false, false, kDefaultMergeName, false, {"-q"}},
      // The merge name: "/d NAME", "/d:NAME", "/d=NAME" (without the "=").
      {{"merge", "caps", "/d", "all.db"}, "merge", {"caps"}, false, false, false, "all.db"},
      {{"merge", "caps", "/d:all.db"}, "merge", {"caps"}, false, false, false, "all.db"},
      {{"merge", "caps", "-D=all.db"}, "merge", {"caps"}, false, false, false, "all.db"},
      {{"merge", "/d=", "caps"}, "merge", {"caps"}, false, false, false, kDefaultMergeName},
      {{"merge", "/d:", "caps"}, "merge", {"caps"}, false, false, false, kDefaultMergeName},
      // A bare /d followed by a switch or nothing: the default name.
      {{"merge", "caps", "/d", "/r"}, "merge", {"caps"}, true, false, false, kDefaultMergeName},
      {{"merge", "caps", "/d"}, "merge", {"caps"}, false, false, false, kDefaultMergeName},
      // A bare /d followed by a path that begins with "/" takes it as its name.
      {{"merge", "/d", "/data/x.db", "caps"}, "merge", {"caps"}, false, false, false, "/data/x.db"},
      // The first /d counts; later ones are still switches.
      {{"merge", "/d=a.db", "caps", "/d:b.db"}, "merge", {"caps"}, false, false, false, "a.db"},
      // Help anywhere.
      {{"scan", "a.pcap", "/h"}, "scan", {"a.pcap"}, false, false, false, kDefaultMergeName, true},
      {{"--help"}, "", {}, false, false, false, kDefaultMergeName, true},
      {{"-H"}, "", {}, false, false, false, kDefaultMergeName, true},
      {{"/?"}, "", {}, false, false, false, kDefaultMergeName, true},
      // No command: only switches.
      {{"/r", "/f"}, "", {}, true, true},
      // The command as written (compared exactly later).
      {{"SCAN", "a.pcap"}, "SCAN", {"a.pcap"}},
      {{"", "a.pcap"}, "", {"a.pcap"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& p : c.parameters) line += "[" + p + "] ";
    SCOPED_TRACE(line);
    const tScannerCommandLine parsed = ParseScannerCommandLine(c.parameters, Exists);
    EXPECT_EQ(parsed.Command, c.command);
    EXPECT_EQ(parsed.Paths, c.paths);
    EXPECT_EQ(parsed.Recursive, c.recursive);
    EXPECT_EQ(parsed.Force, c.force);
    EXPECT_EQ(parsed.MergeAfterScan, c.mergeAfter);
    EXPECT_EQ(parsed.MergeName, c.mergeName);
    EXPECT_EQ(parsed.Help, c.help);
    EXPECT_EQ(parsed.UnknownSwitches, c.unknown);
  }
}

TEST(ScannerCommandLine, SwitchesAreExactForms) {
  for (const char* yes : {"/r", "-R", "/f", "/m", "/d", "-d", "/d:x", "/D=x", "/h", "-h", "--help", "/?"})
    EXPECT_TRUE(IsScannerSwitch(yes)) << yes;
  for (const char* no : {"/data", "-dx", "/rf", "r", "", "/", "-", "/x", "--r", "d:x"})
    EXPECT_FALSE(IsScannerSwitch(no)) << no;
}

}  // namespace
}  // namespace vvd
