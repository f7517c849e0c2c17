// The task selection's decisions: proposed names made unique, typed names kept, and when
// "&Okay" may be pressed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/dialogs/task_selection.h"

namespace vvd::desktop {
namespace {

// Adds the names first and then calls Shown(), so each test starts with the window open over a
// known set of existing tasks and chooses the task type itself.
TaskSelectModel WithTasks(const std::vector<std::string>& names) {
  TaskSelectModel model;
  for (const std::string& name : names) model.AddTaskName(name);
  model.Shown();
  return model;
}

TEST(TaskSelection, ProposalsAreMadeUniqueAgainstNamesOfAnyLetterCase) {
  struct Case {
    std::vector<std::string> existing;
    int index;
    std::string proposed;
  };
  // The plain name wins when it is free, even if its "(1)" is taken; otherwise the lowest free
  // number from 1 is added. With "ANONYMIZE FILES" and "anonymize files (1)" present, the plain
  // name and (1) both collide, so (2) is proposed. "Edit Files" and "Edit Files (2)" leave a gap,
  // which (1) fills.
  const std::vector<Case> cases = {
      {{}, 1, "Anonymize Files"},
      {{}, 2, "Extract Files"},
      {{}, 3, "Edit Files"},
      {{}, 4, "Merge Files"},
      {{}, 5, "Separate Sections"},
      {{"Anonymize Files"}, 1, "Anonymize Files (1)"},
      {{"ANONYMIZE FILES", "anonymize files (1)"}, 1, "Anonymize Files (2)"},
      {{"Merge Files (1)"}, 4, "Merge Files"},
      {{"Edit Files", "Edit Files (2)"}, 3, "Edit Files (1)"},
  };
  for (const Case& c : cases) {
    TaskSelectModel model = WithTasks(c.existing);
    model.IndexChanged(c.index);
    EXPECT_EQ(model.Name(), c.proposed) << c.index;
    EXPECT_TRUE(model.NameSetByTaskSelect());
    EXPECT_TRUE(model.OkayEnabled()) << c.proposed;
    EXPECT_FALSE(model.NameShownRed()) << c.proposed;
  }
}

TEST(TaskSelection, InfoTextFollowsTheChoice) {
  TaskSelectModel model = WithTasks({});
  EXPECT_EQ(model.Info(), "Select a task to process the list of trace files.");
  model.IndexChanged(4);
  EXPECT_EQ(model.Info(), "Merges trace files.");
  model.IndexChanged(2);
  EXPECT_EQ(model.Info(), "Extract specific conversations into new files");
  EXPECT_EQ(TaskChoices()[5].caption, "Separate Multiple PCAPng Sections");
}

TEST(TaskSelection, ATypedNameIsKeptAcrossTypeChangesAndAnEmptiedFieldIsProposedAgain) {
  TaskSelectModel model = WithTasks({});
  model.IndexChanged(1);
  model.NameEdited("My task");
  model.IndexChanged(2);
  EXPECT_EQ(model.Name(), "My task");
  EXPECT_FALSE(model.NameSetByTaskSelect());
  // Emptying the field hands the name back to the model at once, without another IndexChanged, and
  // the proposal fits type 2, chosen while the typed name stood.
  model.NameEdited("");
  EXPECT_EQ(model.Name(), "Extract Files");
  EXPECT_TRUE(model.NameSetByTaskSelect());
  // A proposal is replaced by the next proposal.
  model.IndexChanged(4);
  EXPECT_EQ(model.Name(), "Merge Files");
  // Showing the window again makes the name in the field the user's.
  model.Shown();
  model.IndexChanged(3);
  EXPECT_EQ(model.Name(), "Merge Files");
}

TEST(TaskSelection, OkayNeedsATaskTypeAndAUsableNewName) {
  struct Case {
    int index;
    std::string typed;
    bool okay;
    bool red;
  };
  // Okay and the red mark are judged apart: a duplicate or a slash turns the name red and Okay
  // off, while blanks or a missing type only turn Okay off. Blanks around a name do not count in
  // the duplicate check, so "  Anonymize Files " still collides.
  const std::vector<Case> cases = {
      {1, "Fresh", true, false},
      {1, "anonymize files", false, true},  // duplicate in another letter case
      {1, "  Anonymize Files ", false, true},
      {1, "a/b", false, true},
      {1, "a\\b", false, true},
      {1, "   ", false, false},
      {0, "Fresh", false, false},
  };
  for (const Case& c : cases) {
    TaskSelectModel model = WithTasks({"Anonymize Files"});
    // The type comes first, so for index 1 the field already holds a proposal, which NameEdited
    // then replaces.
    model.IndexChanged(c.index);
    model.NameEdited(c.typed);
    if (c.index >= 1 && c.typed == "   ") {
      // Blanks are not empty: the proposal does not come back, and Okay stays off.
      EXPECT_EQ(model.Name(), "   ");
    }
    EXPECT_EQ(model.OkayEnabled(), c.okay) << c.index << " \"" << c.typed << '"';
    EXPECT_EQ(model.NameShownRed(), c.red) << c.index << " \"" << c.typed << '"';
    // Leaving the field judges the same way (index 0 and blanks stay off).
    model.NameLeft();
    EXPECT_EQ(model.OkayEnabled(), c.okay) << "left: " << c.index << " \"" << c.typed << '"';
  }
}

TEST(TaskSelection, ClearingGoesBackToNoTaskAndNoName) {
  TaskSelectModel model = WithTasks({});
  model.IndexChanged(5);
  model.Clear();
  EXPECT_EQ(model.Index(), 0);
  EXPECT_EQ(model.Name(), "");
  EXPECT_FALSE(model.OkayEnabled());
  // Clear() left the name empty, so choosing type 5 proposes again; the refilled list holds
  // "Separate Sections", which leads to (1).
  model.ClearTaskNames();
  model.AddTaskName("Separate Sections");
  model.IndexChanged(5);
  EXPECT_EQ(model.Name(), "Separate Sections (1)");
}

}  // namespace
}  // namespace vvd::desktop
