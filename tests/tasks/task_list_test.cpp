#include "tasks/task_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const tTaskListManager& list) {
  std::vector<std::string> names;
  for (std::int32_t i = 1; i <= list.count(); ++i) {
    EXPECT_EQ(list.getTask(i)->TaskIndex(), i);
    names.push_back(list.getTask(i)->TaskName());
  }
  return names;
}

void AddTasks(tTaskListManager& list, std::initializer_list<const char*> names) {
  for (const char* name : names) list.addTask(std::make_unique<tTaskEntry>(name, ttExtract));
}

TEST(TaskList, AddsNumbersAndFindsTasksFromOne) {
  tTaskListManager list("/tmp/tasks/");
  auto& added = list.addTask(std::make_unique<tTaskEntry>("first", ttEdit));
  EXPECT_EQ(added.TaskIndex(), 1);
  EXPECT_EQ(added.Status(), tsNew);
  EXPECT_EQ(added.ParameterFile(), "");
  AddTasks(list, {"second"});
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.getTask(0), nullptr);
  EXPECT_EQ(list.getTask(3), nullptr);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"first", "second"}));
}

// The desktop program removes by the index it holds: after one removal a later index must
// still name the task at that place.
TEST(TaskList, RemovalRenumbersTheTasksAfterIt) {
  tTaskListManager list("");
  AddTasks(list, {"a", "b", "c", "d"});
  tTaskEntry* d = list.getTask(4);
  list.removeTask(2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c", "d"}));
  list.removeTask(d->TaskIndex());
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c"}));
  EXPECT_THROW(list.removeTask(0), RangeError);
  EXPECT_THROW(list.removeTask(3), RangeError);
}

TEST(TaskList, ExchangeAndMoveUsePositionsFromZeroAndRenumber) {
  tTaskListManager list("");
  AddTasks(list, {"a", "b", "c"});
  list.ExchangeTasks(0, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"c", "b", "a"}));
  list.MoveTaskToIndex(2, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_THROW(list.ExchangeTasks(0, 3), RangeError);
  EXPECT_THROW(list.MoveTaskToIndex(-1, 0), RangeError);
  list.clear();
  EXPECT_EQ(list.count(), 0);
}

struct RemoveCase {
  const char* name;
  const char* fileFolder;  // below the test folder; the task folder is "tasks"
  bool createFile;
  const char* taskFolderSpelling;  // how the task folder is given, below the test folder
  bool fileStays;
};

class RemoveTaskFile : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveTaskFile, DeletesOnlyTaskFilesOfTheTaskFolder) {
  const RemoveCase& c = GetParam();
  test::TempDir dir;
  fs::create_directories(dir / "tasks" / "sub");
  fs::create_directories(dir / "elsewhere");
  const fs::path file = dir / c.fileFolder / "task.json";
  if (c.createFile) dir.writeFile(std::string(c.fileFolder) + "/task.json", "{}");
  tTaskListManager list((dir.path() / "").string() + c.taskFolderSpelling);
  AddTasks(list, {"keep", "remove"});
  list.getTask(2)->setParameterFile(file.string());
  list.removeTask(2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(fs::exists(file), c.createFile && c.fileStays);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveTaskFile,
    ::testing::Values(RemoveCase{"InTaskFolder", "tasks", true, "tasks/", false},
                      RemoveCase{"FolderWithoutDelimiter", "tasks", true, "tasks", false},
                      RemoveCase{"FolderSpelledWithDots", "tasks", true, "elsewhere/../tasks/", false},
                      RemoveCase{"Elsewhere", "elsewhere", true, "tasks/", true},
                      RemoveCase{"SubfolderOfTaskFolder", "tasks/sub", true, "tasks/", true},
                      RemoveCase{"MissingFile", "tasks", false, "tasks/", true}),
    [](const testing::TestParamInfo<RemoveCase>& param) { return std::string(param.param.name); });

TEST(TaskList, ATaskFolderThatIsAFolderOfTheFileIsNotDeleted) {
  test::TempDir dir;
  fs::create_directories(dir / "tasks" / "inner");
  tTaskListManager list((dir / "tasks").string());
  AddTasks(list, {"folder"});
  list.getTask(1)->setParameterFile((dir / "tasks" / "inner").string());
  list.removeTask(1);
  EXPECT_TRUE(fs::is_directory(dir / "tasks" / "inner"));
  EXPECT_EQ(list.count(), 0);
}

TEST(TaskList, AFileListedTwiceIsDeletedWithItsLastEntryOnly) {
  test::TempDir dir;
  fs::create_directories(dir / "tasks");
  dir.writeFile("tasks/twice.task", "{}");
  tTaskListManager list((dir / "tasks").string());
  AddTasks(list, {"twice", "other", "twice"});
  // The second entry names the same file through another spelling.
  list.getTask(1)->setParameterFile((dir / "tasks" / "twice.task").string());
  list.getTask(3)->setParameterFile((dir / "tasks" / "." / "twice.task").string());
  list.removeTask(1);
  EXPECT_TRUE(fs::exists(dir / "tasks" / "twice.task"));
  list.removeTask(2);
  EXPECT_FALSE(fs::exists(dir / "tasks" / "twice.task"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"other"}));
}

}  // namespace
}  // namespace vvd
