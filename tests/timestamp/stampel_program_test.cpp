// stampel run as its users run it: command lines and what each leaves behind (standard output,
// standard error, exit code, file times). Every failure is reported, with /v or without.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/pcap_builder.h"
#include "platform/file_info.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

const std::string kStampel = VVD_STAMPEL_PROGRAM;

std::string PcapAt(std::uint32_t seconds) {
  test::PcapBuilder builder;
  builder.add({seconds, 0, test::PcapBuilder::Frame(60, 1), {}, {}});
  builder.add({seconds + 5, 0, test::PcapBuilder::Frame(60, 2), {}, {}});
  return builder.bytes();
}

constexpr std::int64_t kOld = 1'000;
constexpr std::int64_t kFirstFrame = 1'500'000'000;  // 2017-07-14 02:40:00 UTC

// Captures (one whose first frame is cut, one write-protected), a text file and a folder; every
// file time set long ago.
void FillFolder(const test::TempDir& dir) {
  for (const char* name : {"a.pcap", "z.pcap"}) dir.writeFile(name, PcapAt(kFirstFrame));
  dir.writeFile("cut.pcap", PcapAt(kFirstFrame).substr(0, 24 + 16 + 10));
  dir.writeFile("locked.pcap", PcapAt(kFirstFrame));
  dir.writeFile("notes.txt", "hello");
  dir.writeFile("sub/s.pcap", PcapAt(kFirstFrame));
  for (const char* name : {"a.pcap", "z.pcap", "cut.pcap", "locked.pcap", "notes.txt", "sub/s.pcap"})
    platform::SetFileModificationTime((dir / name).string(), {kOld, 0});
  ::chmod((dir / "locked.pcap").c_str(), 0444);
}

const char* const kCut =
    "Could not set time for \"cut.pcap\": first frame cannot be read\n"
    "Error: \"cut.pcap\": frame 1 at offset 24: truncated: record of 76 bytes, 26 bytes left in the file; reading "
    "stopped here\n";

struct Case {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int exitCode;
  std::vector<std::string> adjusted;  // files whose time became the first frame's
};

TEST(StampelProgram, CommandLines) {
  const test::ScopedTimeZone utc("UTC");
  std::string usage;
  {
    test::TempDir dir;
    usage = test::RunProgram(kStampel, {"--help"}, dir.path().string()).out;
    ASSERT_TRUE(usage.starts_with("stampel [options] <filename>\n"));
  }
  const std::vector<Case> cases = {
      {{"--help"}, usage, "", 0, {}},
      {{"-h"}, usage, "", 0, {}},
      {{"/?"}, usage, "", 0, {}},
      {{"/h"}, usage, "", 0, {}},
      {{}, usage, "", 1, {}},
      {{"/v"}, usage, "", 1, {}},
      {{"a.pcap"}, "", "", 0, {"a.pcap"}},
      {{"/v", "a.pcap"}, "Successfully adjusted timestamp for file \"a.pcap\" to 2017-07-14 02:40:00\n", "", 0, {"a.pcap"}},
      {{"missing.pcap"}, "", "File not found. \"missing.pcap\"\n", 1, {}},
      {{"nothing*.pcap"}, "", "File not found. \"nothing*.pcap\"\n", 1, {}},
      {{"sub"}, "", "Skipping \"sub\": is a folder; give a mask such as \"sub/*\"\n", 1, {}},
      {{"cut.pcap"}, "", kCut, 1, {}},
      {{"notes.txt"}, "", "Error: \"notes.txt\" is not a capture file of a known format\n", 1, {}},
      // A batch goes on past the files that fail.
      {{"*.pcap"}, "", std::string(kCut) + "Skipping \"locked.pcap\": file is write protected\n", 1, {"a.pcap", "z.pcap"}},
      {{"/r", "s.pcap"}, "", "", 0, {"sub/s.pcap"}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    test::TempDir dir;
    FillFolder(dir);
    const test::ProgramRun run = test::RunProgram(kStampel, c.arguments, dir.path().string());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    for (const char* name : {"a.pcap", "z.pcap", "cut.pcap", "locked.pcap", "notes.txt", "sub/s.pcap"}) {
      const bool adjusted = std::find(c.adjusted.begin(), c.adjusted.end(), name) != c.adjusted.end();
      EXPECT_EQ(platform::FileModificationTime((dir / name).string())->seconds, adjusted ? kFirstFrame : kOld) << name;
    }
  }
}

// What stampel cannot read is named with the system's reason and fails the run (exit code 1),
// and every other file is handled: a subfolder without read permission (with everything below
// it), a link that leads to no file, the walked folder itself, a capture without read permission
// (not "write protected": nothing could be done with it at all). Permissions are taken as from
// an ordinary user, also when the tests run as root.
TEST(StampelProgram, WhatCannotBeReadIsNamedAndFailsTheRun) {
  const test::ScopedTimeZone utc("UTC");
  struct WalkCase {
    std::vector<std::string> arguments;
    std::string locked;  // without permissions
    std::string err;
    std::vector<std::string> adjusted;  // files whose time became the first frame's
  };
  const std::string loop = "Error: could not follow link \"d/loop.pcap\": Too many levels of symbolic links; skipped\n";
  const std::string lockedFolder = "Error: could not read folder \"d/locked/\": Permission denied; its files were skipped\n";
  const std::vector<WalkCase> cases = {
      {{"/r", "d/*"}, "d/locked", loop + lockedFolder, {"d/a.pcap", "d/sub/b.pcap"}},
      {{"d/*.pcap"}, "d/locked", loop, {"d/a.pcap"}},
      {{"/r", "d/*"}, "d", "Error: could not read folder \"d/\": Permission denied; its files were skipped\n", {}},
      // Named in a folder that cannot be searched: said as every program says it.
      {{"d/locked/c.pcap"}, "d/locked", "Error: could not open file \"d/locked/c.pcap\": Permission denied\n", {}},
      {{"/v", "d/a.pcap"}, "d/a.pcap", "Error: could not open file \"d/a.pcap\": Permission denied\n", {}},
      {{"/r", "/e", "d/*.pcap"}, "d/a.pcap",
       loop + "Error: could not open file \"d/a.pcap\": Permission denied\n",
       {"d/locked/c.pcap", "d/sub/b.pcap"}},
  };
  const char* const captures[] = {"d/a.pcap", "d/locked/c.pcap", "d/sub/b.pcap"};
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined + "(" + c.locked + " locked)");
    test::TempDir dir;
    for (const char* name : captures) {
      dir.writeFile(name, PcapAt(kFirstFrame));
      platform::SetFileModificationTime((dir / name).string(), {kOld, 0});
    }
    fs::create_symlink("loop.pcap", dir / "d/loop.pcap");
    test::ProgramRun run;
    {
      test::ScopedUnreadable unreadable({dir / c.locked});
      if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
      run = test::RunProgram(kStampel, c.arguments, dir.path().string());
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 1);
    for (const char* name : captures) {
      const bool adjusted = std::find(c.adjusted.begin(), c.adjusted.end(), name) != c.adjusted.end();
      EXPECT_EQ(platform::FileModificationTime((dir / name).string())->seconds, adjusted ? kFirstFrame : kOld) << name;
    }
  }
}

