// The task list's rules as tables: generated names, the type of a task file, names that cannot
// become task files, the enabling of "Run" and the add buttons, and the pending states.
#include "desktop/tasklist/task_list_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vvd::desktop {
namespace {

// Taken names are compared without regard to case, but the result keeps the wanted spelling:
// "ANONYMIZE FILES" in the list turns "Anonymize Files" into "Anonymize Files (1)". Numbers
// already taken are passed over, and a free name comes back unchanged.
TEST(TaskListRules, UniqueTaskNamesNumberTheTakenNameIgnoringLetterCase) {
  const struct {
    std::vector<std::string> names;
    const char* wanted;
    const char* given;
  } cases[] = {
      {{}, "Anonymize Files", "Anonymize Files"},
      {{"Anonymize Files"}, "Anonymize Files", "Anonymize Files (1)"},
      {{"Anonymize Files", "Anonymize Files (1)"}, "Anonymize Files", "Anonymize Files (2)"},
      {{"ANONYMIZE FILES"}, "Anonymize Files", "Anonymize Files (1)"},
      {{"anonymize files", "Anonymize files (1)"}, "Anonymize Files", "Anonymize Files (2)"},
      {{"Edit Files (1)"}, "Edit Files (1)", "Edit Files (2)"},  // the number is replaced, not added
      {{"Edit Files"}, "Merge Files", "Merge Files"},
  };
  for (const auto& c : cases) EXPECT_EQ(UniqueTaskName(c.wanted, c.names), c.given) << c.wanted;
}

// The match is case sensitive, and a name that matches no task form, the empty one included, gives
// ttNone.
TEST(TaskListRules, TheFormNameGivesTheTypeOnlyWhenSpelledExactly) {
  const struct {
    const char* formName;
    tTaskType type;
  } cases[] = {
      {"FormTaskAnonymize", ttAnonymize}, {"FormTaskExtract", ttExtract}, {"FormTaskEdit", ttEdit},
      {"FormTaskMerge", ttMerge},         {"FormTaskSeparation", ttSeparate}, {"formtaskedit", ttNone},
      {"FORMTASKMERGE", ttNone},          {"", ttNone},                     {"FormPreferences", ttNone},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskTypeOfFormName(c.formName), c.type) << c.formName;
}

// The name becomes a file name in the task folder, so a slash or a directory entry such as ".." is
// refused. Three dots and a backslash are ordinary characters in a Linux file name and pass.
TEST(TaskListRules, NamesThatCannotBeTaskFilesAreRefused) {
  for (const char* bad : {"", ".", "..", "a/b", "/"}) EXPECT_TRUE(TaskNameProblem(bad).has_value()) << bad;
  for (const char* good : {"Anonymize Files (1)", "a.b", "...", "a\\b"})
    EXPECT_FALSE(TaskNameProblem(good).has_value()) << good;
}

// Run needs files and tasks, and records too when an extraction is listed: {2, 2, true, false}
// keeps it off. Add follows the files, and the quick buttons are visible only while there are no
// tasks. Extract follows the records alone, so {0, 1, false, true} enables it without a file.
TEST(TaskListRules, RunAndQuickAddFollowFilesTasksAndRecords) {
  const struct {
    TaskButtonsInput input;
    bool run, add, visible, anonymize, extract;
  } cases[] = {
      {{0, 0, false, false}, false, false, true, false, false},
      {{2, 0, false, false}, false, true, true, true, false},
      {{2, 0, false, true}, false, true, true, true, true},
      {{2, 1, false, false}, true, true, false, true, false},
      {{0, 1, false, true}, false, false, false, false, true},
      {{2, 2, true, false}, false, true, false, true, false},  // an extraction without records
      {{2, 2, true, true}, true, true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input.FileRows << " files, " << c.input.Tasks << " tasks");
    const TaskButtonsState state = TaskButtons(c.input);
    EXPECT_EQ(state.Run, c.run);
    EXPECT_EQ(state.Add, c.add);
    EXPECT_EQ(state.QuickAddVisible, c.visible);
    EXPECT_EQ(state.QuickAnonymize, c.anonymize);
    // Edit and merge share the anonymize column because all three depend only on files being
    // listed.
    EXPECT_EQ(state.QuickEdit, c.anonymize);
    EXPECT_EQ(state.QuickMerge, c.anonymize);
    EXPECT_EQ(state.QuickExtract, c.extract);
  }
}

}  // namespace
}  // namespace vvd::desktop
