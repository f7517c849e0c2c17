// Pictures of the main window's task list: a run halfway (bars in "Status"), the list after
// it, and an extraction task that cannot run (its name red, "Run" disabled).
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>

#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/form_main.h"
#include "desktop/shell/program_entry.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/tasklist/task_list_controller.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "support/test_support.h"

namespace {

constexpr std::int64_t kMarch4th2017 = 1'488'628'800;

void WriteCaptures(const vvd::test::TempDir& dir) {
  std::filesystem::create_directories(dir / "captures");
  dir.writeFile("captures/office-uplink.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(12, kMarch4th2017)));
  dir.writeFile("captures/dmz-switch.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(5, kMarch4th2017 + 3'600)));
  dir.writeFile("captures/lab-tap.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(8, kMarch4th2017 + 7'200)));
}

}  // namespace

VVD_SCREEN(MainWindowTaskRun) {
  vvd::test::ScopedHome home;
  vvd::test::ScriptedDialogs dialogs;
  vvd::test::TempDir dir;
  WriteCaptures(dir);
  auto windows = vvd::desktop::CreateProgramWindows(vvd::desktop::CommandLine{});
  vvd::desktop::TFormMain& main = *windows->Main();
  main.resize(1100, 700);
  main.FileList().AddDirectoryFiles((dir / "captures").string());
  main.FileList().FinishFileLoading();
  auto& form = *windows->Find<vvd::desktop::TFormTaskEdit>(vvd::desktop::WindowId::FormTaskEdit);
  form.findChild<QCheckBox*>("CheckBoxRemoveVLANs")->setChecked(true);
  form.findChild<QRadioButton*>("RadioButtonFileOutputToSubdirectory")->setChecked(true);
  vvd::desktop::TaskListController& tasks = main.TaskList();
  for (const char* name : {"Remove VLAN tags", "Edit Files (1)"}) {
    const std::string file = tasks.Manager().TaskDataPath() + name + ".task";
    form.SaveSettings(file);
    tasks.LoadTaskFromFile(file);
  }
  tasks.UpdatePendingStatuses();
  bool saved = false;
  tasks.setProgressObserver([&] {
    // The second file of the first task halfway.
    const vvd::tTracefileEntry& second = main.TraceSetLoader().FileList().getFile(2);
    if (saved || second.ProcessingStatus() != vvd::psTaskProcessing) return;
    saved = true;
    main.FileList().Model().SetPercent(1, 60);
    screen.Save(main, "tasklist-running");
  });
  tasks.RunTaskList();
  screen.Save(main, "tasklist-done");
}

VVD_SCREEN(MainWindowExtractionTaskWithoutRecords) {
  vvd::test::ScopedHome home;
  vvd::test::ScriptedDialogs dialogs;
  vvd::test::TempDir dir;
  WriteCaptures(dir);
  vvd::desktop::TFormMain main(vvd::desktop::CommandLine{});
  main.resize(1100, 700);
  main.TraceSetLoader().setAutoScanThreshold(100);  // nothing scanned: no conversation records
  main.FileList().AddDirectoryFiles((dir / "captures").string());
  main.FileList().FinishFileLoading();
  vvd::desktop::TaskListController& tasks = main.TaskList();
  QWidget named;
  named.setObjectName("FormTaskExtract");
  const std::string file = tasks.Manager().TaskDataPath() + "Extract Files.task";
  vvd::desktop::tFormStorageManager(named).storeFormToDB(file);
  tasks.LoadTaskFromFile(file);
  tasks.UpdatePendingStatuses();
  screen.Save(main, "tasklist-extract-red");
}
