// Pictures of the main window's details of one capture file.
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTreeView>
#include <filesystem>
#include <string>
#include <vector>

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

void Focus(vvd::desktop::TFormMain& main, int row) {
  auto* list = main.findChild<QTreeView*>("VSTTraceFilelist");
  list->selectionModel()->setCurrentIndex(main.FileList().Model().index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

// A scanned PCAPng file with a comment: QuickInfo, then its structure; then a file above the
// scan threshold, whose structure page offers "Scan Now".
VVD_SCREEN(MainWindowFileDetails) {
  vvd::test::ScopedHome home;
  vvd::test::ScopedTimeZone zone("UTC");
  vvd::test::ScriptedDialogs dialogs;
  vvd::test::TempDir dir;
  std::filesystem::create_directories(dir / "captures");
  dir.writeFile("captures/office-uplink.pcapng",
                vvd::test::PcapngBytes(vvd::test::AckFrames(12, kMarch4th2017), {"Uplink, night shift"}));
  dir.writeFile("captures/backbone-large.pcapng",
                vvd::test::PcapngBytes(vvd::test::AckFrames(400, kMarch4th2017 + 3'600)));
  vvd::desktop::TFormMain main(vvd::desktop::CommandLine{});
  main.resize(1100, 700);
  main.TraceSetLoader().setAutoScanThreshold(10'000);
  vvd::desktop::FileListController& list = main.FileList();
  list.AddDirectoryFiles((dir / "captures").string());
  list.FinishFileLoading();
  Focus(main, 0);
  screen.Save(main, "quickinfo");

  auto* details = main.findChild<QTabWidget*>("PageControlMainDetails");
  details->setCurrentWidget(main.findChild<QWidget*>("TabSheetPCAPngDetails"));
  screen.Save(main, "pcapng-structure");

  Focus(main, 1);
  screen.Save(main, "details-not-scanned");
}

// The log page after a scan of captures whose frames are damaged by the thousand: one line per
// file and kind of damage with its count and first frames, each line shown from its start; a
// capture cut inside its last record is named with what the reader found there.
VVD_SCREEN(MainWindowLog) {
  vvd::test::ScopedHome home;
  vvd::test::ScopedTimeZone zone("UTC");
  vvd::test::ScriptedDialogs dialogs;
  vvd::test::TempDir dir;
  std::filesystem::create_directories(dir / "captures");
  std::vector<vvd::test::CaptureFrame> frames = vvd::test::AckFrames(4'003, kMarch4th2017);
  for (std::size_t i = 11; i < frames.size(); ++i) frames[i].bytes = vvd::test::EthernetIPv6OfVersion(3);
  frames[2].bytes = vvd::test::EthernetIPv6OfVersion(4);
  dir.writeFile("captures/tunnel-uplink-night-shift-2017-03-04.pcap", vvd::test::PcapBytes(frames));
  frames = vvd::test::AckFrames(900, kMarch4th2017 + 3'600);
  for (std::size_t i = 0; i < frames.size(); i += 3) frames[i].bytes = vvd::test::EthernetIPv6OfVersion(0);
  dir.writeFile("captures/backbone-mirror-port-7.pcapng", vvd::test::PcapngBytes(frames));
  const std::string cut = vvd::test::PcapBytes(vvd::test::AckFrames(300, kMarch4th2017 + 7'200));
  dir.writeFile("captures/rotated-while-capturing.pcap", cut.substr(0, cut.size() - 30));
  vvd::desktop::TFormMain main(vvd::desktop::CommandLine{});
  main.resize(1100, 700);
  main.show();
  main.TimerStartup().stop();
  vvd::desktop::FileListController& list = main.FileList();
  list.AddDirectoryFiles((dir / "captures").string());
  list.FinishFileLoading();
  auto* details = main.findChild<QTabWidget*>("PageControlMainDetails");
  details->setCurrentWidget(main.findChild<QWidget*>("TabSheetLog"));
  QCoreApplication::processEvents();
  screen.Save(main, "diagnostics");
}
