// The filter editor window driven by its controls' names: enabling by scope, the prefix lists,
// live validation with reasons and "&Okay", a shown filter coming back, and the notes of kept
// parts.
#include "desktop/dialogs/filter_editor_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/ip_address.h"
#include "base/ipv6_address.h"
#include "desktop/forms/shared/key_filter.h"
#include "desktop/support/desktop_test_support.h"
#include "filters/csv_filter_file.h"

namespace vvd::desktop {
namespace {

using test::Find;

QLineEdit* Edit(QWidget& dialog, const char* name) { return Find<QLineEdit>(&dialog, name); }
QComboBox* List(QWidget& dialog, const char* name) { return Find<QComboBox>(&dialog, name); }
bool OkayEnabled(QWidget& dialog) { return Find<QPushButton>(&dialog, "ButtonOkay")->isEnabled(); }

// Clears first because key clicks add to the text already there. The text arrives as single key
// presses, so it passes the edit's key filter, which setText does not.
void Type(QWidget& dialog, const char* edit, const char* text) {
  Edit(dialog, edit)->clear();
  QTest::keyClicks(Edit(dialog, edit), text);
}

TEST(FilterEditorForm, MatchOnListsEnableTheirEditsAndThePrefixListsRunFrom128) {
  TFormEditFilter dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Edit Filter");
  for (const char* name : {"ComboBoxIPMaskBits", "ComboBoxSourceIPMaskBits", "ComboBoxDestinationIPMaskBits"}) {
    QComboBox* list = List(dialog, name);
    ASSERT_EQ(list->count(), 128) << name;
    // Item i holds 128 - i: item 0 is 128, item 96 is the preselected 32 and item 127 is 1. A
    // prefix of 0 is not offered. Later tests rely on this order when they pick a prefix by index.
    for (int item = 0; item < 128; ++item) ASSERT_EQ(list->itemText(item).toInt(), 128 - item) << name;
    EXPECT_EQ(list->currentText(), "32") << name;
  }
  struct Row {
    const char* matchOn;
    const char* single;
    const char* source;
    const char* destination;
  };
  const Row groups[] = {{"ComboBoxEthernetMatchOn", "EditMAC", "EditSourceMAC", "EditDestinationMAC"},
                        {"ComboBoxIPMatchOn", "EditIPAddress", "EditSourceIPAddress", "EditDestinationIPAddress"},
                        {"ComboBoxPortsMatchOn", "EditPort", "EditSourcePort", "EditDestinationPort"}};
  // Rows are the items of a match-on list, columns the single, source and destination edits. Item
  // 3 is the pair, the one choice that enables two edits. All three groups share this table, so
  // their lists must keep the same item order.
  const bool enabled[4][3] = {{true, false, false}, {false, true, false}, {false, false, true}, {false, true, true}};
  for (const Row& group : groups) {
    for (int item = 0; item < 4; ++item) {
      List(dialog, group.matchOn)->setCurrentIndex(item);
      EXPECT_EQ(Edit(dialog, group.single)->isEnabled(), enabled[item][0]) << group.matchOn << item;
      EXPECT_EQ(Edit(dialog, group.source)->isEnabled(), enabled[item][1]) << group.matchOn << item;
      EXPECT_EQ(Edit(dialog, group.destination)->isEnabled(), enabled[item][2]) << group.matchOn << item;
    }
  }
  // The prefix lists follow their edits.
  List(dialog, "ComboBoxIPMatchOn")->setCurrentIndex(kMatchOnPair);
  EXPECT_FALSE(List(dialog, "ComboBoxIPMaskBits")->isEnabled());
  EXPECT_TRUE(List(dialog, "ComboBoxSourceIPMaskBits")->isEnabled());
  EXPECT_TRUE(List(dialog, "ComboBoxDestinationIPMaskBits")->isEnabled());
  // A child counts as visible only when its window is shown, so this check means something only
  // after the show() above.
  EXPECT_FALSE(Find<QCheckBox>(&dialog, "CheckBoxTCPHandshake")->isVisible());
}

TEST(FilterEditorForm, InvalidFieldsAreRedWithTheirReasonAndKeepOkayDisabled) {
  TFormEditFilter dialog;
  dialog.show();
  EXPECT_TRUE(OkayEnabled(dialog));  // an empty filter is no error; callers treat it as none

  Type(dialog, "EditIPAddress", "10.0.0");
  EXPECT_FALSE(OkayEnabled(dialog));
  EXPECT_EQ(Edit(dialog, "EditIPAddress")->toolTip(), "Not an IPv4 or IPv6 address");
  QTest::keyClicks(Edit(dialog, "EditIPAddress"), ".1");
  EXPECT_TRUE(OkayEnabled(dialog));
  EXPECT_EQ(Edit(dialog, "EditIPAddress")->toolTip(), "");

  // Index 64 is prefix 64, too long for the IPv4 address still in the edit. The reason sits on the
  // list, not on the edit. Typing an IPv6 address then makes the same prefix valid without
  // touching the list, so the two controls are judged together.
  List(dialog, "ComboBoxIPMaskBits")->setCurrentIndex(128 - 64);
  EXPECT_FALSE(OkayEnabled(dialog));
  EXPECT_EQ(List(dialog, "ComboBoxIPMaskBits")->toolTip(), "An IPv4 address takes a prefix length of 1 to 32");
  Type(dialog, "EditIPAddress", "2001:db8::1");
  EXPECT_TRUE(OkayEnabled(dialog));

  // The comma gets through the key filter of this edit, so it is the validation that has to refuse
  // a list of ports.
  Type(dialog, "EditPort", "80,443");
  EXPECT_FALSE(OkayEnabled(dialog));
  EXPECT_EQ(Edit(dialog, "EditPort")->toolTip(), "A port is one whole number from 0 to 65,535");
  Type(dialog, "EditPort", "443");
  List(dialog, "ComboBoxPortProtocol")->setCurrentIndex(1);
  Find<QCheckBox>(&dialog, "CheckBoxFlagSYN")->setChecked(true);
  List(dialog, "ComboBoxMatchICMP")->setCurrentIndex(kMatchICMPSpecificTypes);
  // An ICMP type is one byte, so 300 is above the highest value, 255.
  Type(dialog, "EditICMPType", "300");
  EXPECT_FALSE(OkayEnabled(dialog));
  Type(dialog, "EditICMPType", "8");
  Type(dialog, "EditFilterLabel", "web");
  // Stops here on failure, since a click on a disabled button does nothing and the checks below
  // would then read a dialog that was never accepted.
  ASSERT_TRUE(OkayEnabled(dialog));

  QTest::mouseClick(Find<QPushButton>(&dialog, "ButtonOkay"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const tFrameFilter filter = dialog.getFrameFilter();
  EXPECT_EQ(filter.IPv6Filter.AddressFilterType, ftSingle);
  tIPv6Address address;
  address.setValueFromString("2001:db8::1", 64);
  EXPECT_EQ(filter.IPv6Filter.SingleAddress, address);
  EXPECT_FALSE(filter.IPv4Filter.isActive());
  EXPECT_EQ(filter.PortFilter.Layer4Protocol, l4TCP);
  EXPECT_EQ(filter.PortFilter.SinglePort, 443);
  EXPECT_TRUE(filter.TCPFilter.Flags.contains(tcpSYN));
  EXPECT_EQ(filter.ICMPFilter.ICMPFilterType, IFTType);
  EXPECT_EQ(filter.ICMPFilter.ICMPType, 8);
  EXPECT_EQ(filter.FilterLabel, "web");

  // Stale text in a disabled edit counts for nothing (pasted: typing "z" is dropped).
  List(dialog, "ComboBoxEthernetMatchOn")->setCurrentIndex(kMatchOnSingle);
  Edit(dialog, "EditMAC")->setText("zz");
  EXPECT_FALSE(OkayEnabled(dialog));
  // The source item disables EditMAC, and the source edit it enables is empty, so no invalid field
  // remains. The text itself is kept, not erased. The dialog has already been accepted and closed
  // by now, yet validation still follows its controls.
  List(dialog, "ComboBoxEthernetMatchOn")->setCurrentIndex(kMatchOnSource);
  EXPECT_TRUE(OkayEnabled(dialog));
  EXPECT_EQ(Edit(dialog, "EditMAC")->text(), "zz");
  EXPECT_FALSE(dialog.getFrameFilter().MACFilter.isActive());
}

TEST(FilterEditorForm, AShownFilterComesBackWithWhatTheDialogCannotShow) {
  tFrameFilter socketPair;
  // The parsed line leaves the port protocol at Any, which the protocol list does not normally
  // offer; the checks after the loop depend on that.
  ASSERT_TRUE(ParseCSVFilterLine("10.0.0.1,1025,10.0.0.2,80", cpmSocketPair, ",", socketPair));
  socketPair.FilterLabel = "from a list";
  tFrameFilter both;
  tIPv4Address v4;
  v4.setValueFromString("10.0.0.1", 32);
  both.IPv4Filter.initialize(v4);
  tIPv6Address a, b;
  a.setValueFromString("2001:db8::1", 64);
  b.setValueFromString("2001:db8::2", 64);
  // With both families active, the one group of IP edits can show only one of them, so the other
  // has to be carried along unseen.
  both.IPv6Filter.initialize(tIPv6AddressPair{a, b});
  both.TCPFilter.TCPFilterType = ftSingle;
  both.TCPFilter.Flags = tTCPFlagSet{tcpACK, tcpNON};  // NON has no box

  TFormEditFilter dialog;
  // One dialog serves both filters, so the second pass also shows that nothing of the first
  // survives clear() and PrepareForm().
  for (const tFrameFilter& filter : {socketPair, both}) {
    dialog.clear();
    dialog.PrepareForm(filter);
    dialog.show();
    EXPECT_TRUE(OkayEnabled(dialog));
    EXPECT_EQ(dialog.getFrameFilter().DictionaryKey(), filter.DictionaryKey()) << filter.toJSONText(true);
    EXPECT_EQ(dialog.getFrameFilter().FilterLabel, filter.FilterLabel);
  }

  // The socket pair's protocol Any is an item of its own and stays while chosen.
  dialog.PrepareForm(socketPair);
  // PrepareForm was called here without clear() while the dialog still held the other filter, so
  // it has to replace the earlier state by itself.
  QComboBox* protocols = List(dialog, "ComboBoxPortProtocol");
  ASSERT_EQ(protocols->count(), 4);
  EXPECT_EQ(protocols->itemText(3), "Any");
  EXPECT_EQ(protocols->currentIndex(), 3);
  // Editing another control of the ports group must not turn the kept Any into one of the three
  // regular protocols.
  Type(dialog, "EditDestinationPort", "8080");
  EXPECT_EQ(dialog.getFrameFilter().PortFilter.Layer4Protocol, l4Any);
  EXPECT_EQ(dialog.getFrameFilter().PortFilter.DestinationPort, 8080);

  // The IPv4 part of a filter with both families is kept and said so in the IP group; the flag
  // without a box stays when a box is checked.
  dialog.PrepareForm(both);
  // The label is looked up once and used again after clear(), so the dialog must hide it rather
  // than delete it.
  QLabel* note = Find<QLabel>(&dialog, "LabelIPKeptPart");
  EXPECT_TRUE(note->isVisible());
  EXPECT_NE(note->text().indexOf("IPv4"), -1);
  EXPECT_FALSE(Find<QLabel>(&dialog, "LabelPortsKeptPart")->isVisible());
  EXPECT_EQ(Edit(dialog, "EditSourceIPAddress")->text(), "2001:db8::1");
  Find<QCheckBox>(&dialog, "CheckBoxFlagFIN")->setChecked(true);
  const tFrameFilter edited = dialog.getFrameFilter();
  EXPECT_EQ(edited.IPv4Filter, both.IPv4Filter);
  // ACK comes from the shown filter, FIN from the box just checked and NON from the kept part, so
  // the result merges the boxes with what they cannot show.
  EXPECT_EQ(edited.TCPFilter.Flags, (tTCPFlagSet{tcpACK, tcpFIN, tcpNON}));

  // clear forgets it all.
  dialog.clear();
  EXPECT_FALSE(note->isVisible());
  // Back to three items: the extra Any goes away with the filter that needed it.
  EXPECT_EQ(List(dialog, "ComboBoxPortProtocol")->count(), 3);
  EXPECT_TRUE(dialog.getFrameFilter().isUnspecified());
}

TEST(FilterEditorForm, PresetsAndCancel) {
  TFormEditFilter dialog;
  // Preset 1 goes first so that preset 0 then has pair settings and TCP to change back. Both are
  // applied before the dialog is shown.
  dialog.PresetFilterSettings(1);
  EXPECT_EQ(List(dialog, "ComboBoxEthernetMatchOn")->currentText(), "Address Pair");
  EXPECT_EQ(List(dialog, "ComboBoxIPMatchOn")->currentText(), "Address Pair");
  EXPECT_EQ(List(dialog, "ComboBoxPortsMatchOn")->currentText(), "Port Pair");
  EXPECT_EQ(List(dialog, "ComboBoxPortProtocol")->currentText(), "TCP");
  dialog.PresetFilterSettings(0);
  EXPECT_EQ(List(dialog, "ComboBoxIPMatchOn")->currentText(), "Source Or Destination Address");
  EXPECT_EQ(List(dialog, "ComboBoxPortProtocol")->currentText(), "TCP/UDP");
  dialog.show();
  QTest::mouseClick(Find<QPushButton>(&dialog, "ButtonCancel"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Typed keys outside an edit's characters are dropped; the input checks judge pasted text.
TEST(FilterEditorForm, EditsTakeOnlyTheirTypedCharacters) {
  TFormEditFilter dialog;
  dialog.show();
  QApplication::processEvents();
  struct Row {
    const char* edit;
    const char* typed;
    const char* kept;
  };
  const Row rows[] = {
      {"EditMAC", "00:1b:zz-2F", "00:1b:2F"},
      {"EditSourceMAC", "ab cd", "abcd"},
      {"EditIPAddress", "10.0.0.1/24", "10.0.0.124"},
      {"EditDestinationIPAddress", "2001:DB8::g1", "2001:DB8::1"},
      {"EditPort", "80,443-8080 x", "80,443-8080"},
      {"EditSourcePort", "1.5", "15"},
      {"EditICMPType", "8a", "8"},
      {"EditFilterLabel", "web (#1) [a_b]-\"x\";.", "web (#1) [a_b]-x"},
  };
  for (const Row& row : rows) {
    // Typed one key at a time through the edit's own filter (some edits are disabled here).
    const tKeyFilter* filter = Edit(dialog, row.edit)->findChild<tKeyFilter*>();
    // The key filter is a child object of its edit; without it there is nothing to ask for the
    // allowed characters.
    ASSERT_NE(filter, nullptr) << row.edit;
    std::string kept;
    for (const char c : std::string_view(row.typed)) {
      // The key is passed as zero-terminated text of one character. The rows are plain ASCII, so
      // each char is a whole code point.
      const char32_t key[] = {static_cast<char32_t>(c), 0};
      if (TypedKeyPasses(key, false, filter->Allowed())) kept += c;
    }
    EXPECT_EQ(kept, row.kept) << row.edit;
  }
}

}  // namespace
}  // namespace vvd::desktop
