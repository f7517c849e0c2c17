// Pictures of the main window's task list: a run halfway (bars in "Status", the run on
// "Processing Status", the commands disabled), the list after it, a second run at its first
// file, an extraction task that cannot run (its name red, "Run" disabled), and an extraction
// halfway with its "Extraction Details".
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <vector>

#include "desktop/app/form_main.h"
#include "desktop/app/program_entry.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/forms/edit/task_edit_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/settings/form_storage_manager.h"
#include "desktop/shell/paint_pacer.h"
#include "desktop/shell/window_registry.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/tasklist/task_list_controller.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "filters/csv_filter_file.h"
#include "parser/frame_builder.h"
#include "support/test_support.h"

namespace {

constexpr std::int64_t kMarch4th2017 = 1'488'628'800;

// A run paints its figures and rows at the paint pacer's ticks (a picture taken at once would
// show them as not painted yet): the tick comes now, as the run's next one would.
void LetRunFiguresPaint() {
  vvd::desktop::PaintPacer::Instance().TickNow();
  QApplication::processEvents();
}

void WriteCaptures(const vvd::test::TempDir& dir) {
  std::filesystem::create_directories(dir / "captures");
  dir.writeFile("captures/office-uplink.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(12, kMarch4th2017)));
  dir.writeFile("captures/dmz-switch.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(5, kMarch4th2017 + 3'600)));
  dir.writeFile("captures/lab-tap.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(8, kMarch4th2017 + 7'200)));
}

// Web sessions of three hosts to one server, interleaved, 3,000 frames in all.
std::string WebSessions() {
  std::vector<vvd::test::CaptureFrame> frames;
  for (int i = 0; i < 3'000; ++i) {
    const auto host = static_cast<std::uint8_t>(10 + i % 3);
    vvd::test::FrameBuilder builder;
    builder.ethernet()
        .ipv4({.source = {192, 168, 7, host}, .destination = {192, 168, 7, 1}})
        .tcp({.sourcePort = static_cast<std::uint16_t>(50'000 + host), .destinationPort = 443});
    const vvd::test::Bytes bytes = builder.build();
    vvd::test::CaptureFrame frame;
    frame.seconds = kMarch4th2017 + i / 10;
    frame.bytes.assign(bytes.begin(), bytes.end());
    frames.push_back(frame);
  }
  return vvd::test::PcapBytes(frames);
}

}  // namespace

VVD_SCREEN(MainWindowExtractionRun) {
  vvd::test::ScopedHome home;
  vvd::test::ScriptedDialogs dialogs;
  vvd::test::TempDir dir;
  std::filesystem::create_directories(dir / "captures");
  dir.writeFile("captures/web-sessions.pcap", WebSessions());
  auto windows = vvd::desktop::CreateProgramWindows(vvd::desktop::CommandLine{});
  vvd::desktop::TFormMain& main = *MainWindowOf(*windows);
  main.resize(1100, 700);
  main.FileList().AddDirectoryFiles((dir / "captures").string());
  main.FileList().FinishFileLoading();
  auto& form = *windows->Find<vvd::desktop::TFormTaskExtract>(vvd::desktop::WindowId::FormTaskExtract);
  form.setConversationStore(&main.TraceSetLoader().ConversationStore());
  form.setFileList(&main.TraceSetLoader().FileList());
  for (const char* line : {"192.168.7.11,50011,192.168.7.1,443", "192.168.7.12,50012,192.168.7.1,443"}) {
    vvd::tFrameFilter filter;
    if (vvd::ParseCSVFilterLine(line, vvd::cpmSocketPair, ",", filter)) form.AddFilterFromSummary(filter);
  }
  form.findChild<QRadioButton*>("RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
  form.findChild<QLineEdit*>("LabeledEditOutputToAbsoluteDirectory")
      ->setText(QString::fromStdString((dir / "extracted").string()));
  vvd::desktop::TaskListController& tasks = main.TaskList();
  const std::string file = tasks.Manager().TaskDataPath() + "Web sessions.task";
  form.SaveSettings(file);
  tasks.LoadTaskFromFile(file);
  tasks.UpdatePendingStatuses();
  // Shown before the run, as the program is: showing it first picks a current file, whose
  // QuickInfo would take the details' place.
  main.show();
  QApplication::processEvents();
  bool saved = false;
  auto* framesRead = main.findChild<QLabel*>("LabelValueTaskDetailsTotalFramesRead");
  tasks.setProgressObserver([&] {
    // Two thirds of the frames read.
    if (saved || !framesRead->text().startsWith("2,000")) return;
    saved = true;
    main.FileList().Model().SetPercent(0, 66);
    LetRunFiguresPaint();
    screen.Save(main, "tasklist-extracting");
  });
  tasks.ActionRunTaskExecute();
}

VVD_SCREEN(MainWindowTaskRun) {
  vvd::test::ScopedHome home;
  vvd::test::ScriptedDialogs dialogs;
  vvd::test::TempDir dir;
  WriteCaptures(dir);
  auto windows = vvd::desktop::CreateProgramWindows(vvd::desktop::CommandLine{});
  vvd::desktop::TFormMain& main = *MainWindowOf(*windows);
  main.resize(1100, 700);
  main.FileList().AddDirectoryFiles((dir / "captures").string());
  main.FileList().FinishFileLoading();
  auto& form = *windows->Find<vvd::desktop::TFormTaskEdit>(vvd::desktop::WindowId::FormTaskEdit);
  form.findChild<QCheckBox*>("CheckBoxRemoveVLANs")->setChecked(true);
  form.findChild<QRadioButton*>("RadioButtonFileOutputToSubdirectory")->setChecked(true);
  vvd::desktop::TaskListController& tasks = main.TaskList();
  // Each task into its own subfolder: the run ends with every file complete.
  for (const char* name : {"Remove VLAN tags", "Edit Files (1)"}) {
    const std::string file = tasks.Manager().TaskDataPath() + name + ".task";
    form.findChild<QLineEdit*>("LabeledEditOutputToSubdirectory")->setText(name);
    form.SaveSettings(file);
    tasks.LoadTaskFromFile(file);
  }
  tasks.UpdatePendingStatuses();
  // Shown before the run, as the program is (see above): the run's "Processing Status" in front.
  main.show();
  QApplication::processEvents();
  bool saved = false;
  tasks.setProgressObserver([&] {
    // The second file of the first task halfway.
    const vvd::tTracefileEntry& second = main.TraceSetLoader().FileList().getFile(2);
    if (saved || second.ProcessingStatus() != vvd::psTaskProcessing) return;
    saved = true;
    main.FileList().Model().SetPercent(1, 60);
    LetRunFiguresPaint();
    screen.Save(main, "tasklist-running");
  });
  tasks.ActionRunTaskExecute();
  screen.Save(main, "tasklist-done");
  // Run again (into empty folders): the files the run has not reached wait, whatever the first
  // run left on their rows, and the commands are drawn disabled while it runs.
  for (const char* name : {"Remove VLAN tags", "Edit Files (1)"}) std::filesystem::remove_all(dir / "captures" / name);
  saved = false;
  tasks.setProgressObserver([&] {
    const vvd::tTracefileEntry& first = main.TraceSetLoader().FileList().getFile(1);
    if (saved || first.ProcessingStatus() != vvd::psTaskProcessing) return;
    saved = true;
    main.FileList().Model().SetPercent(0, 58);
    LetRunFiguresPaint();
    screen.Save(main, "tasklist-running-again");
  });
  tasks.ActionRunTaskExecute();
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
