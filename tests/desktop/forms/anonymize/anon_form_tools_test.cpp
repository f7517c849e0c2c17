// The anonymisation form's Tools menu as plain values: the task description by settings, what
// "&Clear All Settings" clears and keeps, and the default and factory file paths.
#include "desktop/forms/anonymize/anon_form_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anonymization/anonymize_parameters_compare.h"
#include "desktop/support/anon_form_fixtures.h"

namespace vvd::desktop::anon {
namespace {

// One task made from the created form by a few changes, with the text it must give; `what` names
// the case when it fails.
struct DescriptionCase {
  const char* what;
  // Control names with the Checked value to set; controls not named keep the value of the created
  // form.
  std::vector<std::pair<const char*, bool>> checks;
  // Combo box names with the zero-based item to choose.
  std::vector<std::pair<const char*, int>> items;
  std::string expected;
};

TEST(AnonFormTools, TaskDescriptionBySettings) {
  // A section's heading appears only with something to report: with no payload option and PCAPng
  // not on Replace the text is empty. The comment line ends without a line break, unlike the
  // others. Scope 1 gives file comments and scope 2 packet comments, and method 1 turns "Sanitize
  // all" into "Ask before sanitizing each". In the last case item 1 gives "Layer 3", and the
  // offset 54 comes from the created form.
  const std::vector<DescriptionCase> cases = {
      {"defaults", {}, {}, "Payload Removal\r\n*Truncate Unknown Payload\r\n+PCAPng Sanitization\r\n"},
      {"remove all file comments",
       {{"CheckboxPCAPngActionSanitizeComments", true}},
       {{"ComboBoxPCAPngActionSanitizeCommentScope", 1}},
       "Payload Removal\r\n*Truncate Unknown Payload\r\n+PCAPng Sanitization\r\nSanitize all File Comments"},
      {"ask for packet comments",
       {{"CheckboxPCAPngActionSanitizeComments", true}},
       {{"ComboBoxPCAPngActionSanitizeCommentScope", 2}, {"ComboBoxPCAPngActionSanitizeCommentMethod", 1}},
       "Payload Removal\r\n*Truncate Unknown Payload\r\n+PCAPng Sanitization\r\nAsk before sanitizing each Packet Comment"},
      {"passthrough, no payload option",
       {{"RadioButtonPCAPngActionReplace", false},
        {"RadioButtonPCAPngActionPassthrough", true},
        {"CheckboxGeneralActionPacketTruncateUnknownPayload", false}},
       {},
       ""},
      {"layer and offset, wiped and forced database",
       {{"CheckboxGeneralActionPacketTruncateUnknownPayload", false},
        {"CheckboxGeneralActionPacketTruncateAfterLayer", true},
        {"CheckboxGeneralActionPacketTruncateAfterOffset", true},
        {"CheckBoxUseDiskBasedDatabaseFile", true},
        {"CheckBoxKeepDatabaseFileAfterFinish", true},
        {"CheckBoxWipeDatabaseOnJobStart", true},
        {"CheckBoxForceDatabasePath", true},
        {"RadioButtonPCAPngActionReplace", false}},
       {{"ComboBoxGeneralPacketSlicingLayer", 1}},
       "Payload Removal\r\nTruncate after Layer 3\r\nTruncate after offset 54\r\n-Replacement Database\r\n"
       "*Used Disk based database file\r\nKeep database file after task finishes\r\nWipe database on job start\r\n"
       "Force database path: \"/srv/db\"\r\n"},
  };
  for (const DescriptionCase& c : cases) {
    // A new form for each case keeps the settings of one case out of the next.
    AnonFormState state = test::CreatedForm();
    for (const auto& [name, checked] : c.checks) state.at(name).Checked = checked;
    for (const auto& [name, item] : c.items) state.at(name).Item = item;
    // The path is filled in for all cases, yet it shows only in the one that checks
    // CheckBoxForceDatabasePath. This proves that the box, not the text, decides.
    state.at("EditReplacementDBPath").Text = "/srv/db";
    // The changes above set values without touching the enabled flags, so the rules must run
    // before the description is made.
    applyRules(state);
    EXPECT_EQ(TaskDescription(state), c.expected) << c.what;
  }
}

TEST(AnonFormTools, ClearAllPutsEveryLayerOnPassthroughAndKeepsTheMACAndSocketLists) {
  AnonFormState state = test::EveryListTask();
  // The starting task fills the lists and modes, so whatever is empty or off afterwards was
  // cleared by this call.
  ClearAllSettings(state);
  const tAnonymizeParameters record = readRecord(state);
  // The record's DoReplace flags stand for the layer pages; each must be false once its page is on
  // Passthrough.
  for (bool replaced : {record.PCAPngDoReplace, record.WiFiDoReplace, record.EthernetDoReplace, record.VLANDoReplace,
                        record.TunnelDoReplace, record.IPv4DoReplace, record.IPv6DoReplace, record.ICMPv4DoReplace,
                        record.ICMPv6DoReplace, record.TCPDoReplace, record.UDPDoReplace, record.DHCPv4DoReplace,
                        record.RTPSDoReplace}) {
    EXPECT_FALSE(replaced);
  }
  // A second, untouched task gives the sizes to compare with, since the first has already been
  // changed.
  const AnonFormState task = test::EveryListTask();
  EXPECT_EQ(state.Lists.MAC.size(), task.Lists.MAC.size());
  EXPECT_EQ(state.Lists.TCPSocket.size(), 1U);
  EXPECT_EQ(state.Lists.UDPSocket.size(), 1U);
  // The box that switches the TCP socket list on stays checked together with the list it governs.
  EXPECT_TRUE(state.at("CheckBoxReplaceTCPPortsBySocketList").Checked);
  // Address and port lists are emptied, in contrast to the MAC and socket lists above.
  EXPECT_TRUE(state.Lists.IPv4Address.empty());
  EXPECT_TRUE(state.Lists.TCPPort.empty());
  EXPECT_TRUE(state.VLANRemoveIDs.empty());
  EXPECT_TRUE(state.ICMPv4Checked.empty());
  // Clearing does not mean unchecking here: replacing the remaining SSIDs ends up on, with its
  // prefix text filled in.
  EXPECT_TRUE(state.at("CheckBox802dot11AutoReplaceRemainingSSIDs").Checked);
  EXPECT_EQ(state.at("Edit802dot11AutoReplaceRemainingSSIDsPrefix").Text, "Redacted SSID #");
  // Kept as they were: output name and folders, disk database and wipe boxes, IPv4 subnet mode.
  EXPECT_EQ(state.at("EditOutputFilename").Text, "<taskname>_<count>");
  EXPECT_EQ(state.at("LabeledEditOutputToSubdirectory").Text, "Out/<date>");
  // The folder text stays but the choice of location does not: this task writes to a subdirectory
  // before clearing and to the same directory after it.
  EXPECT_TRUE(state.at("RadioButtonFileOutputSameDirectory").Checked);
  EXPECT_TRUE(state.at("CheckBoxUseDiskBasedDatabaseFile").Checked);
  EXPECT_EQ(state.at("ComboBoxIPv4ActionSubnetListMode").Item, 1);
  // These are read from the record, so they show what a run would use: no forced database path,
  // fragments reassembled and a chain timeout of 100 ms.
  EXPECT_FALSE(record.ReplacementDBForcePath);
  EXPECT_FALSE(record.AdvDoNotReassembleIPFragments);
  EXPECT_EQ(record.AdvReassemblyChainTimeoutMS, 100);
  // The rules ran: the result is their fixed point.
  AnonFormState again = state;
  // If clearing had skipped the rules, running them on the copy could change flags and with them
  // the record.
  applyRules(again);
  EXPECT_EQ(DifferingParameterFields(readRecord(again), record), std::vector<std::string_view>{});
}

TEST(AnonFormTools, DefaultAndFactoryFilesLieInTheDefaultsFolderAndNeedOne) {
  // A folder that already ends in a slash gets no second one; the next line shows that a missing
  // slash is added.
  EXPECT_EQ(DefaultTaskFile("/home/u/.local/share/Corvane/Default/"), "/home/u/.local/share/Corvane/Default/anonymize.task");
  EXPECT_EQ(FactoryTaskFile("/d"), "/d/Factory/anonymize.task");
  // An empty folder gives no path at all, so a caller cannot end up with a file relative to the
  // working directory.
  EXPECT_EQ(DefaultTaskFile(""), std::nullopt);
  EXPECT_EQ(FactoryTaskFile(""), std::nullopt);
}

}  // namespace
}  // namespace vvd::desktop::anon
