// Outputs that replace a user's earlier file are forced to the disk before they take its name,
// so that a crash or power loss between the two leaves the earlier file or the new one whole,
// never an empty file under the name; a new output takes its name at once (no earlier file is
// at stake, and forcing a gigabyte to the disk takes seconds). Seen through the steps the
// platform layer reports (platform/file_steps.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/pcapng_builder.h"
#include "parser/frame_builder.h"
#include "support/recorded_file_steps.h"
#include "tasks/task_bench.h"

namespace vvd {
namespace {

// Two sections of one interface and two UDP frames each.
std::string TwoSections() {
  test::PcapngBuilder builder;
  for (int section = 0; section < 2; ++section) {
    builder.section();
    builder.interface(1);
    for (int frame = 0; frame < 2; ++frame) {
      const test::Bytes bytes = test::FrameBuilder().ethernet().ipv4().udp().payload("durable").build();
      builder.enhanced(0, 1'700'000'000'000'000ULL + static_cast<unsigned>(2 * section + frame),
                       std::string(bytes.begin(), bytes.end()));
    }
  }
  return builder.bytes();
}

TEST(ReplacedOutputs, EveryTaskForcesAnOutputToTheDiskBeforeItReplacesAFile) {
  for (const test::TaskCase& task : test::AllTasks()) {
    // The edit never replaces a file.
    if (std::string(task.name) == "edit") continue;
    SCOPED_TRACE(task.name);
    test::TaskBench bench(TwoSections());
    bench.replaceOutputs = true;
    test::RecordedFileSteps steps;
    ASSERT_EQ(task.run(bench).result, ecSuccess);
    const std::vector<std::string> outputs = bench.OutputNames();
    ASSERT_FALSE(outputs.empty());
    for (const std::string& name : outputs)
      EXPECT_TRUE(steps.RenamedWithoutSync((bench.Out() / name).string())) << "new: " << name;

    steps.Clear();
    ASSERT_EQ(task.run(bench).result, ecSuccess);
    EXPECT_EQ(bench.OutputNames(), outputs);
    for (const std::string& name : outputs)
      EXPECT_TRUE(steps.SyncedThenReplaced((bench.Out() / name).string())) << "replaced: " << name;
  }
}

}  // namespace
}  // namespace vvd
