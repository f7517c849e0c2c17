/*
 * Checks that a PCAPng file of several sections is split into one file per section, byte for byte.
 * SectionedFile builds the input and remembers where each section starts, so that Slice can give
 * the bytes an output must hold. Separation writes the input to a temporary folder and reads its
 * structure into the entry at once; Run then executes the task and keeps its lists for the test. A
 * test that changes the file between these two steps hands the task an outdated structure. The
 * database test builds its own entries, because it alters stored rows between two reads.
 */
#include "tasks/task_processor_separate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "database/sqlite.h"
#include "fileset/tracefile_entry.h"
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
  // Frame f of section s is marked s * 10 + f: three sections hold 0, then 10 and 11, then 20, 21
  // and 22. The marks stay unique up to eleven sections; in a twelfth, frame 0 would get 110, the
  // mark of the eleventh section's last frame.
  explicit SectionedFile(int sections) {
    for (int s = 0; s < sections; ++s) {
      starts.push_back(builder.section({test::PcapngBuilder::Text(1, "section " + std::to_string(s + 1))}));
      builder.interface(1, 65535, {test::PcapngBuilder::Text(2, "eth" + std::to_string(s))});
      for (int f = 0; f <= s; ++f) {
        const std::uint64_t time = kFirstTime + static_cast<unsigned>(f);
        // PCAPng numbers interfaces from 0 again in each section, so 0 is the interface added just
        // above in every round.
        builder.enhanced(0, time, test::MarkedFrame(static_cast<std::uint8_t>(s * 10 + f)));
      }
    }
  }
  // Takes an index from 0 that must be below the number of sections. A section ends where the next
  // one starts, and the last one ends with the file.
  std::string Slice(std::size_t section) const {
    const std::size_t end = section + 1 < starts.size() ? starts[section + 1] : builder.size();
    return builder.bytes().substr(starts[section], end - starts[section]);
  }
  test::PcapngBuilder builder;
  std::vector<std::size_t> starts;
};

class Separation {
public:
  // The structure is read here, not in Run, so later changes to the file are unknown to the entry.
  // The output folder is only named, not created, which lets tests check whether the task makes
  // it.
  explicit Separation(const std::string& bytes, const std::string& outputFolder = "out") {
    input = dir.writeFile("capture.pcapng", bytes);
    entry = test::ListEntry(input);
    entry->ForceReadPCAPngDetails();
    output = dir / outputFolder;
    location.initialize(ltAbsoluteDirectory, input.string(), output.string(), "<filename>_<sectionid>");
  }
  // The task lives only during this call, so its lists are copied out before it goes; a second Run
  // replaces them.
  tTaskErrorCode Run(tSeparationParameters params = {}, tTaskProcessorSeparate::tOnOutputFileExists onExists = {}) {
    tTaskProcessorSeparate task(entry.get(), location, params);
    // An empty handler is not passed on, so that a test can also cover a task without one.
    if (onExists) task.setOnOutputFileExists(std::move(onExists));
    const tTaskErrorCode result = task.Execute();
    skipped = task.SkippedOutputs();
    sectionErrors = task.SectionErrors();
    return result;
  }
  // Sections are counted from 1 in output names but from 0 in Slice, so Output(s + 1) belongs to
  // Slice(s). The name must match the pattern given to location.
  fs::path Output(int section) const { return output / ("capture_" + std::to_string(section) + ".pcapng"); }
  std::size_t OutputCount() const {
    // Iterating over a missing folder would throw, and a task that writes nothing may leave none.
    if (!fs::exists(output)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(output), fs::directory_iterator{}));
  }

  // Declared first and so destroyed last: the entry is gone before the folder that holds its file.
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
  // Neither folder level exists yet, so the task has to make both.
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
    // Section s was built with s + 1 frames; a frame lost or taken from a neighbour would change
    // the count.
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
  // The last two rows set the handler against the default in both directions, which shows that its
  // answer wins.
  const Case cases[] = {{"no overwrite", false, -1, false},
                        {"overwrite by default", true, -1, true},
                        {"handler keeps", true, 0, false},
                        {"handler replaces", false, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Separation run(file.builder.bytes());
    fs::create_directories(run.output);
    // Only the middle output exists beforehand, so outputs 1 and 3 show that the task goes on
    // after a skipped section.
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
  // A regular file stands where the parent folder of the output should be, so "blocker/out" cannot
  // be created.
  run.dir.writeFile("blocker", "a regular file");
  EXPECT_EQ(run.Run(), ecWarning);
  const std::string folder = (run.dir / "blocker" / "out").string();
  // One error per section: the first failure does not end the run.
  ASSERT_EQ(run.sectionErrors.size(), 2U);
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE(s);
    const std::string& text = run.sectionErrors[static_cast<std::size_t>(s - 1)];
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("Error: folder \"" + folder + "\" could not be made: ", 0), 0U) << text;
    EXPECT_NE(text.find(run.Output(s).string()), std::string::npos) << text;
    EXPECT_EQ(text.find("could not be made: ."), std::string::npos) << text;  // a reason is given
  }
  EXPECT_EQ(ReadAll(run.dir / "blocker"), "a regular file");
}

