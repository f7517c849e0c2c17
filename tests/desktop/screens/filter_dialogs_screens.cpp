// Pictures of the filter editor and the metadata entry dialog.
#include <QComboBox>
#include <QLineEdit>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "desktop/dialogs/filter_editor_form.h"
#include "desktop/dialogs/metadata_editor_form.h"
#include "desktop/support/screen_registry.h"
#include "filters/csv_filter_file.h"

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
