// What the edit form decides, without a window: the edit task's parameters from the form's
// state, the EtherType and pseudo-MAC checks, and the enabling rules of its pages.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "desktop/forms/edit/edit_form_logic.h"

namespace vvd::desktop {
namespace {

// Reordering needs both the active flag and its own box: row two (active off, reorder on) expects
// false and row four (both on) expects true. The two frame-size flags are copied whatever the
// active flag says, which rows five and six show with active off.
TEST(EditFormParameters, ReorderNeedsActiveWhileFrameSizeFollowsItsBox) {
  struct Case {
    bool active;
    bool reorder;
    bool frameSize;
    bool nonHardSliced;
    bool expectedReorder;
  };
  const Case cases[] = {
      {false, false, false, false, false}, {false, true, false, false, false}, {true, false, false, false, false},
      {true, true, false, false, true},    {false, false, true, true, false},  {false, true, true, false, false},
      {true, true, true, true, true},
  };
  for (const Case& c : cases) {
    // Message writes bools as words without a separator, so a failing first row is traced as
    // falsefalsefalsefalse.
    SCOPED_TRACE(testing::Message() << c.active << c.reorder << c.frameSize << c.nonHardSliced);
    tEditFormValues values;
    values.PacketListActive = c.active;
    values.ReorderByAbsoluteTime = c.reorder;
    values.FixFrameSizeMeta = c.frameSize;
    values.FixFrameSizeMetaNonHardSliced = c.nonHardSliced;
    const tEditParameters parameters = BuildEditParameters(values);
    EXPECT_EQ(parameters.ReorderFrames, c.expectedReorder);
    // "No packet list editing" does not switch the frame-size repair off.
    EXPECT_EQ(parameters.FixFrameSizeMetaData, c.frameSize);
    EXPECT_EQ(parameters.FixFrameSizeMetaNonHardSliced, c.nonHardSliced);
  }
}

// The mode comes from the pseudo-header box, its enabled state and the comment box together.
// Checked and enabled gives plmWithFrameComment or plmSilent depending on the comment box;
// otherwise the result is plmNone, even with the comment box set. In each row the enabled state
// equals the Juniper flag, which is the rule RemoveLayersEnabling is tested for below.
TEST(EditFormParameters, JuniperPseudoHeaderCountsOnlyWhenCheckedAndEnabled) {
  struct Case {
    bool juniper;
    bool pseudoHeader;
    bool pseudoHeaderEnabled;
    bool comment;
    tPseudoL2HeaderMode expected;
  };
  const Case cases[] = {
      {true, true, true, true, plmWithFrameComment},
      {true, true, true, false, plmSilent},
      {true, false, true, true, plmNone},
      // Checked but disabled (the Juniper box is off): no pseudo header.
      {false, true, false, true, plmNone},
      {false, true, false, false, plmNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.juniper << c.pseudoHeader << c.pseudoHeaderEnabled << c.comment);
    tEditFormValues values;
    values.RemoveJuniperHeader = c.juniper;
    values.AddJuniperL2Header = c.pseudoHeader;
    // Checked and enabled are separate inputs, because a box can stay checked after its parent has
    // disabled it.
    values.AddJuniperL2HeaderEnabled = c.pseudoHeaderEnabled;
    values.AddJuniperL2Comment = c.comment;
    const tEditParameters parameters = BuildEditParameters(values);
    EXPECT_EQ(parameters.RemoveJuniperHeader, c.juniper);
    EXPECT_EQ(parameters.AddPseudoL2HeaderForJuniper, c.expected);
  }
}

// Most flags are passed on as checked, whether or not their control could be used. The values mix
// true and false so that a parameter stuck at either one is noticed.
TEST(EditFormParameters, BooleansAreReadEnabledOrNot) {
  tEditFormValues values;
  values.ReplaceCookedHeader = false;
  // The EtherType box checked while the cooked-header box is not (so the box and its edits are
  // disabled): the task gets ReplaceEtherType and the EtherTypes, which it uses only with the
  // cooked-header replacement.
  values.ReplaceEtherType = true;
  values.EtherTypeEditsEnabled = false;
  // This text is read although its edit is disabled: the parameter follows ReplaceEtherType, so
  // 0x0800 arrives as 2048. With that box off, the EtherType table further down expects 0 for the
  // same text.
  values.OriginalEtherType = "0x0800";
  values.ReplacementEtherType = "0x12345";  // out of range, but disabled: 0, never garbage
  values.PseudoMACEnabled = false;
  // No MAC address, but its field is disabled, so it must not make the build throw.
  values.PseudoMAC = "junk";
  values.ForceSLLMACReplacement = true;
  values.FixBrokenEtherTypes = true;
  values.RemoveGTPUHeader = values.RemoveGREHeader = values.RemoveMPLSShims = values.RemoveCAPWAP = true;
  values.RemoveVLANs = true;
  values.AddSHBComment = false;
  values.ModifyIDBInterfaceName = true;
  values.IDBInterfaceName = "eth9";
  // An exception here would fail the test, so this call also shows that invalid text in disabled
  // fields is tolerated.
  const tEditParameters parameters = BuildEditParameters(values);
  EXPECT_EQ(parameters.TracefileListIndex, 0);
  EXPECT_FALSE(parameters.ReplaceCookedHdrWithEthernet);
  EXPECT_TRUE(parameters.ReplaceEtherType);
  EXPECT_EQ(parameters.OriginalEtherType, 2048);
  EXPECT_EQ(parameters.ReplacementEtherType, 0);
  EXPECT_TRUE(parameters.ForceSLLMACReplacement);
  EXPECT_TRUE(parameters.FixEtherTypes);
  EXPECT_TRUE(parameters.RemoveGTPUHeader && parameters.RemoveGREHeader && parameters.RemoveMPLSShims &&
              parameters.RemoveCAPWAP && parameters.RemoveVLANs);
  EXPECT_FALSE(parameters.AddSHBComment);
  EXPECT_TRUE(parameters.ChangeIDBInterfaceName);
  EXPECT_EQ(parameters.IDBInterfaceNameValue, "eth9");
}

// The reader returns a number and a verdict separately. Text that is not a clean number can still
// be valid, while a number above 65535 is returned as read but marked invalid.
TEST(EditFormParameters, EtherTypesAreReadAsTheTaskReadsThem) {
  struct Case {
    const char* text;
    // Wider than an EtherType so that out-of-range numbers survive unclamped: 0x12345 is expected
    // back as 74565 and 65536 as itself, both with valid set to false.
    std::int64_t value;
    bool valid;
  };
  // An x as second character selects hexadecimal whatever stands before it, so "1x800" is 2048
  // while "800" is decimal 800. Decimal reading stops at the first other character, which makes
  // "12ab" 12. Empty text and a lone x are a valid 0. The long run of f does not fit a signed
  // 64-bit number and gives -1, invalid.
  const Case cases[] = {
      {"0x0800", 2048, true},   {"0X0800", 2048, true},  // "X" only arrives by pasting
      {"800", 800, true},       {"2048", 2048, true},    {"1x800", 2048, true},
      {"x", 0, true},           {"", 0, true},           {"0xffff", 0xFFFF, true},
      {"65535", 65535, true},   {"0x12345", 0x12345, false}, {"65536", 65536, false},
      {"0x88b5", 0x88B5, true}, {"12ab", 12, true},      {"0xfffffffffffffffff", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const tEtherTypeReading reading = ReadEtherTypeText(c.text);
    EXPECT_EQ(reading.value, c.value);
    EXPECT_EQ(reading.valid, c.valid);
    // The check and the reader must give the same verdict for a text, or a field could look valid
    // in one place and be refused in another.
    EXPECT_EQ(CheckEtherTypeText(c.text).valid, c.valid);
  }
}

// With the box off both parameters are 0 whatever the edits hold. The last row has an out-of-range
// number and plain junk, and the build must neither throw nor let them through.
TEST(EditFormParameters, EtherTypesGoToTheTaskOnlyWithTheirBox) {
  struct Case {
    bool replace;
    const char* original;
    const char* replacement;
    std::int32_t expectedOriginal;
    std::int32_t expectedReplacement;
  };
  const Case cases[] = {
      {true, "0x0800", "800", 2048, 800},
      {true, "0X0800", "x", 2048, 0},
      {true, "", "1x800", 0, 2048},
      {false, "0x0800", "0x86dd", 0, 0},
      {false, "0x12345", "junk", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.replace << " " << c.original << " " << c.replacement);
    tEditFormValues values;
    values.ReplaceCookedHeader = true;
    // The MAC field is enabled but keeps its default text, so that default has to pass the MAC
    // check or each row would throw.
    values.PseudoMACEnabled = true;
    values.ReplaceEtherType = c.replace;
    // The cooked-header box is on, so the edits are enabled exactly when the EtherType box is
    // checked, as EditLayersEnabling has it.
    values.EtherTypeEditsEnabled = c.replace;
    values.OriginalEtherType = c.original;
    values.ReplacementEtherType = c.replacement;
    const tEditParameters parameters = BuildEditParameters(values);
    EXPECT_EQ(parameters.ReplaceEtherType, c.replace);
    EXPECT_EQ(parameters.OriginalEtherType, c.expectedOriginal);
    EXPECT_EQ(parameters.ReplacementEtherType, c.expectedReplacement);
  }
}

// A group between colons may have one digit and is padded on the left: 2 becomes 0x02 and a
// becomes 0x0a.
TEST(EditFormParameters, PseudoMACIsReadWithColons) {
  tEditFormValues values;
  values.ReplaceCookedHeader = true;
  values.PseudoMACEnabled = true;
  values.PseudoMAC = "2:0:0:a:bc:9";
  EXPECT_EQ(BuildEditParameters(values).ReplacementSLLMACAddress.RangeBytes,
            (tMACBytes{0x02, 0x00, 0x00, 0x0a, 0xbc, 0x09}));
  // Without colons the twelve digits are taken in pairs and must give the same six bytes as the
  // text above.
  values.PseudoMAC = "0200000abc09";
  EXPECT_EQ(BuildEditParameters(values).ReplacementSLLMACAddress.RangeBytes,
            (tMACBytes{0x02, 0x00, 0x00, 0x0a, 0xbc, 0x09}));
}

// An enabled field with an invalid text stops the task before it runs, naming the control; the
// same text in a disabled field stops nothing.
TEST(EditFormParameters, AnInvalidEnabledFieldIsRefusedNamingItsControl) {
  struct Case {
    const char* mac;
    const char* original;
    const char* replacement;
    const char* control;  // nullptr: valid
  };
  // A MAC is six colon-separated groups of one or two digits, or twelve digits without separators.
  // "0102:0304:0506" has twelve digits but only three groups and is refused, as are dashes, five
  // groups and seven groups. The last two rows have a valid MAC, so the EtherType is what gets
  // named: 0x12345 is 74565, and like 70000 it is above 65535.
  const Case cases[] = {
      {"00:00:00:00:00:00", "", "", nullptr},
      {"001122334455", "0x0800", "0x86dd", nullptr},
      {"0:1:2:3:4:5", "x", "800", nullptr},
      {"0102:0304:0506", "", "", "EditSLLMACAddress"},
      {"00-11-22-33-44-55", "", "", "EditSLLMACAddress"},
      {"00:11:22:33:44", "", "", "EditSLLMACAddress"},
      {"00:11:22:33:44:55:66", "", "", "EditSLLMACAddress"},
      {"00:11:22:33:44:55", "0x12345", "", "EditOriginalEtherType"},
      {"00:11:22:33:44:55", "0x0800", "70000", "EditReplacementEtherType"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mac << " " << c.original << " " << c.replacement);
    tEditFormValues values;
    values.ReplaceCookedHeader = true;
    values.PseudoMACEnabled = true;
    values.ReplaceEtherType = true;
    values.EtherTypeEditsEnabled = true;
    values.PseudoMAC = c.mac;
    values.OriginalEtherType = c.original;
    values.ReplacementEtherType = c.replacement;
    // EditSettingsProblem reports by return value what BuildEditParameters reports by throwing.
    // Each row runs both on the same values so that the two cannot drift apart.
    const auto problem = EditSettingsProblem(values);
    if (c.control == nullptr) {
      EXPECT_FALSE(problem.has_value());
      EXPECT_NO_THROW(BuildEditParameters(values));
      continue;
    }
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->name, c.control);
    try {
      BuildEditParameters(values);
      // Reached only when the build returned normally. ADD_FAILURE records that and lets the
      // remaining rows run, where FAIL would leave the test.
      ADD_FAILURE() << "an invalid setting was accepted";
    } catch (const InvalidArgumentError& error) {
      // rfind with position 0 can match only at the very start, so this is a prefix test. The
      // explanation after the colon is left open.
      EXPECT_EQ(std::string(error.what()).rfind("Error: the task's setting " + std::string(c.control) + " is invalid: ", 0),
                0U)
          << error.what();
    }
    // Disabled, the same texts are not looked at.
    values.PseudoMACEnabled = values.EtherTypeEditsEnabled = false;
    // ReplaceEtherType is still true here, so it is the enabled flags that silence the check, not
    // the box.
    EXPECT_FALSE(EditSettingsProblem(values).has_value());
  }
}

// The active flag alone opens the group, the reorder box and the frame-size box. The
// non-hard-sliced box also needs the frame-size box checked, and deduplication is expected only in
// the row where all four inputs are true.
TEST(EditFormEnabling, PacketListFollowsActiveAndTheFrameSizeBox) {
  struct Case {
    bool active, frameSize, dedupEnabled, dedupChecked;
    // The rows fill this struct by position, so changing the order of its fields would silently
    // change what the expectations mean.
    tPacketListEnabling expected;
  };
  const Case cases[] = {
      {false, false, false, false, {false, false, false, false, false}},
      {false, true, false, false, {false, false, false, false, false}},
      {true, false, false, false, {true, true, true, false, false}},
      {true, true, false, false, {true, true, true, true, false}},
      {true, true, false, true, {true, true, true, true, false}},
      {true, true, true, true, {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.active << c.frameSize << c.dedupEnabled << c.dedupChecked);
    const tPacketListEnabling got = PacketListEnabling(c.active, c.frameSize, c.dedupEnabled, c.dedupChecked);
    EXPECT_EQ(got.Group, c.expected.Group);
    EXPECT_EQ(got.ReorderBox, c.expected.ReorderBox);
    EXPECT_EQ(got.FrameSizeBox, c.expected.FrameSizeBox);
    EXPECT_EQ(got.NonHardSlicedBox, c.expected.NonHardSlicedBox);
    EXPECT_EQ(got.Deduplication, c.expected.Deduplication);
  }
}

// All combinations are run, and the expected value is the rule itself. A box that stays checked
// under an unchecked parent must not open the next level: cooked false with etherType true still
// expects the EtherType edits disabled.
TEST(EditFormEnabling, LayerPagesFollowTheirParentBoxes) {
  for (const bool cooked : {false, true}) {
    for (const bool etherType : {false, true}) {
      const tEditLayersEnabling layers = EditLayersEnabling(cooked, etherType);
      EXPECT_EQ(layers.EtherTypeBox, cooked);
      EXPECT_EQ(layers.EtherTypeEdits, cooked && etherType);
      EXPECT_EQ(layers.PseudoMAC, cooked);
    }
  }
  // The comment box is two levels down and needs both parents, so juniper false with pseudo true
  // keeps it disabled.
  for (const bool juniper : {false, true}) {
    for (const bool pseudo : {false, true}) {
      const tRemoveLayersEnabling remove = RemoveLayersEnabling(juniper, pseudo);
      EXPECT_EQ(remove.PseudoHeaderBox, juniper);
      EXPECT_EQ(remove.CommentBox, juniper && pseudo);
    }
  }
}

}  // namespace
}  // namespace vvd::desktop
