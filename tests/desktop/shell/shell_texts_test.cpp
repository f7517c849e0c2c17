/*
 * Pins down the wording and the small rules behind what the shell shows: the main window's
 * caption, the start-up log lines, error texts, message boxes, file filters and the folder picker.
 * The text functions are called directly and compared to the letter. Boxes and pickers go through
 * ScriptedDialogs, which must exist before the call: it hands out the answers queued beforehand
 * and records each request, so a test can check both what the caller got back and what the user
 * would have seen.
 */
#include <QDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/app/main_window_texts.h"
#include "desktop/shell/command_guard.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"

namespace vvd::desktop {
namespace {

using testing::ElementsAre;

TEST(MainWindowCaption, FollowsLoggingVersionLabelAndScaling) {
  struct Case {
    bool logging;
    const char* version;
    const char* label;
    bool scaled;
    const char* caption;
  };
  // A label of blanks or a tab counts as none, yet a real label is not trimmed: "  " adds nothing
  // while " x " gives "[ x ]". The order is fixed as logging, version, label, then [NoScale],
  // which the last row shows with all of them present.
  const Case cases[] = {
      {false, "1.2.3 build 4", "", true, "Corvane x64 - Beta Version Version 1.2.3 build 4"},
      {true, "1.2.3 build 4", "", true, "Corvane x64 - Beta Version (logging active) Version 1.2.3 build 4"},
      {false, "0", "", true, "Corvane x64 - Beta Version Version 0"},
      {false, "0", "  ", true, "Corvane x64 - Beta Version Version 0"},
      {false, "0", " x ", true, "Corvane x64 - Beta Version Version 0 [ x ]"},
      {false, "0", "\t", true, "Corvane x64 - Beta Version Version 0"},
      {false, "0", "", false, "Corvane x64 - Beta Version Version 0 [NoScale]"},
      {true, "2.0.0 build 7", "Lab", false,
       "Corvane x64 - Beta Version (logging active) Version 2.0.0 build 7 [Lab] [NoScale]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MainWindowCaption(c.logging, c.version, c.label, c.scaled), c.caption) << c.caption;
  }
}

TEST(MainWindowCaption, CreationLogLinesAreTheDesignedOnes) {
  EXPECT_EQ(ScalingLogText(true), "Forms are scaled");
  EXPECT_EQ(ScalingLogText(false), "Forms are NOT scaled");
  EXPECT_EQ(LoggingEnabledLogText(), "Logging enabled for project Corvane x64 running in debug mode");
  EXPECT_EQ(ProgramFileLogText("/opt/corvane/bin/corvane"), "Path to binary is \"/opt/corvane/bin/corvane\"");
}

TEST(ErrorBox, PrefixesErrorOnceAndKeepsOurOwnTexts) {
  // The prefix is recognised only with its blank, so "Error:no blank" gets a second one. The
  // routine name in brackets stays here; leaving it out of the box, as the command guard does, is
  // not this function's work.
  EXPECT_EQ(ErrorBoxText("boom"), "Error: boom");
  EXPECT_EQ(ErrorBoxText("Error: could not open file (tFoo.Open)"), "Error: could not open file (tFoo.Open)");
  EXPECT_EQ(ErrorBoxText("Error:no blank"), "Error: Error:no blank");
  EXPECT_EQ(ErrorBoxText(""), "Error: ");
}

TEST(DialogService, TheEscapeAnswerIsCancelThenNoThenAbortElseTheOnlyButton) {
  // The order in which the buttons are listed does not decide: Yes, No, Cancel gives Cancel
  // although No comes earlier. With none of the three on offer, as in the last case, Ok is the
  // answer.
  EXPECT_EQ(EscapeAnswer({BoxButton::Ok}), BoxButton::Ok);
  EXPECT_EQ(EscapeAnswer({BoxButton::Ok, BoxButton::Cancel}), BoxButton::Cancel);
  EXPECT_EQ(EscapeAnswer({BoxButton::Yes, BoxButton::No}), BoxButton::No);
  EXPECT_EQ(EscapeAnswer({BoxButton::Yes, BoxButton::No, BoxButton::Cancel}), BoxButton::Cancel);
  EXPECT_EQ(EscapeAnswer({BoxButton::Abort, BoxButton::Ignore}), BoxButton::Abort);
  EXPECT_EQ(EscapeAnswer({BoxButton::Ok, BoxButton::Ignore}), BoxButton::Ok);
}

TEST(DialogService, DesignedFiltersBecomeQtNameFilters) {
  // The input is pairs of name and patterns split by "|". The bracketed list in the name is
  // replaced by the real patterns, joined by blanks. "*.*" becomes "*", because Qt would otherwise
  // ask for a dot in the name and hide files without one.
  EXPECT_THAT(QtNameFilters("Trace Files (*.pcapng,*.pcap,*.ntar,*.cap,*.dmp,*.enc)|*.pcapng;*.pcap;*.ntar;*.cap;"
                            "*.dmp;*.enc|All Files (*.*)|*.*"),
              ElementsAre("Trace Files (*.pcapng *.pcap *.ntar *.cap *.dmp *.enc)", "All Files (*)"));
  EXPECT_THAT(QtNameFilters("CorvaneTasks (*.task)|*.task|All Files (*.*)|*.*"),
              ElementsAre("CorvaneTasks (*.task)", "All Files (*)"));
  // A name without brackets gets them, and the blank after the semicolon is dropped.
  EXPECT_THAT(QtNameFilters("Lists|*.txt; *.csv"), ElementsAre("Lists (*.txt *.csv)"));
  // "snort*.*" takes "snort" without a dot as well, as "*.*" takes every name.
  EXPECT_THAT(QtNameFilters("Snort Alert log (*.ids,snort*.*)|*.ids;snort*.*|Dotted|a.*"),
              ElementsAre("Snort Alert log (*.ids snort*)", "Dotted (a.*)"));
  // A name without its patterns is incomplete and left out.
  EXPECT_THAT(QtNameFilters("Lists|*.txt|Dangling"), ElementsAre("Lists (*.txt)"));
  EXPECT_THAT(QtNameFilters(""), ElementsAre());
}

TEST(DialogService, TheFolderPickerIsTitledSelectPathAndGivesNothingOnCancel) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  const std::string data = (home.path() / "data").string();
  std::filesystem::create_directories(data);
  // One answer is queued for two calls: the first call takes it, and the second finds none and
  // behaves like a cancelled picker, giving an empty string.
  dialogs.AnswerFolder(data + "/captures");
  EXPECT_EQ(BrowseForFolder(data), data + "/captures");
  EXPECT_EQ(BrowseForFolder(), "");
  ASSERT_EQ(dialogs.Pickers().size(), 2U);
  EXPECT_EQ(dialogs.Pickers()[0].kind, test::ScriptedDialogs::Picker::Kind::Folder);
  EXPECT_EQ(dialogs.Pickers()[0].title, "Select Path");
  EXPECT_EQ(dialogs.Pickers()[0].start, data);
}

// The picker opens at the folder an edit names when it exists, else at home: never at a folder
// that is gone, at a file or at the current folder of the moment.
TEST(DialogService, TheFolderPickerOpensAtAnExistingFolderElseAtHome) {
  test::ScopedHome home;
  // Read after ScopedHome is set up, so the expected folder and the code under test see the same
  // environment.
  const std::string homeFolder = QDir::homePath().toStdString();
  const std::string existing = (home.path() / "captures").string();
  std::filesystem::create_directories(existing);
  std::ofstream(home.path() / "file.pcap") << "x";
  EXPECT_EQ(FolderPickerStart(existing), existing);
  EXPECT_EQ(FolderPickerStart(""), homeFolder);
  EXPECT_EQ(FolderPickerStart((home.path() / "gone").string()), homeFolder);
  EXPECT_EQ(FolderPickerStart((home.path() / "file.pcap").string()), homeFolder);
  // An edit may hold text that is no path at all; it is treated like a missing folder.
  EXPECT_EQ(FolderPickerStart("<filename> Edited"), homeFolder);
  test::ScriptedDialogs dialogs;
  // The same rule seen through the picker itself: it still opens, but at home instead of the
  // missing folder.
  EXPECT_EQ(BrowseForFolder((home.path() / "gone").string()), "");
  ASSERT_EQ(dialogs.Pickers().size(), 1U);
  EXPECT_EQ(dialogs.Pickers()[0].start, homeFolder);
}

TEST(DialogService, BoxesCarryKindButtonsAndTitleAndAnswerAsScripted) {
  test::ScriptedDialogs dialogs;
  // Only the first box has a scripted answer. The second gets Abort, the same as EscapeAnswer
  // gives for Abort and Ignore.
  dialogs.AnswerBox(BoxButton::Yes);
  EXPECT_EQ(AskBox(BoxKind::Confirmation, "Do you really want to remove this task?", {BoxButton::Yes, BoxButton::No},
                   "Remove Task"),
            BoxButton::Yes);
  EXPECT_EQ(AskBox(BoxKind::Error, "Error processing frame 3 in file a.pcap", {BoxButton::Abort, BoxButton::Ignore}),
            BoxButton::Abort);
  // No buttons are passed, and the box must then offer a single Ok, as checked below.
  ShowBox(BoxKind::Information, "Task complete.");
  ASSERT_EQ(dialogs.Boxes().size(), 3U);
  EXPECT_EQ(dialogs.Boxes()[0].title, "Remove Task");
  EXPECT_THAT(dialogs.Boxes()[1].buttons, ElementsAre(BoxButton::Abort, BoxButton::Ignore));
  EXPECT_EQ(dialogs.Boxes()[2].kind, BoxKind::Information);
  EXPECT_THAT(dialogs.Boxes()[2].buttons, ElementsAre(BoxButton::Ok));
  // An answer the box does not offer is a mistake of the test.
  dialogs.AnswerBox(BoxButton::Retry);
  EXPECT_THROW(AskBox(BoxKind::Warning, "x", {BoxButton::Ok}), std::logic_error);
}

}  // namespace
}  // namespace vvd::desktop
