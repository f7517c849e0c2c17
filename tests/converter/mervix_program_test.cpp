// mervix run as its users run it: command lines and what each leaves behind (standard output,
// standard error, exit code, files), an interrupt in the middle of a batch, and frames larger
// than 64 KiB converted and read back byte for byte (by our reader and by the peers).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_test_helpers.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_loader.h"
#include "support/child_process.h"
#include "support/files_beside_outputs.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

const std::string kMervix = VVD_MERVIX_PROGRAM;

std::string SmallPcap() {
  test::PcapBuilder builder;
  builder.add({1'600'000'000, 1'000, test::PcapBuilder::Frame(60, 1), {}, {}});
  builder.add({1'600'000'001, 123'456'789, test::PcapBuilder::Frame(61, 2), 1'514, {}});
  builder.add({1'600'000'002, 999'999'999, test::PcapBuilder::Frame(1'514, 3), {}, {}});
  return builder.bytes();
}

// A PCAPng file made by mervix.
const std::string& SmallPcapng() {
  static const std::string bytes = [] {
    test::TempDir dir;
    dir.writeFile("a.pcap", SmallPcap());
    test::RunProgram(kMervix, {"a.pcap"}, dir.path().string());
    return test::ReadFileBytes(dir / "a.pcapng");
  }();
  return bytes;
}

// A folder as users have it: captures, a damaged one, a header-cut one, a text file, an
// existing PCAPng output and an output folder.
void FillFolder(const test::TempDir& dir) {
  dir.writeFile("a.pcap", SmallPcap());
  dir.writeFile("b.pcap", SmallPcap());
  dir.writeFile("bad.pcap", SmallPcap().substr(0, 10));
  dir.writeFile("cut.pcap", SmallPcap().substr(0, SmallPcap().size() - 100));
  dir.writeFile("notes.txt", "hello");
  dir.writeFile("out.pcapng", SmallPcapng());
  fs::create_directory(dir / "outdir");
}

// Every file below the folder, relative, sorted (hidden ones too).
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code unreachable;  // a link that leads nowhere is no file
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file(unreachable)) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

const std::vector<std::string> kInputs = {"a.pcap",    "b.pcap",     "bad.pcap",        "cut.pcap",
                                          "notes.txt", "out.pcapng", "sub/deep/s.pcap"};

std::vector<std::string> InputsAnd(std::vector<std::string> more) {
  more.insert(more.end(), kInputs.begin(), kInputs.end());
  std::sort(more.begin(), more.end());
  return more;
}

std::string Converted(const std::string& input, const std::string& written, int frames = 3) {
  return "Converting \"" + input + "\":   0%..100%\nWrote " + std::to_string(frames) + " frames to \"" + written +
         "\"\n";
}

const char* const kCutDamage =
    "Error: \"cut.pcap\": frame 3 at offset 177: truncated: record of 1,530 bytes, 1,430 bytes left in the file; "
    "reading stopped here\n";
const char* const kBadHeader =
    "I/O error: Error: PCAP file too short. File: \"bad.pcap\"\n";

struct Case {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int exitCode;
  std::vector<std::string> files;  // every file afterwards
};

