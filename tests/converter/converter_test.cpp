// mervix: command lines, output names that never replace a file, failures, and conversions of
// the whole corpus read back with our PCAPng reader.
#include <sys/resource.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/formatting.h"
#include "converter/converter.h"
#include "converter/pcap_record_copier.h"
#include "loader/format_detection.h"
#include "loader/loader_corpus_rules.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "loader/pcap_builder.h"
#include "loader/pcap_loader.h"
#include "loader/sniffer_cap_builder.h"
#include "loader/sniffer_enc_builder.h"
#include "loader/pcapng_loader.h"
#include "loader/sniffer_cap_loader.h"
#include "platform/read_only_file.h"
#include "support/peer_readers.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// A small PCAP file of three Ethernet frames.
std::string SmallPcap(test::PcapVariant variant = test::PcapVariant::Standard) {
  test::PcapBuilder builder(variant);
  builder.add({1'600'000'000, 1'000, test::PcapBuilder::Frame(60, 1), {}, {}});
  builder.add({1'600'000'001, 123'456'789, test::PcapBuilder::Frame(61, 2), 1'514, {}});
  builder.add({1'600'000'002, 999'999'999, test::PcapBuilder::Frame(1'514, 3), {}, {}});
  return builder.bytes();
}

struct MervixRun {
  int exitCode = 0;
  std::string output;  // standard output
  std::string errors;  // standard error
};

MervixRun Mervix(const std::vector<std::string>& parameters) {
  MervixRun run;
  console::tConsole console(run.output, run.errors);
  tConverter converter(console);
  run.exitCode = converter.RunConverter(parameters);
  return run;
}

// The frames of a file as our reader gives them (times in UTC).
test::ReadResult ReadFrames(const fs::path& path) {
  auto loader = CreateTraceLoader(path.string(), 0, cfUnknown);
  if (!loader) return {};
  return test::ReadAllFrames(*loader);
}

// --- names ---

TEST(MervixNames, GeneratedOutputNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.pcap", "a.pcapng"},
      {"/d/a.cap", "/d/a.pcapng"},
      {"/d/a", "/d/a.pcapng"},
      {"/d/a.pcapng", "/d/a_converted.pcapng"},
      {"/d/a.PCAPNG", "/d/a.pcapng"},
      {"/d.x/a", "/d.x/a.pcapng"},
  };
  for (const auto& [input, output] : cases) EXPECT_EQ(tConverter::GenerateOutputFilename(input), output) << input;
}

TEST(MervixNames, AnExistingFileIsNeverChosen) {
  test::TempDir dir;
  const std::string input = dir.writeFile("a.pcap", "x").string();
  const std::string folder = dir.path().string() + "/";
  EXPECT_EQ(tConverter::ChooseOutputPath(input, folder + "out.pcapng"), folder + "out.pcapng");
  EXPECT_EQ(tConverter::ChooseOutputPath(input, ""), folder + "a.pcapng");
  dir.writeFile("out.pcapng", "x");
  EXPECT_EQ(tConverter::ChooseOutputPath(input, folder + "out.pcapng"), folder + "a.pcapng");
  dir.writeFile("a.pcapng", "x");
  EXPECT_EQ(tConverter::ChooseOutputPath(input, ""), folder + "a_converted.pcapng");
  dir.writeFile("a_converted.pcapng", "x");
  dir.writeFile("a_converted_2.pcapng", "x");
  EXPECT_EQ(tConverter::ChooseOutputPath(input, ""), folder + "a_converted_3.pcapng");
  // A PCAP file named .pcapng: never its own output.
  const std::string misnamed = dir.writeFile("m.pcapng", "x").string();
  EXPECT_EQ(tConverter::ChooseOutputPath(misnamed, ""), folder + "m_converted.pcapng");
  EXPECT_EQ(tConverter::ChooseOutputPath(misnamed, misnamed), folder + "m_converted.pcapng");
}

// --- command lines ---

TEST(MervixCommandLine, TwoInputsWithOneNameNeverDestroyEachOthersOutput) {
  test::TempDir dir;
  const fs::path pcap = dir.writeFile("a.pcap", SmallPcap());
  const fs::path dmp = dir.writeFile("a.dmp", SmallPcap(test::PcapVariant::Modified));
  const fs::path real = dir.writeFile("a.pcapng", "a real file");
  const MervixRun run = Mervix({dir.path().string() + "/a.*"});
  EXPECT_EQ(run.exitCode, 1) << run.output;  // the real a.pcapng is no capture
  EXPECT_NE(run.errors.find("Error: \"" + real.string() + "\" is not a capture file of a known format"), std::string::npos);
  EXPECT_EQ(test::ReadFileBytes(real), "a real file");
  EXPECT_EQ(test::ReadFileBytes(pcap), SmallPcap());
  EXPECT_EQ(ReadFrames(dir / "a_converted.pcapng").frames.size(), 3u);    // from a.dmp
  EXPECT_EQ(ReadFrames(dir / "a_converted_2.pcapng").frames.size(), 3u);  // from a.pcap
}

