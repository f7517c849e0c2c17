// The metadata entry window driven by its controls' names: field states by version and
// protocol, live validation with reasons and "&Okay", the focus on show, and an imported entry
// that keeps what the dialog does not show.
#include "desktop/dialogs/metadata_editor_form.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop/support/desktop_test_support.h"
#include "filters/snort_alert_parser.h"

namespace vvd::desktop {
namespace {

using test::Find;

// Controls are looked up by object name, so a control renamed in the form breaks these tests at
// run time and not at compile time.
QLineEdit* Edit(QWidget& dialog, const char* name) { return Find<QLineEdit>(&dialog, name); }
QComboBox* List(QWidget& dialog, const char* name) { return Find<QComboBox>(&dialog, name); }
bool OkayEnabled(QWidget& dialog) { return Find<QPushButton>(&dialog, "ButtonOkay")->isEnabled(); }

// Replaces the whole text the way a user would. The key events pass through whatever the edit does
// to refuse characters, which setText() would skip; clear() comes first because keyClicks() alone
// adds to the text already there.
void Type(QWidget& dialog, const char* edit, const char* text) {
  Edit(dialog, edit)->clear();
  QTest::keyClicks(Edit(dialog, edit), text);
}

TEST(MetadataEditorForm, ATypedTcpEntry) {
  TFormEditMetaData dialog;
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), "Edit MetaData");
  EXPECT_EQ(Find<QGroupBox>(&dialog, "GroupBoxMetaData")->title(), "MetaData Details");
  // focusWidget() names the child that last received setFocus(), so this holds even where the test
  // platform does not make the window active.
  EXPECT_EQ(dialog.focusWidget(), Edit(dialog, "EditSourceIP"));
  EXPECT_FALSE(OkayEnabled(dialog));
  QSpinBox* ipid = Find<QSpinBox>(&dialog, "UpDownIPID");
  // The range is that of a 16-bit field, so the spin box itself keeps out any value that would not
  // fit the entry.
  EXPECT_EQ(ipid->minimum(), 0);
  EXPECT_EQ(ipid->maximum(), 65535);