TEST(MervixProgram, CommandLines) {
  std::string usage;
  {
    test::TempDir dir;
    usage = test::RunProgram(kMervix, {"--help"}, dir.path().string()).out;
    ASSERT_TRUE(usage.starts_with("This tool converts packet capture files (trace files) to the PCAPng format\n"));
  }
  const std::vector<Case> cases = {
      {{"--help"}, usage, "", 0, kInputs},
      {{"-h"}, usage, "", 0, kInputs},
      {{"/?"}, usage, "", 0, kInputs},
      {{"/H"}, usage, "", 0, kInputs},
      {{}, usage, "", 1, kInputs},
      {{"-r"}, usage, "", 1, kInputs},
      {{"missing.pcap"}, "", "File not found. \"missing.pcap\"\n", 1, kInputs},
      {{"nothing*.pcap"}, "", "File not found. \"nothing*.pcap\"\n", 1, kInputs},
      // "-r" is the switch, so the output name is generated.
      {{"a.pcap", "-r"}, Converted("a.pcap", "a.pcapng"), "", 0, InputsAnd({"a.pcapng"})},
      // A path with "/" is an output name too.
      {{"a.pcap", "outdir/x.pcapng"}, Converted("a.pcap", "outdir/x.pcapng"), "", 0, InputsAnd({"outdir/x.pcapng"})},
      // With /R a wildcard reaches subfolders; a second parameter is then no output name.
      {{"outdir/../a*.pcap", "/R"}, Converted("outdir/../a.pcap", "outdir/../a.pcapng"), "", 0, InputsAnd({"a.pcapng"})},
      {{"a.pcap"}, Converted("a.pcap", "a.pcapng"), "", 0, InputsAnd({"a.pcapng"})},
      {{"a.pcap", "new.pcapng"}, Converted("a.pcap", "new.pcapng"), "", 0, InputsAnd({"new.pcapng"})},
      // An existing output is never replaced; the line says which name was used instead.
      {{"a.pcap", "out.pcapng"},
       "Converting \"a.pcap\":   0%..100%\nWrote 3 frames to \"a.pcapng\" (\"out.pcapng\" already exists)\n", "", 0,
       InputsAnd({"a.pcapng"})},
      {{"a.pcap", "outdir"}, Converted("a.pcap", "outdir/a.pcapng"), "", 0, InputsAnd({"outdir/a.pcapng"})},
      {{"a.pcap", "b.pcap"}, Converted("a.pcap", "a.pcapng") + Converted("b.pcap", "b.pcapng"), "", 0,
       InputsAnd({"a.pcapng", "b.pcapng"})},
      // A batch goes on past a bad file in its middle, and fails.
      {{"*.pcap"},
       Converted("a.pcap", "a.pcapng") + Converted("b.pcap", "b.pcapng") + "Converting \"bad.pcap\":   0%\n" +
           "Converting \"cut.pcap\":   0%..100%\nWrote 2 frames to \"cut.pcapng\"\n",
       std::string(kBadHeader) + kCutDamage, 1, InputsAnd({"a.pcapng", "b.pcapng", "cut.pcapng"})},
      {{"*.pcap", "outdir"},
       Converted("a.pcap", "outdir/a.pcapng") + Converted("b.pcap", "outdir/b.pcapng") +
           "Converting \"bad.pcap\":   0%\n" + "Converting \"cut.pcap\":   0%..100%\nWrote 2 frames to \"outdir/cut.pcapng\"\n",
       std::string(kBadHeader) + kCutDamage, 1, InputsAnd({"outdir/a.pcapng", "outdir/b.pcapng", "outdir/cut.pcapng"})},
      {{"cut.pcap"}, "Converting \"cut.pcap\":   0%..100%\nWrote 2 frames to \"cut.pcapng\"\n", kCutDamage, 1,
       InputsAnd({"cut.pcapng"})},
      {{"notes.txt", "a.pcap", "b.pcap"}, Converted("a.pcap", "a.pcapng") + Converted("b.pcap", "b.pcapng"),
       "Error: \"notes.txt\" is not a capture file of a known format\n", 1, InputsAnd({"a.pcapng", "b.pcapng"})},
      {{"s*.pcap", "ignored.pcapng", "/R"}, Converted("sub/deep/s.pcap", "sub/deep/s.pcapng"), "", 0,
       InputsAnd({"sub/deep/s.pcapng"})},
      {{"out.pcapng"}, "Skipping file \"out.pcapng\": already a PCAPng file\n", "", 0, kInputs},
      // A folder that cannot be written: each file fails, none is left half written.
      {{"a.pcap", "b.pcap", "/proc"}, "Converting \"a.pcap\":   0%\nConverting \"b.pcap\":   0%\n",
       "I/O error: Error: could not create file \"/proc/a.pcapng\": No such file or directory. File: \"a.pcap\"\n"
       "I/O error: Error: could not create file \"/proc/b.pcapng\": No such file or directory. File: \"b.pcap\"\n",
       1, kInputs},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    test::TempDir dir;
    FillFolder(dir);
    dir.writeFile("sub/deep/s.pcap", SmallPcap());
    const test::ProgramRun run = test::RunProgram(kMervix, c.arguments, dir.path().string());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(FilesIn(dir.path()), c.files);
  }
}