// A link that leads to no file is judged by its name as a file of that name would be: one that
// would have been passed over as no capture ("notes.txt") is passed over in silence, one of a
// capture's name is named and fails the run.
TEST(StampelProgram, ALinkThatLeadsNowhereIsJudgedByItsName) {
  const test::ScopedTimeZone utc("UTC");
  struct LinkCase {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<LinkCase> cases = {
      {{"d/*"}, ""},
      {{"/r", "d/*"}, "Error: could not follow link \"d/sub/gone.pcap\": No such file or directory; skipped\n"},
  };
  for (const LinkCase& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    test::TempDir dir;
    dir.writeFile("d/a.pcap", PcapAt(kFirstFrame));
    fs::create_directories(dir / "d/sub");
    fs::create_symlink("missing.txt", dir / "d/notes.txt");
    fs::create_symlink("missing.pcap", dir / "d/sub/gone.pcap");
    const test::ProgramRun run = test::RunProgram(kStampel, c.arguments, dir.path().string());
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.err.empty() ? 0 : 1);
    EXPECT_EQ(platform::FileModificationTime((dir / "d/a.pcap").string())->seconds, kFirstFrame);
  }
}

// A file stampel may write but does not own: only its owner may set its time, and the line says
// so with the system's reason, not with the error's name alone (which a file without write
// permission gives as well).
TEST(StampelProgram, AFileOfAnotherOwnerIsNamedWithTheSystemsReason) {
  const test::ScopedTimeZone utc("UTC");
  test::TempDir dir;
  dir.writeFile("a.pcap", PcapAt(kFirstFrame));
  platform::SetFileModificationTime((dir / "a.pcap").string(), {kOld, 0});
  test::ProgramRun run;
  {
    test::ScopedNotOwned notOwned(dir / "a.pcap");
    if (!notOwned.Active()) GTEST_SKIP() << notOwned.Why();
    run = test::RunProgram(kStampel, {"a.pcap"}, dir.path().string());
  }
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Setting time for file \"a.pcap\" failed: ACCESS_DENIED (Operation not permitted)\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(platform::FileModificationTime((dir / "a.pcap").string())->seconds, kOld);
}

// A capture whose header its reader refuses is skipped with the reader's reason.
TEST(StampelProgram, AHeaderTheReaderRefusesIsNamedWithItsReason) {
  test::TempDir dir;
  test::PcapBuilder builder(test::PcapVariant::Standard, 1, 1, 0);
  builder.add({static_cast<std::uint32_t>(kFirstFrame), 0, test::PcapBuilder::Frame(60, 1), {}, {}});
  dir.writeFile("old.pcap", builder.bytes());
  const test::ProgramRun run = test::RunProgram(kStampel, {"old.pcap"}, dir.path().string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "Skipping \"old.pcap\": cannot read file header: Error: Unsupported PCAP version.\n");
}

// stampel writes no file of its own, but its report may go into one: a file-size limit
// (`ulimit -f`) the report meets is a write error, as for every program: named on standard
// error, and the run ends with exit code 1 once every file is handled, not by the file-size
// signal.
TEST(StampelProgram, AReportBeyondTheFileSizeLimitIsAWriteError) {
  test::TempDir dir;
  FillFolder(dir);
  const test::ProgramRun run =
      test::RunProgram("/bin/sh", {"-c", "exec '" + kStampel + "' /v '*.pcap' >report.txt"}, dir.path().string(), 16);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // Said once, with the system's reason, after the files' own lines.
  EXPECT_TRUE(run.err.ends_with("Error: standard output could not be written: File too large\n")) << run.err;
  EXPECT_EQ(run.err.find("standard output"), run.err.rfind("standard output")) << run.err;
  EXPECT_EQ(fs::file_size(dir / "report.txt"), 16u);
  for (const char* name : {"a.pcap", "z.pcap"})
    EXPECT_EQ(platform::FileModificationTime((dir / name).string())->seconds, kFirstFrame) << name;
}

}  // namespace
}  // namespace vvd
