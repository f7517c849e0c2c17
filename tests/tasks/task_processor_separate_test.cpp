#include "tasks/task_processor_separate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/pcapng_builder.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFirstTime = 1'700'000'000'000'000;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A PCAPng file of Sections sections (section i holds i + 1 frames, with a comment), and where
// each section starts.
struct SectionedFile {
  explicit SectionedFile(int sections) {
    for (int s = 0; s < sections; ++s) {
      starts.push_back(builder.section({test::PcapngBuilder::Text(1, "section " + std::to_string(s + 1))}));
      builder.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth" + std::to_string(s))});
      for (int f = 0; f <= s; ++f) {
        const std::uint64_t time = kFirstTime + static_cast<unsigned>(f);
        builder.enhanced(0, time, test::MarkedFrame(static_cast<std::uint8_t>(s * 10 + f)));
      }
    }
  }
  std::string Slice(std::size_t section) const {
    const std::size_t end = section + 1 < starts.size() ? starts[section + 1] : builder.size();
    return builder.bytes().substr(starts[section], end - starts[section]);
  }
  test::PcapngBuilder builder;
  std::vector<std::size_t> starts;
};

class Separation {
public:
  explicit Separation(const std::string& bytes, const std::string& outputFolder = "out") {
    input = dir.writeFile("capture.pcapng", bytes);
    entry = test::ListEntry(input);
    entry->ForceReadPCAPngDetails();
    output = dir / outputFolder;
    location.initialize(ltAbsoluteDirectory, input.string(), output.string(), "<filename>_<sectionid>");
  }
  tTaskErrorCode Run(tSeparationParameters params = {}, tTaskProcessorSeparate::tOnOutputFileExists onExists = {}) {
    tTaskProcessorSeparate task(entry.get(), location, params);
    if (onExists) task.setOnOutputFileExists(std::move(onExists));
    const tTaskErrorCode result = task.Execute();
    skipped = task.SkippedOutputs();
    sectionErrors = task.SectionErrors();
    return result;
  }
  fs::path Output(int section) const { return output / ("capture_" + std::to_string(section) + ".pcapng"); }
  std::size_t OutputCount() const {
    if (!fs::exists(output)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(output), fs::directory_iterator{}));
  }

  test::TempDir dir;
  fs::path input;
  fs::path output;
  std::unique_ptr<tTracefileEntry> entry;
  tOutputlocation location;
  std::vector<std::string> skipped;
  std::vector<std::string> sectionErrors;
};

TEST(SeparationTask, ThreeSectionsGiveThreeByteIdenticalFiles) {
  const SectionedFile file(3);
  Separation run(file.builder.bytes(), "new/deeper");
  ASSERT_EQ(run.entry->PCAPngStatistics().SectionCount, 3);
  EXPECT_EQ(run.Run(), ecSuccess);
  ASSERT_EQ(run.OutputCount(), 3U);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const std::string written = ReadAll(run.Output(s + 1));
    EXPECT_EQ(written, file.Slice(static_cast<std::size_t>(s)));
    const test::WalkResult walked = test::WalkPcapng(written);
    EXPECT_EQ(walked.error, "");
    ASSERT_EQ(walked.sections.size(), 1U);
    EXPECT_EQ(walked.sections[0].packets.size(), static_cast<std::size_t>(s + 1));
    test::ExpectPeerReadsCleanly(run.Output(s + 1));
  }
}