// Ctrl-C in the middle of a batch: the file being converted leaves nothing behind (no cut
// output, no temporary file), the files converted before it are complete, and the run ends by
// the signal, so that a calling shell stops too. The stop probe raises SIGINT as the first output
// takes its name (platform/stop_probe.h): the moment is one of the work, not of a clock.
TEST(MervixProgram, AnInterruptLeavesNoHalfWrittenFile) {
  constexpr int kFiles = 150;
  constexpr std::size_t kFrames = 200;
  test::TempDir dir;
  test::PcapBuilder builder;
  for (std::size_t i = 0; i < kFrames; ++i)
    builder.add({1'600'000'000, static_cast<std::uint32_t>(i), test::PcapBuilder::Frame(1'000, static_cast<unsigned>(i)), {}, {}});
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%03d.pcap", i);
    dir.writeFile(name, builder.bytes());
  }
  test::ScopedEnvironment environment;
  environment.Set("VVD_TEST_STOP_PROBE", "outputs:1:interrupt");
  const test::ProgramRun run = test::RunProgram(kMervix, {"*.pcap"}, dir.path().string());
  EXPECT_EQ(run.signal, SIGINT) << run.out << run.err;
  EXPECT_TRUE(run.err.starts_with("Interrupted: ")) << run.err;
  std::size_t complete = 0;
  for (const auto& file : FilesIn(dir.path())) {
    EXPECT_FALSE(file.ends_with(".tmp")) << "temporary file left: " << file;
    if (!file.ends_with(".pcapng")) continue;
    tPCAPNGLoader loader((dir / file).string(), 0);
    const auto back = test::ReadAllFrames(loader);
    EXPECT_EQ(back.frames.size(), kFrames) << file;
    EXPECT_EQ(loader.DamageCount(), 0) << file;
    EXPECT_NE(run.out.find("to \"" + file + "\""), std::string::npos) << file << " written but not reported";
    ++complete;
  }
  // The file that raised it, and at most the one in progress.
  EXPECT_GE(complete, 1u) << run.out << run.err;
  EXPECT_LE(complete, 2u) << run.out << run.err;
}

