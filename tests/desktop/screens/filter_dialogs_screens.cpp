// Pictures of the filter editor, the metadata entry dialog and the filter import dialog.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/dialogs/import_filter_form.h"
#include "desktop/dialogs/metadata_editor_form.h"
#include "desktop/support/screen_registry.h"
#include "desktop/support/scripted_dialogs.h"
#include "filters/beacon_capture.h"
#include "filters/csv_filter_file.h"
#include "support/test_support.h"

// As the extraction form opens it for a new filter ("Address Pair", "Port Pair", "TCP").
VVD_SCREEN(FilterEditor) {
  vvd::desktop::TFormEditFilter dialog;
  dialog.clear();
  dialog.PresetFilterSettings(1);
  screen.Save(dialog);
  // Typed with faults: an IPv4 address cut short, a port list, an ICMP type beyond a byte.
  dialog.PresetFilterSettings(0);
  dialog.findChild<QLineEdit*>("EditIPAddress")->setText("10.0.0");
  dialog.findChild<QLineEdit*>("EditPort")->setText("80,443");
  dialog.findChild<QComboBox*>("ComboBoxMatchICMP")->setCurrentIndex(1);
  dialog.findChild<QLineEdit*>("EditICMPType")->setText("300");
  dialog.findChild<QLineEdit*>("EditFilterLabel")->setText("web servers");
  screen.Save(dialog, "invalid");
}

// A CSV socket pair (protocol Any) with an IPv6 part besides the IPv4 one: the extra protocol
// item and the note of the kept IPv4 part.
VVD_SCREEN(FilterEditorKeptParts) {
  using namespace vvd;
  tFrameFilter filter;
  ParseCSVFilterLine("2001:db8::1,1025,2001:db8::2,80", cpmSocketPair, ",", filter);
  tIPv4Address address;
  address.setValueFromString("10.0.0.1", 24);
  filter.IPv4Filter.initialize(address);
  filter.FilterLabel = "imported pair";
  desktop::TFormEditFilter dialog;
  dialog.PrepareForm(filter);
  screen.Save(dialog, "kept-parts");
}

VVD_SCREEN(MetadataEntry) {
  using namespace vvd;
  tMetaDataEntry entry;
  entry.IPVersion = 4;
  entry.IPv4SocketPair.Source.IPAddress.setValueFromString("10.0.0.1", 32);
  entry.IPv4SocketPair.Source.Port = 1025;
  entry.IPv4SocketPair.Destination.IPAddress.setValueFromString("10.0.0.2", 32);
  entry.IPv4SocketPair.Destination.Port = 80;
  entry.IPID = 4711;
  entry.Layer4Protocol = l4TCP;
  entry.TCPSequenceNumber = 4294967295u;
  entry.RuleDetails.Comment = "1:1000:3 - data rule";
  desktop::TFormEditMetaData dialog;
  dialog.setDataEntry(entry);
  screen.Save(dialog);
  // "IPv6" chosen over IPv4 texts: both addresses refused, no IP identification.
  dialog.findChild<QComboBox*>("ComboBoxIPVersion")->setCurrentIndex(1);
  screen.Save(dialog, "ipv6-over-ipv4-texts");
}

// The import dialog on each page: no file yet, a beacon capture, a Snort alert log with rule
// files, a CSV file of socket pairs with ";" as separator.
VVD_SCREEN(ImportFilterFromFile) {
  using namespace vvd;
  const test::TempDir dir;
  test::ScriptedDialogs dialogs;
  desktop::TFormImportFilterFromFile dialog;
  dialog.show();
  screen.Save(dialog, "hint");
  const auto choose = [&](const std::filesystem::path& file) {
    dialogs.AnswerOpen({file.string()});
    dialog.findChild<QPushButton*>("ButtonSelectFile")->click();
  };
  choose(dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames())));
  screen.Save(dialog, "beacon");
  choose(dir.writeFile("alert.ids", "[**] [1:1000:1] rule [**]\n[Priority: 2]\n"
                                    "01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n"));
  dialogs.AnswerOpen({"/etc/snort/rules/local.rules", "/etc/snort/rules/my rules.rules"});
  dialog.findChild<QPushButton*>("ButtonSelectSnortRuleFiles")->click();
  screen.Save(dialog, "snort");
  choose(dir.writeFile("pairs.csv", "10.0.0.1,1025,10.0.0.2,80\n"));
  dialog.findChild<QLineEdit*>("EditCSVSeparator")->setText(";");
  screen.Save(dialog, "csv");
}
