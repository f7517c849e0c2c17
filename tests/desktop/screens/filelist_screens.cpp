// Pictures of the main window's capture-file list.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <filesystem>

#include "desktop/app/form_main.h"
#include "desktop/filelist/file_list_controller.h"
#include "desktop/filelist/file_list_model.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/scripted_dialogs.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_set_loader.h"
#include "support/test_support.h"

namespace {

constexpr std::int64_t kMarch4th2017 = 1'488'628'800;

// Four small captures, one of them above the scan threshold.
void WriteCaptures(const vvd::test::TempDir& dir) {
  std::filesystem::create_directories(dir / "captures");
  dir.writeFile("captures/office-uplink.pcapng", vvd::test::PcapngBytes(vvd::test::AckFrames(12, kMarch4th2017)));
  dir.writeFile("captures/dmz-switch.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(5, kMarch4th2017 + 3'600)));
  dir.writeFile("captures/lab-tap.pcap", vvd::test::PcapBytes(vvd::test::AckFrames(8, kMarch4th2017 + 7'200)));
  dir.writeFile("captures/backbone-large.pcapng",
                vvd::test::PcapngBytes(vvd::test::AckFrames(400, kMarch4th2017 + 10'800)));
}

}  // namespace

// The list with scanned captures and one left above the threshold; then a row being scanned
// with its in-cell bar at 40 % and the "File Scan" status page.
VVD_SCREEN(MainWindowFileList) {
  vvd::test::ScopedHome home;
  vvd::test::ScriptedDialogs dialogs;
  vvd::test::TempDir dir;
  WriteCaptures(dir);
  vvd::desktop::TFormMain main(vvd::desktop::CommandLine{});
  main.resize(1100, 700);
  main.TraceSetLoader().setAutoScanThreshold(10'000);
  vvd::desktop::FileListController& list = main.FileList();
  list.AddDirectoryFiles((dir / "captures").string());
  list.FinishFileLoading();
  screen.Save(main, "filelist");

  vvd::desktop::FileListModel& model = list.Model();
  model.SetStatus(3, vvd::psScanningBasics);
  model.SetPercent(3, 40);
  auto* details = main.findChild<QTabWidget*>("PageControlMainDetails");
  auto* status = main.findChild<QWidget*>("TabSheetProcessingStatus");
  details->setTabVisible(details->indexOf(status), true);
  details->setCurrentWidget(status);
  main.findChild<QStackedWidget*>("PageControlProcessingStatusDetails")->setCurrentIndex(0);
  main.findChild<QLabel*>("LabelValueCurrentFilename")->setText("backbone-large.pcapng");
  main.findChild<QLabel*>("LabelValueCurrentStatus")->setText("Scanning (Frame Details)");
  main.findChild<QLabel*>("LabelValueCurrentScanFpS")->setText("1,250,000");
  main.findChild<QProgressBar*>("ProgressBarTotal")->setRange(0, 100);
  main.findChild<QProgressBar*>("ProgressBarTotal")->setValue(40);
  main.findChild<QWidget*>("ButtonAbortScan")->setEnabled(true);
  main.StatusPanel(1).setText("Status: accessing IntelDB");
  main.StatusPanel(3).setText("backbone-large.pcapng");
  screen.Save(main, "filelist-scanning");
}