// What a wildcard walk cannot reach is named with the system's reason and fails the run (exit
// code 1), and every other file is converted: a subfolder without read permission (with
// everything below it), a link that leads to no file, the wildcard's own folder, and a file
// named in a folder that cannot be searched. Permissions are taken as from an ordinary user, also
// when the tests run as root.
TEST(MervixProgram, WhatAWalkCannotReachIsNamedAndFailsTheRun) {
  struct WalkCase {
    std::vector<std::string> arguments;
    std::string locked;  // the folder without permissions
    std::string out;
    std::string err;
    std::vector<std::string> files;  // every file afterwards
  };
  const std::vector<std::string> inputs = {"d/a.pcap", "d/locked/c.pcap", "d/sub/b.pcap"};
  const auto with = [&inputs](std::vector<std::string> more) {
    more.insert(more.end(), inputs.begin(), inputs.end());
    std::sort(more.begin(), more.end());
    return more;
  };
  const std::string loop = "Error: could not follow link \"d/loop.pcap\": Too many levels of symbolic links; skipped\n";
  const std::vector<WalkCase> cases = {
      {{"d/*", "/r"}, "d/locked",
       Converted("d/a.pcap", "d/a.pcapng") + Converted("d/sub/b.pcap", "d/sub/b.pcapng"),
       loop + "Error: could not read folder \"d/locked/\": Permission denied; its files were skipped\n",
       with({"d/a.pcapng", "d/sub/b.pcapng"})},
      {{"d/*.pcap"}, "d/locked", Converted("d/a.pcap", "d/a.pcapng"), loop, with({"d/a.pcapng"})},
      {{"d/*", "/r"}, "d", "", "Error: could not read folder \"d/\": Permission denied; its files were skipped\n",
       inputs},
      {{"d/locked/c.pcap"}, "d/locked", "",
       "Error: could not open file \"d/locked/c.pcap\": Permission denied\n", inputs},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined + "(" + c.locked + " locked)");
    test::TempDir dir;
    for (const auto& input : inputs) dir.writeFile(input, SmallPcap());
    fs::create_symlink("loop.pcap", dir / "d/loop.pcap");
    test::ProgramRun run;
    {
      test::ScopedUnreadable unreadable({dir / c.locked});
      if (!unreadable.Active()) GTEST_SKIP() << unreadable.Why();
      run = test::RunProgram(kMervix, c.arguments, dir.path().string());
    }
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(FilesIn(dir.path()), c.files);
  }
}

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A file-size limit (`ulimit -f`) is a write the system refuses, as a full disk is: the output
// is named with the system's reason, nothing of it stays, the other files of the batch are
// converted, and the exit code is 1. The program meets the limit as a shell starts it, with the
// file-size signal at its default action (which would end it unless it ignores the signal).
TEST(MervixProgram, AFileSizeLimitIsAWriteErrorNamingTheOutput) {
  test::TempDir dir;
  dir.writeFile("a.pcap", SmallPcap());
  test::PcapBuilder small;
  small.add({1'600'000'000, 0, test::PcapBuilder::Frame(60, 1), {}, {}});
  dir.writeFile("b.pcap", small.bytes());
  // a.pcapng needs about 2 KB, b.pcapng less than 1 KB.
  const test::ProgramRun run = test::RunProgram(kMervix, {"*.pcap"}, dir.path().string(), 1'000);
  EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(" to file \"a.pcapng\": File too large"), std::string::npos) << run.err;
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"a.pcap", "b.pcap", "b.pcapng"}));
}

