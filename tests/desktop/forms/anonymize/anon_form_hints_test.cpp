// The anonymisation form's hint sentences, the bold marks of its navigation rows and the check
// that enables "&Okay", from the form's state.
#include "desktop/forms/anonymize/anon_form_hints.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "desktop/forms/anonymize/anon_form_okay_check.h"

namespace vvd::desktop::anon {
namespace {

// Checks three functions that read a form state without a window: hintText for a page's sentence,
// pageMark for its bold mark and okayCheck for the Okay button. CreatedForm supplies the starting
// point, the designed state after one pass of applyRules. The tests then write control fields by
// name and, where controls depend on each other, run applyRules again before asking. Most cases
// sit in tables whose rows each get a fresh state, so no row sees another's edits. Hints are
// compared letter for letter, so a changed space or spelling in the wording fails a row.
AnonFormState CreatedForm() {
  AnonFormState state = DesignedAnonFormState();
  applyRules(state);
  return state;
}

// Ends without a space, so whatever follows has to bring its own; the row that adds a layer cut
// does so with " After that each".
const std::string kCutHint =
    "All protocols and layers that cannot be understood or sanitized will be cut away from each packet. The resulting "
    "capture file size may turn out to be significantly smaller than the original.";
// Starts in lower case because the sentence's opening word is put in front by the row that uses
// it.
const std::string kLayer4 = "packet will be cut exactly after the layer 4 (e.g. TCP/UDP) protocol header in each packet.";

TEST(AnonFormHints, PayloadCases) {
  // Each field feeds one control. For mode, item 0 cuts away, 1 writes zeroes and 2 writes a
  // pattern. For layer, the item is two less than the layer named in the hint: item 0 gives layer
  // 2, item 1 layer 3, item 2 layer 4.
  struct Case {
    bool unknown;
    int mode;
    bool repad;
    bool afterLayer;
    int layer;
    bool afterOffset;
    bool strings;
    std::string hint;
  };
  const std::string zeroes =
      "All protocols and layers that cannot be understood or sanitized will be replaced by zeroes in each packet.";
  const std::string pattern =
      "All protocols and layers that cannot be understood or sanitized will be replaced by a pattern of the same "
      "length as the original bytes in each packet.";
  const std::string repad =
      " Packets where the wiresize is greater than the capture size will be padded to the original wiresize.";
  // No row sets an offset, so the 54 has to come from the state that CreatedForm returns. A
  // changed default there breaks these rows.
  const std::string offset = "When all sanitization steps have been performed on a packet, it will be truncated at offset 54.";
  const std::string strings = " Strings found in the payload will be replaced according to the string replacement list.";
  // The sentences are expected in a fixed order: unknown payload, layer cut, offset cut, strings.
  // The strings box alone adds no sentence of its own but selects the longer of the two warnings;
  // together with an offset cut it appends its sentence instead. Both warnings belong to rows
  // where nothing is removed or cut.
  const Case cases[] = {
      {true, 0, false, false, 2, false, false, kCutHint},
      {true, 1, false, false, 2, false, false, zeroes},
      {true, 1, true, false, 2, false, false, zeroes + repad},
      {true, 2, true, false, 2, false, false, pattern + repad},
      {true, 0, true, false, 2, false, false, kCutHint},  // re-pad hidden with "cut away"
      {false, 0, false, true, 2, false, false, "Each " + kLayer4},
      {false, 0, false, true, 0, false, false,
       "Each packet will be cut exactly after the layer 2 (e.g Ethernet) protocol header in each packet."},
      {true, 0, false, true, 1, false, false,
       kCutHint + " After that each packet will be cut exactly after the layer 3 (e.g. IPv4/IPv6) protocol header in each packet."},
      {true, 0, false, false, 2, true, false, kCutHint + offset},  // no space before the offset sentence
      {false, 0, false, false, 2, true, true, offset + strings},
      {false, 0, false, false, 2, false, true,
       "WARNING: All unknown protocols and layers will not be modified, unless they contain strings found in the string "
       "replacement list. This may expose sensitive data!"},
      {false, 0, false, false, 2, false, false,
       "WARNING: All unknown protocols and layers will not be modified. This may expose sensitive data!"},
  };
  for (const Case& c : cases) {
    AnonFormState s = CreatedForm();
    s.at("CheckboxGeneralActionPacketTruncateUnknownPayload").Checked = c.unknown;
    s.at("ComboBoxGeneralPayloadRemovalMode").Item = c.mode;
    s.at("CheckboxGeneralActionPacketTruncateReAddPadding").Checked = c.repad;
    s.at("CheckboxGeneralActionPacketTruncateAfterLayer").Checked = c.afterLayer;
    // Written even when the layer box is off; those rows carry item 2 and expect no layer
    // sentence, so a leftover choice must not leak into the hint.
    s.at("ComboBoxGeneralPacketSlicingLayer").Item = c.layer;
    s.at("CheckboxGeneralActionPacketTruncateAfterOffset").Checked = c.afterOffset;
    s.at("CheckboxReplacePayloadStrings").Checked = c.strings;
    // Runs after all seven writes, so the rules see the complete combination and not a half-edited
    // form.
    applyRules(s);
    EXPECT_EQ(hintText(s, tAnonPage::Payload), c.hint) << c.hint;
    // Only removing or cutting marks the page. The row with just the strings box ticked expects no
    // mark, although its warning mentions the strings.
    EXPECT_EQ(pageMark(s, tAnonPage::Payload), c.unknown || c.afterLayer || c.afterOffset) << c.hint;
  }
}

// remaining: '-' off, else the mode's item.
void SetAddressPage(AnonFormState& s, const std::string& v, bool list, bool subnet, char remaining, const char* modeBox) {
  // The page's version is spliced into the control name: "IPv4" gives
  // CheckBoxReplaceIPv4AddressesByList. The mode box is passed in whole because its names on the
  // two pages do not follow one pattern.
  s.at("CheckBoxReplace" + v + "AddressesByList").Checked = list;
  s.at("CheckBoxReplace" + v + "AddressesBySubnets").Checked = subnet;
  s.at("CheckBoxProcessRemaining" + v + "Addresses").Checked = remaining != '-';
  // Turns the digit into an item index, '3' into 3. With '-' the subtraction would give -3, so the
  // item keeps its created value.
  if (remaining != '-') s.at(modeBox).Item = remaining - '0';
  applyRules(s);
}

// The twelve rows are every combination of list on or off, subnets on or off, and remaining
// addresses randomized, zeroed or left alone.
TEST(AnonFormHints, IPv4Table) {
  // Has no trailing space, so each continuation starts with one. The row with nothing chosen drops
  // this opening altogether, since it would promise a replacement.
  const std::string b = "IPv4 addresses will be replaced based on the replacement settings below.";
  struct Case {
    bool list, subnet;
    char remaining;  // '0' Randomize, '1' Black Marker
    std::string hint;
  };
  const Case cases[] = {
      {true, true, '0', b + " The IPv4 address lists has priority over the Subnet List, which has priority over randomization. Addresses not found in either list are randomized."},
      {true, true, '1', b + " The IPv4 address lists has priority over the Subnet List, which has priority over randomization. Addresses not found in either list are zeroed."},
      {true, true, '-', b + " The IPv4 address lists has priority over the Subnet List. If an address matches neither list it will not be replaced."},
      {true, false, '0', b + " The IPv4 address lists has priority over randomization, so only addresses that are not found in the list are randomized."},
      {true, false, '1', b + " The IPv4 address lists has priority over randomization, so only addresses that are not found in the list are zeroed."},
      {true, false, '-', b + " Only addresses found in the IP address list will be replaced."},
      {false, true, '0', b + " The IPv4 subnet lists has priority over randomization."},
      {false, true, '1', b + " The IPv4 subnet lists has priority over zeroing."},
      {false, true, '-', b + " Only addresses found in the IPv4 subnet list will be replaced."},
      {false, false, '0', b + " All IPv4 addresses will be randomized."},
      {false, false, '1', b + " All IPv4 addresses will be zeroed."},
      {false, false, '-', "The IPv4 layer will not be modified because no replacement option is active."},
  };
  for (const Case& c : cases) {
    AnonFormState s = CreatedForm();
    SetAddressPage(s, "IPv4", c.list, c.subnet, c.remaining, "ComboBoxRemainingIPv4AddressesProcessMode");
    EXPECT_EQ(hintText(s, tAnonPage::IPv4), c.hint);
  }
  AnonFormState s = CreatedForm();
  // Both radio buttons are written, since they are separate fields of the state and leaving the
  // first ticked would describe two choices at once.
  s.at("RadioButtonIPv4ActionReplace").Checked = false;
  s.at("RadioButtonIPv4ActionPassThrough").Checked = true;
  applyRules(s);
  // Passing through on purpose gets the short sentence, without the reason given when replacing is
  // chosen but no option is active.
  EXPECT_EQ(hintText(s, tAnonPage::IPv4), "The IPv4 layer will not be modified.");
  EXPECT_FALSE(pageMark(s, tAnonPage::IPv4));
}

TEST(AnonFormHints, IPv6Table) {
  const std::string b = "IPv6 addresses will be replaced based on the replacement settings below.";
  // This text and the next end in a space, unlike the opening above, so the row endings joined to
  // them start without one.
  const std::string both = " The IPv6 address lists has priority over the Subnet List, which has priority over randomization. ";
  const std::string listOnly = " The IPv6 address lists has priority over randomization, so only addresses that are not found in the list are ";
  struct Case {
    bool list, prefix;
    // '0' randomizes and keeps the Interface IDs, '1' randomizes with synchronized prefixes, '2'
    // randomizes without synchronizing, '3' zeroes, and '-' leaves remaining addresses alone.
    char remaining;
    std::string hint;
  };
  // Twenty rows, two list choices times two subnet choices times five modes. The wording differs
  // by branch: with neither list, mode '0' says only "randomized" and does not mention the
  // Interface IDs.
  const Case cases[] = {
      {true, true, '0', b + both + "Prefixes of addresses not found in either list will be randomized while keeping the Interface IDs intact."},
      {true, true, '1', b + both + "Prefixes and Interface IDs of addresses not found in either list will be randomized while synchronizing prefixes."},
      {true, true, '2', b + both + "Prefixes and Interface IDs of addresses not found in either list will be randomized without synchronizing prefixes."},
      {true, true, '3', b + both + "Prefixes and Interface IDs of addresses not found in either list will be zeroed."},
      {true, true, '-', b + " The IPv6 address lists has priority over the Subnet List. If an address matches neither list it will not be replaced."},
      {true, false, '0', b + listOnly + "randomized keeping the Interface IDs intact."},
      {true, false, '1', b + listOnly + "randomized while synchronizing prefixes."},
      {true, false, '2', b + listOnly + "randomized without synchronizing prefixes."},
      {true, false, '3', b + listOnly + "zeroed."},
      {true, false, '-', b + " Only addresses found in the IP address list will be replaced."},
      {false, true, '0', b + " The IPv6 subnet lists has priority over randomization, keeping the Interface IDs intact."},
      {false, true, '1', b + " The IPv6 subnet lists has priority over randomization while synchronizing prefixes."},
      {false, true, '2', b + " The IPv6 subnet lists has priority over randomization while not synchronizing prefixes."},
      {false, true, '3', b + " The IPv6 subnet lists has priority over zeroing addresses."},
      {false, true, '-', b + " Only addresses found in the IPv6 subnet list will be replaced."},
      {false, false, '0', b + " All IPv6 addresses will be randomized."},
      {false, false, '1', b + " All IPv6 addresses will be randomized while synchronizing prefixes."},
      {false, false, '2', b + " All IPv6 addresses will be randomized while not synchronizing prefixes."},
      {false, false, '3', b + " All IPv6 addresses will be zeroed."},
      {false, false, '-', "The IPv6 layer will not be modified because no replacement option is active."},
  };
  for (const Case& c : cases) {
    AnonFormState s = CreatedForm();
    SetAddressPage(s, "IPv6", c.list, c.prefix, c.remaining, "ComboBoxRandominzeIPv6AddressMode");
    EXPECT_EQ(hintText(s, tAnonPage::IPv6), c.hint);
  }
}

TEST(AnonFormHints, LayerPagesAndMarks) {
  // One state is carried through the whole test, so the later expectations rest on the boxes
  // ticked earlier and the steps cannot be reordered freely.
  AnonFormState s = CreatedForm();
  EXPECT_EQ(hintText(s, tAnonPage::Ethernet),
            "Ethernet MAC addresses will be replaced based on the replacement settings below. All MAC addresses will be randomized.");
  s.at("CheckboxEthernetActionReplaceByList").Checked = true;
  applyRules(s);
  EXPECT_EQ(hintText(s, tAnonPage::Ethernet),
            "Ethernet MAC addresses will be replaced based on the replacement settings below. The MAC address lists has "
            "priority over randomization, so only MAC addresses that are not found in the list are randimized.");
  // The UDP hint looks at the port list only; the TCP hint at both lists.
  s.at("CheckBoxReplaceTCPPortsBySocketList").Checked = true;
  s.at("CheckBoxReplaceUDPPortsBySocketList").Checked = true;
  applyRules(s);
  EXPECT_EQ(hintText(s, tAnonPage::TCP),
            "TCP ports will be replaced based on the replacement settings below. Only ports found in the port list will be replaced.");
  EXPECT_EQ(hintText(s, tAnonPage::UDP), "The UDP layer will not be modified because no replacement option is set.");
  // A page without a hint answers with no value, which is different from an empty sentence.
  EXPECT_EQ(hintText(s, tAnonPage::PCAPng), std::nullopt);
  EXPECT_EQ(hintText(s, tAnonPage::DHCPv4), "DHCP values will be replaced based on the replacement settings below.");

  // The cast relies on the page values 1 to 13 being valid pages. Settings cannot be among them,
  // because the next check expects it unmarked in the same state.
  for (int page = 1; page <= 13; ++page) EXPECT_TRUE(pageMark(s, static_cast<tAnonPage>(page))) << page;
  EXPECT_FALSE(pageMark(s, tAnonPage::Settings));
  s.at("UpDownAdvReassemblyChainTimeout").Position = 200;
  EXPECT_TRUE(pageMark(s, tAnonPage::Settings));
  // Going back to 100 clears the mark, so it reflects a difference from the default value and not
  // the fact that something was edited.
  s.at("UpDownAdvReassemblyChainTimeout").Position = 100;
  EXPECT_FALSE(pageMark(s, tAnonPage::Settings));
  // The timeout is back at 100 by now, so this box alone has to account for the mark.
  s.at("CheckBoxAdvReassembleIPFragments").Checked = false;
  EXPECT_TRUE(pageMark(s, tAnonPage::Settings));
}

TEST(AnonFormOkayCheck, Table) {
  // The two sets play the file system: "/locked" exists but cannot be written, while "/missing"
  // and "/nodb" are in neither set.
  const std::set<std::string> existing = {"/out", "/locked", "/db"};
  const std::set<std::string> writable = {"/out", "/db"};
  // The existence probe comes first and the writable probe second; both have the same shape, so
  // swapping them would still compile. They hold references to the sets, which must outlive them.
  const tAnonFileProbes probes{[&](const std::string& p) { return existing.contains(p); },
                               [&](const std::string& p) { return writable.contains(p); }};
  struct Case {
    const char* location;  // "same", "sub", "dir"
    std::string directory;
    // Without a value there is no verdict on the file list, and the "same" row still expects Okay
    // to be enabled. An explicit false blocks the "sub" row.
    std::optional<bool> fileListWritable;
    bool forceDatabase;
    std::string databasePath;
    bool okay;
    std::optional<std::string> warning;
  };
  // For "dir" the existence check comes before the writable one: "/missing" is in neither set and
  // gets the "does not exist" warning, as does an empty path. The "/nodb" row disables Okay
  // without an output warning, since the database path is reported through its own flag.
  const Case cases[] = {
      {"same", "", true, false, "", true, std::nullopt},
      {"same", "", std::nullopt, false, "", true, std::nullopt},
      {"sub", "", false, false, "", false, "** Warning: One or more target directories not writeable **"},
      {"dir", "", std::nullopt, false, "", false, "** Warning: target directory does not exist **"},
      {"dir", "/missing", true, false, "", false, "** Warning: target directory does not exist **"},
      {"dir", "/locked", true, false, "", false, "** Warning: target directory not writeable **"},
      {"dir", "/out", false, false, "", true, std::nullopt},  // the file list does not count here
      {"dir", "/out", true, true, "/nodb", false, std::nullopt},
      {"same", "", true, true, "/db", true, std::nullopt},
  };
  for (const Case& c : cases) {
    AnonFormState s = CreatedForm();
    // The conversion to std::string makes this compare text; == on two char pointers would compare
    // addresses.
    s.at("RadioButtonFileOutputSameDirectory").Checked = std::string(c.location) == "same";
    s.at("RadioButtonFileOutputToSubdirectory").Checked = std::string(c.location) == "sub";
    s.at("RadioButtonFileOutputToAbsoluteDirectory").Checked = std::string(c.location) == "dir";
    s.at("LabeledEditOutputToDirectory").Text = c.directory;
    // Both boxes follow forceDatabase, because a forced path counts only while the disk database
    // is in use.
    s.at("CheckBoxUseDiskBasedDatabaseFile").Checked = c.forceDatabase;
    s.at("CheckBoxForceDatabasePath").Checked = c.forceDatabase;
    s.at("EditReplacementDBPath").Text = c.databasePath;
    applyRules(s);
    const tAnonOkayVerdict verdict = okayCheck(s, probes, c.fileListWritable);
    EXPECT_EQ(verdict.OkayEnabled, c.okay) << c.location << " " << c.directory << " " << c.databasePath;
    EXPECT_EQ(verdict.OutputWarning, c.warning) << c.location << " " << c.directory;
    // The expectation is computed from the row: "/nodb" is forced and not in the set, so red;
    // "/db" is forced but exists, so not red; rows without forcing are never red.
    EXPECT_EQ(verdict.DatabasePathRed, c.forceDatabase && !existing.contains(c.databasePath));
  }
  // A forced path whose box is disabled (no disk database) does not count.
  AnonFormState s = CreatedForm();
  s.at("CheckBoxForceDatabasePath").Checked = true;
  s.at("EditReplacementDBPath").Text = "/nodb";
  applyRules(s);
  // The same "/nodb" that disabled Okay in the table is harmless here, the difference being that
  // the disk database box was not ticked.
  EXPECT_TRUE(okayCheck(s, probes, std::nullopt).OkayEnabled);
}

}  // namespace
}  // namespace vvd::desktop::anon
