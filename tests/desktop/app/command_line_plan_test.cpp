// The command line classified before start-up: switches, the list file and every name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/app/command_line_plan.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using Kind = CommandLineItemKind;
using testing::ElementsAre;
using testing::IsEmpty;

// Runs in a folder of its own holding l.txt, a.pcap, a.task, x.TASK, log.sil, filelistx.txt and
// the folder "caps".
class CommandLineClassifier : public testing::Test {
protected:
  void SetUp() override {
    previous_ = fs::current_path();
    for (const char* name : {"l.txt", "a.pcap", "a.task", "x.TASK", "log.sil", "filelistx.txt"}) dir_.writeFile(name, "x");
    fs::create_directory(dir_ / "caps");
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  std::string In(const std::string& name) const { return (dir_.path() / name).string(); }
  CommandLinePlan Classify(std::vector<std::string> parameters) const {
    return classifyCommandLine(CommandLine(std::move(parameters)));
  }

  test::TempDir dir_;
  fs::path previous_;
};

TEST_F(CommandLineClassifier, NoParametersAsksForNothing) {
  const CommandLinePlan plan = Classify({});
  EXPECT_FALSE(plan.hasParameters);
  EXPECT_THAT(plan.items, IsEmpty());
  EXPECT_EQ(plan.fileList, "");
  EXPECT_FALSE(plan.autoRun || plan.exitAfterAutoRun || plan.Unattended());
}

TEST_F(CommandLineClassifier, ListAutorunAndExitWithSlashes) {
  const CommandLinePlan plan = Classify({"/filelist:l.txt", "/autorun", "/exit"});
  EXPECT_TRUE(plan.hasParameters);
  EXPECT_EQ(plan.fileList, In("l.txt"));
  EXPECT_TRUE(plan.Unattended());
  EXPECT_THAT(plan.items, IsEmpty());
}

TEST_F(CommandLineClassifier, TheListFileAsTheNextParameterIsConsumed) {
  const CommandLinePlan plan = Classify({"/FILELIST", "l.txt", "a.pcap"});
  EXPECT_EQ(plan.fileList, In("l.txt"));
  EXPECT_THAT(plan.items, ElementsAre(CommandLineItem{Kind::CaptureFile, In("a.pcap")}));
  // A switch after it is no value: nothing is loaded.
  const CommandLinePlan noValue = Classify({"/filelist", "-autorun"});
  EXPECT_EQ(noValue.fileList, "");
  EXPECT_EQ(noValue.missingFileList, "");
  EXPECT_TRUE(noValue.autoRun);
}

TEST_F(CommandLineClassifier, DashSwitchesInAnyCase) {
  const CommandLinePlan plan = Classify({"-autorun", "-Exit", "-SmartDebug", "/NOSCALE"});
  EXPECT_TRUE(plan.Unattended());
  EXPECT_TRUE(plan.smartDebug);
  EXPECT_TRUE(plan.noScale);
  EXPECT_THAT(plan.items, IsEmpty());
  EXPECT_FALSE(Classify({"-autorun"}).Unattended());
}

TEST_F(CommandLineClassifier, NamesByWhatTheyAre) {
  fs::create_directory(dir_ / "sub");
  dir_.writeFile("sub/b.pcap", "x");
  // Links that lead to no file are there: the file list says why it does not add them.
  fs::create_symlink("loop.pcap", dir_ / "loop.pcap");
  fs::create_symlink("missing.pcap", dir_ / "sub/gone.pcap");
  struct Case {
    std::string parameter;
    CommandLineItem item;
  };
  const std::vector<Case> cases = {
      {In("a.pcap"), {Kind::CaptureFile, In("a.pcap")}},  // an absolute path beginning with "/"
      {"a.pcap", {Kind::CaptureFile, In("a.pcap")}},
      {"sub/b.pcap", {Kind::CaptureFile, In("sub/b.pcap")}},
      {"a.task", {Kind::TaskFile, "a.task"}},
      {"missing.task", {Kind::TaskFile, "missing.task"}},  // looked up in the task folder later
      {"x.TASK", {Kind::CaptureFile, In("x.TASK")}},
      {"log.sil", {Kind::LogFile, "log.sil"}},
      {"/filelistx.txt", {Kind::Missing, "/filelistx.txt"}},
      {"filelistx.txt", {Kind::CaptureFile, In("filelistx.txt")}},
      {"caps", {Kind::Folder, "caps"}},
      {"cap*.pcap", {Kind::Wildcard, "cap*.pcap"}},
      {"missing.pcap", {Kind::Missing, "missing.pcap"}},
      {"loop.pcap", {Kind::CaptureFile, In("loop.pcap")}},
      {In("sub/gone.pcap"), {Kind::CaptureFile, In("sub/gone.pcap")}},
      {"sub/missing.pcap", {Kind::Missing, "sub/missing.pcap"}},
      {"--autorun", {Kind::Missing, "--autorun"}},
  };
  for (const Case& c : cases) {
    const CommandLinePlan plan = Classify({c.parameter});
    EXPECT_THAT(plan.items, ElementsAre(c.item)) << c.parameter;
    EXPECT_FALSE(plan.autoRun) << c.parameter;
  }
}

TEST(CommandLineFolders, AreAskedForOnlyWhenThePreferencesSaySoAndSomebodyIsThere) {
  EXPECT_TRUE(AskBeforeAddingFolder(true, false, false));
  EXPECT_FALSE(AskBeforeAddingFolder(true, true, false));  // the defaults
  EXPECT_FALSE(AskBeforeAddingFolder(false, false, false));
  EXPECT_FALSE(AskBeforeAddingFolder(true, false, true));
  EXPECT_EQ(AddFolderQuestion("caps"), "Do you want to add all files in \"caps\"?");
}

TEST_F(CommandLineClassifier, TheListFileIsTakenOnceAndAMissingOneIsNamed) {
  dir_.writeFile("m.txt", "x");
  const CommandLinePlan twice = Classify({"/filelist:l.txt", "-filelist:m.txt", "/smartdebug"});
  EXPECT_EQ(twice.fileList, In("l.txt"));
  EXPECT_THAT(twice.items, IsEmpty());
  const CommandLinePlan missing = Classify({"/filelist:none.txt", "/autorun", "/exit"});
  EXPECT_EQ(missing.fileList, "");
  EXPECT_EQ(missing.missingFileList, "none.txt");
  const CommandLinePlan folder = Classify({"/filelist:caps"});
  EXPECT_EQ(folder.missingFileList, "caps");
}

}  // namespace
}  // namespace vvd::desktop