// Under a file-size limit the error names the frame whose bytes the file refused where the
// writer can tell it, and otherwise the output and the reason alone, never a frame that merely
// was at hand. Four records of 262,144 bytes: the first three are copied in one gathered write
// (not told apart), the fourth alone.
TEST(MervixProgram, AWriteErrorNamesTheFrameThatMetTheLimitOrNone) {
  test::TempDir dir;
  test::PcapBuilder builder(test::PcapVariant::Standard, 1, 2, 4, 262'144);
  for (unsigned i = 0; i < 4; ++i)
    builder.add({1'600'000'000, i, test::PcapBuilder::Frame(262'144, i), {}, {}});
  dir.writeFile("big.pcap", builder.bytes());
  ASSERT_EQ(test::RunProgram(kMervix, {"big.pcap"}, dir.path().string()).exitCode, 0);
  // Where each frame's block begins in the output.
  const std::string written = test::ReadFileBytes(dir / "big.pcapng");
  std::vector<std::uint64_t> blocks;
  const auto u32 = [&written](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(written[at + static_cast<std::size_t>(i)]);
    return value;
  };
  for (std::size_t at = 0, length = 0; at + 8 <= written.size(); at += length) {
    length = u32(at + 4);
    if (length < 12) break;
    if (u32(at) == 6) blocks.push_back(at);
  }
  ASSERT_EQ(blocks.size(), 4U);
  fs::remove(dir / "big.pcapng");

  const std::string unnamed = "Writer error: Error writing to file \"big.pcapng\": File too large. File: \"big.pcap\"\n";
  const struct {
    std::uint64_t limit;
    std::string err;
  } cases[] = {
      {50, unnamed},  // the file's header
      {blocks[1] + 100, unnamed},
      {blocks[2], unnamed},
      {blocks[3] + 100, "Writer error: Error writing frame 4 to file \"big.pcapng\": File too large. File: \"big.pcap\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const test::ProgramRun run = test::RunProgram(kMervix, {"big.pcap"}, dir.path().string(), c.limit);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"big.pcap"});
  }
}

// Frames above 64 KiB (large-offload captures) are converted whole and read back byte for byte,
// by our reader and by the peers, without a warning; a frame above 262,144 bytes is cut to that
// with an error naming it.
TEST(MervixProgram, LargeFramesAreConvertedWhole) {
  test::TempDir dir;
  const std::vector<std::size_t> sizes = {80'116, 60, 65'536, 262'144, 9'000};
  test::PcapBuilder builder(test::PcapVariant::Standard, 1, 2, 4, 262'144);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    builder.add({1'600'000'000, static_cast<std::uint32_t>(i), test::PcapBuilder::Frame(sizes[i], static_cast<unsigned>(i)), {}, {}});
  dir.writeFile("big.pcap", builder.bytes());
  const test::ProgramRun run = test::RunProgram(kMervix, {"big.pcap"}, dir.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, Converted("big.pcap", "big.pcapng", 5));
  EXPECT_EQ(run.err, "");
  tPCAPNGLoader loader((dir / "big.pcapng").string(), 0);
  const auto back = test::ReadAllFrames(loader);
  ASSERT_EQ(back.frames.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    EXPECT_EQ(back.frames[i].bytes, test::PcapBuilder::Frame(sizes[i], static_cast<unsigned>(i))) << i;
    EXPECT_EQ(back.frames[i].wire, sizes[i]) << i;
  }
  EXPECT_EQ(loader.DamageCount(), 0);

  if (HaveProgram("tshark") && HaveProgram("capinfos")) {
    const test::ProgramRun tshark =
        test::RunProgram("/bin/sh", {"-c", "tshark -r big.pcapng -T fields -e frame.cap_len"}, dir.path().string());
    EXPECT_EQ(tshark.out, "80116\n60\n65536\n262144\n9000\n");
    std::string complaints;
    for (std::size_t at = 0, end; at < tshark.err.size(); at = end + 1) {
      end = std::min(tshark.err.find('\n', at), tshark.err.size());
      const std::string line = tshark.err.substr(at, end - at);
      if (!line.empty() && line.find("Running as user") == std::string::npos) complaints += line + "\n";
    }
    EXPECT_EQ(complaints, "");
    const test::ProgramRun capinfos = test::RunProgram("/bin/sh", {"-c", "capinfos -c big.pcapng"}, dir.path().string());
    EXPECT_EQ(capinfos.exitCode, 0);
    EXPECT_EQ(capinfos.err, "");
    EXPECT_NE(capinfos.out.find("Number of packets:   5"), std::string::npos) << capinfos.out;
  }

  test::PcapBuilder huge(test::PcapVariant::Standard, 1, 2, 4, 262'144);
  huge.add({1'600'000'000, 0, test::PcapBuilder::Frame(300'000, 7), {}, {}});
  huge.add({1'600'000'001, 0, test::PcapBuilder::Frame(60, 8), {}, {}});
  dir.writeFile("huge.pcap", huge.bytes());
  const test::ProgramRun cut = test::RunProgram(kMervix, {"huge.pcap"}, dir.path().string());
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.err,
            "Error: \"huge.pcap\": frame 1 at offset 24: unsupported: captured length 300,000 above the largest frame "
            "of 262,144 bytes, cut to that size; frame cut\n");
  tPCAPNGLoader cutLoader((dir / "huge.pcapng").string(), 0);
  const auto cutBack = test::ReadAllFrames(cutLoader);
  ASSERT_EQ(cutBack.frames.size(), 2u);
  EXPECT_EQ(cutBack.frames[0].bytes, test::PcapBuilder::Frame(300'000, 7).substr(0, 262'144));
  EXPECT_EQ(cutBack.frames[0].wire, 300'000u);
}

// An input that gives no frame and an error leaves no output (a file cut inside its first
// record); one that gives no frame without an error is converted to a file without frames.
TEST(MervixProgram, AFileThatGivesNoFrameForItsDamageLeavesNoOutput) {
  test::TempDir dir;
  dir.writeFile("first.pcap", SmallPcap().substr(0, 24 + 10));
  dir.writeFile("empty.pcap", SmallPcap().substr(0, 24));
  const test::ProgramRun run = test::RunProgram(kMervix, {"first.pcap"}, dir.path().string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Converting \"first.pcap\":   0%..100%\n");
  EXPECT_EQ(run.err,
            "Error: \"first.pcap\": frame 1 at offset 24: truncated: record header of 16 bytes, 10 bytes left in the "
            "file; reading stopped here\n"
            "Error: \"first.pcap\": no frame could be read, nothing written\n");
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"empty.pcap", "first.pcap"}));

  const test::ProgramRun empty = test::RunProgram(kMervix, {"empty.pcap"}, dir.path().string());
  EXPECT_EQ(empty.exitCode, 0) << empty.err;
  EXPECT_EQ(empty.out, Converted("empty.pcap", "empty.pcapng", 0));
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"empty.pcap", "empty.pcapng", "first.pcap"}));
}

