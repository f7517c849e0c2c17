// The replacement details dialog: its checks by kind (no window), and offscreen its buttons in
// Add and Edit mode, "&Add && New", and the notice from the scanned files.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/forms/anonymize/replacement_details_form.h"
#include "desktop/forms/anonymize/replacement_details_rules.h"
#include "desktop/support/desktop_test_support.h"
#include "storage/conversation_storage.h"

namespace vvd::desktop::anon {
namespace {

// Runs the check as a plain function of kind and two texts, without a dialog. A pair passes when
// each text is valid for the kind and, for subnets and sockets, when the two also fit together.
TEST(ReplacementDetailsRules, BothTextsMustBeValidForTheKind) {
  struct Case { tReplacementEditType kind; const char* original; const char* replacement; bool valid; };
  // The rows sit on the edges of each rule. VLAN ids run from 0 to 4095, while port 0 and port
  // 65536 are refused. Subnets need equal prefix lengths, compared as numbers: /048 matches /48,
  // but /8 does not match /16. An IPv6 socket needs brackets around its address, and both sockets
  // must be of the same IP version. MAC octets may be parted by dashes or colons, but not grouped
  // in fours.
  const Case cases[] = {
      {tETVLANID, "4095", "1", true},
      {tETVLANID, "0", "4095", true},
      {tETVLANID, "4096", "1", false},
      {tETTCPPort, "80", "8080", true},
      {tETTCPPort, "0", "80", false},
      {tETUDPPort, "65536", "80", false},
      {tETTCPPort, "80abc", "81", false},
      {tETTCPPort, "80", "", false},
      {tETIPv4Subnet, "10.0.0.0/8", "11.0.0.0/8", true},
      {tETIPv4Subnet, "10.0.0.0/8", "192.168.0.0/16", false},
      {tETIPv6Subnet, "2001:db8::/48", "fd00::/048", true},
      {tETIPv6Subnet, "2001:db8::/48", "fd00::/64", false},
      {tETTCPSocketPort, "[2001:db8:1234::1]:80", "[::1]:81", true},
      {tETTCPSocketPort, "2001:db8:1234::1:80", "[::1]:81", false},
      {tETUDPSocketPort, "10.0.0.1:53", "[::1]:53", false},
      {tETUDPSocketPort, "10.0.0.1:53", "10.0.0.2:53", true},
      {tETMACAddress, "01-02-03-04-05-06", "aa:bb:cc:dd:ee:ff", true},
      {tETMACAddress, "0102:0304:0506", "aa:bb:cc:dd:ee:ff", false},
      {tETIPv4Address, "10.0.0", "10.0.0.1", false},
      {tETIPv6Address, "2001:db8::1", "::1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplacementDetailsValid(c.kind, c.original, c.replacement), c.valid)
        << c.original << " / " << c.replacement;
  }
}

// The flag picks the side: false asks for the original's hint and true for the replacement's. A
// kind without a hint gives an empty text.
TEST(ReplacementDetailsRules, HintsAndTypedCharactersFollowTheKind) {
  EXPECT_EQ(ReplacementHint(tETVLANID, false), "Enter original VLAN ID between 0 and 4095.\r\n\r\nExample: 1234");
  EXPECT_EQ(ReplacementHint(tETMACAddress, true),
            "Enter replacement MAC addresses with the octets seprarated by colons.\r\n\r\nExample: 01:02:03:04:05:06");
  EXPECT_EQ(ReplacementHint(tETGeneric, false), "");
  EXPECT_EQ(ReplacementCharacters(tETIPv4Subnet), "0123456789./");
}

// A store that has seen one UDP flow 10.0.0.1:53 - 10.0.0.2:5353 and nothing over TCP.
void FillWithOneUDPFlow(tConversationStorage& store) {
  tUDPConversation flow;
  // The text form is source=destination, each with its port, so both sockets of the flow come from
  // one string.
  flow.SocketPair.initialize("10.0.0.1:53=10.0.0.2:5353");
  flow.FramesSrcToDst = 1;
  store.AddUDPConversation(flow);
  store.UpdateCalculatedValues();
}

// The same socket text is looked up as UDP and as TCP. The store knows it over UDP alone, so the
// kind decides between no notice and "not found".
TEST(ReplacementDetailsRules, TheNoticeAsksTheStoreUnderTheKindsProtocol) {
  tConversationStorage store;
  FillWithOneUDPFlow(store);
  // Without records, an empty notice would not show that the socket had been found.
  ASSERT_TRUE(store.HasRecords());
  EXPECT_EQ(OriginalNotice(tETUDPSocketPort, "10.0.0.1:53", &store), "");
  EXPECT_EQ(OriginalNotice(tETTCPSocketPort, "10.0.0.1:53", &store),
            "** Original Socket not found in current fileset **");
  EXPECT_EQ(OriginalNotice(tETIPv4Address, "10.9.9.9", &store), "** Original IP address not found in current fileset **");
  // With no store there is nothing to compare with, so the notice stays empty even for a socket
  // that the store above reports as missing.
  EXPECT_EQ(OriginalNotice(tETTCPSocketPort, "10.0.0.1:53", nullptr), "");
}

// Holds one dialog per test and reaches its widgets by object name, so renaming a widget in the
// form breaks these helpers.
class ReplacementDetailsDialog : public ::testing::Test {
protected:
  QPushButton& Okay() { return *test::Find<QPushButton>(&dialog_, "ButtonOkay"); }
  QPushButton& AddAndNew() { return *test::Find<QPushButton>(&dialog_, "ButtonAddAndNew"); }
  QLineEdit& Original() { return *test::Find<QLineEdit>(&dialog_, "EditOriginal"); }
  QLineEdit& Replacement() { return *test::Find<QLineEdit>(&dialog_, "EditReplacement"); }
  void Open(tReplacementEditMode mode, tReplacementEditType kind, const std::string& original = {},
            const std::string& replacement = {}) {
    // Mode and kind go in before the texts, so the dialog already knows what it is editing when
    // they arrive.
    dialog_.setEditMode(mode);
    dialog_.setEditType(kind);
    dialog_.setTexts(original, replacement);
    dialog_.show();
    QApplication::processEvents();
  }
  TFormReplacementDetails dialog_;
};

// The first round leaves both buttons enabled. Reopening the same dialog with empty texts must not
// carry that over, as an empty text is no valid port.
TEST_F(ReplacementDetailsDialog, AddModeReopensWithBothButtonsDisabled) {
  Open(tEMAdd, tETTCPPort, "80", "81");
  EXPECT_TRUE(Okay().isEnabled());
  dialog_.hide();
  Open(tEMAdd, tETTCPPort);
  EXPECT_EQ(Okay().text(), "&Add");
  EXPECT_FALSE(Okay().isEnabled());
  EXPECT_FALSE(AddAndNew().isEnabled());
  EXPECT_TRUE(AddAndNew().isVisible());
  // In Add mode the Enter key goes to "Add && New", for entering several pairs in a row; in Edit
  // mode the default is the OK button.
  EXPECT_TRUE(AddAndNew().isDefault());
}

// Two guards work together: typed characters are filtered as they come, and the whole text is
// validated after each change, which catches what arrives without key presses.
TEST_F(ReplacementDetailsDialog, TypingAndPastingAreCheckedInBothEdits) {
  Open(tEMAdd, tETTCPPort);
  QTest::keyClicks(&Original(), "8a0");
  EXPECT_EQ(Original().text(), "80") << "typed letters are dropped";
  QTest::keyClicks(&Replacement(), "81");
  EXPECT_TRUE(Okay().isEnabled());
  EXPECT_TRUE(AddAndNew().isEnabled());
  // setText goes round the key filter, so the letters stay in the edit. The validation then has to
  // disable both buttons and turn the text red.
  Original().setText("80abc");  // as a paste brings it
  EXPECT_FALSE(Okay().isEnabled());
  EXPECT_FALSE(AddAndNew().isEnabled());
  EXPECT_EQ(Original().palette().color(QPalette::Text), QColor(Qt::red));
  Original().setText("not a port");
  Replacement().setText("81");
  EXPECT_FALSE(Okay().isEnabled()) << "an invalid original with a valid replacement";
}

TEST_F(ReplacementDetailsDialog, AddAndNewCallsItsHandlerOnceAndStaysOpen) {
  std::vector<std::string> calls;
  dialog_.setEventOnAddAndNew([&calls](tReplacementEditType kind, const std::string& o, const std::string& r) {
    calls.push_back(std::to_string(static_cast<int>(kind)) + " " + o + " " + r);
  });
  Open(tEMAdd, tETVLANID, "4095", "7");
  QTest::mouseClick(&AddAndNew(), Qt::LeftButton);
  // Comparing with a list of one entry checks the arguments and also that the handler ran exactly
  // once.
  EXPECT_EQ(calls, std::vector<std::string>{std::to_string(static_cast<int>(tETVLANID)) + " 4095 7"});
  EXPECT_TRUE(dialog_.isVisible());
  // The old original stays but is selected, so the next typed text replaces it.
  EXPECT_EQ(Original().selectedText(), "4095");
}

TEST_F(ReplacementDetailsDialog, EditModeHidesAddAndNewAndShowsTheNotice) {
  tConversationStorage store;
  FillWithOneUDPFlow(store);
  dialog_.setConversationStore(&store);
  Open(tEMEdit, tETUDPSocketPort, "10.0.0.1:53", "10.0.0.9:53");
  EXPECT_EQ(Okay().text(), "&Okay");
  EXPECT_TRUE(Okay().isEnabled());
  EXPECT_TRUE(Okay().isDefault());
  EXPECT_FALSE(AddAndNew().isVisible());
  auto& message = *test::Find<QLabel>(&dialog_, "LabelMessage");
  dialog_.ValidateReplacementDetails();
  EXPECT_EQ(message.text(), "") << "the UDP socket was seen under protocol 17";
  // Port 54 is a valid port that the flow did not use, so the text passes the rules and still
  // earns the notice.
  Original().setText("10.0.0.1:54");
  dialog_.ValidateReplacementDetails();
  EXPECT_EQ(message.text(), "** Original Socket not found in current fileset **");
  EXPECT_TRUE(Okay().isEnabled()) << "the notice only informs";
}

}  // namespace
}  // namespace vvd::desktop::anon
