// What a killed run of a task left of its outputs (their temporary files, a database's journal
// among them) goes with the next run that writes those outputs, whatever the task: every writer
// makes its temporary file through the platform layer, which removes there what was last changed
// before this run began. A temporary file written since (a run still at work) stays, and so does
// every file of the user's beside the outputs, whatever its name looks like.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "loader/pcapng_builder.h"
#include "parser/frame_builder.h"
#include "support/files_beside_outputs.h"
#include "tasks/set_storage.h"
#include "tasks/task_bench.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Two sections of an Ethernet interface with two UDP frames each and a Token Ring interface with
// one frame (which no parse of the edit decodes: the edit's VLAN step says so in the section
// comment): every task writes an output of it.
std::string TwoSections() {
  test::PcapngBuilder builder;
  for (int section = 0; section < 2; ++section) {
    builder.section();
    builder.interface(1);
    builder.interface(6);
    for (int frame = 0; frame < 2; ++frame) {
      const test::Bytes bytes = test::FrameBuilder().ethernet().ipv4().udp().payload("leftover").build();
      builder.enhanced(0, 1'700'000'000'000'000ULL + static_cast<unsigned>(3 * section + frame),
                       std::string(bytes.begin(), bytes.end()));
    }
    builder.enhanced(1, 1'700'000'000'000'000ULL + static_cast<unsigned>(3 * section + 2), std::string(40, 'r'));
  }
  return builder.bytes();
}

// The edit that removes VLAN tags and says in the section comment what it left: the Token Ring
// frame, so the output is written anew behind that comment.
test::Outcome EditWithComment(test::TaskBench& bench) {
  auto entry = test::ListEntry(bench.Input());
  tOutputlocation location;
  location.initialize(ltAbsoluteDirectory, bench.Input().string(), bench.Out().string(), "edited");
  tEditParameters parameters;
  parameters.AddSHBComment = parameters.RemoveVLANs = true;
  tTaskProcessorEdit task(entry.get(), location, parameters);
  test::Outcome outcome;
  outcome.result = task.Execute();
  EXPECT_NE(task.SectionComment().find("Exceptions:"), std::string::npos) << "no comment rewrite";
  return outcome;
}

// The extraction of one file per conversation, into the bench's output folder.
test::Outcome ExtractPerConversation(test::TaskBench& bench) {
  tTracefileList list;
  list.addFile(test::ListEntry(bench.Input()));
  tConversationStorage storage;
  test::FillStorageFromSet(list, storage);
  tExtractionParameters params;
  params.TraceFileList = &list;
  params.ExtractionMode = xmFilePerConversation;
  params.MatchAllOnEmptyList = true;
  params.OutputSchema = (bench.Out() / "<sourceip>-<destinationip>.pcapng").string();
  tTaskProcessorExtract task(&storage, params);
  test::Outcome outcome;
  outcome.result = task.execute();
  return outcome;
}

TEST(KilledRunLeftovers, EveryTaskRemovesWhatAKilledRunLeftOfItsOutputsAndKeepsWhatARunAtWorkWrites) {
  std::vector<test::TaskCase> tasks = test::AllTasks();
  tasks.push_back({"extract per conversation", ExtractPerConversation});
  tasks.push_back({"edit with its comment rewrite", EditWithComment});
  for (const test::TaskCase& task : tasks) {
    SCOPED_TRACE(task.name);
    // The names the task gives its outputs.
    std::vector<std::string> outputs;
    {
      test::TaskBench first(TwoSections());
      ASSERT_EQ(task.run(first).result, ecSuccess);
      outputs = first.OutputNames();
      ASSERT_FALSE(outputs.empty());
    }
    test::TaskBench bench(TwoSections());
    std::vector<std::string> expected = outputs;
    for (const std::string& output : outputs) {
      const fs::path folder = bench.Out();
      // Killed before this run began: the output's temporary file and an SQLite journal of one;
      // beside them the user's files, as old.
      const test::FilesBesideOutput beside = test::PlaceFilesBesideOutput(folder, output);
      expected.insert(expected.end(), beside.users.begin(), beside.users.end());
      // A run at work: written since this run began.
      WriteFile(folder / (output + ".vivuvidare-Run0at.tmp"), "partial");
      expected.push_back(output + ".vivuvidare-Run0at.tmp");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(task.run(bench).result, ecSuccess);
    EXPECT_EQ(bench.OutputNames(), expected);
  }
}

}  // namespace
}  // namespace vvd