// A link that leads to no file is judged by its name as a file of that name would be: one named
// as the desktop program's folder database (which mervix never converts) is passed over in
// silence; one it would have converted is named and fails the run.
TEST(MervixProgram, ALinkThatLeadsNowhereIsJudgedByItsName) {
  struct LinkCase {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<LinkCase> cases = {
      {{"d/*"}, ""},
      {{"d/*", "/r"}, "Error: could not follow link \"d/sub/gone.pcap\": No such file or directory; skipped\n"},
  };
  for (const LinkCase& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    test::TempDir dir;
    dir.writeFile("d/a.pcap", SmallPcap());
    fs::create_directories(dir / "d/sub");
    fs::create_symlink("missing.db", dir / "d/vivuvidare.db");
    fs::create_symlink("missing.pcap", dir / "d/sub/gone.pcap");
    const test::ProgramRun run = test::RunProgram(kMervix, c.arguments, dir.path().string());
    EXPECT_EQ(run.out, Converted("d/a.pcap", "d/a.pcapng"));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitCode, c.err.empty() ? 0 : 1);
  }
}

// A run killed while it wrote (or a machine that went down) leaves its output's temporary file;
// the next run that writes that output removes it, and what a run still at work writes (last
// changed after this run began) stays. The outputs of other names keep theirs, and the user's
// files beside the output stay however old, also those whose names look like temporary files.
TEST(MervixProgram, WhatAKilledRunLeftOfAnOutputGoesWithTheNextRunThatWritesIt) {
  test::TempDir dir;
  dir.writeFile("a.pcap", SmallPcap());
  const auto changed = [&dir](const std::string& name, std::chrono::hours shift) {
    fs::last_write_time(dir.writeFile(name, "partial"), fs::file_time_type::clock::now() + shift);
  };
  changed("b.pcapng.vivuvidare-Ab3xZ9.tmp", std::chrono::hours(-1));
  changed("a.pcapng.vivuvidare-Run0at.tmp", std::chrono::hours(1));
  const test::FilesBesideOutput beside = test::PlaceFilesBesideOutput(dir.path(), "a.pcapng");
  const test::ProgramRun run = test::RunProgram(kMervix, {"a.pcap"}, dir.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, Converted("a.pcap", "a.pcapng"));
  EXPECT_EQ(run.err, "");
  std::vector<std::string> expected = {"a.pcap", "a.pcapng", "a.pcapng.vivuvidare-Run0at.tmp",
                                       "b.pcapng.vivuvidare-Ab3xZ9.tmp"};
  expected.insert(expected.end(), beside.users.begin(), beside.users.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(dir.path()), expected);
  for (const std::string& name : beside.users) EXPECT_TRUE(test::StillAsPlaced(dir.path(), name)) << name;
}

}  // namespace
}  // namespace vvd
