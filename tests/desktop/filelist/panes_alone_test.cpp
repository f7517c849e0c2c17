// The main window's panes built without a main window, as a test builds them: each attached to
// a file set, preferences and a dialog service of the test's own (the program's dialog service,
// installed meanwhile, sees nothing), reporting to a details pane of their own.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeView>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>

#include "desktop/filedetails/file_details_pane.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/filelist/file_list_pane.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/program_paths.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/fixed_preferences.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/tasklist/task_list_model.h"
#include "desktop/tasklist/task_list_pane.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr std::int64_t kStart = 1'488'628'800;  // 2017-03-04 12:00:00 UTC

class PanesAlone : public testing::Test {
protected:
  PanesAlone() {
    paths_.TaskDataPath = (home_.path() / "tasks").string() + "/";
    paths_.DefaultsPath = (home_.path() / "defaults").string() + "/";
    fs::create_directories(paths_.TaskDataPath);
    details_.Attach();
    files_.Attach({*set_, own_, preferences_, details_.Controller(), [this] { return taskCount_; }});
    tasks_.Attach({*set_, paths_, own_, preferences_, files_.Controller(), details_.Controller()});
  }
  // As the main window goes: the views let go of their rows before the set frees the entries.
  ~PanesAlone() override {
    files_.DetachView();
    tasks_.DetachView();
    set_.reset();
  }
  std::string Write(const std::string& relative, std::int64_t start) {
    fs::create_directories((dir_ / relative).parent_path());
    return dir_.writeFile(relative, test::PcapBytes(test::AckFrames(3, start))).string();
  }
  FileListModel& Files() { return files_.Controller().Model(); }
  std::string Log() { return Find<QPlainTextEdit>(&details_, "RichEditLog")->toPlainText().toStdString(); }

  test::ScopedHome home_;
  test::TempDir dir_;
  ProgramPaths paths_;
  test::FixedPreferences preferences_;
  // The pane's own service, and the program's service in use, which must see nothing.
  test::ScriptedDialogs own_;
  test::ScriptedDialogs installed_;
  std::unique_ptr<tTracefileSetLoader> set_ = std::make_unique<tTracefileSetLoader>(tTracefileSetLoader::kDefaultBatchSize);
  std::int32_t taskCount_ = 0;
  FileDetailsPane details_;
  FileListPane files_;
  TaskListPane tasks_;
};

TEST_F(PanesAlone, TheFileListWorksWithThePreferencesAndDialogsItWasGiven) {
  preferences_.values.IncludeSubdirectories.checked = false;
  const std::string a = Write("top/a.pcap", kStart);
  Write("top/sub/b.pcap", kStart + 10);
  QSignalSpy panels(&files_.Controller(), &FileListController::statusPanelChanged);
  own_.AnswerBox(BoxButton::Yes);
  files_.Controller().DropFiles({(dir_ / "top").string()});

  EXPECT_THAT(own_.BoxTexts(), ElementsAre(AddDirectoryQuestion((dir_ / "top").string())));
  EXPECT_THAT(installed_.BoxTexts(), IsEmpty());
  ASSERT_EQ(Files().RowCount(), 1);  // no subfolder, as these preferences say
  EXPECT_EQ(Files().Row(0).Entry->FullName(), a);
  EXPECT_EQ(files_.currentWidget(), Find<QWidget>(&files_, "TabSheetFileList"));
  // The scan reported on the details pane it was given, the status bar's texts went out.
  EXPECT_THAT(Log(), HasSubstr("Completed scanning file \"a.pcap\""));
  std::map<int, QString> shown;
  for (const QList<QVariant>& panel : panels) shown[panel.at(0).toInt()] = panel.at(1).toString();
  EXPECT_EQ(shown[1], "Status: Idle");
  EXPECT_EQ(shown[2], "Files: 1");
  EXPECT_EQ(shown[3], "");
  EXPECT_EQ(files_.objectName(), "PageControlFileList");
}

TEST_F(PanesAlone, TheTaskListAsksItsOwnDialogsUnlessItsPreferencesSayNotTo) {
  Write("t/a.pcap", kStart);
  files_.Controller().AddDirectoryFiles((dir_ / "t").string());
  files_.Controller().FinishFileLoading();
  QWidget editForm;
  editForm.setObjectName("FormTaskEdit");
  for (const char* name : {"first", "second"}) {
    const std::string file = paths_.TaskDataPath + name + ".task";
    ASSERT_TRUE(tFormStorageManager(editForm).storeFormToDB(file));
    ASSERT_TRUE(tasks_.Controller().LoadTaskFromFile(file));
  }
  tasks_.Controller().UpdatePendingStatuses();
  EXPECT_EQ(Files().Row(0).Status, psTaskPending);
  EXPECT_TRUE(Find<QPushButton>(&tasks_, "ButtonExecuteTasks")->isEnabled());

  auto& view = *Find<QTreeView>(&tasks_, "VSTTaskList");
  const auto removeFirst = [&] {
    view.selectionModel()->select(tasks_.Controller().Model().index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Find<QPushButton>(&tasks_, "ButtonRemoveTask")->click();
  };
  own_.AnswerBox(BoxButton::Yes);
  removeFirst();
  EXPECT_THAT(own_.BoxTexts(), ElementsAre("Do you really want to remove this task?"));
  preferences_.advanced.insert("ToggleAdvDoNotAskWhenRemovingTasks");
  removeFirst();
  EXPECT_EQ(own_.BoxTexts().size(), 1U);
  EXPECT_THAT(installed_.BoxTexts(), IsEmpty());
  EXPECT_EQ(tasks_.Controller().Model().rowCount(), 0);
  EXPECT_EQ(Files().Row(0).Status, psNoTaskAssigned);
}

}  // namespace
}  // namespace vvd::desktop
