// The task list in the main window with the program's real forms: task files saved by the forms
// are loaded into the list, F9 runs them over small captures, and the outputs are read back. Also
// loading task files, removing and importing them, and the busy state during a run.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/forms/merge/task_merge_form.h"
#include "desktop/forms/separate/task_separation_form.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/busy_state.h"
#include "desktop/shell/paint_pacer.h"
#include "desktop/app/form_main.h"
#include "desktop/app/main_window_preferences.h"
#include "desktop/app/program_entry.h"
#include "desktop/preferences/preferences_form.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/tasklist/task_list_controller.h"
#include "desktop/tasklist/task_list_model.h"
#include "desktop/tasklist/task_runner.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "loader/loader_factory.h"
#include "filters/csv_filter_file.h"
#include "loader/pcap_builder.h"
#include "parser/frame_builder.h"
#include "platform/file_info.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Find;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* kParseError = "Error: could not parse task file specified in command line parameter, ignoring.";

// A capture "both.pcapng" of two sections.
struct TwoSections {
  std::string first = test::PcapngBytes(test::AckFrames(3, 1'700'000'000), {"first half"});
  std::string second = test::PcapngBytes(test::AckFrames(2, 1'700'000'100), {"second half"});
  std::string path;
};

class TaskListWindow : public testing::Test {
protected:
  void SetUp() override {
    windows_ = CreateProgramWindows(CommandLine());
    ASSERT_NE(windows_, nullptr);
    main_ = MainWindowOf(*windows_);
  }
  void TearDown() override { windows_.reset(); }

  struct Reading {
    std::size_t frames = 0;
    tLoaderStatus status = lsUnknown;
  };
  // Every frame of a capture through the engine's reader, and how the reader ended.
  static Reading ReadCapture(const fs::path& path) {
    Reading reading;
    std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
    if (!loader || !loader->openFile()) return reading;
    loader->readTraceFileheader();
    while (!loader->isEOF() && !loader->ReadFailed()) {
      loader->readBatchFromDisk();
      reading.frames += static_cast<std::size_t>(loader->FramesAvailable());
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) loader->getRawFrame(i);
    }
    reading.status = loader->Status();
    return reading;
  }

  TaskListController& Tasks() { return main_->TaskList(); }
  std::string TaskFolder() { return Tasks().Manager().TaskDataPath(); }
  template <class T>
  T& Form(WindowId id) {
    return *windows_->Find<T>(id);
  }

  std::string Capture(const std::string& name, std::string bytes, std::int64_t fileSeconds = 0) {
    const std::string path = dir_.writeFile(name, bytes).string();
    if (fileSeconds != 0) platform::SetFileModificationTime(path, {fileSeconds, 0});
    return path;
  }
  void AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) main_->FileList().AddTraceFile(path);
    main_->FileList().FinishFileLoading();
  }
  void ExpectSectionsSeparated(const TwoSections& both);
  tTracefileEntry& Entry(const std::string& path) {
    tTracefileList& list = main_->TraceSetLoader().FileList();
    for (std::int32_t i = 1; i <= list.Count(); ++i)
      if (list.getFile(i).FullName() == path) return list.getFile(i);
    throw std::runtime_error("no entry " + path);
  }
  void SetOutputFolder(QWidget& form, const fs::path& folder, const std::string& pattern) {
    Find<QRadioButton>(&form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
    // The anonymisation form names its folder edit without "Absolute".
    auto* edit = form.findChild<QLineEdit*>("LabeledEditOutputToAbsoluteDirectory");
    if (edit == nullptr) edit = Find<QLineEdit>(&form, "LabeledEditOutputToDirectory");
    edit->setText(QString::fromStdString(folder.string()));
    Find<QLineEdit>(&form, "EditOutputFilename")->setText(QString::fromStdString(pattern));
  }
  std::string SaveTask(QWidget& form, const std::string& name) {
    const std::string file = TaskFolder() + name + ".task";
    bool saved = false;
    if (auto* edit = dynamic_cast<TFormTaskEdit*>(&form)) saved = edit->SaveSettings(file);
    if (auto* separate = dynamic_cast<TFormTaskSeparation*>(&form)) saved = separate->SaveSettings(file);
    if (auto* anonymize = dynamic_cast<TFormTaskAnonymize*>(&form)) saved = anonymize->SaveSettings(file);
    EXPECT_TRUE(saved) << file;
    return file;
  }
  // An extraction task of the session 10.0.0.1:40001 - 10.0.0.200:80 of the scanned files, a file
  // per conversation into dir_/x, saved by the form and added to the list.
  void AddExtractionTask(const std::string& name) {
    auto& form = Form<TFormTaskExtract>(WindowId::FormTaskExtract);
    form.setConversationStore(&main_->TraceSetLoader().ConversationStore());
    form.setFileList(&main_->TraceSetLoader().FileList());
    tFrameFilter filter;
    ASSERT_TRUE(ParseCSVFilterLine("10.0.0.1,40001,10.0.0.200,80", cpmSocketPair, ",", filter));
    form.AddFilterFromSummary(filter);
    Find<QRadioButton>(&form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
    Find<QLineEdit>(&form, "LabeledEditOutputToAbsoluteDirectory")->setText(QString::fromStdString((dir_ / "x").string()));
    const std::string file = TaskFolder() + name + ".task";
    ASSERT_TRUE(form.SaveSettings(file));
    ASSERT_TRUE(Tasks().LoadTaskFromFile(file));
  }

  std::vector<std::string> TaskNames() {
    std::vector<std::string> names;
    for (const TaskListRow& row : Tasks().Model().Rows()) names.push_back(row.Task->TaskName());
    return names;
  }
  void SelectFile(int row) {
    QTreeView& view = *Find<QTreeView>(main_, "VSTTraceFilelist");
    view.selectionModel()->select(main_->FileList().Model().index(row, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void SelectTask(int row) {
    QTreeView& view = *Find<QTreeView>(main_, "VSTTaskList");
    view.selectionModel()->select(Tasks().Model().index(row, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  // The names of the files in folder, sorted.
  static std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
      if (item.is_regular_file()) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Answers the next modal showing of form: Okay when the form lets it through, else Cancel
  // (and the test fails), so a form that refuses never leaves the test waiting.
  static void AnswerFormOnceShown(QDialog& form, bool okay) {
    QTimer::singleShot(0, &form, [&form, okay] {
      auto* button = Find<QPushButton>(&form, "ButtonOkay");
      if (!okay || !button->isEnabled()) {
        if (okay) ADD_FAILURE() << "Okay is disabled";
        form.reject();
        return;
      }
      button->click();
    });
  }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  test::TempDir dir_;
  std::unique_ptr<ProgramWindows> windows_;
  TFormMain* main_ = nullptr;
};

TEST_F(TaskListWindow, AnEditWithTheOriginalFileTimeGivesEachOutputItsInputsTime) {
  const std::string a = Capture("a.pcap", test::PcapBytes(test::AckFrames(3, 1'700'000'000)), 1'600'000'000);
  const std::string b = Capture("b.pcap", test::PcapBytes(test::AckFrames(2, 1'700'000'100)), 1'650'000'000);
  AddFiles({a, b});
  auto& form = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  SetOutputFolder(form, dir_ / "out", "<filename>_edited");
  Find<QCheckBox>(&form, "CheckBoxSetFileDateTo")->setChecked(true);
  Find<QComboBox>(&form, "ComboBoxSetFileTimestampScope")->setCurrentIndex(0);
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "timed")));
  EXPECT_TRUE(Find<QPushButton>(main_, "ButtonExecuteTasks")->isEnabled());

  Find<QAction>(main_, "ActionRunTask")->trigger();
  const std::pair<std::string, std::int64_t> expected[] = {{"a_edited.pcapng", 1'600'000'000},
                                                           {"b_edited.pcapng", 1'650'000'000}};
  for (const auto& [name, seconds] : expected) {
    const auto time = platform::FileModificationTime((dir_ / "out" / name).string());
    ASSERT_TRUE(time) << name;
    EXPECT_EQ(time->seconds, seconds) << name;
  }
  EXPECT_EQ(test::FramesInPcapng(dir_ / "out" / "a_edited.pcapng"), 3U);
  EXPECT_EQ(Entry(a).ProcessingStatus(), psTaskComplete);
  EXPECT_EQ(main_->StatusPanel(1).text().toStdString(), "Status: Idle");
  EXPECT_THAT(Find<QPlainTextEdit>(main_, "RichEditLog")->toPlainText().toStdString(),
              HasSubstr("Completed processing file \"" + b + "\" with 0 errors"));
}

TEST_F(TaskListWindow, TwoTasksOfOneFormEachWriteIntoTheirOwnFolder) {
  const std::string a = Capture("a.pcap", test::PcapBytes(test::AckFrames(1, 1'700'000'000)));
  const std::string b = Capture("b.pcap", test::PcapBytes(test::AckFrames(1, 1'700'000'010)));
  AddFiles({a, b});
  struct Case {
    const char* what;
    QDialog& form;
  };
  const Case cases[] = {{"edit", Form<TFormTaskEdit>(WindowId::FormTaskEdit)},
                        {"anonymisation", Form<TFormTaskAnonymize>(WindowId::FormTaskAnonymize)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string task = c.what;
    Find<QRadioButton>(&c.form, "RadioButtonFileOutputToSubdirectory")->setChecked(true);
    Find<QLineEdit>(&c.form, "EditOutputFilename")->setText("<taskname>_<tasknumber>_<count>");
    Find<QLineEdit>(&c.form, "LabeledEditOutputToSubdirectory")->setText(QString::fromStdString(task + "One"));
    const std::string first = SaveTask(c.form, task + "_first");
    Find<QLineEdit>(&c.form, "LabeledEditOutputToSubdirectory")->setText(QString::fromStdString(task + "Two"));
    SaveTask(c.form, task + "_second");
    while (!TaskNames().empty()) {
      SelectTask(0);
      dialogs_.AnswerBox(BoxButton::Yes);
      Find<QPushButton>(main_, "ButtonRemoveTask")->click();
    }
    ASSERT_TRUE(Tasks().LoadTaskFromFile(first));
    ASSERT_TRUE(Tasks().LoadTaskFromFile(task + "_second.task"));  // a bare name is looked up in the task folder
    EXPECT_THAT(TaskNames(), ElementsAre(task + "_first", task + "_second"));

    const RunOutcome outcome = Tasks().ActionRunTaskExecute();
    ASSERT_EQ(outcome.Tasks.size(), 2U);
    EXPECT_FALSE(outcome.AnyProblem());
    EXPECT_THAT(FileNames(dir_ / (task + "One")), ElementsAre(task + "_first_1_1.pcapng", task + "_first_1_2.pcapng"));
    EXPECT_THAT(FileNames(dir_ / (task + "Two")), ElementsAre(task + "_second_2_1.pcapng", task + "_second_2_2.pcapng"));
  }
}

TEST_F(TaskListWindow, AnAnonymisationSavedByItsFormGivesCorpusCapturesBackWithEveryFrame) {
  // The two smallest captures of IPv4 over Ethernet, copied beside the test under names of
  // their own, so the scan writes nothing next to the corpus.
  const auto ipv4 = [](std::string_view chain) { return chain.starts_with("eth:ethertype:ip:"); };
  std::vector<fs::path> captures = test::CorpusCapturesOf(ipv4, 64 * 1024);
  if (captures.size() < 2) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no two small captures of IPv4";
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < 2; ++i)
    inputs.push_back(Capture("capture" + std::to_string(i + 1) + captures[i].extension().string(), test::ReadFileBytes(captures[i])));
  AddFiles(inputs);
  auto& form = Form<TFormTaskAnonymize>(WindowId::FormTaskAnonymize);
  ASSERT_EQ(form.objectName(), "FormTaskAnonymize");  // the task type comes from it
  SetOutputFolder(form, dir_ / "anon", "<filename>_anon");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "anonymise")));
  EXPECT_TRUE(Find<QPushButton>(main_, "ButtonExecuteTasks")->isEnabled());

  Find<QAction>(main_, "ActionRunTask")->trigger();
  EXPECT_THAT(dialogs_.BoxTexts(), testing::IsEmpty());
  for (const std::string& input : inputs) {
    const Reading original = ReadCapture(input);
    ASSERT_GT(original.frames, 0U) << input;
    const fs::path output = dir_ / "anon" / (fs::path(input).stem().string() + "_anon.pcapng");
    const Reading anonymised = ReadCapture(output);
    EXPECT_EQ(anonymised.status, lsSuccess) << output;
    EXPECT_EQ(anonymised.frames, original.frames) << output;
    EXPECT_EQ(test::FramesInPcapng(output), original.frames) << output;
    EXPECT_NE(test::ReadFileBytes(output), test::ReadFileBytes(input)) << output;
    EXPECT_EQ(Entry(input).ProcessingStatus(), psTaskComplete) << input;
  }
}

TEST_F(TaskListWindow, TheInstantAnonymisationShowsItsFormAndOkayAddsTheTask) {
  AddFiles({Capture("a.pcap", test::PcapBytes(test::AckFrames(2, 1'700'000'000)))});
  auto& form = Form<TFormTaskAnonymize>(WindowId::FormTaskAnonymize);
  AnswerFormOnceShown(form, false);
  Find<QAction>(main_, "MenuTaskInstantAnonymize")->trigger();
  EXPECT_TRUE(TaskNames().empty());
  EXPECT_FALSE(fs::exists(TaskFolder() + "Anonymize Files.task"));

  for (const char* name : {"ButtonQuickAddAnonymizationTask", "MenuTaskInstantAnonymize"}) {
    AnswerFormOnceShown(form, true);
    if (auto* action = main_->findChild<QAction*>(name)) action->trigger();
    else Find<QCommandLinkButton>(main_, name)->click();
  }
  EXPECT_THAT(TaskNames(), ElementsAre("Anonymize Files", "Anonymize Files (1)"));
  for (const TaskListRow& row : Tasks().Model().Rows()) {
    EXPECT_EQ(row.Task->TaskType(), ttAnonymize);
    EXPECT_TRUE(fs::exists(row.Task->ParameterFile())) << row.Task->ParameterFile();
  }
  EXPECT_EQ(main_->TraceSetLoader().FileList().getFile(1).ProcessingStatus(), psTaskPending);
  EXPECT_THAT(dialogs_.BoxTexts(), testing::IsEmpty());
}

// A separation task into dir_/split run over the listed files: both sections of the capture come
// back byte for byte.
void TaskListWindow::ExpectSectionsSeparated(const TwoSections& both) {
  auto& form = Form<TFormTaskSeparation>(WindowId::FormTaskSeparation);
  SetOutputFolder(form, dir_ / "split", "<filename>_<sectionid>");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "split")));
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Complete) << outcome.Tasks[0].Message;
  EXPECT_EQ(test::ReadFileBytes(dir_ / "split" / "both_1.pcapng"), both.first);
  EXPECT_EQ(test::ReadFileBytes(dir_ / "split" / "both_2.pcapng"), both.second);
  EXPECT_EQ(Entry(both.path).ProcessingStatus(), psTaskComplete);
}

TEST_F(TaskListWindow, ASeparationGivesTheHalvesBackByteForByteAndLeavesOtherFilesNotRelevant) {
  TwoSections both;
  both.path = Capture("both.pcapng", both.first + both.second);
  const std::string plain = Capture("plain.pcap", test::PcapBytes(test::AckFrames(2, 1'700'000'200)));
  AddFiles({both.path, plain});
  ExpectSectionsSeparated(both);
  EXPECT_EQ(Entry(plain).ProcessingStatus(), psTaskSkipped);
}

// The folder's intelligence database says the file has one section (rows changed or lost since
// its scan): the separation reads the structure again and writes both halves.
TEST_F(TaskListWindow, ASeparationDropsNoSectionTheDatabaseNoLongerRecords) {
  TwoSections both;
  both.path = Capture("both.pcapng", both.first + both.second);
  {
    tIntelDBParameters database;
    database.initialize();
    tTracefileEntry scan(both.path, database, 0);
    scan.ReadFileDetails();
    ASSERT_EQ(scan.PCAPngStatistics().SectionCount, 2);
  }
  {
    db::Connection connection((dir_ / LocalIntelDBFileName()).string(), db::OpenMode::ReadWrite);
    connection.execute("DELETE FROM blockchainentries WHERE blocktypeid=168627466 AND sectionstartoffset>0; "
                       "UPDATE pcapngfilestatistics SET sectioncount=1;");
  }
  AddFiles({both.path});
  ASSERT_EQ(Entry(both.path).PCAPngStatistics().SectionCount, 1) << "the structure comes from the changed rows";
  ExpectSectionsSeparated(both);
}

TEST_F(TaskListWindow, AMergeHoldsTheFramesOfEveryFileAndTheRowsTellItsEnd) {
  const std::string a = Capture("a.pcapng", test::PcapngBytes(test::AckFrames(3, 1'700'000'000)));
  const std::string b = Capture("b.pcapng", test::PcapngBytes(test::AckFrames(4, 1'700'000'100)));
  AddFiles({a, b});
  auto& form = Form<TFormTaskMerge>(WindowId::FormTaskMerge);
  const std::string file = TaskFolder() + "merge.task";
  form.LoadSettings(file);
  form.PrepareMapper(main_->TraceSetLoader().FileList());
  Find<QRadioButton>(&form, "RadioButtonMergeModeConcatenate")->setChecked(true);
  Find<QLineEdit>(&form, "EditOutputFilename")->setText(QString::fromStdString((dir_ / "merged.pcapng").string()));
  ASSERT_TRUE(form.SaveSettings(file));
  form.DiscardMapper();
  ASSERT_TRUE(Tasks().LoadTaskFromFile(file));

  std::vector<tProcessingStatus> during;
  Tasks().setProgressObserver([&] { during.push_back(Entry(a).ProcessingStatus()); });
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Complete) << outcome.Tasks[0].Message;
  EXPECT_EQ(test::FramesInPcapng(dir_ / "merged.pcapng"), 7U);
  EXPECT_EQ(Entry(a).ProcessingStatus(), psTaskComplete);
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during.front(), psTaskProcessing);
}

TEST_F(TaskListWindow, TaskFilesThatNameNoFormAreRefusedWithTheBox) {
  const std::string text = dir_.writeFile("notes.task", "just some text\n").string();
  EXPECT_FALSE(Tasks().LoadTaskFromFile(text));
  QWidget other;
  other.setObjectName("FormSomethingElse");
  const std::string foreign = (dir_ / "foreign.task").string();
  {
    tFormStorageManager store(other);
    ASSERT_TRUE(store.storeFormToDB(foreign));
  }
  EXPECT_FALSE(Tasks().LoadTaskFromFile(foreign));
  EXPECT_FALSE(Tasks().LoadTaskFromFile((dir_ / "missing.task").string()));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(kParseError, kParseError));
  EXPECT_TRUE(TaskNames().empty());
}

// A task file cut by a copy that broke off is refused with the box when it is added, and fails
// its task when it was damaged after: it never runs with its settings at their defaults, and
// neither loading nor running it changes it.
TEST_F(TaskListWindow, ADamagedTaskFileIsRefusedOrFailsItsTaskAndIsNeverChanged) {
  AddFiles({Capture("a.pcap", test::PcapBytes(test::AckFrames(3, 1'700'000'000)))});
  auto& form = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  SetOutputFolder(form, dir_ / "out", "<filename>_edited");
  const std::string file = SaveTask(form, "damaged");
  const std::string bytes = test::ReadFileBytes(file);
  const std::string cutBytes = bytes.substr(0, bytes.size() - 1);
  const std::string cut = dir_.writeFile("cut.task", cutBytes).string();
  EXPECT_FALSE(Tasks().LoadTaskFromFile(cut));
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre(kParseError));
  EXPECT_TRUE(TaskNames().empty());
  EXPECT_EQ(test::ReadFileBytes(cut), cutBytes);

  ASSERT_TRUE(Tasks().LoadTaskFromFile(file));
  fs::resize_file(file, cutBytes.size());
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Tasks[0].Message, HasSubstr(file));
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_EQ(test::ReadFileBytes(file), cutBytes);
}

TEST_F(TaskListWindow, AFileAddedTwiceIsTwoTasksAndGoesWithTheLastOfThem) {
  AddFiles({Capture("a.pcap", test::PcapBytes(test::AckFrames(1)))});
  const std::string file = SaveTask(Form<TFormTaskEdit>(WindowId::FormTaskEdit), "twice");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(file));
  ASSERT_TRUE(Tasks().LoadTaskFromFile(file));
  Tasks().UpdatePendingStatuses();
  EXPECT_THAT(TaskNames(), ElementsAre("twice", "twice"));
  EXPECT_EQ(main_->TraceSetLoader().FileList().getFile(1).ProcessingStatus(), psTaskPending);

  SelectTask(0);
  dialogs_.AnswerBox(BoxButton::Yes);
  Find<QPushButton>(main_, "ButtonRemoveTask")->click();
  EXPECT_THAT(TaskNames(), ElementsAre("twice"));
  EXPECT_TRUE(fs::exists(file));
  SelectTask(0);
  dialogs_.AnswerBox(BoxButton::Yes);
  Find<QPushButton>(main_, "ButtonRemoveTask")->click();
  EXPECT_TRUE(TaskNames().empty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(main_->TraceSetLoader().FileList().getFile(1).ProcessingStatus(), psNoTaskAssigned);
  EXPECT_THAT(dialogs_.BoxTexts(), Contains("Do you really want to remove this task?"));
}

// "&Edit" and "&Remove" follow the selection also when the list is rebuilt under it: after the
// selected task goes (by the button or the Delete key) no row is selected, so both are disabled,
// the last task's removal included; a task added later is not selected either.
TEST_F(TaskListWindow, EditAndRemoveAreDisabledOnceTheSelectedTaskIsRemoved) {
  AddFiles({Capture("a.pcap", test::PcapBytes(test::AckFrames(1)))});
  auto& edit = *Find<QPushButton>(main_, "ButtonEditTask");
  auto& remove = *Find<QPushButton>(main_, "ButtonRemoveTask");
  for (const char* name : {"first", "second", "third"})
    ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(Form<TFormTaskEdit>(WindowId::FormTaskEdit), name)));
  const auto expectDisabled = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(Find<QTreeView>(main_, "VSTTaskList")->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_FALSE(remove.isEnabled());
  };
  SelectTask(1);
  ASSERT_TRUE(edit.isEnabled());
  ASSERT_TRUE(remove.isEnabled());
  dialogs_.AnswerBox(BoxButton::Yes);
  remove.click();
  EXPECT_THAT(TaskNames(), ElementsAre("first", "third"));
  expectDisabled("a task of three removed by the button");

  SelectTask(0);
  dialogs_.AnswerBox(BoxButton::Yes);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(Find<QTreeView>(main_, "VSTTaskList"), &release);
  EXPECT_THAT(TaskNames(), ElementsAre("third"));
  expectDisabled("a task removed by the Delete key");

  SelectTask(0);
  ASSERT_TRUE(remove.isEnabled());
  dialogs_.AnswerBox(BoxButton::Yes);
  remove.click();
  EXPECT_TRUE(TaskNames().empty());
  expectDisabled("the last task removed");

  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(Form<TFormTaskEdit>(WindowId::FormTaskEdit), "later")));
  expectDisabled("a task added after");
}

// Files that come while the list holds a task are pending, however they come: a scan leaves
// every file it reads without a task, and the list's state is given back afterwards.
TEST_F(TaskListWindow, FilesAddedWhileATaskIsListedArePending) {
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(Form<TFormTaskEdit>(WindowId::FormTaskEdit), "listed")));
  const std::string small = Capture("small.pcap", test::PcapBytes(test::AckFrames(2, 1'700'000'000)));
  const std::string large = Capture("large.pcap", test::PcapBytes(test::AckFrames(40, 1'700'000'100)));
  main_->TraceSetLoader().setAutoScanThreshold(1'000);
  dialogs_.AnswerOpen({small, large});
  Find<QAction>(main_, "MenuLoadFiles")->trigger();
  FileListModel& rows = main_->FileList().Model();
  ASSERT_EQ(rows.RowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(rows.Row(row).Status, psTaskPending) << row;
    EXPECT_EQ(rows.Row(row).Entry->ProcessingStatus(), psTaskPending) << row;
  }
  // "Scan Now" reads the large file fully; it stays pending.
  SelectFile(1);
  main_->FileList().ButtonQuickInfoScanNowClick();
  EXPECT_EQ(Entry(large).ProcessingStatus(), psTaskPending);
  EXPECT_EQ(rows.Row(1).Status, psTaskPending);
  EXPECT_TRUE(Find<QPushButton>(main_, "ButtonExecuteTasks")->isEnabled());
}

// A task folder chosen in the preferences is the list's at once: new tasks are saved there,
// imported ones copied there, and a bare name (as the command line gives it) is looked up there.
TEST_F(TaskListWindow, ATaskFolderChangedInThePreferencesServesNewImportedAndNamedTasks) {
  AddFiles({Capture("a.pcap", test::PcapBytes(test::AckFrames(2, 1'700'000'000)))});
  const std::string before = TaskFolder();
  const fs::path folder = dir_ / "other tasks";
  fs::create_directories(folder);
  auto& preferences = Form<TFormPreferences>(WindowId::FormPreferences);
  Find<QLineEdit>(&preferences, "EditPathTaskFiles")->setText(QString::fromStdString(folder.string()));
  ApplyPreferences(*main_);
  ASSERT_EQ(main_->Paths().TaskDataPath, folder.string() + "/");

  AnswerFormOnceShown(Form<TFormTaskEdit>(WindowId::FormTaskEdit), true);
  ASSERT_TRUE(Tasks().AddTask(ttEdit, "fresh"));
  EXPECT_TRUE(fs::exists(folder / "fresh.task"));
  EXPECT_FALSE(fs::exists(before + "fresh.task"));

  const std::string outside = (dir_ / "outside.task").string();
  fs::copy_file(folder / "fresh.task", outside);
  dialogs_.AnswerOpen({outside});
  Find<QAction>(main_, "MenuTaskImport")->trigger();
  EXPECT_TRUE(fs::exists(folder / "outside.task"));

  fs::copy_file(folder / "fresh.task", folder / "named.task");
  EXPECT_TRUE(Tasks().LoadTaskFromFile("named.task"));
  EXPECT_THAT(TaskNames(), ElementsAre("fresh", "outside", "named"));
  EXPECT_THAT(dialogs_.BoxTexts(), testing::IsEmpty());
}

// A task file that cannot be written (a folder stands under its name) is named with the reason
// the system or SQLite gave, whatever the form; the task is not added.
TEST_F(TaskListWindow, ATaskFileThatCannotBeWrittenIsNamedWithItsReason) {
  AddFiles({Capture("a.pcap", test::PcapBytes(test::AckFrames(2, 1'700'000'000)))});
  const struct {
    tTaskType type;
    QDialog* form;
  } cases[] = {{ttEdit, &Form<TFormTaskEdit>(WindowId::FormTaskEdit)},
               {ttMerge, &Form<TFormTaskMerge>(WindowId::FormTaskMerge)},
               {ttAnonymize, &Form<TFormTaskAnonymize>(WindowId::FormTaskAnonymize)}};
  for (const auto& c : cases) {
    const std::string name = "blocked " + std::to_string(static_cast<int>(c.type));
    const std::string file = TaskFolder() + name + ".task";
    SCOPED_TRACE(file);
    fs::create_directories(file);
    dialogs_.Clear();
    AnswerFormOnceShown(*c.form, true);
    EXPECT_FALSE(Tasks().AddTask(c.type, name));
    ASSERT_EQ(dialogs_.BoxTexts().size(), 1U);
    EXPECT_THAT(dialogs_.BoxTexts()[0], testing::StartsWith("Error: cannot store task settings to file \"" + file + "\": "));
    EXPECT_THAT(dialogs_.BoxTexts()[0], testing::Not(HasSubstr("write protected")));
    EXPECT_THAT(dialogs_.BoxTexts()[0], testing::Not(HasSubstr("(database")));
    EXPECT_TRUE(fs::is_directory(file));
  }
  EXPECT_THAT(TaskNames(), testing::IsEmpty());
}

TEST_F(TaskListWindow, ImportingAFileOfTheTaskFolderKeepsIt) {
  const std::string file = SaveTask(Form<TFormTaskEdit>(WindowId::FormTaskEdit), "inplace");
  const std::string before = test::ReadFileBytes(file);
  dialogs_.AnswerOpen({file});
  Find<QAction>(main_, "MenuTaskImport")->trigger();
  EXPECT_THAT(TaskNames(), ElementsAre("inplace"));
  EXPECT_EQ(test::ReadFileBytes(file), before);

  // From elsewhere it is copied in.
  const std::string outside = (dir_ / "outside.task").string();
  fs::copy_file(file, outside);
  dialogs_.AnswerOpen({outside});
  Find<QAction>(main_, "MenuTaskImport")->trigger();
  EXPECT_THAT(TaskNames(), ElementsAre("inplace", "outside"));
  EXPECT_TRUE(fs::exists(TaskFolder() + "outside.task"));
}

TEST_F(TaskListWindow, DuringARunCommandsAreRefusedAndAConfirmedCloseAbortsIt) {
  std::vector<std::string> files;
  for (const char* name : {"a.pcap", "b.pcap", "c.pcap"})
    files.push_back(Capture(name, test::PcapBytes(test::AckFrames(2, 1'700'000'000))));
  AddFiles(files);
  auto& form = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  SetOutputFolder(form, dir_ / "out", "<filename>_edited");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "busy")));
  SelectTask(0);

  bool tried = false;
  Tasks().setProgressObserver([&] {
    if (tried || Entry(files[1]).ProcessingStatus() != psTaskProcessing) return;
    tried = true;
    EXPECT_TRUE(BusyScope::IsBusy());
    Find<QAction>(main_, "ActionRunTask")->trigger();      // F9
    Find<QPushButton>(main_, "ButtonRemoveTask")->click();     // would ask first
    Find<QAction>(main_, "MenuTaskImport")->trigger();     // would open a picker
    BusyScope::RequestAbort();                        // what a confirmed close does
  });
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  EXPECT_TRUE(tried);
  EXPECT_TRUE(outcome.UserAborted);
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  ASSERT_EQ(outcome.Tasks[0].Files.size(), 3U);
  EXPECT_EQ(outcome.Tasks[0].Files[1].Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Tasks[0].Files[2].Message, kNotStartedText);
  EXPECT_EQ(Entry(files[1]).ProcessingStatus(), psTaskAborted);
  EXPECT_NE(Entry(files[2]).ProcessingStatus(), psTaskComplete);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "c_edited.pcapng"));
  EXPECT_THAT(TaskNames(), ElementsAre("busy"));
  EXPECT_TRUE(dialogs_.BoxTexts().empty());
  EXPECT_TRUE(dialogs_.Pickers().empty());
  EXPECT_FALSE(BusyScope::IsBusy());
}

TEST_F(TaskListWindow, ARunShowsEveryFileItHasNotReachedPendingNotWhatTheLastRunLeft) {
  std::vector<std::string> files;
  for (const char* name : {"a.pcap", "b.pcap", "c.pcap"})
    files.push_back(Capture(name, test::PcapBytes(test::AckFrames(2, 1'700'000'000))));
  AddFiles(files);
  auto& form = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  SetOutputFolder(form, dir_ / "out", "<filename>_edited");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "again")));
  // The Status cell of a file's row, as the list shows it.
  FileListModel& model = main_->FileList().Model();
  const auto shown = [&](const std::string& path) {
    return model.data(model.index(model.RowOf(Entry(path)), static_cast<int>(FileListColumn::Status)), Qt::DisplayRole)
        .toString()
        .toStdString();
  };
  const auto rows = [&] {
    std::vector<std::string> texts;
    for (const std::string& path : files) texts.push_back(shown(path));
    return texts;
  };

  // The rows as each task of a run reaches the first file.
  const auto run = [&] {
    std::vector<std::vector<std::string>> atFirstFile;
    tProcessingStatus last = psNewFile;
    Tasks().setProgressObserver([&] {
      const tProcessingStatus now = Entry(files[0]).ProcessingStatus();
      if (now == psTaskProcessing && last != psTaskProcessing) atFirstFile.push_back(rows());
      last = now;
    });
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "out2");
    const RunOutcome outcome = Tasks().ActionRunTaskExecute();
    for (const TaskRunOutcome& task : outcome.Tasks) EXPECT_EQ(task.Result, TaskRunResult::Complete) << task.Message;
    EXPECT_THAT(rows(), ElementsAre("Task complete", "Task complete", "Task complete"));
    for (const std::string& path : files) EXPECT_EQ(Entry(path).ProcessingStatus(), psTaskComplete) << path;
    return atFirstFile;
  };
  const std::vector<std::string> waiting = {"Processing task", "Task pending", "Task pending"};
  EXPECT_THAT(run(), ElementsAre(waiting)) << "the first run";
  EXPECT_THAT(run(), ElementsAre(waiting)) << "the run again";
  // A second task waits for the files the first one completed.
  SetOutputFolder(form, dir_ / "out2", "<filename>_edited");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "second")));
  EXPECT_THAT(run(), ElementsAre(waiting, waiting)) << "a run of two tasks";
}

TEST_F(TaskListWindow, DuringARunRefusedCommandsAreDrawnDisabledAndNoMenuHoldsTheRun) {
  std::vector<std::string> files;
  for (const char* name : {"a.pcap", "b.pcap", "c.pcap"})
    files.push_back(Capture(name, test::PcapBytes(test::AckFrames(2, 1'700'000'000))));
  AddFiles(files);
  auto& form = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  SetOutputFolder(form, dir_ / "out", "<filename>_edited");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "busy")));
  SelectTask(0);
  SelectFile(0);
  QMenu& filePopup = *Find<QMenu>(main_, "PopupMenuFilelist");
  QMenu& taskPopup = *Find<QMenu>(main_, "PopupMenuTasks");
  // The popups set their entries as they open: once before the run, as a user would.
  for (QMenu* popup : {&filePopup, &taskPopup}) {
    popup->popup({});
    popup->close();
  }
  // Every command that changes files, tasks, preferences or a form, or opens a window.
  const std::vector<std::string> buttons = {"ButtonExecuteTasks", "ButtonAddTask", "ButtonEditTask",
                                            "ButtonRemoveTask", "ButtonAddTracefiles", "ButtonAddDirectory",
                                            "ButtonQuickAddAnonymizationTask", "ButtonQuickInfoScanNow",
                                            "ButtonPCAPngScanNow"};
  const std::vector<std::string> entries = {
      "ActionRunTask", "MenuLoadFiles", "MenuLoadFromDirectory", "MenuCommunicationDetails", "MenuRenameFiles",
      "MenuSetWindowLabel", "MenuPreferences", "MenuCheckForUpdate", "MenuRecordSizeTable", "MenuAbout",
      "MenuTaskInstantAnonymize", "MenuTaskInstantExtract", "MenuTaskInstantEdit", "MenuTaskInstantMerge",
      "MenuTaskExport", "MenuTaskImport", "MenuPopupMainAddFiles", "MenuPopupMainAddDirectory",
      "MenuPopupMainRemoveFiles", "MenuPopupMainScanFiles", "MenuPopupMainSetFileTimeToFirstFrame",
      "MenuPopupMainSetFileTimeToLastFrame", "MenuPopupMainExportCommentToDescription", "MenuPopupMainRenameFile"};
  const auto states = [&] {
    std::map<std::string, bool> enabled;
    for (const std::string& name : buttons) enabled[name] = Find<QWidget>(main_, name.c_str())->isEnabled();
    for (const std::string& name : entries) enabled[name] = Find<QAction>(main_, name.c_str())->isEnabled();
    return enabled;
  };
  const std::map<std::string, bool> before = states();
  // The commands a user saw drawn available during a run: their rules enable them here.
  for (const char* name : {"ButtonExecuteTasks", "ButtonAddTask", "ButtonEditTask", "ButtonRemoveTask",
                           "MenuPreferences", "MenuCommunicationDetails", "MenuAbout", "MenuPopupMainRemoveFiles",
                           "MenuTaskInstantAnonymize", "MenuTaskImport", "ActionRunTask"})
    EXPECT_TRUE(before.at(name)) << name << " is disabled before the run";

  // The drop-down of "&Add" would hold the run in its menu's loop: it is closed at once if it opens.
  bool dropDownOpened = false;
  QObject::connect(&taskPopup, &QMenu::aboutToShow, main_, [&] {
    dropDownOpened = true;
    QTimer::singleShot(0, &taskPopup, &QMenu::close);
  });
  QMenu& toolsMenu = *Find<QMenu>(main_, "MenuTools");
  std::map<std::string, bool> during;
  int stepsWithMenusOpen = 0;
  bool abortLive = false;
  Tasks().setProgressObserver([&] {
    if (Entry(files[0]).ProcessingStatus() == psTaskProcessing && during.empty()) {
      during = states();
      abortLive = Find<QPushButton>(main_, "ButtonAbortScan")->isEnabled();
      auto* add = Find<QToolButton>(main_, "ButtonAddTask");
      QTest::mouseClick(add, Qt::LeftButton, {}, QPoint(add->width() - 3, add->height() / 2));  // its arrow
      // Menus and popups that open during the run: the run goes on under them.
      toolsMenu.popup(main_->mapToGlobal(QPoint(10, 10)));
      filePopup.popup(main_->mapToGlobal(QPoint(20, 20)));
      return;
    }
    if (toolsMenu.isVisible() && filePopup.isVisible()) ++stepsWithMenusOpen;
  });
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Complete) << outcome.Tasks[0].Message;
  ASSERT_FALSE(during.empty());
  for (const auto& [name, enabled] : during) EXPECT_FALSE(enabled) << name << " is drawn enabled during the run";
  EXPECT_TRUE(abortLive) << "Abort is dead during the run";
  EXPECT_FALSE(dropDownOpened) << "the drop-down of Add opened during the run";
  EXPECT_GT(stepsWithMenusOpen, 0) << "the run stood still while a menu was open";
  EXPECT_TRUE(Find<QAction>(main_, "MenuExit")->isEnabled());
  toolsMenu.close();
  filePopup.close();
  EXPECT_EQ(states(), before) << "after the run the rules' states are back";
  EXPECT_THAT(TaskNames(), ElementsAre("busy"));
  EXPECT_TRUE(dialogs_.BoxTexts().empty());
}

// A close answered Yes during a run leaves a word of what the run did not write: the lines an
// unattended run writes, on standard error once the run has stopped, and the program ends with
// the exit code of an aborted run.
TEST_F(TaskListWindow, AConfirmedCloseSaysOnStandardErrorWhatTheRunLeftAndEndsAsAnAbortedRun) {
  std::vector<std::string> files;
  for (const char* name : {"a.pcap", "b.pcap", "c.pcap"})
    files.push_back(Capture(name, test::PcapBytes(test::AckFrames(2, 1'700'000'000))));
  AddFiles(files);
  auto& form = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  SetOutputFolder(form, dir_ / "out", "<filename>_edited");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "busy")));
  main_->show();
  main_->TimerStartup().stop();
  bool closed = false;
  Tasks().setProgressObserver([&] {
    if (closed || Entry(files[1]).ProcessingStatus() != psTaskProcessing) return;
    closed = true;
    dialogs_.AnswerBox(BoxButton::Yes);
    main_->close();
    EXPECT_TRUE(main_->isVisible());  // the window waits for the run to stop
  });
  testing::internal::CaptureStderr();
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  QApplication::processEvents();
  const std::string standardError = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(outcome.UserAborted);
  EXPECT_THAT(dialogs_.BoxTexts(), ElementsAre("Corvane is still working. Do you want to abort the work and close Corvane?"));
  EXPECT_FALSE(main_->isVisible());
  EXPECT_THAT(standardError, HasSubstr("Task \"busy\": 1 of 3 files completed; \"" + files[1] + "\" aborted: "));
  EXPECT_THAT(standardError, HasSubstr("\"" + files[2] + "\" aborted: " + std::string(kNotStartedText)));
  EXPECT_THAT(standardError, HasSubstr("\nThe run was aborted\n"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "c_edited.pcapng"));
  EXPECT_EQ(main_->ExitCodeAfterStop(), 1);
}

// A cooked capture of three frames whose second has its header cut short: an edit replacing
// cooked headers meets a frame error there and asks Ignore or Abort.
std::string CookedPcapWithAShortFrame() {
  const auto word = [](std::uint16_t value) {
    return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
  };
  const test::Bytes ethernet = test::FrameBuilder().ethernet().ipv4().udp().payload(20, 1).build();
  const std::string whole = word(4) + word(1) + word(6) + std::string("\x02\x00\x00\x00\x00\x07\x00\x00", 8) +
                            word(0x0800) + std::string(ethernet.begin() + 14, ethernet.end());
  test::PcapBuilder pcap(test::PcapVariant::Standard, 113);
  std::uint32_t second = 1'700'000'000;
  for (const std::string& frame : {whole, whole.substr(0, 9), whole}) pcap.add(second++, 0, frame);
  return pcap.bytes();
}

// Answers a frame error's question Ignore after the window was closed meanwhile (as its close
// button does while the question is open), and the close question with Answer, noting whether
// the close was asked while the frame error's question was still open.
class CloseDuringTheQuestion final : public DialogService {
public:
  CloseDuringTheQuestion(QWidget& window, BoxButton answer) : window_(window), answer_(answer), installed_(*this) {}
  BoxButton ShowBox(const BoxRequest& request) override {
    texts.push_back(request.text);
    if (request.buttons == std::vector<BoxButton>{BoxButton::Abort, BoxButton::Ignore}) {
      questionOpen_ = true;
      window_.close();
      questionOpen_ = false;
      return BoxButton::Ignore;
    }
    closeAskedDuringQuestion = closeAskedDuringQuestion || questionOpen_;
    return answer_;
  }
  std::vector<std::string> OpenFiles(const FileDialogRequest&) override { return {}; }
  std::string SaveFile(const FileDialogRequest&) override { return {}; }
  std::string PickFolder(const std::string&, const std::string&) override { return {}; }

  std::vector<std::string> texts;
  bool closeAskedDuringQuestion = false;

private:
  QWidget& window_;
  BoxButton answer_;
  bool questionOpen_ = false;
  ScopedDialogService installed_;
};

// A close while a frame error's Ignore/Abort question is open is not dropped: it is asked once
// the question is answered, and a Yes stops the run as any confirmed close does; a No lets the
// run go on to its end.
TEST_F(TaskListWindow, ACloseWhileAFrameErrorIsAskedIsAskedOnceTheQuestionIsAnswered) {
  const std::string cooked = Capture("cooked.pcap", CookedPcapWithAShortFrame());
  std::vector<std::string> files{cooked};
  for (const char* name : {"b.pcap", "c.pcap"})
    files.push_back(Capture(name, test::PcapBytes(test::AckFrames(2, 1'700'000'100))));
  AddFiles(files);
  auto& form = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  Find<QCheckBox>(&form, "CheckBoxReplaceLinuxCookedHeaderWithEthernet")->setChecked(true);
  main_->show();
  main_->TimerStartup().stop();
  for (const BoxButton answer : {BoxButton::No, BoxButton::Yes}) {
    const bool yes = answer == BoxButton::Yes;
    SCOPED_TRACE(yes ? "Yes" : "No");
    const fs::path out = dir_ / (yes ? "yes" : "no");
    SetOutputFolder(form, out, "<filename>_edited");
    if (yes) {  // the task of the run before goes
      SelectTask(0);
      dialogs_.AnswerBox(BoxButton::Yes);
      Find<QPushButton>(main_, "ButtonRemoveTask")->click();
      ASSERT_EQ(TaskNames(), std::vector<std::string>{});
    }
    ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, yes ? "closedyes" : "closedno")));
    CloseDuringTheQuestion boxes(*main_, answer);
    testing::internal::CaptureStderr();
    const RunOutcome outcome = Tasks().ActionRunTaskExecute();
    QApplication::processEvents();
    const std::string standardError = testing::internal::GetCapturedStderr();
    ASSERT_EQ(boxes.texts.size(), 2U) << standardError;
    EXPECT_THAT(boxes.texts[0], testing::StartsWith("Error processing frame 2 in file " + cooked + ": "));
    EXPECT_EQ(boxes.texts[1], "Corvane is still working. Do you want to abort the work and close Corvane?");
    EXPECT_FALSE(boxes.closeAskedDuringQuestion);
    EXPECT_EQ(outcome.UserAborted, yes);
    EXPECT_EQ(main_->isVisible(), !yes);
    EXPECT_EQ(fs::exists(out / "c_edited.pcapng"), !yes);
    if (yes) {
      EXPECT_THAT(standardError, HasSubstr("\nThe run was aborted\n"));
      EXPECT_EQ(main_->ExitCodeAfterStop(), 1);
    } else {
      EXPECT_EQ(standardError, "");
      EXPECT_EQ(main_->ExitCodeAfterStop(), 0);
    }
  }
}

std::string TcpFrame(std::uint8_t host, std::uint16_t port) {
  test::FrameBuilder builder;
  builder.ethernet().ipv4({.source = {10, 0, 0, host}, .destination = {10, 0, 0, 200}}).tcp({.sourcePort = port});
  const test::Bytes bytes = builder.build();
  return {bytes.begin(), bytes.end()};
}

TEST_F(TaskListWindow, AnExtractionOfOneConversationHoldsItsFrames) {
  // Two sessions interleaved: 3 frames of 10.0.0.1:40001 and 2 of 10.0.0.2:40002.
  std::vector<test::CaptureFrame> frames;
  const std::pair<std::uint8_t, std::uint16_t> order[] = {{1, 40001}, {2, 40002}, {1, 40001}, {2, 40002}, {1, 40001}};
  std::int64_t second = 1'700'000'000;
  for (const auto& [host, port] : order) {
    test::CaptureFrame frame;
    frame.seconds = second++;
    const std::string bytes = TcpFrame(host, port);
    frame.bytes.assign(bytes.begin(), bytes.end());
    frames.push_back(frame);
  }
  AddFiles({Capture("two-sessions.pcap", test::PcapBytes(frames))});
  ASSERT_TRUE(main_->TraceSetLoader().ConversationStore().HasRecords());

  ASSERT_NO_FATAL_FAILURE(AddExtractionTask("one"));
  EXPECT_TRUE(Find<QPushButton>(main_, "ButtonExecuteTasks")->isEnabled());

  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Complete) << outcome.Tasks[0].Message;
  ASSERT_EQ(outcome.Tasks[0].Files.size(), 1U);  // each file reported once
  std::vector<fs::path> outputs;
  for (const auto& item : fs::recursive_directory_iterator(dir_ / "x"))
    if (item.is_regular_file()) outputs.push_back(item.path());
  ASSERT_EQ(outputs.size(), 1U);
  EXPECT_EQ(test::FramesInPcapng(outputs[0]), 3U);
  const std::string log = Find<QPlainTextEdit>(main_, "RichEditLog")->toPlainText().toStdString();
  const std::string line = "Completed processing file \"" + (dir_ / "two-sessions.pcap").string() + "\"";
  EXPECT_EQ(log.find(line), log.rfind(line));

  // Again: the conversation's file exists and is kept; Abort ends the run. The log page says so
  // as its other lines say theirs, without the routine that refused the file.
  dialogs_.AnswerBox(BoxButton::Abort);
  const RunOutcome again = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(again.Tasks.size(), 1U);
  EXPECT_EQ(again.Tasks[0].Result, TaskRunResult::Failed);
  ASSERT_EQ(dialogs_.BoxTexts().size(), 1U);
  const std::string page = Find<QPlainTextEdit>(main_, "RichEditLog")->toPlainText().toStdString();
  const std::string failed = "Failed processing file \"" + (dir_ / "two-sessions.pcap").string() +
                             "\": Error: output file \"" + outputs[0].string() + "\" could not be created: File exists";
  EXPECT_NE(page.find(failed), std::string::npos) << page;
  EXPECT_EQ(page.find("(tFrameProcessorMultiWriter"), std::string::npos) << page;
  EXPECT_EQ(page.find("(tTaskProcessorExtract"), std::string::npos) << page;
}

// After an extraction the tab bar and the page below it agree: "QuickInfo" is the tab in front
// and its page is the one shown, whichever tab was in front when the run began.
TEST_F(TaskListWindow, AfterAnExtractionTheTabInFrontShowsItsOwnPage) {
  std::vector<test::CaptureFrame> frames;
  for (int i = 0; i < 30; ++i) {
    test::CaptureFrame frame;
    frame.seconds = 1'700'000'000 + i;
    const std::string bytes = TcpFrame(1, 40001);
    frame.bytes.assign(bytes.begin(), bytes.end());
    frames.push_back(frame);
  }
  AddFiles({Capture("one.pcapng", test::PcapngBytes(frames)), Capture("two.pcap", test::PcapBytes(frames))});
  ASSERT_NO_FATAL_FAILURE(AddExtractionTask("details"));
  main_->show();
  QApplication::processEvents();
  auto& pages = *Find<QTabWidget>(main_, "PageControlMainDetails");
  const auto inStep = [&pages](const char* when) {
    SCOPED_TRACE(when);
    QWidget* front = pages.widget(pages.tabBar()->currentIndex());
    EXPECT_EQ(front, pages.currentWidget());
    for (int tab = 0; tab < pages.count(); ++tab)
      EXPECT_EQ(pages.widget(tab)->isVisible(), pages.widget(tab) == front) << tab;
    EXPECT_TRUE(pages.isTabVisible(pages.tabBar()->currentIndex()));
  };
  for (const char* tab : {"TabSheetQuickInfo", "TabSheetLog", "TabSheetPCAPngDetails"}) {
    SCOPED_TRACE(tab);
    QTreeView& list = *Find<QTreeView>(main_, "VSTTraceFilelist");
    list.selectionModel()->setCurrentIndex(main_->FileList().Model().index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pages.setCurrentWidget(Find<QWidget>(main_, tab));
    QApplication::processEvents();
    fs::remove_all(dir_ / "x");
    const RunOutcome outcome = Tasks().ActionRunTaskExecute();
    ASSERT_EQ(outcome.Tasks.size(), 1U);
    QApplication::processEvents();
    EXPECT_EQ(pages.currentWidget(), Find<QWidget>(main_, "TabSheetQuickInfo"));
    inStep("after the run");
  }
  main_->hide();
}

// An extraction task file without its filter table would extract every conversation: its task
// fails, nothing is written, and the file does not gain the table.
TEST_F(TaskListWindow, AnExtractionTaskFileWithoutItsFilterTableFailsItsTaskAndStaysAsItIs) {
  std::vector<test::CaptureFrame> frames;
  std::int64_t second = 1'700'000'000;
  for (const std::uint8_t host : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{1}}) {
    test::CaptureFrame frame;
    frame.seconds = second++;
    const std::string bytes = TcpFrame(host, host == 1 ? 40001 : 40002);
    frame.bytes.assign(bytes.begin(), bytes.end());
    frames.push_back(frame);
  }
  AddFiles({Capture("two-sessions.pcap", test::PcapBytes(frames))});
  ASSERT_NO_FATAL_FAILURE(AddExtractionTask("nofilter"));
  const std::string file = TaskFolder() + "nofilter.task";
  {
    db::Connection task(file, db::OpenMode::ReadWrite);
    task.execute("DROP TABLE formFilters;");
  }
  const std::string before = test::ReadFileBytes(file);
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Failed);
  EXPECT_THAT(outcome.Tasks[0].Message, HasSubstr(file));
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_EQ(test::ReadFileBytes(file), before);
}

// What "Processing Status" showed at one progress step of a run.
struct DetailsSeen {
  bool statusTabShown = false;
  bool extractionPageShown = false;
  std::string status, fileName, active, maxWriters, created, totalRead, written, metaMatches, lastMatch;
  int totalBar = 0;
  tProcessingStatus rowState = psNewFile;
};

TEST_F(TaskListWindow, AnExtractionShowsItsDetailsWhileItRunsAndQuickInfoAfterwards) {
  // 3,000 frames of two sessions, two of 10.0.0.1:40001 for each of 10.0.0.2:40002, the first
  // session from the first frame to the last; the extraction writes it, a file per conversation.
  std::vector<test::CaptureFrame> frames;
  std::int64_t second = 1'700'000'000;
  for (int i = 0; i < 3'000; ++i) {
    const bool first = i % 3 != 1;
    test::CaptureFrame frame;
    frame.seconds = second++;
    const std::string bytes = TcpFrame(first ? 1 : 2, first ? 40001 : 40002);
    frame.bytes.assign(bytes.begin(), bytes.end());
    frames.push_back(frame);
  }
  const std::string capture = Capture("sessions.pcap", test::PcapBytes(frames));
  AddFiles({capture});
  ASSERT_NO_FATAL_FAILURE(AddExtractionTask("details"));

  auto& pages = *Find<QTabWidget>(main_, "PageControlMainDetails");
  QWidget* statusTab = Find<QWidget>(main_, "TabSheetProcessingStatus");
  const auto text = [this](const char* name) { return Find<QLabel>(main_, name)->text().toStdString(); };
  std::vector<DetailsSeen> seen;
  Tasks().setProgressObserver([&] {
    DetailsSeen now;
    now.statusTabShown = pages.isTabVisible(pages.indexOf(statusTab)) && pages.currentWidget() == statusTab;
    now.extractionPageShown = Find<QStackedWidget>(main_, "PageControlProcessingStatusDetails")->currentWidget() ==
                              Find<QWidget>(main_, "TabSheetExtractionDetails");
    now.status = text("LabelValueCurrentStatus");
    now.fileName = text("LabelValueCurrentFilename");
    now.active = text("LabelValueTaskDetailsActiveWriterCount");
    now.maxWriters = text("LabelValueTaskDetailsMaxWriterCount");
    now.created = text("LabelValueTaskDetailsFilesCreated");
    now.totalRead = text("LabelValueTaskDetailsTotalFramesRead");
    now.written = text("LabelValueTaskDetailsFramesWritten");
    now.metaMatches = text("LabelValueTaskDetailsMetaInfoMatches");
    now.lastMatch = text("LabelValueTaskDetailsLastMetaInfoMatch");
    now.totalBar = Find<QProgressBar>(main_, "ProgressBarTotal")->value();
    now.rowState = main_->FileList().Model().Row(0).Status;
    seen.push_back(now);
  });
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Complete) << outcome.Tasks[0].Message;

  ASSERT_FALSE(seen.empty());
  for (const DetailsSeen& step : seen) {
    EXPECT_TRUE(step.statusTabShown);
    EXPECT_TRUE(step.extractionPageShown);
    EXPECT_EQ(step.metaMatches, "n/a");
    EXPECT_EQ(step.lastMatch, "n/a");
  }
  // Every thousandth frame of the file the run reports where it stands.
  const auto at = [&](const std::string& totalRead) -> const DetailsSeen* {
    for (const DetailsSeen& step : seen)
      if (step.totalRead == totalRead) return &step;
    ADD_FAILURE() << "no step with " << totalRead;
    return nullptr;
  };
  if (const DetailsSeen* step = at("1,000 / 3,000")) {
    EXPECT_EQ(step->status, "Extracting conversations");
    EXPECT_EQ(step->fileName, capture);
    EXPECT_EQ(step->written, "667");
    EXPECT_EQ(step->created, "1");
    EXPECT_EQ(step->maxWriters, "1");
    EXPECT_EQ(step->totalBar, 33);
    EXPECT_EQ(step->rowState, psTaskProcessing);
  }
  if (const DetailsSeen* step = at("3,000 / 3,000")) {
    EXPECT_EQ(step->written, "2,000");
    EXPECT_EQ(step->created, "1");
    EXPECT_EQ(step->totalBar, 100);
  }
  EXPECT_FALSE(pages.isTabVisible(pages.indexOf(statusTab)));
  EXPECT_EQ(pages.currentWidget(), Find<QWidget>(main_, "TabSheetQuickInfo"));

  // The tab's Abort is live during the extraction and stops it; afterwards it is disabled again.
  auto& abort = *Find<QPushButton>(main_, "ButtonAbortScan");
  bool abortWasEnabled = false;
  Tasks().setProgressObserver([&] {
    if (!abort.isEnabled()) return;
    abortWasEnabled = true;
    abort.click();
  });
  fs::remove_all(dir_ / "x");
  const RunOutcome stopped = Tasks().ActionRunTaskExecute();
  EXPECT_TRUE(abortWasEnabled);
  ASSERT_EQ(stopped.Tasks.size(), 1U);
  EXPECT_EQ(stopped.Tasks[0].Result, TaskRunResult::Aborted);
  EXPECT_EQ(main_->FileList().Model().Row(0).Status, psTaskAborted);
  EXPECT_FALSE(abort.isEnabled());
}

// Every task shows itself on "Processing Status" while it runs, not the figures of the scan
// before it: the tab in front, its state, the file it works on (a merge's output), no rate
// before a whole second was measured, a live Abort, no "Extraction Details" (the extraction's
// own page); afterwards the tab goes and QuickInfo is in front.
TEST_F(TaskListWindow, EveryTaskShowsItsRunOnProcessingStatus) {
  TwoSections both;
  both.path = Capture("both.pcapng", both.first + both.second);
  const std::string plain = Capture("plain.pcap", test::PcapBytes(test::AckFrames(3'000, 1'700'000'200)));
  AddFiles({both.path, plain});
  const auto text = [this](const char* name) { return Find<QLabel>(main_, name)->text().toStdString(); };
  // What the scan left on the page.
  ASSERT_EQ(text("LabelValueCurrentStatus"), "Scan complete");

  auto& merge = Form<TFormTaskMerge>(WindowId::FormTaskMerge);
  const std::string mergeTask = TaskFolder() + "merge.task";
  merge.LoadSettings(mergeTask);
  merge.PrepareMapper(main_->TraceSetLoader().FileList());
  Find<QLineEdit>(&merge, "EditOutputFilename")->setText(QString::fromStdString((dir_ / "merged.pcapng").string()));
  ASSERT_TRUE(merge.SaveSettings(mergeTask));
  merge.DiscardMapper();
  auto& anonymize = Form<TFormTaskAnonymize>(WindowId::FormTaskAnonymize);
  auto& edit = Form<TFormTaskEdit>(WindowId::FormTaskEdit);
  auto& separate = Form<TFormTaskSeparation>(WindowId::FormTaskSeparation);
  SetOutputFolder(anonymize, dir_ / "anon", "<filename>_anon");
  SetOutputFolder(edit, dir_ / "edit", "<filename>_edited");
  SetOutputFolder(separate, dir_ / "split", "<filename>_<sectionid>");
  const struct {
    const char* name;
    std::string task;
    const char* status;
    std::string file;  // the file the page names while the run reads plain.pcap
  } cases[] = {
      {"anonymise", SaveTask(anonymize, "anonymise"), "Anonymizing files", plain},
      {"edit", SaveTask(edit, "edit"), "Editing files", plain},
      {"separate", SaveTask(separate, "separate"), "Separating sections", both.path},
      {"merge", mergeTask, "Merging files", (dir_ / "merged.pcapng").string()},
  };
  auto& pages = *Find<QTabWidget>(main_, "PageControlMainDetails");
  QWidget* statusTab = Find<QWidget>(main_, "TabSheetProcessingStatus");
  auto& details = *Find<QStackedWidget>(main_, "PageControlProcessingStatusDetails");
  auto& abort = *Find<QPushButton>(main_, "ButtonAbortScan");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    while (!TaskNames().empty()) {
      SelectTask(0);
      dialogs_.AnswerBox(BoxButton::Yes);
      Find<QPushButton>(main_, "ButtonRemoveTask")->click();
    }
    ASSERT_TRUE(Tasks().LoadTaskFromFile(c.task));
    struct Seen {
      bool tabInFront = false, detailsShown = true, abortLive = false;
      std::string status, file, rate;
      int bar = -1;
    };
    std::vector<Seen> seen;
    Tasks().setProgressObserver([&] {
      Seen now;
      now.tabInFront = pages.isTabVisible(pages.indexOf(statusTab)) && pages.currentWidget() == statusTab;
      now.detailsShown = details.isVisibleTo(statusTab);
      now.abortLive = abort.isEnabled();
      now.status = text("LabelValueCurrentStatus");
      now.file = text("LabelValueCurrentFilename");
      now.rate = text("LabelValueCurrentScanFpS");
      now.bar = Find<QProgressBar>(main_, "ProgressBarTotal")->value();
      seen.push_back(now);
    });
    const RunOutcome outcome = Tasks().ActionRunTaskExecute();
    ASSERT_EQ(outcome.Tasks.size(), 1U);
    EXPECT_FALSE(outcome.AnyProblem()) << outcome.Tasks[0].Message;
    ASSERT_FALSE(seen.empty());
    bool namedTheFile = false;
    for (const Seen& step : seen) {
      EXPECT_TRUE(step.tabInFront);
      EXPECT_FALSE(step.detailsShown);
      EXPECT_TRUE(step.abortLive);
      EXPECT_EQ(step.status, c.status);
      EXPECT_GE(step.bar, 0);
      EXPECT_LE(step.bar, 100);
      namedTheFile = namedTheFile || step.file == c.file;
    }
    EXPECT_TRUE(namedTheFile);
    // Not the scan's rate: none until the run has measured a whole second.
    EXPECT_EQ(seen.front().rate, "n/a");
    EXPECT_FALSE(pages.isTabVisible(pages.indexOf(statusTab)));
    EXPECT_EQ(pages.currentWidget(), Find<QWidget>(main_, "TabSheetQuickInfo"));
    EXPECT_FALSE(abort.isEnabled());
  }
}

// A run's figures and its file's row take each value as it comes, but a run that reports more
// often than once a second does not paint them at each: the total bar, which repaints at once at
// every value, and the row's bar were painted a hundred and twenty times in a run of a fraction
// of a second. Painted at most once a second (a few more for the row's states), nothing is left
// unpainted after the run.
TEST_F(TaskListWindow, ARunsFiguresAndRowsArePaintedAtMostOnceASecond) {
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  };
  AddFiles({Capture("plain.pcap", test::PcapBytes(test::AckFrames(20'000, 1'700'000'000)))});
  auto& form = Form<TFormTaskAnonymize>(WindowId::FormTaskAnonymize);
  SetOutputFolder(form, dir_ / "anon", "<filename>_anon");
  ASSERT_TRUE(Tasks().LoadTaskFromFile(SaveTask(form, "anonymise")));
  main_->show();
  main_->TimerStartup().stop();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main_));
  QApplication::processEvents();
  auto& bar = *Find<QProgressBar>(main_, "ProgressBarTotal");
  auto& status = *Find<QLabel>(main_, "LabelValueCurrentStatus");
  QWidget& rows = *Find<QTreeView>(main_, "VSTTraceFilelist")->viewport();
  PaintCounter barPainted;
  PaintCounter rowsPainted;
  bar.installEventFilter(&barPainted);
  rows.installEventFilter(&rowsPainted);
  std::set<int> values;  // what the bar and the row hold whenever the run reports
  std::set<int> percents;
  Tasks().setProgressObserver([&] {
    values.insert(bar.value());
    percents.insert(main_->FileList().Model().Row(0).Percent);
  });
  QElapsedTimer clock;
  clock.start();
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  const qint64 elapsed = clock.elapsed();
  bar.removeEventFilter(&barPainted);
  rows.removeEventFilter(&rowsPainted);
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_FALSE(outcome.AnyProblem()) << outcome.Tasks[0].Message;
  EXPECT_GE(values.size(), 50U) << "the bar did not take the run's values as they came";
  EXPECT_GE(percents.size(), 50U) << "the row did not take the run's percents as they came";
  EXPECT_LE(barPainted.paints, elapsed / PaintPacer::kInterval + 3) << values.size() << " values in " << elapsed << " ms";
  EXPECT_LE(rowsPainted.paints, elapsed / PaintPacer::kInterval + 5) << percents.size() << " percents in " << elapsed << " ms";
  EXPECT_TRUE(bar.updatesEnabled());
  EXPECT_TRUE(status.updatesEnabled());
}

// The tab's Abort clicked while an extraction reads a file not scanned yet (its percent stands
// still): the click waits in the window's queue like a user's, and the run lets the window
// handle it within a bounded number of frames. The run stops there, within the file: nothing of
// its file in progress is left, and the log says what was not written.
TEST_F(TaskListWindow, TheTabsAbortStopsAnExtractionOfAFileNotScannedYet) {
  std::vector<test::CaptureFrame> frames;
  for (int i = 0; i < 40'000; ++i) {
    test::CaptureFrame frame;
    frame.seconds = 1'700'000'000 + i;
    const std::string bytes = TcpFrame(1, 40001);
    frame.bytes.assign(bytes.begin(), bytes.end());
    frames.push_back(frame);
  }
  const std::string capture = Capture("unscanned.pcap", test::PcapBytes(frames));
  main_->FileList().AddTraceFile(capture);  // listed, not scanned
  ASSERT_EQ(Entry(capture).FrameCount(), 0U);
  ASSERT_NO_FATAL_FAILURE(AddExtractionTask("stopped"));

  auto& abort = *Find<QPushButton>(main_, "ButtonAbortScan");
  bool clicked = false;
  Tasks().setProgressObserver([&] {
    if (clicked || !abort.isEnabled()) return;
    clicked = true;
    QMetaObject::invokeMethod(&abort, &QPushButton::click, Qt::QueuedConnection);
  });
  const RunOutcome outcome = Tasks().ActionRunTaskExecute();
  EXPECT_TRUE(clicked);
  ASSERT_EQ(outcome.Tasks.size(), 1U);
  EXPECT_EQ(outcome.Tasks[0].Result, TaskRunResult::Aborted);
  EXPECT_EQ(outcome.Tasks[0].Message, StoppedOutputsText(0, "output file"));
  EXPECT_EQ(Entry(capture).ProcessingStatus(), psTaskAborted);
  std::vector<fs::path> left;
  if (fs::exists(dir_ / "x"))
    for (const auto& item : fs::recursive_directory_iterator(dir_ / "x")) left.push_back(item.path());
  EXPECT_THAT(left, testing::IsEmpty());
  const std::string log = Find<QPlainTextEdit>(main_, "RichEditLog")->toPlainText().toStdString();
  EXPECT_THAT(log, HasSubstr(StoppedOutputsText(0, "output file") + ". Task: \"stopped\""));
  // Stopped within the file, not once it was read.
  EXPECT_THAT(log, testing::Not(HasSubstr(FileCompletedLogLine(capture, 0))));
}

}  // namespace
}  // namespace vvd::desktop