TEST(MervixCommandLine, OutputSaysWhereItCameFromAndKeepsNanoseconds) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  const fs::path input = dir.writeFile("n.pcap", SmallPcap(test::PcapVariant::NanosecondSwapped));
  ASSERT_EQ(Mervix({input.string()}).exitCode, 0);
  tPCAPNGLoader loader((dir / "n.pcapng").string(), 0);
  const auto result = test::ReadAllFrames(loader);
  EXPECT_EQ(loader.HeaderComments(), (std::vector<std::string>{"Converted by mervix from PCAP"}));
  ASSERT_EQ(loader.CaptureInterfaces().Count(), 1);
  EXPECT_EQ(loader.CaptureInterfaces().getInterfaceByIndex(0)->TimeStampResolution, 9);
  ASSERT_EQ(result.frames.size(), 3u);
  EXPECT_EQ(result.frames[1].nanoseconds, 123'456'789);
  EXPECT_EQ(result.frames[1].wire, 1'514u);
  EXPECT_EQ(result.frames[2].utcSeconds, 1'600'000'002);
  EXPECT_EQ(result.frames[2].nanoseconds, 999'999'999);
  EXPECT_EQ(result.frames[2].bytes, test::PcapBuilder::Frame(1'514, 3));
}

// Sniffer ticks that are no whole number of microseconds keep their nanoseconds, on an
// interface that declares them: a GigPod clock of 31,250,000 ticks a second (32 ns) and an
// ENC unit of 838.096 ns (the part below the nanosecond is cut off).
TEST(MervixCommandLine, SnifferTicksKeepTheirNanoseconds) {
  test::ScopedTimeZone zone("UTC");  // ENC files hold local time
  test::TempDir dir;
  test::CapHeader header;
  header.captureType = 2;
  header.timeUnit = 2;
  test::SnifferCapBuilder cap(header);
  test::CapRecord record;
  record.timestamp = 31'250'033;
  record.bytes = test::SnifferCapBuilder::Frame(60, 1);
  cap.add(record);
  test::SnifferEncBuilder enc;
  test::EncFrame frame;
  frame.ticks = 86'107'222'683;
  frame.bytes = test::SnifferEncBuilder::Frame(60, 1);
  enc.addFrame(frame);
  enc.addEnd();
  const std::pair<const char*, std::string> inputs[] = {{"c.cap", cap.bytes()}, {"e.enc", enc.bytes()}};
  const std::int64_t times[] = {std::int64_t{header.startSeconds} * 1'000'000'000 + 1'000'001'056,
                                1'490'832'000 * std::int64_t{1'000'000'000} + 72'166'118'901'731};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    SCOPED_TRACE(inputs[i].first);
    const fs::path input = dir.writeFile(inputs[i].first, inputs[i].second);
    ASSERT_EQ(Mervix({input.string()}).exitCode, 0);
    tPCAPNGLoader loader((dir / (input.stem().string() + ".pcapng")).string(), 0);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_EQ(loader.CaptureInterfaces().Count(), 1);
    EXPECT_EQ(loader.CaptureInterfaces().getInterfaceByIndex(0)->TimeStampResolution, 9);
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_EQ(result.frames[0].utcSeconds * 1'000'000'000 + result.frames[0].nanoseconds, times[i]);
  }
}

// A capture put under the input's name while mervix converts it (a capture tool rotating its
// files) is not read: the output holds the frames of the file mervix opened, under that file's
// header, and the input is opened once.
TEST(MervixCommandLine, AnInputReplacedWhileItIsConvertedGivesTheFramesItHadWhenOpened) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  test::PcapBuilder other;
  for (unsigned i = 0; i < 5; ++i) other.add(1'700'000'000 + i, 0, test::PcapBuilder::Frame(200, 10 + i));
  const fs::path input = dir.writeFile("a.pcap", SmallPcap(test::PcapVariant::Nanosecond));
  const fs::path replacement = dir.writeFile("b.pcap", other.bytes());
  {
    const test::ReplacedAfterFirstOpen replaced(input, replacement);
    const MervixRun run = Mervix({input.string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(replaced.Replaced());
    EXPECT_EQ(replaced.Opens(), 1);
  }
  const fs::path original = dir.writeFile("original.pcap", SmallPcap(test::PcapVariant::Nanosecond));
  const test::ReadResult converted = ReadFrames(dir / "a.pcapng");
  const test::ReadResult expected = ReadFrames(original);
  ASSERT_EQ(converted.frames.size(), expected.frames.size());
  for (std::size_t i = 0; i < expected.frames.size(); ++i) {
    EXPECT_EQ(converted.frames[i].utcSeconds, expected.frames[i].utcSeconds) << i;
    EXPECT_EQ(converted.frames[i].nanoseconds, expected.frames[i].nanoseconds) << i;
    EXPECT_EQ(converted.frames[i].bytes, expected.frames[i].bytes) << i;
  }
}

TEST(MervixCommandLine, ProgressIsShownByFilePositionOncePerPercent) {
  std::string text;
  console::tConsole console(text);
  console.setTerminal(true);
  tConverter converter(console);
  converter.ShowProgress(0, 1'000);
  converter.ShowProgress(5, 1'000);
  converter.ShowProgress(10, 1'000);
  converter.ShowProgress(11, 1'000);
  converter.ShowProgress(999, 1'000);
  converter.ShowProgress(1'000, 1'000);
  converter.ShowProgress(1'000, 1'000);
  EXPECT_EQ(text, "\b\b\b\b  1%\b\b\b\b 99%\b\b\b\b100%");
  // Past 4 GiB the position is still exact.
  text.clear();
  converter.ShowProgress(0, 1);
  tConverter second(console);
  second.ShowProgress(std::int64_t{5} << 32, std::int64_t{10} << 32);
  EXPECT_EQ(text, "\b\b\b\b 50%");
  // Not a terminal: no backspaces, only the end.
  text.clear();
  console.setTerminal(false);
  tConverter third(console);
  third.ShowProgress(0, 1'000);
  third.ShowProgress(500, 1'000);
  third.ShowProgress(1'000, 1'000);
  third.ShowProgress(1'000, 1'000);
  EXPECT_EQ(text, "..100%");
}

// --- failures ---

// Child process: converts into a file system that refuses more than 1,000 bytes per file.
[[noreturn]] void ConvertIntoTooSmallFile(const std::string& input, const std::string& output) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1'000, 1'000};
  setrlimit(RLIMIT_FSIZE, &limit);
  const MervixRun run = Mervix({input, output});
  // Named by the output's own name with the reason, not by the temporary file written.
  const bool reported = run.errors.find("Writer error: Error writing ") != std::string::npos &&
                        run.errors.find(" to file \"" + output + "\": File too large") != std::string::npos;
  std::size_t files = 0;  // the input only: no output, no temporary file
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(output).parent_path())) ++files;
  std::_Exit(run.exitCode == 1 && reported && !fs::exists(output) && files == 1 ? 0 : 2);
}

TEST(MervixFailures, AFailedWriteEndsWithExitCodeOneAndLeavesNoPartialFile) {
  test::TempDir dir;
  const fs::path input = dir.writeFile("a.pcap", SmallPcap());
  const std::string output = (dir / "out.pcapng").string();
  EXPECT_EXIT(ConvertIntoTooSmallFile(input.string(), output), testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(output));
}

// Child process: standard output is a full device.
[[noreturn]] void ConvertWithFullStandardOutput(const std::string& input) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) std::_Exit(3);
  console::tConsole console(full);
  tConverter converter(console);
  std::_Exit(converter.RunConverter({input}));
}

TEST(MervixFailures, OutputThatCannotBeWrittenGivesANonZeroExit) {
  test::TempDir dir;
  const fs::path input = dir.writeFile("a.pcap", SmallPcap());
  EXPECT_EXIT(ConvertWithFullStandardOutput(input.string()), testing::ExitedWithCode(1),
              "Error: standard output could not be written: No space left on device");
}

TEST(MervixFailures, ADamagedHeaderEndsTheRunWithItsError) {
  test::TempDir dir;
  std::string bytes = SmallPcap();
  bytes[4] = 1;  // major version 1
  const fs::path input = dir.writeFile("bad.pcap", bytes);
  const MervixRun run = Mervix({input.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "Converting \"" + input.string() + "\":   0%\n");
  EXPECT_EQ(run.errors, "I/O error: Error: Unsupported PCAP version. File: \"" +
                            input.string() + "\"\n");
  EXPECT_FALSE(fs::exists(dir / "bad.pcapng"));
}

TEST(MervixFailures, AReaderStoppedByDamageKeepsItsFramesAndFails) {
  test::TempDir dir;
  test::SnifferEncBuilder builder;
  builder.addFrame({100, 0, test::SnifferEncBuilder::Frame(60, 1), 0, 0, {}, {}});
  builder.addFrame({200, 0, test::SnifferEncBuilder::Frame(60, 2), 0, 0, {}, {}});
  const std::size_t damaged =
      builder.addFrame({300, 0, test::SnifferEncBuilder::Frame(80, 3), 0, 0, {}, std::uint16_t{95}});  // length disagrees
  builder.addFrame({400, 0, test::SnifferEncBuilder::Frame(60, 4), 0, 0, {}, {}});
  builder.addEnd();
  const fs::path input = dir.writeFile("d.enc", builder.bytes());
  const MervixRun run = Mervix({input.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "Error: \"" + input.string() + "\": frame 3 at offset " + FormatThousands(std::uint64_t{damaged}) +
                            ": corrupt: frame record of 95 bytes does not hold its data and captured bytes; reading "
                            "stopped here\n");
  EXPECT_TRUE(run.output.ends_with("Wrote 2 frames to \"" + (dir / "d.pcapng").string() + "\"\n")) << run.output;
  const auto back = ReadFrames(dir / "d.pcapng");
  ASSERT_EQ(back.frames.size(), 2u);
  EXPECT_EQ(back.frames[1].bytes, test::SnifferEncBuilder::Frame(60, 2));
}

// --- records copied straight from the file ---

// What one conversion gave: exit code, lines and the output's bytes.
struct ConversionOutcome {
  int exitCode = 0;
  std::string output;
  std::string errors;
  std::string bytes;
};

ConversionOutcome ConvertOnce(const fs::path& input, const fs::path& output, bool copyPlainRecords) {
  ConversionOutcome outcome;
  console::tConsole console(outcome.output, outcome.errors);
  tConverter converter(console);
  converter.setCopyPlainRecords(copyPlainRecords);
  outcome.exitCode = converter.RunConverter({input.string(), output.string()});
  std::ifstream in(output, std::ios::binary);
  outcome.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  fs::remove(output);
  return outcome;
}

// Files of more than one of the copy's reads (records of 60 to 1,514 bytes, so that reads end
// inside records), plain or with one record the reader repairs or reports after the first
// read: converted with the copy and by the frame reader alone, they give the same bytes, lines
// and exit code, and the copy stops right before that record.
TEST(MervixPlainRecords, TheCopyWritesWhatTheFrameReaderWritesAndStopsBeforeDamage) {
  constexpr std::size_t kRecords = 1'600;
  constexpr std::size_t kDamaged = 1'400;
  using test::PcapBuilder;
  using test::PcapVariant;
  auto plainRecord = [](std::size_t i) {
    return test::PcapRecord{1'600'000'000 + static_cast<std::uint32_t>(i),
                            static_cast<std::uint32_t>((i * 7'919'111) % 1'000'000'000),
                            PcapBuilder::Frame(60 + (i * 97) % 1'455, static_cast<unsigned>(i)), {}, {}};
  };
  // Adds a record that the reader repairs or reports at the builder's end.
  using Damage = std::function<void(PcapBuilder&)>;
  auto patched = [&](std::size_t field, std::uint32_t value) -> Damage {
    return [=](PcapBuilder& builder) {
      const std::size_t record = builder.add(plainRecord(kRecords));
      builder.patchU32(record + field, value);
    };
  };
  auto added = [](test::PcapRecord record) -> Damage {
    return [record](PcapBuilder& builder) { builder.add(record); };
  };
  enum class Where { Nowhere, Middle, CutLastRecord, CutHeader };
  struct Case {
    const char* name;
    PcapVariant variant;
    Where where;
    Damage damage;
    std::uint16_t minorVersion = 4;
  };
  const std::vector<Case> cases = {
      {"plain", PcapVariant::Standard, Where::Nowhere, {}},
      {"plain swapped", PcapVariant::StandardSwapped, Where::Nowhere, {}},
      {"plain modified", PcapVariant::Modified, Where::Nowhere, {}},
      {"plain modified swapped", PcapVariant::ModifiedSwapped, Where::Nowhere, {}},
      {"plain nanoseconds", PcapVariant::Nanosecond, Where::Nowhere, {}},
      {"plain nanoseconds swapped", PcapVariant::NanosecondSwapped, Where::Nowhere, {}},
      {"captured above original", PcapVariant::Standard, Where::Middle, patched(12, 59)},
      {"original above the largest frame", PcapVariant::NanosecondSwapped, Where::Middle, patched(12, 300'000)},
      {"fraction of a second too large", PcapVariant::Standard, Where::Middle, patched(4, 1'500'000)},
      {"nanoseconds too large", PcapVariant::Nanosecond, Where::Middle, patched(4, 1'500'000'000)},
      {"captured above the largest frame", PcapVariant::ModifiedSwapped, Where::Middle,
       added({1'700'000'000, 0, PcapBuilder::Frame(262'145, 9), {}, {}})},
      {"captured nothing", PcapVariant::Modified, Where::Middle, added({1'700'000'000, 0, "", 60u, {}})},
      {"record cut by the file end", PcapVariant::StandardSwapped, Where::CutLastRecord, {}},
      {"header cut by the file end", PcapVariant::Nanosecond, Where::CutHeader, {}},
      // Format 2.2 holds the original length first: a record of 100 captured bytes whose original
      // length is 60 (as tshark reads it) is no record of 60 captured bytes.
      {"format 2.2, the original length first", PcapVariant::Standard, Where::Middle,
       added({1'700'000'000, 0, PcapBuilder::Frame(100, 9), 100u, 60u}), 2},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcapBuilder builder(c.variant, 1, 2, c.minorVersion);
    std::uint64_t stopsAt = 0;
    std::int64_t framesBefore = kRecords;
    std::size_t last = 0;
    for (std::size_t i = 0; i < kRecords; ++i) {
      if (i == kDamaged && c.where == Where::Middle) {
        stopsAt = builder.size();
        framesBefore = static_cast<std::int64_t>(i);
        c.damage(builder);
      }
      last = builder.add(plainRecord(i));
    }
    if (c.where == Where::Nowhere) stopsAt = builder.size();
    if (c.where == Where::CutLastRecord) {
      builder.truncate(builder.size() - 100);
      stopsAt = last;
      framesBefore = kRecords - 1;
    }
    if (c.where == Where::CutHeader) {
      stopsAt = builder.size();
      builder.appendRaw("\x01\x02\x03\x04\x05\x06\x07");
    }
    const fs::path input = dir.writeFile("records.pcap", builder.bytes());
    const fs::path output = dir / "records.pcapng";
    const ConversionOutcome copied = ConvertOnce(input, output, true);
    const ConversionOutcome framed = ConvertOnce(input, output, false);
    EXPECT_EQ(copied.exitCode, framed.exitCode);
    EXPECT_EQ(copied.output, framed.output);
    EXPECT_EQ(copied.errors, framed.errors);
    EXPECT_GT(copied.bytes.size(), std::size_t{1} << 20);
    EXPECT_TRUE(copied.bytes == framed.bytes);
    // Files of the older formats are not given to the copier.
    if (c.minorVersion < 3) continue;

    // The copier on its own: where it stops and what it hands on.
    tPCAPRecordCopier::tLayout layout;
    layout.RecordHeaderSize = builder.recordHeaderSize();
    layout.ByteSwapped = builder.swapped();
    layout.Nanoseconds = builder.nanosecond();
    std::int64_t sunk = 0;
    tPCAPRecordCopier copier(
        layout, [&](std::span<const iovec>, std::int64_t frames) { sunk += frames; },
        [](std::uint64_t) { return false; });
    platform::ReadOnlyFile file;
    ASSERT_EQ(file.open(input.string()), platform::ReadOnlyFile::OpenResult::Opened);
    const auto result = copier.Copy(file, builder.size(), tPCAPLoader::kFileHeaderSize);
    EXPECT_EQ(result.Offset, stopsAt);
    EXPECT_EQ(result.Frames, framesBefore);
    EXPECT_EQ(sunk, framesBefore);
  }
}

// A file that is shorter than its size when opened (cut while it is read) stops the copy
// after the records that were read whole.
TEST(MervixPlainRecords, AFileCutWhileItIsReadStopsTheCopy) {
  test::PcapBuilder builder;
  for (unsigned i = 0; i < 2'000; ++i) builder.add(1'600'000'000 + i, 0, test::PcapBuilder::Frame(1'000, i));
  test::TempDir dir;
  const fs::path input = dir.writeFile("cut.pcap", builder.bytes());
  std::int64_t sunk = 0;
  tPCAPRecordCopier copier({}, [&](std::span<const iovec>, std::int64_t frames) { sunk += frames; },
                           [](std::uint64_t) { return false; });
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(input.string()), platform::ReadOnlyFile::OpenResult::Opened);
  const auto result = copier.Copy(file, builder.size() + 5'000, tPCAPLoader::kFileHeaderSize);
  EXPECT_EQ(result.Frames, 2'000);
  EXPECT_EQ(result.Offset, builder.size());
  EXPECT_EQ(sunk, 2'000);
}

// --- times ---

// Frames a second before, at and after each change of the zone's offset in 2021, and in the
// repeated hour.
void CheckTimesSurvive(const char* zone, const std::vector<std::uint32_t>& changes) {
  test::ScopedTimeZone scoped(zone);
  test::TempDir dir;
  test::PcapBuilder builder(test::PcapVariant::Nanosecond);
  std::vector<std::pair<std::int64_t, std::int32_t>> times;
  unsigned seed = 0;
  for (const std::uint32_t change : changes)
    for (const std::int64_t delta : {-3'601, -1, 0, 1, 1'800, 3'599, 3'600}) {
      const auto seconds = static_cast<std::uint32_t>(change + delta);
      const std::uint32_t nanos = 100'000'000u * (seed % 10) + seed;
      builder.add({seconds, nanos, test::PcapBuilder::Frame(60, ++seed), {}, {}});
      times.emplace_back(seconds, static_cast<std::int32_t>(nanos));
    }
  const fs::path input = dir.writeFile("dst.pcap", builder.bytes());
  ASSERT_EQ(Mervix({input.string()}).exitCode, 0);
  // Read back in the zone, and once more in UTC: both give the original UTC times.
  for (const char* readZone : {zone, "UTC"}) {
    test::ScopedTimeZone reading(readZone);
    tPCAPNGLoader loader((dir / "dst.pcapng").string(), 0);
    const auto result = test::ReadAllFrames(loader);
    ASSERT_EQ(result.frames.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(result.frames[i].utcSeconds, times[i].first) << readZone << " frame " << i + 1;
      EXPECT_EQ(result.frames[i].nanoseconds, times[i].second) << readZone << " frame " << i + 1;
    }
  }
}

TEST(MervixTimes, DaylightSavingChangesInBerlinSurvive) {
  CheckTimesSurvive("Europe/Berlin", {1'616'893'200, 1'635'642'000});  // 2021-03-28 01:00, 2021-10-31 01:00 UTC
}

TEST(MervixTimes, DaylightSavingChangesInSydneySurvive) {
  CheckTimesSurvive("Australia/Sydney", {1'617'465'600, 1'633'190'400});  // 2021-04-03 16:00, 2021-10-02 16:00 UTC
}

// --- the corpus ---

bool Convertible(tCaptureFileType type) { return type == cfPCAP || type == cfCAP || type == cfENC; }

// Whether the reader alone refuses the file or loses frames of it for its damage: the only reason
// a conversion may fail or throw (a file refused by design, such as Sniffer CAP 1.1, included).
bool ReaderFailsFile(const fs::path& path, tCaptureFileType type) {
  const auto loader = CreateTraceLoader(path.string(), 0, type);
  return loader == nullptr || test::ReadAllFrames(*loader).error.has_value() || loader->DamageFailsFile();
}

// Every corpus file mervix converts reads back with the frames our reader gives for the file
// itself: times to the nanosecond, lengths, bytes and link type (of which a PCAPng interface
// holds 16 bits; damaged PCAP headers give larger numbers).
TEST(MervixCorpus, EveryConvertedFileReadsBackWithItsFrames) {
  test::ScopedTimeZone zone("Europe/Berlin");
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  test::TempDir dir;
  int converted = 0;
  {
    for (const auto& path : test::CorpusCaptures()) {
      const tCaptureFileType type = GetCaptureFileType(path.string());
      if (!Convertible(type)) continue;
      if (!CreateTraceLoader(path.string(), 0, type)) continue;  // no reader for the format yet
      const std::string relative = fs::relative(path, root).string();
      // ENC files hold local time, which is ambiguous in a repeated hour: read them in UTC.
      std::optional<test::ScopedTimeZone> encZone;
      if (type == cfENC) encZone.emplace("UTC");
      const auto sourceLoader = CreateTraceLoader(path.string(), 0, type);
      const test::ReadResult source = test::ReadAllFrames(*sourceLoader);
      const bool keptDamage = std::any_of(sourceLoader->DamageList().begin(), sourceLoader->DamageList().end(),
                                          [](const tLoaderDamage& damage) { return !damage.Fails(); });
      const fs::path output = dir / "out.pcapng";
      std::string text;
      console::tConsole console(text);
      tConverter converter(console);
      bool threw = false;
      bool succeeded = false;
      try {
        succeeded = converter.ConvertTracefile(path.string(), output.string());
      } catch (const Error&) {
        threw = true;
      }
      if (source.error) {
        EXPECT_TRUE(threw) << relative;
        EXPECT_FALSE(fs::exists(output)) << relative;
        continue;
      }
      ASSERT_FALSE(threw) << relative << ": " << text;
      // A file fails exactly when its damage lost or changed frames.
      EXPECT_EQ(succeeded, !sourceLoader->DamageFailsFile()) << relative << ": " << text;
      ++converted;
      tPCAPNGLoader loader(output.string(), 0);
      const test::ReadResult back = test::ReadAllFrames(loader);
      EXPECT_FALSE(back.error) << relative;
      EXPECT_FALSE(loader.DamageFailsFile()) << relative;
      // Implausible lengths of frames kept whole are carried over as they were, and found again.
      for (const auto& message : back.messages) {
        if (!keptDamage) {
          EXPECT_LT(message.Severity, msMajor) << relative << ": " << message.MessageText;
        }
      }
      ASSERT_EQ(back.frames.size(), source.frames.size()) << relative;
      for (std::size_t i = 0; i < source.frames.size(); ++i) {
        const auto& a = source.frames[i];
        const auto& b = back.frames[i];
        if (a.utcSeconds != b.utcSeconds || a.nanoseconds != b.nanoseconds || a.captured != b.captured ||
            a.wire != b.wire || a.bytes != b.bytes || (a.linkType & 0xFFFFu) != b.linkType) {
          ADD_FAILURE() << relative << ": frame " << i + 1 << " differs: " << a.utcSeconds << "." << a.nanoseconds
                        << " " << a.captured << "/" << a.wire << " vs " << b.utcSeconds << "." << b.nanoseconds << " "
                        << b.captured << "/" << b.wire;
          break;
        }
      }
      fs::remove(output);
    }
  }
  std::printf("mervix corpus: %d files converted and read back\n", converted);
  if (converted == 0) GTEST_SKIP() << "the corpus at " << root << " holds no PCAP, Sniffer CAP or ENC file mervix converts";
}

struct ExpectedFrame {
  std::int64_t nanoseconds = 0;  // since 1970, UTC
  std::uint32_t captured = 0;
  std::uint32_t wire = 0;
};

std::vector<ExpectedFrame> ReadExpected(const fs::path& path) {
  std::vector<ExpectedFrame> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    long long seconds = 0;
    char fraction[16] = {};
    unsigned captured = 0, wire = 0;
    if (std::sscanf(line.c_str(), "%lld.%9[0-9]\t%u\t%u", &seconds, fraction, &captured, &wire) != 4) continue;
    std::string digits(fraction);
    digits.resize(9, '0');
    frames.push_back({seconds * 1'000'000'000 + std::stoll(digits), captured, wire});
  }
  return frames;
}

// The captures whose conversions are compared with what the independent reader saw of them, chosen
// by what they hold: every Sniffer CAP and ENC capture it read to the end, and every PCAP capture
// of Ethernet (its header's link type) that it read to the end and decoded without a word, in a
// layout other than the common one (nanoseconds, big-endian, modified records). The conversions of
// the common layout are judged by the reader's frames in EveryConvertedFileReadsBackWithItsFrames,
// and the reader by tshark's in the PCAP corpus test.
std::vector<fs::path> ComparedCaptures() {
  return test::CorpusCaptures([](const fs::path& path) {
    const tCaptureFileType type = GetCaptureFileType(path.string());
    if (type == cfCAP || type == cfENC) return !test::ReaderFailed(path);
    if (type != cfPCAP || test::FileHead(path, 4) == std::string("\xd4\xc3\xb2\xa1", 4)) return false;
    const auto header = test::ReadPcapHeader(test::FileHead(path, 24));
    return header && header->linkType() == 1 && test::DecodedIntact(path) && test::ReaderSilent(path);
  });
}

// The converted captures give the frames the independent reader saw in the originals: times to
// the nanosecond, Sniffer CAP times those of the clock ticks tshark's times stand for (it
// computes them in floating point; the header names the clock's rate). The formats of clocks
// (Sniffer CAP) are converted in a second time zone too; PCAP files hold UTC, and ENC files
// local time, which means the expected times only in UTC.
TEST(MervixCorpus, ConvertedCapturesGiveTheExpectedFrames) {
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  const std::vector<fs::path> captures = ComparedCaptures();
  test::TempDir dir;
  int checked = 0;
  for (const char* zone : {"UTC", "Australia/Sydney"}) {
    test::ScopedTimeZone scoped(zone);
    for (const auto& path : captures) {
      const tCaptureFileType type = GetCaptureFileType(path.string());
      if (!Convertible(type) || !CreateTraceLoader(path.string(), 0, type)) continue;
      if (type != cfCAP && std::string(zone) != "UTC") continue;
      const std::string relative = fs::relative(path, root).string();
      const fs::path output = dir / "v.pcapng";
      std::string text;
      console::tConsole console(text);
      tConverter converter(console);
      try {
        if (!converter.ConvertTracefile(path.string(), output.string())) {
          ADD_FAILURE() << relative << " in " << zone << ": " << text;
          fs::remove(output);
          continue;
        }
      } catch (const Error& error) {
        EXPECT_TRUE(ReaderFailsFile(path, type)) << relative << " in " << zone << ": " << error.what();
        continue;
      }
      const auto expected = ReadExpected(root / "expected" / (relative + ".frames"));
      tPCAPNGLoader loader(output.string(), 0);
      const auto back = test::ReadAllFrames(loader);
      fs::remove(output);
      ASSERT_EQ(back.frames.size(), expected.size()) << relative << " in " << zone;
      std::uint64_t ticksPerSecond = 0;
      if (type == cfCAP) {
        tCAPLoader original(path.string(), 0);
        ASSERT_TRUE(original.openFile()) << relative;
        original.readTraceFileheader();
        ticksPerSecond = original.TicksPerSecond();
      }
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::int64_t ours = back.frames[i].utcSeconds * 1'000'000'000 + back.frames[i].nanoseconds;
        if (ours != test::TsharkTimeAtTick(expected[i].nanoseconds, ticksPerSecond) ||
            back.frames[i].captured != expected[i].captured || back.frames[i].wire != expected[i].wire) {
          ADD_FAILURE() << relative << " in " << zone << ": frame " << i + 1 << " " << ours << " vs "
                        << expected[i].nanoseconds;
          break;
        }
      }
      ++checked;
    }
  }
  std::printf("mervix: %d conversions of %zu captures compared with the expected frames\n", checked, captures.size());
  if (checked == 0) GTEST_SKIP() << "the corpus at " << root << " holds no capture of the kinds compared";
}

// --- other readers ---

bool HaveProgram(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

std::string RunAndCapture(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, read);
    pclose(pipe);
  }
  return text;
}

// capinfos reads every conversion of the compared captures, tshark one file of each kind, without a warning and
// with our frame counts.
TEST(MervixInterop, OtherReadersAcceptTheOutputs) {
  if (!HaveProgram("tshark") || !HaveProgram("capinfos")) GTEST_SKIP() << "tshark or capinfos not installed";
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  test::TempDir dir;
  std::map<std::string, std::size_t> counts;  // output file -> our frame count
  std::map<std::string, std::string> oneOfEachKind;
  int n = 0;
  for (const auto& path : ComparedCaptures()) {
    const tCaptureFileType type = GetCaptureFileType(path.string());
    if (!Convertible(type) || !CreateTraceLoader(path.string(), 0, type)) continue;
    const fs::path output = dir / (std::to_string(++n) + ".pcapng");
    std::string text;
    console::tConsole console(text);
    tConverter converter(console);
    try {
      if (!converter.ConvertTracefile(path.string(), output.string())) {
        EXPECT_TRUE(ReaderFailsFile(path, type)) << path << ": " << text;
        continue;
      }
    } catch (const Error& error) {
      EXPECT_TRUE(ReaderFailsFile(path, type)) << path << ": " << error.what();
      continue;
    }
    tPCAPNGLoader loader(output.string(), 0);
    counts[output.string()] = test::ReadAllFrames(loader).frames.size();
    // A kind: the format, and for PCAP its magic (resolution, byte order, modified records).
    const std::string head = test::FileHead(path, 4);
    oneOfEachKind.emplace(std::to_string(static_cast<int>(type)) + (type == cfPCAP ? head : std::string()), output.string());
  }
  if (counts.empty()) GTEST_SKIP() << "the corpus at " << root << " holds no capture of the kinds compared";

  std::string command = "cd '" + dir.path().string() + "' && capinfos -c -M *.pcapng 2>&1";
  const std::string report = RunAndCapture(command);
  std::size_t seen = 0;
  std::size_t at = 0;
  while ((at = report.find("File name:", at)) != std::string::npos) {
    const std::size_t nameStart = report.find_first_not_of(' ', at + 10);
    const std::string name = report.substr(nameStart, report.find('\n', nameStart) - nameStart);
    const std::size_t countAt = report.find("Number of packets:", at);
    ASSERT_NE(countAt, std::string::npos);
    const std::size_t count = std::stoul(report.substr(countAt + 18));
    EXPECT_EQ(count, counts[(dir / name).string()]) << name;
    ++seen;
    at = countAt;
  }
  EXPECT_EQ(seen, counts.size()) << report.substr(0, 2'000);
  EXPECT_EQ(report.find("capinfos:"), std::string::npos) << report.substr(0, 2'000);

  for (const auto& [kind, file] : oneOfEachKind) {
    const fs::path errors = dir / "tshark.err";
    const std::string fields = RunAndCapture("tshark -r '" + file + "' -T fields -e frame.number 2>'" + errors.string() + "'");
    std::size_t lines = 0;
    for (char c : fields) lines += c == '\n';
    EXPECT_EQ(lines, counts[file]) << kind;
    // Everything tshark says on its error output is a complaint, but its note on running as root.
    std::istringstream complaints(test::ReadFileBytes(errors));
    std::string line;
    while (std::getline(complaints, line))
      if (!line.empty() && line.find("Running as user") == std::string::npos) ADD_FAILURE() << kind << ": " << line;
  }
}

}  // namespace
}  // namespace vvd
