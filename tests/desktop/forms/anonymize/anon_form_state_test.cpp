// The anonymisation form's state as plain values: the record it stands for, field by field,
// for the form as created, with every page on "Passthrough" and with a task touching every list
// and mode; the enabling rules; writing a record into the form and reading it back.
#include "desktop/forms/anonymize/anon_form_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anonymization/anonymize_parameters_compare.h"
#include "desktop/forms/anonymize/anon_form_numbers.h"
#include "desktop/support/anon_form_fixtures.h"

namespace vvd::desktop::anon {
namespace {

using Fields = std::vector<std::string_view>;
using namespace test;

TEST(AnonFormRecord, FullRecordOfTheCreatedFormThePassthroughFormAndAnEveryListTask) {
  EXPECT_EQ(DifferingParameterFields(readRecord(CreatedForm()), CreatedFormRecord()), Fields{});

  AnonFormState passthrough = CreatedForm();
  AllPagesToPassthrough(passthrough);
  EXPECT_EQ(DifferingParameterFields(readRecord(passthrough), PassthroughRecord()), Fields{});

  EXPECT_EQ(DifferingParameterFields(readRecord(EveryListTask()), EveryListRecord()), Fields{});
}

TEST(AnonFormRecord, WritingARecordAndReadingItBackGivesTheRecord) {
  for (const tAnonymizeParameters& record : {CreatedFormRecord(), PassthroughRecord(), EveryListRecord()}) {
    AnonFormState state = CreatedForm();
    writeRecord(record, state);
    EXPECT_EQ(DifferingParameterFields(readRecord(state), record), Fields{});
  }
  // Written over a form that held another task, nothing of that task stays.
  AnonFormState state = EveryListTask();
  writeRecord(CreatedFormRecord(), state);
  EXPECT_EQ(DifferingParameterFields(readRecord(state), CreatedFormRecord()), Fields{});
}

TEST(AnonFormRules, RunningTheRulesTwiceGivesTheStateOfOnce) {
  for (AnonFormState once : {CreatedForm(), EveryListTask()}) {
    AnonFormState twice = once;
    applyRules(twice);
    for (const auto& [name, control] : once.Controls) {
      EXPECT_EQ(twice.at(name).Enabled, control.Enabled) << name;
      EXPECT_EQ(twice.at(name).Visible, control.Visible) << name;
    }
    EXPECT_EQ(twice.Lists.Payload.size(), once.Lists.Payload.size());
    EXPECT_EQ(twice.Lists.SSID.size(), once.Lists.SSID.size());
  }
}

TEST(AnonFormRules, EnablingChains) {
  AnonFormState s = CreatedForm();
  // The designed state after the rules: the boxes the first showing used to enable are enabled.
  EXPECT_TRUE(s.at("CheckBoxProcessRemainingEthernetAddresses").Enabled);
  EXPECT_TRUE(s.at("CheckBoxProcessRemainingIPv6Addresses").Enabled);
  EXPECT_TRUE(s.at("CheckboxAYIYAActionReplace").Enabled);
  EXPECT_TRUE(s.at("CheckBoxICMPv4RemovePingPayload").Enabled);
  EXPECT_FALSE(s.at("CheckboxGeneralActionPacketTruncateReAddPadding").Visible);
  EXPECT_FALSE(s.at("CheckboxReplacePayloadStrings").Enabled);

  // Replacing strings: refused while unknown layers or everything after a layer are cut,
  // allowed with an offset cut only.
  s.at("CheckboxGeneralActionPacketTruncateUnknownPayload").Checked = false;
  s.at("CheckboxGeneralActionPacketTruncateAfterOffset").Checked = true;
  applyRules(s);
  EXPECT_TRUE(s.at("CheckboxReplacePayloadStrings").Enabled);
  s.at("CheckboxReplacePayloadStrings").Checked = true;
  applyRules(s);
  EXPECT_TRUE(s.at("VSTPayloadReplacementStrings").Enabled);
  ASSERT_EQ(s.Lists.Payload.size(), 1u);  // the blank row to type into
  s.at("CheckboxGeneralActionPacketTruncateAfterLayer").Checked = true;
  applyRules(s);
  EXPECT_FALSE(s.at("CheckboxReplacePayloadStrings").Enabled);
  EXPECT_FALSE(s.at("VSTPayloadReplacementStrings").Enabled);
  EXPECT_FALSE(readRecord(s).PayLoadDoReplaceStrings);

  // Removal mode "replace bytes with zeroes" shows the re-pad box.
  s.at("CheckboxGeneralActionPacketTruncateUnknownPayload").Checked = true;
  s.at("ComboBoxGeneralPayloadRemovalMode").Item = 1;
  applyRules(s);
  EXPECT_TRUE(s.at("CheckboxGeneralActionPacketTruncateReAddPadding").Visible);
  EXPECT_FALSE(s.at("EditPayloadOverwritePattern").Enabled);

  // VLAN: "remove all" disables randomising; "remove listed VLANs" enables the ids.
  s.at("CheckboxVLANActionRemoveTag").Checked = true;
  applyRules(s);
  EXPECT_FALSE(s.at("CheckBoxVLANActionRandomizeIDs").Enabled);
  EXPECT_FALSE(s.at("ListBoxVLANActionRemoveVLANIDs").Enabled);
  s.at("ComboBoxVLANActionRemoveTag").Item = 1;
  applyRules(s);
  EXPECT_TRUE(s.at("CheckBoxVLANActionRandomizeIDs").Enabled);
  EXPECT_TRUE(s.at("ListBoxVLANActionRemoveVLANIDs").Enabled);
  EXPECT_FALSE(s.at("ButtonListBoxVLANActionRemoveVLANIDsClear").Enabled);
  s.VLANRemoveIDs = {"7"};
  applyRules(s);
  EXPECT_TRUE(s.at("ButtonListBoxVLANActionRemoveVLANIDsClear").Enabled);
  s.at("CheckboxVLANActionRemoveTag").Checked = false;
  applyRules(s);
  const tAnonymizeParameters untagged = readRecord(s);
  EXPECT_EQ(untagged.VLANRemoveMode, vrmNone);
  EXPECT_FALSE(untagged.VLANRemoveList[7]);  // ids listed but removal off

  // IPv6 Black Marker disables the documentation addresses.
  s.at("ComboBoxRandominzeIPv6AddressMode").Item = 3;
  applyRules(s);
  EXPECT_FALSE(s.at("CheckBoxRandomizeIPv6DocumentationAddresses").Enabled);
  const tAnonymizeParameters black = readRecord(s);
  EXPECT_FALSE(black.IPv6RandomizeIPAddress);
  EXPECT_EQ(black.IPv6RandomizeAddressMode, iprBlackMarker);
  s.at("CheckBoxProcessRemainingIPv6Addresses").Checked = false;
  applyRules(s);
  EXPECT_EQ(readRecord(s).IPv6RandomizeAddressMode, iprNone);

  // TCP Passthrough disables its boxes; the record keeps nothing of them.
  s.at("CheckBoxTCPRandomizePorts").Checked = true;
  applyRules(s);
  EXPECT_TRUE(s.at("CheckBoxTCPRandomizePortsKeepSystemPorts").Enabled);
  ChooseAction(s, "RadioButtonTCP", "ActionPassthrough", false);
  EXPECT_FALSE(s.at("CheckBoxTCPRandomizePorts").Enabled);
  EXPECT_FALSE(s.at("CheckBoxTCPRandomizePortsKeepSystemPorts").Enabled);
  const tAnonymizeParameters tcpOff = readRecord(s);
  EXPECT_FALSE(tcpOff.TCPRandomizePorts);
  EXPECT_EQ(tcpOff.TCPRecalculateCRC, rcmKeepCRC);

  // Ethernet Passthrough then Replace gives randomised MAC addresses again.
  ChooseAction(s, "RadioButtonEthernet", "ActionPassthrough", false);
  EXPECT_FALSE(readRecord(s).EthernetRandomizeMACAddress);
  ChooseAction(s, "RadioButtonEthernet", "ActionPassthrough", true);
  EXPECT_TRUE(readRecord(s).EthernetRandomizeMACAddress);

  // The IPv6 page, not the Ethernet page, decides the database-only MAC replacement.
  ChooseAction(s, "RadioButtonEthernet", "ActionPassthrough", false);
  EXPECT_TRUE(readRecord(s).EthernetDoOnlyDBBasedReplacement);
  ChooseAction(s, "RadioButtonIPv6", "ActionPassThrough", false);
  EXPECT_FALSE(readRecord(s).EthernetDoOnlyDBBasedReplacement);

  // Settings: keeping the database file enables wiping it; the forced path follows its box.
  s.at("CheckBoxUseDiskBasedDatabaseFile").Checked = true;
  s.at("CheckBoxWipeDatabaseOnJobStart").Checked = true;
  s.at("CheckBoxForceDatabasePath").Checked = true;
  s.at("EditReplacementDBPath").Text = "/x";
  applyRules(s);
  EXPECT_FALSE(s.at("CheckBoxWipeDatabaseOnJobStart").Enabled);
  EXPECT_FALSE(readRecord(s).ReplacementDBWipeOnStart);
  EXPECT_EQ(readRecord(s).ReplacementDBFilePath, "/x");
  s.at("CheckBoxUseDiskBasedDatabaseFile").Checked = false;
  applyRules(s);
  EXPECT_FALSE(readRecord(s).ReplacementDBForcePath);
  EXPECT_EQ(readRecord(s).ReplacementDBFilePath, "");
}

TEST(AnonFormState, RunSettingsCarryTheOutputPageOfTheTask) {
  const tAnonRunSettings run = runSettings(EveryListTask());
  EXPECT_EQ(DifferingParameterFields(run.Record, EveryListRecord()), Fields{});
  EXPECT_FALSE(run.Output.SameDirectory);
  EXPECT_TRUE(run.Output.ToSubdirectory);
  EXPECT_EQ(run.Output.Subdirectory, "Out/<date>");
  EXPECT_EQ(run.Output.AbsoluteDirectory, "");
  EXPECT_EQ(run.Output.FilenamePattern, "<taskname>_<count>");
  EXPECT_TRUE(run.Output.SetFileDate);
  EXPECT_EQ(run.Output.FileTimestampScope, 2);
  EXPECT_EQ(run.Output.AbsoluteDirectoryControl, "LabeledEditOutputToDirectory");
}

TEST(AnonFormNumbers, VLANRemoveIDsAndTheMPLSMaximum) {
  const std::pair<std::string, std::optional<std::size_t>> ids[] = {
      {"0", 0}, {"5", 5}, {"4096", 4096}, {"4097", std::nullopt}, {"", std::nullopt},
      {"-1", std::nullopt}, {"12a", std::nullopt}, {" 7", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& [text, id] : ids) EXPECT_EQ(VLANRemoveID(text), id) << text;
  const std::pair<std::string, std::string> labels[] = {
      {"31", "32"}, {"0", "32"}, {"", "32"}, {"abc", "32"}, {"-5", "32"}, {"32", "32"}, {"1048575", "1048575"}};
  for (const auto& [text, after] : labels) EXPECT_EQ(MPLSLabelTextAfterEditing(text), after) << text;
}

TEST(AnonFormState, UnknownControlNamesAreProgrammingErrors) {
  const AnonFormState s = CreatedForm();
  EXPECT_THROW((void)s.at("CheckBoxNoSuchThing"), std::out_of_range);
  EXPECT_EQ(s.at("EditFormGenerationIndex").Text, "19");
  EXPECT_FALSE(s.at("EditFormGenerationIndex").Visible);
}

}  // namespace
}  // namespace vvd::desktop::anon