  Type(dialog, "EditSourceIP", "10.0.0.1");
  Type(dialog, "EditSourcePort", "1025");
  Type(dialog, "EditDestinationIP", "10.0.0.2");
  Type(dialog, "EditDestinationPort", "80");
  // The list index picks the protocol: 1 is TCP, 2 is UDP and 3 is ICMP, as the entries and field
  // states below show.
  List(dialog, "ComboBoxL4Protocol")->setCurrentIndex(1);
  ipid->setValue(77);
  // 4294967296 is 2^32, one more than 32 bits can hold. All other fields are valid by now, so this
  // edit alone keeps Okay disabled, and its tooltip carries the reason.
  Type(dialog, "EditTCPSequence", "4294967296");
  EXPECT_FALSE(OkayEnabled(dialog));
  EXPECT_EQ(Edit(dialog, "EditTCPSequence")->toolTip(),
            "A TCP sequence number is one whole number from 0 to 4,294,967,295");
  Type(dialog, "EditTCPSequence", "4294967295");
  Type(dialog, "EditFrameComment", "scan");
  // An assertion that stops the test, because a click on a disabled button does nothing and the
  // checks of the result and the entry would then fail for a misleading reason.
  ASSERT_TRUE(OkayEnabled(dialog));
  QTest::mouseClick(Find<QPushButton>(&dialog, "ButtonOkay"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // Read after the dialog has closed: accepting hides the window, but its controls still hold what
  // was typed.
  const tMetaDataEntry entry = dialog.DataEntry();
  EXPECT_EQ(entry.IPVersion, 4);
  EXPECT_EQ(entry.IPv4SocketPair.Source.IPAddress.ValueAsString(), "10.0.0.1");
  EXPECT_EQ(entry.IPv4SocketPair.Source.Port, 1025);
  EXPECT_EQ(entry.IPv4SocketPair.Destination.Port, 80);
  EXPECT_EQ(entry.Layer4Protocol, l4TCP);
  EXPECT_EQ(entry.TCPSequenceNumber, 4294967295u);
  EXPECT_EQ(entry.IPID, 77);
  EXPECT_EQ(entry.RuleDetails.Comment, "scan");

  // Clear keeps the protocol and the comment.
  dialog.Clear();
  EXPECT_EQ(Edit(dialog, "EditSourceIP")->text(), "");
  EXPECT_EQ(List(dialog, "ComboBoxL4Protocol")->currentText(), "TCP");
  EXPECT_EQ(Edit(dialog, "EditFrameComment")->text(), "scan");
  // With the addresses gone, validation runs again at once and Okay goes off without any key being
  // pressed.
  EXPECT_FALSE(OkayEnabled(dialog));
}

TEST(MetadataEditorForm, FieldStatesAndAddressFamilies) {
  TFormEditMetaData dialog;
  dialog.show();
  Type(dialog, "EditSourceIP", "10.0.0.1");
  Type(dialog, "EditDestinationIP", "10.0.0.2");
  List(dialog, "ComboBoxL4Protocol")->setCurrentIndex(3);  // ICMP: no ports, no sequence
  EXPECT_FALSE(Edit(dialog, "EditSourcePort")->isEnabled());
  EXPECT_FALSE(Edit(dialog, "EditTCPSequence")->isEnabled());
  // Both ports are still empty here, yet Okay is enabled: a disabled field takes no part in
  // validation.
  EXPECT_TRUE(OkayEnabled(dialog));

  List(dialog, "ComboBoxL4Protocol")->setCurrentIndex(2);  // UDP: ports, no sequence
  EXPECT_TRUE(Edit(dialog, "EditSourcePort")->isEnabled());
  EXPECT_FALSE(Edit(dialog, "EditTCPSequence")->isEnabled());
  // The same empty ports count as soon as UDP enables their edits, so changing the protocol alone
  // turns the verdict round.
  EXPECT_FALSE(OkayEnabled(dialog));
  EXPECT_EQ(Edit(dialog, "EditSourcePort")->toolTip(), "A port is one whole number from 1 to 65,535");
  // Port 0 is a number but lies below the accepted range of 1 to 65,535. The destination port is
  // made valid next, so that the source port is the only reason left for the refusal.
  Type(dialog, "EditSourcePort", "0");
  Type(dialog, "EditDestinationPort", "53");
  EXPECT_FALSE(OkayEnabled(dialog));
  Type(dialog, "EditSourcePort", "5353");
  EXPECT_TRUE(OkayEnabled(dialog));

  // IPv6 with IPv4 texts: both addresses red, no IP identification.
  List(dialog, "ComboBoxIPVersion")->setCurrentIndex(1);
  EXPECT_FALSE(OkayEnabled(dialog));
  // Neither address edit was touched since the version changed; choosing a version validates the
  // texts already present against the new family.
  EXPECT_EQ(Edit(dialog, "EditSourceIP")->toolTip(), "Not an IPv6 address");
  EXPECT_EQ(Edit(dialog, "EditDestinationIP")->toolTip(), "Not an IPv6 address");
  EXPECT_FALSE(Find<QSpinBox>(&dialog, "UpDownIPID")->isEnabled());
  Type(dialog, "EditSourceIP", "2001:db8::1");
  Type(dialog, "EditDestinationIP", "2001:db8::2");
  EXPECT_TRUE(OkayEnabled(dialog));
  // A corrected field loses its reason as well, so an old message does not stay on a valid edit.
  EXPECT_EQ(Edit(dialog, "EditSourceIP")->toolTip(), "");
  const tMetaDataEntry entry = dialog.DataEntry();
  EXPECT_EQ(entry.IPVersion, 6);
  // The ports typed while IPv4 was selected survive the change of version and are read into the
  // IPv6 pair.
  EXPECT_EQ(entry.IPv6SocketPair.Source.Port, 5353);
  EXPECT_EQ(entry.IPv6SocketPair.Destination.Port, 53);
}

TEST(MetadataEditorForm, EditingTheCommentOfAnImportedEntryKeepsTheRest) {
  const test::TempDir dir;
  const std::string log = dir.writeFile("alert.ids",
                                        "[**] [1:1000:2] data rule [**]\n[Classification: Misc] [Priority: 2]\n"
                                        "01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n"
                                        "TCP TTL:64 TOS:0x0 ID:1 IpLen:20 DgmLen:60\n"
                                        "***AP*** Seq: 0x10  Ack: 0x20  Win: 0x30  TcpLen: 20\n\n")
                              .string();
  tSnortAlertParser parser(log);
  parser.execute();
  // Stops here if the log gave no entry, since the next statement indexes the list.
  ASSERT_EQ(parser.MetaDataList().size(), 1u);
  const tMetaDataEntry imported = parser.MetaDataList()[0];

  TFormEditMetaData dialog;
  dialog.setDataEntry(imported);
  dialog.show();
  EXPECT_TRUE(OkayEnabled(dialog));
  EXPECT_EQ(Edit(dialog, "EditSourcePort")->text(), "80");
  // Typed without clearing first, so the keys land behind the imported comment; Type() would have
  // replaced it.
  QTest::keyClicks(Edit(dialog, "EditFrameComment"), " (seen)");
  const tMetaDataEntry edited = dialog.DataEntry();
  EXPECT_EQ(edited.RuleDetails.Comment, imported.RuleDetails.Comment + " (seen)");
  EXPECT_EQ(edited.RuleDetails.sid, imported.RuleDetails.sid);
  EXPECT_EQ(edited.RuleDetails.Classification, imported.RuleDetails.Classification);
  EXPECT_EQ(edited.RuleDetails.Priority, imported.RuleDetails.Priority);
  EXPECT_EQ(edited.TCPFlags, imported.TCPFlags);
  // The comment has changed and the key has not, so an edited comment does not move the entry to
  // another key.
  EXPECT_EQ(edited.DictionaryKey(0), imported.DictionaryKey(0));
}

TEST(MetadataEditorForm, AddressEditsTakeOnlyAddressCharacters) {
  TFormEditMetaData dialog;
  dialog.show();
  QApplication::processEvents();
  Type(dialog, "EditSourceIP", "10.0.0.1/32 x");
  EXPECT_EQ(Edit(dialog, "EditSourceIP")->text(), "10.0.0.132");
  // Hexadecimal letters pass in either case and keep it; "g" is no hexadecimal digit and is
  // dropped.
  Type(dialog, "EditDestinationIP", "2001:DB8::g2");
  EXPECT_EQ(Edit(dialog, "EditDestinationIP")->text(), "2001:DB8::2");
  // The counterpart: the comment edit takes blanks, colons and quotes unchanged.
  Type(dialog, "EditFrameComment", "any text: \"quoted\"");
  EXPECT_EQ(Edit(dialog, "EditFrameComment")->text(), "any text: \"quoted\"");
}

}  // namespace
}  // namespace vvd::desktop
