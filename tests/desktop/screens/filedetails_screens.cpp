// Pictures of the main window's details of one capture file.
#include <QItemSelectionModel>
#include <QTabWidget>
#include <QTreeView>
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
