// corvane as a user starts it: without a display it says so instead of aborting; unattended
// ("/autorun /exit") it waits for nobody and ends with an exit code a script can trust. The
// unattended runs take task files saved by the real anonymisation form over real captures, and
// the outputs are read back by an independent reader.
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anonymization/anonymize_parameters_compare.h"
#include "database/sqlite.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/widgets/value_list_editor.h"
#include "frameprocessors/capture_file_support.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/regular_files.h"
#include "storage/conversation_storage.h"
#include "tasks/pcapng_walker.h"

namespace vvd::test {
namespace {

// Unsets the variables that name a display for the scope.
class ScopedNoDisplay {
public:
  ScopedNoDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  ~ScopedNoDisplay() {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(CorvaneProgram, WithoutADisplaySaysSoAndEndsWithOne) {
  ProgramRun run;
  {
    ScopedNoDisplay noDisplay;
    run = RunProgram(VVD_CORVANE_PROGRAM, {});
  }
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "corvane needs a display: start it in a desktop session or under xvfb-run\n");
  EXPECT_EQ(run.out, "");
}

// The child runs offscreen (the test program's platform) in a home of its own.
class UnattendedCorvane : public testing::Test {
protected:
  ProgramRun Run(const std::vector<std::string>& arguments) {
    return RunProgram(VVD_CORVANE_PROGRAM, arguments, home_.path().string());
  }
  ScopedHome home_;
  // The forms the tests make in their own process show no box; one would be recorded here.
  ScriptedDialogs dialogs_;
};

TEST_F(UnattendedCorvane, NoFilesGivesTwoWithoutWaitingOnTheFirstRunNotice) {
  const ProgramRun run = Run({"/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("Nothing to run: no capture file and no task\n"));
  EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("beta build")));
  // Start-up ran its course: the factory files were written.
  EXPECT_TRUE(std::filesystem::is_regular_file(home_.ProgramDataPath() / "Default" / "Factory" / "edit.task"));
}

TEST_F(UnattendedCorvane, AMissingFileNamedOnTheLineGivesOneAndIsNamed) {
  const std::string missing = (home_.path() / "missing.pcap").string();
  const ProgramRun run = Run({missing, "-AutoRun", "-Exit"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("Error: \"" + missing + "\" named on the command line was not found\n"));
}

TEST_F(UnattendedCorvane, AMissingListFileGivesOne) {
  const ProgramRun run = Run({"/filelist", "nolist.txt", "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("Error: the file list \"nolist.txt\" named on the command line was not found\n"));
}

// A PCAP file of one Ethernet frame of 60 bytes (an experimental EtherType: nothing to parse).
std::string OneFramePcap() {
  std::string bytes("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8);
  bytes += std::string(8, '\0');
  bytes += std::string("\xff\xff\x00\x00\x01\x00\x00\x00", 8);                   // snap length, Ethernet
  bytes += std::string("\x00\xf1\x53\x65\x00\x00\x00\x00\x3c\x00\x00\x00\x3c\x00\x00\x00", 16);
  bytes += std::string(12, '\x02') + std::string("\x88\xb5", 2) + std::string(46, '\0');
  return bytes;
}

// Task files taken from the factory files of a first start: one cut by a byte (SQLite still
// opens it, its last page is short) is refused when named on the line; one without its filter
// table fails its task instead of extracting every conversation. Exit code 1 both times, and the
// files stay as they were.
TEST_F(UnattendedCorvane, DamagedTaskFilesNamedOnTheLineGiveOneAndAreLeftAsTheyAre) {
  ASSERT_EQ(Run({"/autorun", "/exit"}).exitCode, 2);
  const std::filesystem::path factory = home_.ProgramDataPath() / "Default" / "Factory";
  const std::string capture = (home_.path() / "one.pcap").string();
  { std::ofstream(capture, std::ios::binary) << OneFramePcap(); }

  const std::string cut = (home_.path() / "cut.task").string();
  std::filesystem::copy_file(factory / "edit.task", cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 1);
  const std::string cutBytes = ReadFileBytes(cut);
  ProgramRun run = Run({capture, cut, "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("Error: the task file \"" + cut + "\" named on the command line was not loaded"));
  EXPECT_EQ(ReadFileBytes(cut), cutBytes);

  const std::string noFilters = (home_.path() / "nofilters.task").string();
  std::filesystem::copy_file(factory / "extract.task", noFilters);
  db::Connection(noFilters, db::OpenMode::ReadWrite).execute("DROP TABLE formFilters;");
  const std::string noFiltersBytes = ReadFileBytes(noFilters);
  run = Run({capture, noFilters, "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr("cannot run: Error: could not read task file \"" + noFilters + "\""));
  EXPECT_EQ(ReadFileBytes(noFilters), noFiltersBytes);
}

namespace fs = std::filesystem;

// The two smallest captures of IPv4 over Ethernet of the corpus whose names differ (their
// outputs go into one folder), chosen by what they hold; empty when it holds fewer.
std::vector<fs::path> TwoSmallCaptures() {
  std::vector<fs::path> captures;
  const auto ipv4 = [](std::string_view chain) { return chain.starts_with("eth:ethertype:ip:"); };
  for (const fs::path& capture : CorpusCapturesOf(ipv4, 64 * 1024)) {
    if (!captures.empty() && captures.front().filename() == capture.filename()) continue;
    captures.push_back(capture);
    if (captures.size() == 2) return captures;
  }
  return {};
}

// The frames tshark reads from the file; fails the test when tshark says anything about it.
std::size_t PeerFrameCount(const fs::path& file) {
  const ProgramRun read = RunProgram("/usr/bin/tshark", {"-n", "-r", file.string(), "-T", "fields", "-e", "frame.number"});
  EXPECT_EQ(read.exitCode, 0) << file;
  EXPECT_EQ(PeerWarnings(read.err), "") << file;
  std::size_t frames = 0;
  for (const char c : read.out) frames += c == '\n' ? 1 : 0;
  return frames;
}

// The merge task as it comes: the factory file keeps no output name, and a run writes
// "MergedFile.pcapng" beside the first capture, as the shown form proposes.
TEST_F(UnattendedCorvane, TheFactoryMergeTaskMergesTheCapturesBesideTheFirst) {
  ASSERT_EQ(Run({"/autorun", "/exit"}).exitCode, 2);  // writes the factory task files
  const fs::path factoryMerge = home_.ProgramDataPath() / "Default" / "Factory" / "merge.task";
  ASSERT_TRUE(fs::is_regular_file(factoryMerge));
  const auto udp = [](std::uint8_t host) {
    const Bytes bytes = FrameBuilder().ethernet().ipv4({.source = {10, 0, 0, host}, .destination = {10, 0, 0, 9}}).udp().build();
    return std::string(bytes.begin(), bytes.end());
  };
  TempDir captures;
  const fs::path a = captures.writeFile("a.pcapng", NamedInterfacePcapng({{"eth0"}}, {{0, 1'700'000'000'000'000, udp(1)},
                                                                                     {0, 1'700'000'001'000'000, udp(2)}}));
  const fs::path b = captures.writeFile("b.pcapng", NamedInterfacePcapng({{"eth0"}}, {{0, 1'700'000'002'000'000, udp(3)}}));

  const ProgramRun run = Run({a.string(), b.string(), factoryMerge.string(), "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr(": 2 of 2 files completed\n"));
  const fs::path merged = captures.path() / "MergedFile.pcapng";
  ASSERT_TRUE(fs::is_regular_file(merged)) << run.err;
  if (HaveTshark()) {
    EXPECT_EQ(PeerFrameCount(merged), 3U);
  }
}

// Unattended runs of anonymisation tasks saved by the form (never shown) over corpus captures.
class UnattendedAnonymization : public UnattendedCorvane {
protected:
  void SetUp() override {
    const std::vector<fs::path> chosen = TwoSmallCaptures();
    if (chosen.empty()) GTEST_SKIP() << "the corpus at " << CorpusRoot() << " holds no two small captures of IPv4";
    // Copies under their own names: a run scans its captures and keeps its database beside them.
    const fs::path folder = home_.path() / "captures";
    fs::create_directories(folder);
    for (const fs::path& capture : chosen) {
      corpusFolders_.emplace(capture.parent_path(), FileNamesIn(capture.parent_path()));
      captures_.push_back(folder / capture.filename());
      fs::copy_file(capture, captures_.back());
    }
  }

  // The corpus is read, never written: a run over its captures leaves their folders as they were
  // (the scan's database and every output go elsewhere).
  void TearDown() override {
    for (const auto& [folder, names] : corpusFolders_) EXPECT_EQ(FileNamesIn(folder), names) << folder;
  }

  static std::set<std::string> FileNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  // Saves the form's default task with its output put into Folder; the task file's path.
  std::string SaveAnonymizationTask(const fs::path& folder) {
    const std::string file = (home_.path() / "anonymize-into-folder.task").string();
    desktop::TFormTaskAnonymize form;
    desktop::anon::AnonFormState state = form.State();
    state.at("RadioButtonFileOutputSameDirectory").Checked = false;
    state.at("RadioButtonFileOutputToSubdirectory").Checked = false;
    state.at("RadioButtonFileOutputToAbsoluteDirectory").Checked = true;
    state.at("LabeledEditOutputToDirectory").Text = folder.string();
    form.setState(state);
    EXPECT_EQ(form.OutputPage().AbsoluteDirectory, folder.string());
    EXPECT_TRUE(form.OutputPage().ToAbsoluteDirectory);
    EXPECT_TRUE(form.SaveSettings(file)) << form.LastError();
    EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{});
    return file;
  }

  std::string WriteList() {
    const fs::path list = home_.path() / "captures.txt";
    std::ofstream(list) << captures_[0].string() << "\n" << captures_[1].string() << "\n";
    return list.string();
  }

  // One output per capture in Folder, each read by tshark without a word and holding as many
  // frames as its capture.
  void ExpectOneReadableOutputPerCapture(const fs::path& folder) {
    const std::vector<fs::path> outputs = RegularFilesBelow(folder);
    ASSERT_EQ(outputs.size(), captures_.size());
    if (!HaveTshark()) return;
    std::vector<std::size_t> inputFrames;
    std::vector<std::size_t> outputFrames;
    for (const fs::path& capture : captures_) inputFrames.push_back(PeerFrameCount(capture));
    for (const fs::path& output : outputs) outputFrames.push_back(PeerFrameCount(output));
    std::sort(inputFrames.begin(), inputFrames.end());
    std::sort(outputFrames.begin(), outputFrames.end());
    EXPECT_EQ(outputFrames, inputFrames);
    for (const std::size_t frames : inputFrames) EXPECT_GT(frames, 0U);
  }

  std::vector<fs::path> captures_;
  std::map<fs::path, std::set<std::string>> corpusFolders_;
};

TEST_F(UnattendedAnonymization, AListFileAndATaskSavedByTheFormGiveZeroAndReadableOutputs) {
  const fs::path out = home_.path() / "out";
  const std::string task = SaveAnonymizationTask(out);
  const ProgramRun run = Run({"/filelist:" + WriteList(), task, "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectOneReadableOutputPerCapture(out);
}

TEST_F(UnattendedAnonymization, CapturesAndTheTaskAsAbsolutePathArgumentsGiveZeroAndReadableOutputs) {
  const fs::path out = home_.path() / "out";
  const std::string task = SaveAnonymizationTask(out);
  ASSERT_TRUE(fs::path(task).is_absolute());
  const ProgramRun run = Run({captures_[0].string(), captures_[1].string(), task, "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectOneReadableOutputPerCapture(out);
}

TEST_F(UnattendedAnonymization, AnOutputFolderUnderARegularFileGivesOneAndNamesTheFile) {
  const fs::path blocker = home_.path() / "not-a-folder";
  std::ofstream(blocker) << "a regular file";
  const std::string task = SaveAnonymizationTask(blocker / "out");
  const ProgramRun run = Run({"/filelist:" + WriteList(), task, "/autorun", "/exit"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, testing::HasSubstr(blocker.string())) << run.err;
  // Nothing was written in place of the file.
  EXPECT_TRUE(fs::is_regular_file(blocker));
}

std::string ContentOf(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// A second run onto outputs that exist: the advanced setting "ToggleAdvOverwriteExistingFile"
// decides whether they are kept or replaced. A kept output means the file was not anonymised:
// the run ends with 1 and names each output; replaced outputs end with 0.
TEST_F(UnattendedAnonymization, ASecondRunOntoExistingOutputsKeepsThemOnlyWhenOverwritingIsOff) {
  const fs::path out = home_.path() / "out";
  const std::string task = SaveAnonymizationTask(out);
  const std::vector<std::string> arguments = {"/filelist:" + WriteList(), task, "/autorun", "/exit"};
  const ProgramRun first = Run(arguments);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::vector<fs::path> outputs = RegularFilesBelow(out);
  ASSERT_EQ(outputs.size(), captures_.size());
  // Stand-ins for outputs of an earlier day, told apart from what a run writes.
  for (const fs::path& output : outputs) std::ofstream(output, std::ios::trunc) << "earlier output";

  const auto setOverwrite = [this](const char* value) {
    desktop::TFormPreferences preferences;
    Find<desktop::ValueListEditor>(&preferences, "ValueListEditorAdvancedSettings")
        ->setOrAppend("ToggleAdvOverwriteExistingFile", value);
    ASSERT_TRUE(preferences.SavePreferences((home_.ProgramDataPath() / "preferences.db").string()));
  };
  setOverwrite("false");
  const ProgramRun kept = Run(arguments);
  EXPECT_EQ(kept.exitCode, 1) << kept.err;
  EXPECT_THAT(kept.err, testing::HasSubstr("\": 0 of 2 files completed; \"")) << kept.err;
  for (const fs::path& output : outputs) {
    EXPECT_EQ(ContentOf(output), "earlier output") << output;
    EXPECT_THAT(kept.err, testing::HasSubstr("output file exists, file not anonymised: \"" + output.string() + "\""));
  }

  setOverwrite("true");
  const ProgramRun replaced = Run(arguments);
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  // Both files completed (a capture's notes may follow), none of them kept as it was.
  EXPECT_THAT(replaced.err, testing::HasSubstr("\": 2 of 2 files completed")) << replaced.err;
  EXPECT_THAT(replaced.err, testing::Not(testing::HasSubstr("output file exists"))) << replaced.err;
  for (const fs::path& output : outputs) EXPECT_NE(ContentOf(output), "earlier output") << output;
  ExpectOneReadableOutputPerCapture(out);
  EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{});
}

TEST_F(UnattendedCorvane, TheDefaultAnonymizationTaskWrittenAtStartHoldsTheRecordOfTheShownDefaultForm) {
  const ProgramRun run = Run({"/autorun", "/exit"});
  ASSERT_EQ(run.exitCode, 2) << run.err;
  const fs::path defaultTask = home_.ProgramDataPath() / "Default" / "anonymize.task";
  ASSERT_TRUE(fs::is_regular_file(defaultTask));

  desktop::TFormTaskAnonymize reader;
  ASSERT_TRUE(reader.LoadSettings(defaultTask.string())) << reader.LastError();
  // Shown as the program shows it: over the (here empty) conversations of the scanned files.
  tConversationStorage noConversations;
  desktop::TFormTaskAnonymize shown;
  shown.setConversationStore(&noConversations);
  shown.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
  EXPECT_EQ(DifferingParameterFields(reader.getAnonymizationParameters(), shown.getAnonymizationParameters()),
            std::vector<std::string_view>{});
  // The record is the form's own, not an empty one: the default task anonymises addresses.
  EXPECT_TRUE(reader.getAnonymizationParameters().EthernetRandomizeMACAddress);
  EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vvd::test
