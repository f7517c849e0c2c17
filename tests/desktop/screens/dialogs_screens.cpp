// Pictures of the small dialogs: task selection, rename with a list of captures, debug,
// window label and the FQDN editor.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <memory>

#include "desktop/dialogs/debug_details_form.h"
#include "desktop/dialogs/fqdn_editor_form.h"
#include "desktop/dialogs/rename_files_form.h"
#include "desktop/dialogs/select_task_form.h"
#include "desktop/dialogs/window_label_form.h"
#include "desktop/support/screen_registry.h"
#include "fileset/fileset_test_files.h"
#include "fileset/tracefile_entry.h"
#include "fileset/tracefile_list.h"
#include "storage/intel_db_manager.h"
#include "support/test_support.h"

VVD_SCREEN(SelectTask) {
  vvd::desktop::TFormSelectTask window;
  window.AddTaskName("Anonymize Files");
  window.show();
  QApplication::processEvents();
  screen.Save(window, "none");
  window.findChild<QComboBox*>("ComboBoxSelectTask")->setCurrentIndex(1);
  screen.Save(window, "anonymize-proposed");
}

VVD_SCREEN(RenameFiles) {
  vvd::test::TempDir folder;
  vvd::tIntelDBParameters noDatabase;
  noDatabase.DoNotUseIntelDB = true;
  vvd::tTracefileList files;
  for (const char* name : {"branch-office-uplink.pcapng", "core.pcapng"}) {
    const auto path = folder.writeFile(
        name, vvd::test::PcapngBytes({vvd::test::CaptureFrame{1'488'603'967, 0, vvd::test::TcpFrame(0x02), {}}}));
    files.addFile(std::make_unique<vvd::tTracefileEntry>(path.string(), noDatabase, 0));
  }
  vvd::desktop::TFormRenameFiles window;
  window.setTraceFileList(&files);
  // Shown before the pattern changes: showing again would select the pattern's whole text.
  window.show();
  QApplication::processEvents();
  screen.Save(window);
  auto* pattern = window.findChild<QLineEdit*>("EditNewNamePattern");
  pattern->setText("<filename>_<foo>");
  pattern->deselect();
  screen.Save(window, "unknown-placeholder");
  window.hide();
}

VVD_SCREEN(DebugDetails) {
  vvd::desktop::TFormDebugDetails window;
  screen.Save(window);
}

VVD_SCREEN(WindowLabel) {
  vvd::desktop::TFormWindowLabel window;
  window.findChild<QLineEdit*>("EditWindowLabel")->setText("Capture lab 2");
  screen.Save(window);
}

VVD_SCREEN(FQDNEditor) {
  vvd::desktop::TFormFQDNEditor window;
  screen.Save(window);
}
