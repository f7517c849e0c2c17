// Pictures of the extraction task form: the filter page with filters from a beacon capture (seen
// in the scanned file) and one from a CSV file that matches nothing (grey, with its hint), the
// metadata page with entries of a Snort alert log, the two lists' popup menus, and the output
// page with a specific date.
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <string>

#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/dialogs/import_filter_form.h"
#include "desktop/dialogs/metadata_editor_form.h"
#include "desktop/forms/extract/task_extract_form.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/scripted_dialogs.h"
#include "fileset/tracefile_list.h"
#include "filters/beacon_capture.h"
#include "frameprocessors/capture_file_support.h"
#include "storage/conversation_storage.h"
#include "support/test_support.h"
#include "tasks/set_storage.h"

VVD_SCREEN(TaskExtractForm) {
  using namespace vvd;
  using test::Find;
  const test::TempDir dir;
  test::ScriptedDialogs dialogs;
  const auto capture = dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames()));
  tTracefileList files;
  files.addFile(test::ListEntry(capture));
  tConversationStorage storage;
  test::FillStorageFromSet(files, storage);

  desktop::TFormTaskExtract form;
  form.setWarningSink([](const std::string&) {});
  form.setFileList(&files);
  form.setConversationStore(&storage);
  form.show();
  form.ShowPage(0);
  form.WMDropFiles({capture.string(),
                  dir.writeFile("other.csv", "10.9.9.9,1025,10.9.9.8,443\n2001:db8::1,1025,2001:db8::2,80\n").string()});
  form.ShowPage(1);
  form.WMDropFiles({dir.writeFile("alert.ids",
                                "[**] [1:1000:1] first rule [**]\n[Classification: scan] [Priority: 2]\n"
                                "01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n"
                                "TCP TTL:64 TOS:0x0 ID:7 IpLen:20 DgmLen:40\n"
                                "***AP*** Seq: 0x10  Ack: 0x0  Win: 0x0  TcpLen: 20\n\n"
                                "[**] [1:2000:2] second rule [**]\n[Priority: 1]\n"
                                "01/02-03:04:06.000006 10.0.0.5:53 -> 10.0.0.1:5353\n"
                                "UDP TTL:64 TOS:0x0 ID:4711 IpLen:20 DgmLen:40\nLen: 12\n\n")
                      .string()});
  form.ShowPage(0);
  screen.Save(form, "filters");
  // The lists' popup menus (their enabling runs as they open).
  form.UpdateFilterMenu();
  screen.Save(form.PopupMenuFilterList(), "extract");
  form.ShowPage(1);
  screen.Save(form, "metadata");
  screen.Save(form.PopupMenuMetaData(), "extract");
  form.ShowPage(2);
  Find<QComboBox>(&form, "ComboBoxFileNamePattern")->setCurrentIndex(1);
  Find<QComboBox>(&form, "ComboBoxSetFileTimestampScope")->setCurrentIndex(desktop::kSpecificDateScope);
  Find<QDateTimeEdit>(&form, "DateTimePickerOutputFileTimestamp")
      ->setDateTime(QDateTime(QDate(2024, 3, 31), QTime(2, 59, 7), Qt::UTC));
  screen.Save(form, "output");
  // A colon in the pattern and "put in the following directory" without a folder: Okay disabled.
  Find<QRadioButton>(&form, "RadioButtonFileOutputToAbsoluteDirectory")->setChecked(true);
  Find<QComboBox>(&form, "ComboBoxFileNamePattern")->setEditText("<sourceip>:<sourceport>.pcapng");
  screen.Save(form, "invalid-output");

  desktop::TFormTaskExtract empty;
  empty.show();
  screen.Save(empty, "empty");
}
