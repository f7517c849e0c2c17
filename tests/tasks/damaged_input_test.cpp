// Every task on damaged input and on a failing output: a capture cut inside its last frame and
// one with a section of an unknown format version are handled by all five tasks alike (the
// frames the reader gave written, the damage named with file, frame and offset, the run ending
// with ecWarning where frames were lost), and an output whose writing fails or throws leaves no
// file behind, neither under its real name nor under its temporary one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/formatting.h"
#include "parser/frame_builder.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_bench.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::AllTasks;
using test::Outcome;
using test::PcapngBuilder;
using test::Separating;
using test::TaskBench;
using test::TaskCase;

constexpr std::uint64_t kFirstTime = 1'700'000'000'000'000;  // microseconds

// A UDP frame whose IP identification tells it apart.
std::string UdpFrame(std::uint16_t id) {
  const test::Bytes bytes =
      test::FrameBuilder().ethernet().ipv4({.identification = id}).udp().payload("damage test").build();
  return std::string(bytes.begin(), bytes.end());
}

// Three sections of one interface and two frames each; where each section and each frame
// starts.
struct ThreeSections {
  explicit ThreeSections(std::uint16_t secondMajorVersion = 1) {
    for (int s = 0; s < 3; ++s) {
      sections.push_back(builder.section({}, s == 1 ? secondMajorVersion : 1, 0));
      builder.interface(1);
      for (int f = 0; f < 2; ++f)
        frames.push_back(builder.enhanced(0, kFirstTime + static_cast<unsigned>(2 * s + f),
                                          UdpFrame(static_cast<std::uint16_t>(10 * s + f))));
    }
  }
  PcapngBuilder builder;
  std::vector<std::size_t> sections;
  std::vector<std::size_t> frames;
};

// Whether one of the texts holds every one of the parts.
bool AnyHolds(const std::vector<std::string>& texts, const std::vector<std::string>& parts) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return text.find(part) != std::string::npos; });
  });
}

TEST(DamagedInput, EveryTaskWritesWhatCameBeforeACutAndNamesWhereItIs) {
  ThreeSections file;
  const std::size_t cutFrame = file.frames.back();
  file.builder.truncate(cutFrame + 20);  // inside the sixth frame's block
  for (const TaskCase& task : AllTasks()) {
    SCOPED_TRACE(task.name);
    TaskBench bench(file.builder.bytes());
    const Outcome outcome = task.run(bench);
    EXPECT_EQ(outcome.result, ecWarning);
    EXPECT_TRUE(AnyHolds(outcome.damage, {"Error: \"" + bench.Input().string() + "\": ",
                                          "frame 6 at offset " + FormatThousands(std::uint64_t{cutFrame}) + ": truncated",
                                          "reading stopped here"}))
        << testing::PrintToString(outcome.damage);
    if (Separating(task)) {
      // Three sections, the last one up to the cut.
      EXPECT_EQ(bench.OutputNames(), (std::vector<std::string>{"capture_1.pcapng", "capture_2.pcapng", "capture_3.pcapng"}));
      EXPECT_EQ(test::ReadFileBytes(bench.Out() / "capture_3.pcapng"),
                file.builder.bytes().substr(file.sections[2], cutFrame - file.sections[2]));
    } else {
      EXPECT_EQ(bench.FramesWritten(), 5U);
    }
  }
}

TEST(DamagedInput, EveryTaskNamesASectionOfAnUnknownVersion) {
  const ThreeSections file(2);
  const std::string where = "offset " + FormatThousands(std::uint64_t{file.sections[1]});
  for (const TaskCase& task : AllTasks()) {
    SCOPED_TRACE(task.name);
    TaskBench bench(file.builder.bytes());
    const Outcome outcome = task.run(bench);
    if (Separating(task)) {
      // Copied unchanged, nothing of it lost: its frames are there, but no reader takes them.
      EXPECT_EQ(outcome.result, ecSuccess);
      EXPECT_TRUE(AnyHolds(outcome.damage, {"Warning: \"" + bench.Input().string() + "\": section 2 at " + where,
                                            "format version 2.0"}))
          << testing::PrintToString(outcome.damage);
      EXPECT_EQ(bench.OutputNames().size(), 3U);
      EXPECT_EQ(test::ReadFileBytes(bench.Out() / "capture_2.pcapng"),
                file.builder.bytes().substr(file.sections[1], file.sections[2] - file.sections[1]));
    } else {
      EXPECT_EQ(outcome.result, ecWarning);
      EXPECT_TRUE(AnyHolds(outcome.damage, {"Error: \"" + bench.Input().string() + "\": " + where + ": unsupported",
                                            "format version 2.0 skipped with its frames"}))
          << testing::PrintToString(outcome.damage);
      EXPECT_EQ(bench.FramesWritten(), 4U);
    }
  }
}

