// The files corvane writes besides captures (task files, their export and import, the
// anonymisation's settings file and list exports, the summary's CSV export, the preferences)
// leave the user's files beside them alone, also those whose names look like temporary files,
// however old. What a killed run of ours left under a written file's temporary names goes with the
// next run that writes that file, where the file is written under a temporary name; files written
// in place (SQLite's own transaction: the other forms' task files, the preferences) make none.
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anonymization/anon_list_files.h"
#include "anonymization/anonymize_settings_file.h"
#include "anonymization/subnet_replacement.h"
#include "desktop/app/form_main.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/app/program_entry.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/window_registry.h"
#include "desktop/summary/summary_csv_export.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/support/summary_fixture.h"
#include "desktop/support/summary_lists.h"
#include "desktop/tasklist/task_list_controller.h"
#include "desktop/tasklist/task_list_model.h"
#include "support/files_beside_outputs.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;

class FilesBesideWrittenFiles : public testing::Test {
protected:
  void SetUp() override {
    windows_ = CreateProgramWindows(CommandLine());
    ASSERT_NE(windows_, nullptr);
    main_ = MainWindowOf(*windows_);
  }
  void TearDown() override { windows_.reset(); }

  TaskListController& Tasks() { return main_->TaskList(); }
  template <class T>
  T& Form(WindowId id) {
    return *windows_->Find<T>(id);
  }
  // The task folder becomes Folder, as the preferences set it.
  void UseTaskFolder(const fs::path& Folder) {
    auto& preferences = Form<TFormPreferences>(WindowId::FormPreferences);
    test::Find<QLineEdit>(&preferences, "EditPathTaskFiles")->setText(QString::fromStdString(Folder.string()));
    ApplyPreferences(*main_);
    ASSERT_EQ(Tasks().Manager().TaskDataPath(), Folder.string() + "/");
  }
  // An edit task saved outside the folders the rows write into, in the list and selected.
  void ListAndSelectATask() {
    const std::string file = (home_.path() / "listed.task").string();
    ASSERT_TRUE(Form<TFormTaskEdit>(WindowId::FormTaskEdit).SaveSettings(file));
    ASSERT_TRUE(Tasks().LoadTaskFromFile(file));
    QTreeView& view = *test::Find<QTreeView>(main_, "VSTTaskList");
    view.selectionModel()->select(Tasks().Model().index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  test::TempDir dir_;
  std::unique_ptr<ProgramWindows> windows_;
  TFormMain* main_ = nullptr;
};

TEST_F(FilesBesideWrittenFiles, StayAndOnlyOurLeftoversGo) {
  struct Writer {
    const char* name;
    std::string file;       // the written file's name
    bool underTemporary;    // written under a temporary name, then put in place
    // Prepares what writing into Folder needs (before the files beside are placed).
    std::function<void(const fs::path& Folder)> prepare;
    std::function<void(const fs::path& Target)> write;
  };
  const auto nothing = [](const fs::path&) {};
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 4, 2);
  const std::string outside = (home_.path() / "outside.task").string();
  ASSERT_TRUE(Form<TFormTaskEdit>(WindowId::FormTaskEdit).SaveSettings(outside));

  const std::vector<Writer> writers = {
      {"the anonymisation's task file", "anonymize.task", true, nothing,
       [](const fs::path& target) {
         TFormTaskAnonymize form;
         EXPECT_TRUE(form.SaveSettings(target.string())) << form.LastError();
       }},
      {"another form's task file", "edit.task", false, nothing,
       [this](const fs::path& target) {
         EXPECT_TRUE(Form<TFormTaskEdit>(WindowId::FormTaskEdit).SaveSettings(target.string()));
       }},
      {"a task exported", "exported.task", true, [this](const fs::path&) { ListAndSelectATask(); },
       [this](const fs::path& target) {
         dialogs_.AnswerSave(target.string());
         Tasks().MenuTaskExportClick();
       }},
      {"a task imported into the task folder", "outside.task", true,
       [this](const fs::path& folder) { UseTaskFolder(folder); },
       [this, &outside](const fs::path&) {
         dialogs_.AnswerOpen({outside});
         Tasks().MenuTaskImportClick();
       }},
      {"the preferences", "preferences.db", false, nothing,
       [this](const fs::path& target) {
         EXPECT_TRUE(Form<TFormPreferences>(WindowId::FormPreferences).SavePreferences(target.string()));
       }},
      {"the anonymisation's settings file", "anonymize.ini", true, nothing,
       [](const fs::path& target) { SaveAnonymizeSettingsFile(target.string(), tAnonymizeParameters{}, false, true); }},
      {"a replacement list exported", "macs.csv", true, nothing,
       [](const fs::path& target) { EXPECT_EQ(anon::WriteListFileBytes(target.string(), "00:11:22:33:44:55\r\n"), ""); }},
      {"a subnet list exported", "subnets.csv", true, nothing,
       [](const fs::path& target) {
         tIPv4SubnetHandler subnets;
         subnets.SaveToCSVFile(target.string());
       }},
      {"a summary list exported", "endpoints.csv", true, nothing,
       [&storage](const fs::path& target) {
         const auto model = test::Listed(SummaryPage::IPv4Endpoints, storage);
         EXPECT_EQ(ExportSummaryListToCsv(*model, NumberFormat{}, target.string()), "");
       }},
  };
  int n = 0;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    // A folder of its own, which no run of this test wrote into before.
    const fs::path folder = dir_ / ("folder " + std::to_string(++n));
    fs::create_directories(folder);
    writer.prepare(folder);
    const test::FilesBesideOutput beside = test::PlaceFilesBesideOutput(folder, writer.file);
    std::vector<std::string> expected = beside.users;
    if (!writer.underTemporary) expected.insert(expected.end(), beside.ours.begin(), beside.ours.end());
    expected.push_back(writer.file);
    std::sort(expected.begin(), expected.end());

    dialogs_.Clear();
    writer.write(folder / writer.file);
    EXPECT_EQ(test::EntryNamesIn(folder), expected);
    for (const std::string& name : beside.users) EXPECT_TRUE(test::StillAsPlaced(folder, name)) << name;
    EXPECT_TRUE(dialogs_.BoxTexts().empty()) << dialogs_.BoxTexts().front();
  }
}

}  // namespace
}  // namespace vvd::desktop