TEST(SeparationTask, OneSectionOrAnotherFormatGivesNoOutput) {
  // The temporary file object lives until the end of this statement, and the constructor has
  // written the bytes to disk by then.
  Separation one(SectionedFile(1).builder.bytes());
  EXPECT_EQ(one.Run(), ecSuccess);
  EXPECT_FALSE(fs::exists(one.output));
  // Zero bytes lack the block type 0x0A0D0D0A that opens a PCAPng file, so there are no sections
  // to separate.
  Separation pcap(std::string(24, '\0'));
  EXPECT_EQ(pcap.Run(), ecSuccess);
  EXPECT_FALSE(fs::exists(pcap.output));
}

// The structure recorded before the file changed is read again from the file: its sections as
// they are now are written, and damage met on the way is reported.
TEST(SeparationTask, AStructureThatNoLongerFitsTheFileIsReadAgain) {
  const SectionedFile file(3);
  std::string noHeader = file.builder.bytes();
  // Only the type changes and the block's length stays, so the block can still be stepped over.
  // The first two sections then count as one, and the first output is expected to run up to
  // starts[2].
  noHeader[file.starts[1]] = '\x01';  // the second section header became another block type
  std::string wrongMagic = file.builder.bytes();
  // The byte-order magic follows the block's type and length, four bytes each, hence offset 8. The
  // section is still expected as an output, copied with its altered byte.
  wrongMagic[file.starts[2] + 8] = '\x00';
  // Its first three sections equal those of file, so the only difference is the section added at
  // the end.
  const SectionedFile four(4);
  struct Case {
    const char* name;
    std::string now;
    tTaskErrorCode result;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"cut in the third section header", file.builder.bytes().substr(0, file.starts[2] + 10), ecWarning,
       {file.Slice(0), file.Slice(1)}},
      {"no second section header", noHeader, ecSuccess, {noHeader.substr(0, file.starts[2]), file.Slice(2)}},
      {"third section header of no byte order", wrongMagic, ecSuccess,
       {file.Slice(0), file.Slice(1), wrongMagic.substr(file.starts[2])}},
      {"a fourth section appended", four.builder.bytes(), ecSuccess,
       {four.Slice(0), four.Slice(1), four.Slice(2), four.Slice(3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Separation run(file.builder.bytes());
    // The structure was recorded from the old bytes.
    run.dir.writeFile("capture.pcapng", c.now);
    // Only the cut file gives a warning: its third header breaks off after 10 bytes, and the two
    // whole sections before it are still written.
    EXPECT_EQ(run.Run(), c.result);
    ASSERT_EQ(run.OutputCount(), c.outputs.size());
    for (std::size_t s = 0; s < c.outputs.size(); ++s)
      EXPECT_EQ(ReadAll(run.Output(static_cast<int>(s) + 1)), c.outputs[s]) << "section " << s + 1;
    // The entry must end up with the structure read again: the cut file counts 2 sections, not the
    // 3 recorded at first.
    EXPECT_EQ(run.entry->PCAPngStatistics().SectionCount, static_cast<std::int32_t>(c.outputs.size()));
  }
}

// The structure as the folder's intelligence database holds it, with rows deleted or changed
// since the scan: the separation checks it against the file, reads it again, writes every
// section and stores the structure read.
TEST(SeparationTask, RowsLostFromTheIntelligenceDatabaseDropNoSection) {
  const SectionedFile file(3);
  struct Case {
    const char* name;
    const char* sql;
  };
  // 168627466 is 0x0A0D0D0A, the type of a section header block. In the third case the count is
  // changed to fit the one row left, so the stored structure agrees with itself and only the file
  // can show that it is wrong.
  const Case cases[] = {
      {"two of three section headers deleted",
       "DELETE FROM blockchainentries WHERE blocktypeid=168627466 AND sectionstartoffset>0;"},
      {"the first section header deleted", "DELETE FROM blockchainentries WHERE blocktypeid=168627466 AND sectionstartoffset=0;"},
      {"two section headers deleted and one section counted",
       "DELETE FROM blockchainentries WHERE blocktypeid=168627466 AND sectionstartoffset>0; "
       "UPDATE pcapngfilestatistics SET sectioncount=1;"},
      {"a section's end moved", "UPDATE blockchainentries SET sectionendoffset=sectionendoffset-32 WHERE id=(SELECT MIN(id) "
                                "FROM blockchainentries WHERE blocktypeid=168627466);"},
  };
  tIntelDBParameters database;
  database.initialize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path input = dir.writeFile("capture.pcapng", file.builder.bytes());
    // Each section header's place as a structure records it.
    const auto sectionsOf = [](const tPCAPNGStatistic& structure) {
      std::vector<std::pair<std::int64_t, std::int64_t>> sections;
      for (const tBlockChainEntry& block : structure.BlockChain)
        if (block.BlockTypeID == 0x0A0D0D0A) sections.emplace_back(block.SectionStartOffset, block.SectionEndOffset);
      // The section count is added as a last pair, so a changed count alone also makes two
      // structures differ.
      sections.emplace_back(structure.SectionCount, 0);
      return sections;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> scanned;
    {
      tTracefileEntry scan(input.string(), database, 0);
      scan.ReadFileDetails();
      ASSERT_EQ(scan.PCAPngStatistics().SectionCount, 3);
      scanned = sectionsOf(scan.PCAPngStatistics());
    }
    const std::string dbFile = (dir / LocalIntelDBFileName()).string();
    {
      // The inner block closes this connection before the next entry reads the database.
      db::Connection connection(dbFile, db::OpenMode::ReadWrite);
      connection.execute(c.sql);
    }
    tTracefileEntry entry(input.string(), database, 0);
    entry.ReadFileDetails();
    ASSERT_TRUE(entry.PCAPngStructRead());
    // Without this check the test could pass for nothing: had the entry scanned the file again,
    // the changed rows would never have reached the task.
    ASSERT_NE(sectionsOf(entry.PCAPngStatistics()), scanned) << "the structure comes from the changed rows";

    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input.string(), (dir / "out").string(), "<filename>_<sectionid>");
    tTaskProcessorSeparate task(&entry, location, {});
    EXPECT_EQ(task.Execute(), ecSuccess);
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ(ReadAll(dir / "out" / ("capture_" + std::to_string(s + 1) + ".pcapng")), file.Slice(static_cast<std::size_t>(s)))
          << "section " << s + 1;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator{}), 3);
    // The entry and the task still exist here, so the corrected rows must have been stored during
    // Execute, not on destruction.
    db::Connection connection(dbFile, db::OpenMode::ReadOnly);
    EXPECT_EQ(connection.queryInt64("SELECT COUNT(*) FROM blockchainentries WHERE blocktypeid=168627466;"), 3);
    EXPECT_EQ(connection.queryInt64("SELECT sectioncount FROM pcapngfilestatistics;"), 3);
  }
}

TEST(SeparationTask, SectionEventsNameEachOutput) {
  const SectionedFile file(2);
  Separation run(file.builder.bytes());
  // Run offers no way to set this handler, so the task is built here from the same entry and
  // location.
  tTaskProcessorSeparate task(run.entry.get(), run.location, {});
  std::vector<std::pair<std::string, std::int32_t>> seen;
  task.setOnExtractFileSection([&](const std::string& name, std::int32_t index) { seen.emplace_back(name, index); });
  EXPECT_EQ(task.Execute(), ecSuccess);
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], std::make_pair(run.Output(1).string(), 1));
  EXPECT_EQ(seen[1], std::make_pair(run.Output(2).string(), 2));
  // After the run the task still names the output of the last section.
  EXPECT_EQ(task.OutputFile(), run.Output(2).string());
}

}  // namespace
}  // namespace vvd