TEST(DamagedInput, AWholeFileIsNoWarning) {
  const ThreeSections file;
  for (const TaskCase& task : AllTasks()) {
    SCOPED_TRACE(task.name);
    TaskBench bench(file.builder.bytes());
    const Outcome outcome = task.run(bench);
    EXPECT_EQ(outcome.result, ecSuccess);
    EXPECT_EQ(outcome.damage, std::vector<std::string>{});
  }
}

// A frame whose record states an original length no capture tool writes is kept whole: the
// readers' warning is passed on, and the run, which lost nothing, succeeds.
TEST(DamagedInput, DamageThatCostsNoFrameIsReportedWithoutChangingTheResult) {
  PcapngBuilder builder;
  builder.section();
  builder.interface(1);
  builder.enhanced(0, kFirstTime, UdpFrame(1));
  const std::size_t implausible = builder.enhanced(0, kFirstTime + 1, UdpFrame(2), 300'000);
  builder.enhanced(0, kFirstTime + 2, UdpFrame(3));
  for (const TaskCase& task : AllTasks()) {
    if (Separating(task)) continue;  // one section: nothing to separate
    SCOPED_TRACE(task.name);
    TaskBench bench(builder.bytes());
    const Outcome outcome = task.run(bench);
    EXPECT_EQ(outcome.result, ecSuccess);
    EXPECT_TRUE(AnyHolds(outcome.damage, {"Warning: \"" + bench.Input().string() + "\": frame 2 at offset " +
                                              FormatThousands(std::uint64_t{implausible}) + ": corrupt",
                                          "frame kept whole"}))
        << testing::PrintToString(outcome.damage);
    EXPECT_EQ(bench.FramesWritten(), 3U);
  }
}

// The file system refuses the output's bytes (a file size limit stands for a full disk): the
// run fails or raises, and nothing is left in the output folder.
TEST(TemporaryOutput, AFailingWriteLeavesNoFileBehind) {
  const ThreeSections file;
  for (const TaskCase& task : AllTasks()) {
    SCOPED_TRACE(task.name);
    TaskBench bench(file.builder.bytes());
    Outcome outcome;
    {
      test::ScopedFileSizeLimit limit(64);
      try {
        outcome = task.run(bench);
      } catch (const std::exception&) {
        outcome.result = ecFailure;
      }
    }
    EXPECT_NE(outcome.result, ecSuccess);
    EXPECT_EQ(bench.OutputNames(), std::vector<std::string>{});
  }
}

// A PCAPng file whose section declares no interface: its writer refuses to write frames
// ("not interfaces defined in writer object"), and that exception leaves no temporary file.
TEST(TemporaryOutput, AWriterExceptionLeavesNoTemporaryFile) {
  PcapngBuilder builder;
  builder.section();
  builder.enhanced(0, kFirstTime, UdpFrame(1));
  TaskBench bench(builder.bytes());
  for (const TaskCase& task : AllTasks()) {
    if (Separating(task)) continue;  // copies bytes, no writer
    SCOPED_TRACE(task.name);
    try {
      task.run(bench);
    } catch (const std::exception&) {
      // Raising is the task's way to end here; what it leaves is the point.
    }
    for (const std::string& name : bench.OutputNames()) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    for (const auto& item : fs::directory_iterator(bench.Out())) fs::remove(item.path());
  }
}

}  // namespace
}  // namespace vvd
