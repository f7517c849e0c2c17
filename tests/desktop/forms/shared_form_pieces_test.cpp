// The pieces every task form shares: the output page's record and the output location built
// from it, the folder picker seam, the input checks with their painting and "&Okay", and the
// typed-key filters.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "desktop/forms/shared/field_validity.h"
#include "desktop/forms/shared/folder_picker.h"
#include "desktop/forms/shared/form_validity.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/forms/shared/output_page.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "frameprocessors/capture_file_support.h"
#include "platform/file_info.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;

// ---- Output page -------------------------------------------------------------------------------

tOutputPageRecord EditPage() {
  // Both texts contain a placeholder, so results show whether it was expanded: for /d/cap.pcap
  // they become "cap Edited" and "cap_edited". The remaining fields keep the record's defaults,
  // and tests set those they depend on.
  tOutputPageRecord page;
  page.Subdirectory = "<filename> Edited";
  page.FilenamePattern = "<filename>_edited";
  return page;
}

// The input's extension is not carried over: cap.pcap yields cap_edited.pcapng in each row. A
// folder given with or without its trailing slash leads to the same path, so callers need not
// normalise it.
TEST(OutputPage, TheLocationOfAnInputFileFollowsTheRadioButtons) {
  struct Case {
    const char* name;
    bool same, sub, absolute;
    const char* folder;
    const char* expected;
    tLocationType kind;
  };
  const Case cases[] = {
      {"same folder", true, false, false, "", "/d/cap_edited.pcapng", ltSameDirectory},
      {"subfolder", false, true, false, "", "/d/cap Edited/cap_edited.pcapng", ltSubdirectory},
      {"given folder with slash", false, false, true, "/x/", "/x/cap_edited.pcapng", ltAbsoluteDirectory},
      {"given folder", false, false, true, "/x", "/x/cap_edited.pcapng", ltAbsoluteDirectory},
      // No radio button checked (a damaged task file): next to the input, never nowhere.
      {"none checked", false, false, false, "/x", "/d/cap_edited.pcapng", ltSameDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tOutputPageRecord page = EditPage();
    page.SameDirectory = c.same;
    page.ToSubdirectory = c.sub;
    page.ToAbsoluteDirectory = c.absolute;
    page.AbsoluteDirectory = c.folder;
    tOutputlocation location = BuildOutputLocation(page, "/d/cap.pcap", DateTime{1'600'000'000}, true);
    EXPECT_EQ(location.Location, c.kind);
    EXPECT_EQ(location.SourceFile, "/d/cap.pcap");
    EXPECT_EQ(location.getOutputfilename(), c.expected);
    // EditPage leaves the file time box off. The time passed in and the true for file time support
    // must not switch a timestamp mode on by themselves.
    EXPECT_EQ(location.TimestampMode, tsmNone);
  }
}

TEST(OutputPage, TheFileTimeFollowsBoxAndCombo) {
  struct Case {
    bool box;
    int scope;
    bool withFileTime;
    tFileTimestampMode mode;
    std::int64_t originalTime;
  };
  // A mode needs the box, a real combo index and a task that supports file times; if one is
  // missing the result is tsmNone. Index -1 is Qt's value for a combo box without a selection. The
  // original time is carried along for index 0 alone and stays 0 for the first and last frame
  // modes.
  const Case cases[] = {
      {true, 0, true, tsmOriginalFile, 1'600'000'000}, {true, 1, true, tsmFirstFrame, 0},
      {true, 2, true, tsmLastFrame, 0},                {false, 0, true, tsmNone, 0},
      {false, 2, true, tsmNone, 0},                    {true, -1, true, tsmNone, 0},
      {true, 0, false, tsmNone, 0},  // the separation task never sets a file time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box << " " << c.scope << " " << c.withFileTime);
    tOutputPageRecord page = EditPage();
    page.SetFileDate = c.box;
    page.FileTimestampScope = c.scope;
    const tOutputlocation location = BuildOutputLocation(page, "/d/cap.pcap", DateTime{1'600'000'000}, c.withFileTime);
    EXPECT_EQ(location.TimestampMode, c.mode);
    EXPECT_EQ(location.OriginalFileTime.seconds, c.originalTime);
  }
}

// The original file time is the entry's: its file's modification time as local time.
TEST(OutputPage, TheOriginalFileTimeIsTheEntrysFileDate) {
  // The entry holds the modification time as local time. Under UTC that equals the raw seconds, so
  // 1'500'000'000 can be compared directly; in another zone the expected number would be shifted
  // by the offset.
  test::ScopedTimeZone zone("UTC");
  test::TempDir dir;
  const fs::path input = dir.writeFile("cap.pcap", "not scanned");
  // A fresh file would carry the current time, so a fixed one is set. This has to happen before
  // RefreshFileState, which reads the state that the location later uses.
  ASSERT_TRUE(platform::SetFileModificationTime(input.string(), platform::FileTime{1'500'000'000, 0}));
  const auto entry = test::ListEntry(input);
  entry->RefreshFileState();  // as the file list does when it lists the file
  tOutputPageRecord page = EditPage();
  page.SetFileDate = true;
  page.FileTimestampScope = 0;
  // This overload takes the path and the time from the list entry, where the other tests pass them
  // separately. The file's content is not a capture at all, which shows that neither value needs
  // the packets.
  tOutputlocation location = BuildOutputLocation(page, *entry, true);
  EXPECT_EQ(location.TimestampMode, tsmOriginalFile);
  EXPECT_EQ(location.OriginalFileTime.seconds, 1'500'000'000);
  EXPECT_EQ(location.getOutputfilename(), (dir.path() / "cap_edited.pcapng").string());
}

TEST(OutputPage, SeparationNamesEachSection) {
  tOutputPageRecord page;
  page.SameDirectory = false;
  page.ToSubdirectory = true;
  page.Subdirectory = "<filename> Sections";
  page.FilenamePattern = "<filename>_section<sectionid>";
  tOutputlocation location = BuildOutputLocation(page, "/d/cap.pcap", DateTime{1'600'000'000}, false);
  // The section number is set after the location was built, and the name still contains it. The
  // placeholders are therefore expanded when the name is asked for:
  // "<filename>_section<sectionid>" gives cap_section2 here, and the caller sets SectionID before
  // asking.
  location.SectionID = 2;
  EXPECT_EQ(location.getOutputfilename(), "/d/cap Sections/cap_section2.pcapng");
  EXPECT_EQ(location.TimestampMode, tsmNone);
}

// A folder that is not a full path, or an empty pattern, would put the files wherever the
// program runs or name them all ".pcapng": the page is refused, naming the control, and no
// location is built. The folder counts only while it decides the location.
TEST(OutputPage, AnUnusableFolderOrPatternIsRefused) {
  struct Case {
    const char* name;
    bool absolute;  // "put in the following directory" checked, else the subfolder
    const char* folder;
    const char* pattern;
    const char* control;  // nullptr: valid
  };
  // The folder is judged as typed. "~/edited" is refused because it does not start at the root and
  // the tilde is not expanded, and " /x" because of its leading blank. A placeholder inside a full
  // path is accepted. A pattern made of a space and a tab counts as empty.
  const Case cases[] = {
      {"full path", true, "/x", "<filename>_edited", nullptr},
      {"full path with placeholder", true, "/x/<date>", "<filename>", nullptr},
      {"empty folder", true, "", "<filename>_edited", "LabeledEditOutputToAbsoluteDirectory"},
      {"relative folder", true, "edited", "<filename>_edited", "LabeledEditOutputToAbsoluteDirectory"},
      {"home shorthand", true, "~/edited", "<filename>_edited", "LabeledEditOutputToAbsoluteDirectory"},
      {"blank folder", true, " /x", "<filename>_edited", "LabeledEditOutputToAbsoluteDirectory"},
      {"empty folder not chosen", false, "", "<filename>_edited", nullptr},
      {"empty pattern", false, "", "", "EditOutputFilename"},
      {"blank pattern", true, "/x", " \t ", "EditOutputFilename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tOutputPageRecord page = EditPage();
    page.SameDirectory = false;
    page.ToAbsoluteDirectory = c.absolute;
    page.ToSubdirectory = !c.absolute;
    page.AbsoluteDirectory = c.folder;
    page.FilenamePattern = c.pattern;
    const auto problem = FirstFieldProblem(OutputPageCheckedFields(page));
    // Valid rows end with the continue, because the optional is empty there and must not be
    // dereferenced further down. For refused rows ASSERT_TRUE guards the same access.
    if (c.control == nullptr) {
      EXPECT_FALSE(problem.has_value());
      EXPECT_NO_THROW(BuildOutputLocation(page, "/d/cap.pcap", DateTime{}, true));
      continue;
    }
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->name, c.control);
    // BuildOutputLocation repeats the check on its own, so a caller that never asked for the
    // page's problems still gets an InvalidArgumentError naming the control instead of a badly
    // placed file.
    try {
      (void)BuildOutputLocation(page, "/d/cap.pcap", DateTime{}, true);
      ADD_FAILURE() << "a location was built";
    } catch (const InvalidArgumentError& error) {
      EXPECT_THAT(error.what(), testing::StartsWith("Error: the task's setting " + std::string(c.control) +
                                                    " is invalid: "));
    }
  }
  // The anonymisation form's folder edit has a name of its own.
  tOutputPageRecord page = EditPage();
  page.SameDirectory = false;
  page.ToAbsoluteDirectory = true;
  // The control name travels in the record, so the shared check can report the name used by the
  // form at hand. The folder is still empty at this point, and that produces the problem whose
  // name is read.
  page.AbsoluteDirectoryControl = "LabeledEditOutputToDirectory";
  EXPECT_EQ(FirstFieldProblem(OutputPageCheckedFields(page))->name, "LabeledEditOutputToDirectory");
}

// The two flags after the page say whether the subfolder and the absolute folder radio buttons are
// themselves enabled, in that order. An edit needs its button both checked and enabled. The last
// argument decides whether the folder button follows the absolute folder edit or ignores it.
TEST(OutputPage, EnablingFollowsRadioButtonsAndTheTimeBox) {
  tOutputPageRecord page;
  const auto follows = tSelectFolderButtonRule::FollowsFolderEdit;
  tOutputPageEnabling enabling = OutputPageEnabling(page, true, true, follows);
  EXPECT_FALSE(enabling.Subdirectory || enabling.AbsoluteDirectory || enabling.SelectFolderButton ||
               enabling.FileTimestampScope);
  // The page still has no absolute folder chosen, so the rule alone makes the difference to the
  // check before it.
  EXPECT_TRUE(OutputPageEnabling(page, true, true, tSelectFolderButtonRule::AlwaysEnabled).SelectFolderButton);
  page.SameDirectory = false;
  page.ToAbsoluteDirectory = true;
  page.SetFileDate = true;
  enabling = OutputPageEnabling(page, true, true, follows);
  EXPECT_FALSE(enabling.Subdirectory);
  EXPECT_TRUE(enabling.AbsoluteDirectory && enabling.SelectFolderButton && enabling.FileTimestampScope);
  // A disabled radio button disables its edit even while checked.
  enabling = OutputPageEnabling(page, true, false, follows);
  EXPECT_FALSE(enabling.AbsoluteDirectory || enabling.SelectFolderButton);
  page.ToAbsoluteDirectory = false;
  page.ToSubdirectory = true;
  EXPECT_TRUE(OutputPageEnabling(page, true, true, follows).Subdirectory);
  EXPECT_FALSE(OutputPageEnabling(page, false, true, follows).Subdirectory);
}

TEST(OutputPage, PlaceholderNoteLinesUp) {
  const std::string edit = OutputPlaceholderHint(false);
  const std::string separation = OutputPlaceholderHint(true);
  // The descriptions start at the same column because each placeholder is padded to 14 characters:
  // "<taskname>" has 10 and gets 4 blanks, "<tasknumber>" has 12 and gets 2. A new line has to
  // follow this width, and the columns line up on screen only in a fixed-width font.
  EXPECT_EQ(edit,
            "All input fields will accept the following placeholders:\n"
            "<taskname>    Add the name of the task to the filename\n"
            "<tasknumber>  Add the number of the task to the filename\n"
            "<date>        Insert current date\n"
            "<datetime>    Insert current date and time\n"
            "<filename>    Insert original filename, without extension\n"
            "<count>       Insert counter, starting at 1");
  EXPECT_NE(separation.find("<datetime>    Insert current date and time\n"
                            "<sectionid>   Insert current section number\n"
                            "<filename>"),
            std::string::npos);
}

// ---- Folder picker -----------------------------------------------------------------------------

TEST(FolderPicker, AFolderIsTakenOnlyWhenChosenAndStillThere) {
  test::TempDir dir;
  fs::create_directories(dir / "kept");
  fs::create_directories(dir / "gone");
  std::vector<std::string> starts;
  // Builds a picker with a prepared answer. The folder and the flag are captured by value because
  // they are parameters of this lambda and are gone when the returned picker runs; the list of
  // starts is captured by reference so the test can read it afterwards.
  const auto answer = [&](std::string folder, bool deleteMeanwhile) -> tFolderPicker {
    return [&, folder, deleteMeanwhile](const std::string& start) {
      starts.push_back(start);
      // Deleting inside the picker puts the loss between the user's choice and the caller's check,
      // so the existence test has to come after the picker returns.
      if (deleteMeanwhile) fs::remove(folder);
      return folder;
    };
  };
  // An empty answer stands for a cancelled dialog and gives no folder, the same result as for a
  // folder that vanished or never existed. Callers can treat these cases alike and keep their old
  // text.
  EXPECT_EQ(PickExistingFolder(answer("", false), "/start"), std::nullopt);
  EXPECT_EQ(PickExistingFolder(answer((dir / "kept").string(), false), "/start"), (dir / "kept").string());
  EXPECT_EQ(PickExistingFolder(answer((dir / "gone").string(), true), "/start"), std::nullopt);
  EXPECT_EQ(PickExistingFolder(answer((dir / "never").string(), false), "/start"), std::nullopt);
  EXPECT_THAT(starts, testing::Each(std::string("/start")));
}

// The program's picker is the dialog service's: title "Select Path", opened at the edit's folder.
TEST(FolderPicker, TheProgramsPickerIsTheDialogServices) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  const std::string chosen = (home.path() / "out").string();
  // The folder has to exist, or PickExistingFolder would drop the dialog's answer and the test
  // could not tell that from a dialog that was never asked.
  fs::create_directories(chosen);
  dialogs.AnswerFolder(chosen);
  EXPECT_EQ(PickExistingFolder(DialogFolderPicker(), home.path().string()), chosen);
  ASSERT_EQ(dialogs.Pickers().size(), 1U);
  EXPECT_EQ(dialogs.Pickers()[0].title, "Select Path");
  EXPECT_EQ(dialogs.Pickers()[0].start, home.path().string());
}

// ---- Input checks ------------------------------------------------------------------------------

tFieldVerdict DigitsOnly(const std::string& text) {
  // Empty text has no offending character, so it is valid. That is why the window below starts
  // with its OK button enabled although both edits are empty.
  if (text.find_first_not_of("0123456789") == std::string::npos) return tFieldVerdict::Valid();
  return tFieldVerdict::Invalid("digits only");
}

// A field counts against the form when it is enabled, has a check and fails it. EditB fails but is
// disabled, EditC is enabled but has no check, so both pass.
TEST(FieldValidity, DisabledFieldsAreNeverInvalid) {
  const std::vector<tCheckedField> fields = {
      {"EditA", true, "12", DigitsOnly},
      {"EditB", false, "junk", DigitsOnly},
      {"EditC", true, "junk", nullptr},
  };
  EXPECT_TRUE(OkayAllowed(fields));
  EXPECT_FALSE(FirstFieldProblem(fields).has_value());
  // The copy enables EditB and adds a second failing field at the end. The first problem in list
  // order is reported, so the order in which a form lists its fields decides which control the
  // message names.
  std::vector<tCheckedField> broken = fields;
  broken[1].enabled = true;
  broken.push_back({"EditD", true, "x", DigitsOnly});
  EXPECT_FALSE(OkayAllowed(broken));
  const auto problem = FirstFieldProblem(broken);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->name, "EditB");
  EXPECT_EQ(FieldProblemMessage(*problem), "Error: the task's setting EditB is invalid: digits only");
}

// A small window with two checked edits and an OK button.
struct CheckedWindow {
  CheckedWindow() {
    auto* layout = new QVBoxLayout(&window);
    first = new QLineEdit(&window);
    first->setObjectName("EditFirst");
    // The hint is set before the edit is registered. While the text is invalid the reason takes
    // its place, and the test below expects this text back afterwards.
    first->setToolTip("the first edit's hint");
    second = new QLineEdit(&window);
    second->setObjectName("EditSecond");
    okay = new QPushButton("&Okay", &window);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(okay);
    validity = new tFormValidity(*okay);
    validity->Register(*first, DigitsOnly);
    validity->Register(*second, DigitsOnly);
  }
  // The edits, the button and the layout are children of this dialog and are destroyed with it, so
  // the pointers below are valid as long as the struct lives.
  QDialog window;
  QLineEdit* first;
  QLineEdit* second;
  QPushButton* okay;
  tFormValidity* validity;
};

TEST(FormValidity, InvalidEditsAreRedWithTheirReasonAndOkayFollows) {
  CheckedWindow w;
  // Taken before the first change, as the reference for checking that the painting is fully undone
  // later.
  const QColor normal = w.first->palette().color(QPalette::Text);
  EXPECT_TRUE(w.okay->isEnabled());
  w.first->setText("12a");
  EXPECT_FALSE(w.okay->isEnabled());
  EXPECT_EQ(w.first->palette().color(QPalette::Text), tFormValidity::InvalidTextColor(w.first->palette()));
  EXPECT_NE(w.first->palette().color(QPalette::Text), normal);
  EXPECT_EQ(w.first->toolTip(), "digits only");
  // The second edit is made invalid before the first one is repaired, so the form never becomes
  // valid in between. The button must stay disabled although the edit changed last is fine: the
  // state depends on both fields, not on the latest one.
  w.second->setText("x");
  w.first->setText("12");
  EXPECT_FALSE(w.okay->isEnabled());
  EXPECT_EQ(w.first->palette().color(QPalette::Text), normal);
  EXPECT_EQ(w.first->toolTip(), "the first edit's hint");
  // Disabling the invalid edit makes it count as valid, also through a disabled parent.
  w.second->setEnabled(false);
  EXPECT_TRUE(w.okay->isEnabled());
  EXPECT_NE(w.second->palette().color(QPalette::Text), tFormValidity::InvalidTextColor(w.second->palette()));
  w.second->setEnabled(true);
  EXPECT_FALSE(w.okay->isEnabled());
  // The second edit is not touched directly; its state changes through the window. After
  // re-enabling, its bad text must count again, so the form has to notice changes that reach an
  // edit from its parent.
  w.window.setEnabled(false);
  w.window.setEnabled(true);
  EXPECT_FALSE(w.okay->isEnabled());
  EXPECT_THAT(w.validity->Fields(), testing::SizeIs(2));
  EXPECT_FALSE(w.validity->AllValid());
}

// The colour is derived from the palette's Base colour, and the checks use ranges so the exact
// shades may change. Pure red has a lightness of about half of 255 and would miss the limit on the
// dark base, so a lighter red is needed there, with red still at least 101 above green.
TEST(FormValidity, RedStaysReadableOnADarkTheme) {
  QPalette light;
  light.setColor(QPalette::Base, Qt::white);
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  const QColor onLight = tFormValidity::InvalidTextColor(light);
  const QColor onDark = tFormValidity::InvalidTextColor(dark);
  EXPECT_GT(onLight.red(), 150);
  EXPECT_LT(onLight.green(), 60);
  EXPECT_GT(onDark.lightness(), 128);
  EXPECT_GT(onDark.red(), onDark.green() + 100);
}

// ---- Key filters -------------------------------------------------------------------------------

TEST(KeyFilter, TypedCharactersOutsideTheSetAreDropped) {
  struct Case {
    std::u32string text;
    bool shortcut;
    bool passes;
  };
  // With kEtherTypeCharacters the small x passes and the capital X does not. Control characters
  // such as backspace, tab, delete and return pass, or the edit could not be operated, and so does
  // empty text from keys that produce none. A shortcut passes whatever its letter. Text of several
  // characters passes as a whole or not at all: "08" does, "0g" does not.
  const Case cases[] = {
      {U"0", false, true},   {U"a", false, true},    {U"x", false, true},     {U"X", false, false},
      {U"g", false, false},  {U":", false, false},   {U"\u00e4", false, false}, {U"", false, true},
      {U"\b", false, true},  {U"\t", false, true},   {U"\x7f", false, true},  {U"\r", false, true},
      {U"v", true, true},    {U"X", true, true},     {U"08", false, true},    {U"0g", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypedKeyPasses(c.text, c.shortcut, kEtherTypeCharacters), c.passes)
        << static_cast<unsigned>(c.text.empty() ? 0 : c.text[0]) << " shortcut " << c.shortcut;
  }
  EXPECT_TRUE(TypedKeyPasses(U"F", false, kMACAddressCharacters));
  EXPECT_TRUE(TypedKeyPasses(U":", false, kMACAddressCharacters));
  EXPECT_FALSE(TypedKeyPasses(U"-", false, kMACAddressCharacters));
  EXPECT_FALSE(TypedKeyPasses(U"a", false, kDecimalDigitCharacters));
}

TEST(KeyFilter, AnEditDropsTypedKeysButTakesPastedTextAndShortcuts) {
  QDialog window;
  auto* edit = new QLineEdit(&window);
  InstallKeyFilter(*edit, kEtherTypeCharacters);
  window.show();
  edit->setFocus();
  // Of the seven keys, g and X are dropped and the others arrive in order: 0, 0, 8, 0, 0.
  QTest::keyClicks(edit, "0gX0800");
  EXPECT_EQ(edit->text(), "00800");
  // From "00800", backspace leaves "0080", Left puts the cursor before the final 0 and Delete
  // removes it, which gives "008". The editing keys must therefore get through the filter.
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Left);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), "008");
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), "");
  // The capital X would be dropped if typed, so its presence after pasting shows that the filter
  // looks at keys and not at the resulting text. A format check is still needed for what is
  // pasted. Undo then removes the paste in one step.
  QApplication::clipboard()->setText("0X0800");
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "0X0800");
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "");
}

}  // namespace
}  // namespace vvd::desktop