TEST(SeparationTask, ExistingOutputsAreSkippedUnlessReplacingIsAnswered) {
  const SectionedFile file(3);
  struct Case {
    const char* name;
    bool byDefault;
    int answer;  // -1: no handler, 0 keep, 1 replace
    bool replaced;
  };
  const Case cases[] = {{"no overwrite", false, -1, false},
                        {"overwrite by default", true, -1, true},
                        {"handler keeps", true, 0, false},
                        {"handler replaces", false, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Separation run(file.builder.bytes());
    fs::create_directories(run.output);
    run.dir.writeFile("out/capture_2.pcapng", "keep me");
    tSeparationParameters params;
    params.OverwriteFileByDefault = c.byDefault;
    tTaskProcessorSeparate::tOnOutputFileExists handler;
    if (c.answer >= 0) handler = [&](const std::string&, bool& overwrite) { overwrite = c.answer == 1; };
    // A section not written is no success: the output it kept is named.
    EXPECT_EQ(run.Run(params, handler), c.replaced ? ecSuccess : ecWarning);
    EXPECT_EQ(run.skipped, c.replaced ? std::vector<std::string>{} : std::vector<std::string>{run.Output(2).string()});
    EXPECT_EQ(ReadAll(run.Output(1)), file.Slice(0));
    EXPECT_EQ(ReadAll(run.Output(2)), c.replaced ? file.Slice(1) : "keep me");
    EXPECT_EQ(ReadAll(run.Output(3)), file.Slice(2));
    EXPECT_EQ(run.OutputCount(), 3U);  // no temporary file left
  }
}

// A folder that cannot be made or written into: each section's error names its output (with
// the folder) and the system's reason.
TEST(SeparationTask, AnOutputFolderThatCannotBeMadeIsNamedWithTheReason) {
  const SectionedFile file(2);
  Separation run(file.builder.bytes(), "blocker/out");
  run.dir.writeFile("blocker", "a regular file");
  EXPECT_EQ(run.Run(), ecWarning);
  const std::string folder = (run.dir / "blocker" / "out").string();
  ASSERT_EQ(run.sectionErrors.size(), 2U);
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    const std::string& text = run.sectionErrors[static_cast<std::size_t>(s - 1)];
    EXPECT_EQ(text.rfind("Error: folder \"" + folder + "\" could not be made: ", 0), 0U) << text;
    EXPECT_NE(text.find(run.Output(s).string()), std::string::npos) << text;
    EXPECT_EQ(text.find("could not be made: ."), std::string::npos) << text;  // a reason is given
  }
  EXPECT_EQ(ReadAll(run.dir / "blocker"), "a regular file");
}

TEST(SeparationTask, OneSectionOrAnotherFormatGivesNoOutput) {
  Separation one(SectionedFile(1).builder.bytes());
  EXPECT_EQ(one.Run(), ecSuccess);
  EXPECT_FALSE(fs::exists(one.output));
  Separation pcap(std::string(24, '\0'));
  EXPECT_EQ(pcap.Run(), ecSuccess);
  EXPECT_FALSE(fs::exists(pcap.output));
}

TEST(SeparationTask, OffsetsThatNoLongerFitTheFileAreRefused) {
  const SectionedFile file(3);
  struct Case {
    const char* name;
    std::string now;
  };
  std::string noHeader = file.builder.bytes();
  noHeader[file.starts[1]] = '\x01';  // the second section header became another block type
  std::string wrongMagic = file.builder.bytes();
  wrongMagic[file.starts[2] + 8] = '\x00';
  const Case cases[] = {{"shorter", file.builder.bytes().substr(0, file.starts[2] + 10)},
                        {"no section header", noHeader},
                        {"wrong magic", wrongMagic}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Separation run(file.builder.bytes());
    // The structure was recorded from the old bytes.
    run.dir.writeFile("capture.pcapng", c.now);
    try {
      run.Run();
      ADD_FAILURE() << "no error";
    } catch (const IOError& error) {
      EXPECT_NE(std::string(error.what()).find("the recorded structure does not match the file"), std::string::npos)
          << error.what();
    }
    EXPECT_EQ(run.OutputCount(), 0U);
  }
}

TEST(SeparationTask, SectionEventsNameEachOutput) {
  const SectionedFile file(2);
  Separation run(file.builder.bytes());
  tTaskProcessorSeparate task(run.entry.get(), run.location, {});
  std::vector<std::pair<std::string, std::int32_t>> seen;
  task.setOnExtractFileSection([&](const std::string& name, std::int32_t index) { seen.emplace_back(name, index); });
  EXPECT_EQ(task.Execute(), ecSuccess);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], std::make_pair(run.Output(1).string(), 1));
  EXPECT_EQ(seen[1], std::make_pair(run.Output(2).string(), 2));
  EXPECT_EQ(task.OutputFile(), run.Output(2).string());
}

}  // namespace
}  // namespace vvd
