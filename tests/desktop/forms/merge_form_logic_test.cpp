// The merge form's and the interface mapping page's rules as plain values: link-type
// agreement, the mode a task gets, parameters, enabling, hints, the output name, the target
// rules, the interface dialog's choices and checks, and the filter edit rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base_enums.h"
#include "base/errors.h"
#include "desktop/forms/merge/interface_mapping_logic.h"
#include "desktop/forms/merge/merge_form_logic.h"
#include "desktop/forms/shared/filter_table.h"
#include "filters/filter_test_support.h"
#include "frameprocessors/capture_file_support.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;

// The rule compares the list's entries with one another and knows no special value: {0, 0} agrees
// although {0, 1} and {1, 0} do not. An empty list and a single entry count as agreeing, since
// nothing contradicts them. In {1, 1, 1, 105} the odd type comes last, so a check that stopped
// after the first pair would fail here.
TEST(MergeFormLogic, SingleInterfaceOnlyWhenEveryLinkTypeIsTheSame) {
  struct Case {
    std::vector<std::uint32_t> linkTypes;
    bool same;
  };
  const Case cases[] = {
      {{1, 1}, true},  {{1, 113}, false}, {{0, 1}, false}, {{1, 0}, false},
      {{0, 0}, true},  {{113}, true},     {{}, true},      {{1, 1, 1, 105}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.linkTypes));
    EXPECT_EQ(SameLinkTypeEverywhere(c.linkTypes), c.same);
  }
}

// One combination changes the mode: immSingleIFace while a single interface is not allowed becomes
// immMerge. The immDistinctIFace row with the same false flag must come back unchanged, so the
// fallback may depend on the chosen mode as well as on the flag, not on the flag alone.
TEST(MergeFormLogic, ADisallowedSingleInterfaceFallsBackToMergeByName) {
  struct Case {
    tInterfaceMapMode chosen;
    bool singleAllowed;
    tInterfaceMapMode effective;
  };
  const Case cases[] = {
      {immSingleIFace, true, immSingleIFace},     {immSingleIFace, false, immMerge},
      {immDistinctIFace, false, immDistinctIFace}, {immMerge, false, immMerge},
  };
  for (const Case& c : cases) EXPECT_EQ(EffectiveInterfaceMode(c.chosen, c.singleAllowed), c.effective);
}

// The rows start from a default tMergeFormValues and change a few fields, so the "defaults" row
// also pins the struct's initial values. Changing a member initializer there breaks this test even
// if BuildMergeParameters stays the same.
TEST(MergeFormLogic, ParametersFieldByField) {
  struct Case {
    const char* name;
    tMergeFormValues values;
    tMergeMode mode;
    bool annotate;
    tFileTimestampMode timestampMode;
    DateTime manual;
    tMergeSHBComment comment;
  };
  tMergeFormValues byDefault;
  tMergeFormValues noAnnotation;
  noAnnotation.AnnotateSourceFilename = false;
  tMergeFormValues timeOrdered;
  // The annotation setting keeps its default here, and that default gives true in the first row.
  // The expected false therefore comes from the missing concatenation: annotation needs both
  // settings.
  timeOrdered.Concatenate = false;
  tMergeFormValues specific;
  specific.TimestampScope = kSpecificDateScope;
  // A leap day with a time of day, so that a conversion which drops the hours, minutes or seconds,
  // or mishandles 29 February, shows up in ManualTimestamp.
  specific.SpecificDate = MakeDateTime(2024, 2, 29, 13, 14, 15);
  specific.FileCommentSetting = 1;
  tMergeFormValues originalNoComment;
  originalNoComment.TimestampScope = 0;
  // The date is filled in although scope 0 means the original file's time. The expected manual
  // time stays empty: a date left over in the values must not reach the parameters unless the
  // specific date scope is chosen.
  originalNoComment.SpecificDate = MakeDateTime(2024, 2, 29);
  originalNoComment.SetFileComment = false;
  tMergeFormValues last;
  last.TimestampScope = 2;
  // Switching SetFileDate off leaves the timestamp mode alone. The row still expects tsmLastFrame,
  // while AdjustFileTimestamp becomes false, so a reader of the parameters has to look at both.
  last.SetFileDate = false;
  const Case cases[] = {
      {"defaults", byDefault, mmConcatenate, true, tsmFirstFrame, {}, mscListFiles},
      {"annotation unchecked", noAnnotation, mmConcatenate, false, tsmFirstFrame, {}, mscListFiles},
      {"time ordered never annotates", timeOrdered, mmMergeByTimestamp, false, tsmFirstFrame, {}, mscListFiles},
      {"specific date, file count", specific, mmConcatenate, true, tsmSpecificDate, MakeDateTime(2024, 2, 29, 13, 14, 15),
       mscFileCount},
      {"original file, no comment", originalNoComment, mmConcatenate, true, tsmOriginalFile, {}, mscNone},
      {"last frame", last, mmConcatenate, true, tsmLastFrame, {}, mscListFiles},
  };
  tFilterSet filters;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tMergeFormValues values = c.values;
    values.OutputFilename = "/tmp/x.pcapng";
    values.FilterEnabled = true;
    const tMergeParameters p = BuildMergeParameters(values, nullptr, &filters);
    EXPECT_EQ(p.MergeMode, c.mode);
    EXPECT_EQ(p.AddSourceFilePacketComment, c.annotate);
    EXPECT_EQ(p.AdjustTimestampMode, c.timestampMode);
    EXPECT_EQ(p.ManualTimestamp, c.manual);
    EXPECT_EQ(p.AddSHBComment, c.comment);
    EXPECT_EQ(p.AdjustFileTimestamp, c.values.SetFileDate);
    EXPECT_EQ(p.MergeTargetFilename, "/tmp/x.pcapng");
    EXPECT_TRUE(p.FilterFrames);
    // The address is compared, not the contents: the parameters refer to the caller's set. That
    // set must outlive them, which is why filters is declared before the loop.
    EXPECT_EQ(p.FilterSet, &filters);
  }
}

TEST(MergeFormLogic, EnablingOfTheGeneralAndFilterPages) {
  struct Case {
    const char* name;
    tMergeEnablingInput input;
    tMergeEnabling expected;
  };
  // The inputs are, in order, concatenation, filtering switched on, list enabled, timestamp scope,
  // number of selected filter rows and files out of order, as the rows' names and results show.
  // With filtering on, editing needs exactly one selected row while removing also works with two.
  // Scope 3 shows the date picker, but a disabled list keeps the picker itself disabled. The
  // out-of-order warning appears in time order and is held back while concatenating.
  const Case cases[] = {
      {"defaults", {}, {true, false, false, false, false, false, false}},
      {"filter, one row", {true, true, true, 1, 1, false}, {true, false, false, true, true, true, false}},
      {"filter, two rows", {true, true, true, 1, 2, false}, {true, false, false, true, false, true, false}},
      {"passthrough, row", {true, false, true, 1, 1, false}, {true, false, false, false, false, false, false}},
      {"time order, out of order", {false, false, true, 1, 0, true}, {false, false, false, false, false, false, true}},
      {"concatenation hides it", {true, false, true, 1, 0, true}, {true, false, false, false, false, false, false}},
      {"specific date", {true, false, true, 3, 0, false}, {true, true, true, false, false, false, false}},
      {"specific date, list disabled", {true, false, false, 3, 0, false}, {true, true, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tMergeEnabling e = MergeEnabling(c.input);
    EXPECT_EQ(e.AnnotateBox, c.expected.AnnotateBox);
    EXPECT_EQ(e.DatePickerVisible, c.expected.DatePickerVisible);
    EXPECT_EQ(e.DatePickerEnabled, c.expected.DatePickerEnabled);
    EXPECT_EQ(e.FilterGroup, c.expected.FilterGroup);
    EXPECT_EQ(e.EditFilter, c.expected.EditFilter);
    EXPECT_EQ(e.RemoveFilter, c.expected.RemoveFilter);
    EXPECT_EQ(e.OutOfOrderWarning, c.expected.OutOfOrderWarning);
  }
}

TEST(MergeFormLogic, HintTextsAsDesigned) {
  // The merge text is compared whole, so its wording, including its spelling, is fixed by this
  // test. It consists of a sentence on the merge mode, a blank line and a sentence on the
  // interface mode.
  EXPECT_EQ(MergeHintText(false, immDistinctIFace),
            "In merge mode, files will be merge on per-packet timestamp base.\n\nEach source interface will be mapped "
            "to a single new interface of it's own, resulting in a file that has as many different interfaces as the "
            "sum of all interfaces in all files.");
  // Forty characters are enough to tell the concatenation sentence from the merge sentence. The
  // interface half is checked separately below by searching from the blank line onwards.
  EXPECT_EQ(MergeHintText(true, immMerge).substr(0, 40), "In concatenation mode, files will be con");
  EXPECT_NE(MergeHintText(true, immSingleIFace).find("\n\nEach source interface will be mapped to the same single"),
            std::string::npos);
  EXPECT_EQ(FilterActionHintText(true, false), "Frames will be filtered before writing merged frames to disk.");
  EXPECT_EQ(FilterActionHintText(false, true),
            "No filtering will be performed when writing merged frames to disk. All frames found in all files in the "
            "merge set will be written to the output file.");
}

TEST(MergeFormLogic, OutputNameVerdicts) {
  test::TempDir dir;
  const fs::path existing = dir.writeFile("old.pcapng", "x");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    bool exists;
  };
  // An existing file is a valid target and is merely reported through FileExists, so the caller
  // can decide about overwriting. Names that cannot become a file are refused: the folder part is
  // missing or does not exist, or the text is itself a folder, with or without the trailing slash.
  const Case cases[] = {
      {"new file", (dir.path() / "MergedFile.pcapng").string(), true, false},
      {"existing file", existing.string(), true, true},
      {"missing folder", (dir.path() / "missing" / "a.pcapng").string(), false, false},
      {"a folder's name", (dir.path() / "folder").string(), false, false},
      {"folder with delimiter", (dir.path() / "folder").string() + "/", false, false},
      {"no folder", "MergedFile.pcapng", false, false},
      {"empty", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tOutputNameVerdict verdict = JudgeMergeOutputName(c.text);
    EXPECT_EQ(verdict.Valid, c.valid);
    EXPECT_EQ(verdict.FileExists, c.exists);
    // Reason is filled exactly when the name is refused, so a caller may show it without a second
    // test.
    EXPECT_EQ(verdict.Reason.empty(), c.valid);
  }
  // The extension is added to a name that has none. An explicit .pcap stays, so the result is not
  // "/data/out.pcap.pcapng".
  EXPECT_EQ(ChosenMergeOutputName("/data/out"), "/data/out.pcapng");
  EXPECT_EQ(ChosenMergeOutputName("/data/out.pcap"), "/data/out.pcap");
  EXPECT_EQ(ChosenMergeOutputName("/data/out.pcapng"), "/data/out.pcapng");
  tTracefileList none;
  // Without files there is no folder to propose, and the result is empty rather than a bare
  // "MergedFile.pcapng", which the judgement above would refuse for lacking a folder.
  EXPECT_EQ(DefaultMergeOutputName(none), "");

  // A run takes the task's name, else the one showing the form proposes; without either the
  // task cannot run, and the reason names the setting.
  tTracefileList two;
  // Neither path exists on disk, so the proposal is made from the list alone. The first entry's
  // folder "in" is used although its file name b.pcapng sorts after a.pcapng, and the file's own
  // name is replaced by MergedFile.pcapng.
  two.addFile(test::ListEntry(dir.path() / "in" / "b.pcapng"));
  two.addFile(test::ListEntry(dir.path() / "other" / "a.pcapng"));
  EXPECT_EQ(MergeRunOutputName("/data/out.pcapng", &two), "/data/out.pcapng");
  EXPECT_EQ(MergeRunOutputName("", &two), (dir.path() / "in" / "MergedFile.pcapng").string());
  // The cast gives both list elements the same pointer type; a plain nullptr would leave the
  // braced list without a common type. An absent list and an empty one must lead to the same error
  // text.
  for (const tTracefileList* files : {&none, static_cast<tTracefileList*>(nullptr)}) {
    try {
      MergeRunOutputName("", files);
      ADD_FAILURE() << "a run without an output name";
    } catch (const InvalidArgumentError& error) {
      EXPECT_STREQ(error.what(), "Error: the task's setting EditOutputFilename is invalid: no output file name is set");
    }
  }
}

// The second constructor argument is the link type that mapping compares: 1 against 1 is accepted,
// 1 against 113 is refused with the name of type 113 in the message. A target that came from a
// file cannot be deleted even when unused, whereas a generated one can be deleted once it is no
// longer in use.
TEST(InterfaceMappingLogic, TargetRules) {
  tTracefileList none;
  tCaptureInterface fromFile(0, 1, ioFromFile);
  tCaptureInterface generated(1, 1, ioAutogenerated);
  tCaptureInterface user(2, 113, ioUserCreated);
  EXPECT_FALSE(CanDeleteTarget(fromFile, false));
  EXPECT_FALSE(CanDeleteTarget(generated, true));
  EXPECT_TRUE(CanDeleteTarget(generated, false));
  EXPECT_TRUE(CanDeleteTarget(user, false));
  EXPECT_FALSE(TargetInUse(none, user));
  // The limit lies between these two values: at 255 one more target may be added, at 256 none.
  EXPECT_TRUE(CanAddTarget(255));
  EXPECT_FALSE(CanAddTarget(256));
  EXPECT_FALSE(MappingRefusal(fromFile, generated).has_value());
  const auto refusal = MappingRefusal(fromFile, user);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_NE(refusal->find(std::string(LinkTypeName(113))), std::string::npos);
  // A null pointer means no mapping and has its own text. A target that exists but has no name
  // gets the missing-description text instead, so the two states stay distinguishable on screen.
  EXPECT_EQ(MappedTargetText(nullptr), "<not mapped>");
  EXPECT_EQ(MappedTargetText(&user), "<no description available>");
  user.Name = "any";
  EXPECT_EQ(MappedTargetText(&user), "any");
  EXPECT_EQ(InterfaceNameText(""), "<no name available>");
  EXPECT_EQ(InterfaceDescriptionText(""), "<no description available>");
}

TEST(InterfaceMappingLogic, LinkTypeChoicesKeepWhatTheListCannotShow) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> current;
    bool onlyCurrent;
    std::vector<std::uint32_t> linkTypes;
  };
  // The standard list is 1, 113, 178. A current type outside it is appended, so 105 gives {1, 113,
  // 178, 105} and opening the dialog does not lose it. While the target is in use the list shrinks
  // to the current type, whether or not that is a standard one.
  const Case cases[] = {
      {"new target", std::nullopt, false, {1, 113, 178}},
      {"ethernet", 1, false, {1, 113, 178}},
      {"802.11 kept as an extra item", 105, false, {1, 113, 178, 105}},
      {"ethernet in use", 1, true, {1}},
      {"802.11 in use", 105, true, {105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> linkTypes;
    for (const tLinkTypeChoice& choice : LinkTypeChoices(c.current, c.onlyCurrent)) linkTypes.push_back(choice.linkType);
    EXPECT_EQ(linkTypes, c.linkTypes);
  }
  // Using back() relies on the extra type being appended last, and index 1 on 113 being second in
  // the standard list. Reordering the choices means changing these lines too.
  EXPECT_EQ(LinkTypeChoices(105, false).back().text, std::string(LinkTypeName(105)));
  EXPECT_EQ(LinkTypeChoices(std::nullopt, false)[1].text, "LINUX_COOKED");
}

TEST(InterfaceMappingLogic, ResolutionAndSnapLengthChecks) {
  struct Case {
    std::string text;
    bool resolution;
    bool snapLength;
  };
  // A resolution must fit 0 to 255, a snap length 0 to 4294967295, and both take plain digits
  // without sign or leading blank. 4294967296 is one past the 32-bit range; an unchecked
  // conversion would wrap it to 0, which would wrongly pass both checks.
  const Case cases[] = {
      {"0", true, true},           {"6", true, true},          {"255", true, true},
      {"256", false, true},        {"300", false, true},       {"abc", false, false},
      {"", false, false},          {"-1", false, false},       {" 6", false, false},
      {"4294967295", false, true}, {"4294967296", false, false}, {"262144", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckResolutionText(c.text).valid, c.resolution);
    EXPECT_EQ(CheckSnapLengthText(c.text).valid, c.snapLength);
  }
  // The values 3, 6 and 9 have fixed positions 0, 1 and 2. Another valid value such as 12 goes to
  // the custom entry, so it is kept as typed text instead of being replaced by a listed one.
  EXPECT_EQ(ResolutionIndexOf(3), 0);
  EXPECT_EQ(ResolutionIndexOf(6), 1);
  EXPECT_EQ(ResolutionIndexOf(9), 2);
  EXPECT_EQ(ResolutionIndexOf(12), kCustomResolutionIndex);
  EXPECT_EQ(ResolutionTextOf(2), "9");
}

// The address decides the filter's key and the label does not. That is what lets the "label only"
// case below change the label without colliding with anything.
tFrameFilter HostFilter(const char* address, const char* label) {
  tFrameFilter filter;
  filter.IPv4Filter = test::V4Part(fsAny, test::V4(address));
  filter.FilterLabel = label;
  return filter;
}

TEST(FilterEditRule, LabelsKeptKeysOfOthersRefusedNothingLostBeforeTheAdd) {
  const tFrameFilter a = HostFilter("10.0.0.1", "first");
  const tFrameFilter b = HostFilter("10.0.0.2", "second");
  struct Case {
    const char* name;
    tFrameFilter edited;
    tFilterEditOutcome outcome;
    std::vector<std::string> labels;  // of the set afterwards, in key order
  };
  // Take "new key": the set holds .1 and .2, the filter at .1 is edited to .3, and the result is
  // "second", "third" because .3 sorts after .2. Moving to .2 is refused since another filter owns
  // that key, and an unspecified filter is refused too; both refusals must leave the original
  // entry in place.
  const Case cases[] = {
      {"label only", HostFilter("10.0.0.1", "renamed"), tFilterEditOutcome::Replaced, {"renamed", "second"}},
      {"nothing changed", a, tFilterEditOutcome::Unchanged, {"first", "second"}},
      {"another filter's key", HostFilter("10.0.0.2", "clash"), tFilterEditOutcome::Refused, {"first", "second"}},
      {"new key", HostFilter("10.0.0.3", "third"), tFilterEditOutcome::Replaced, {"second", "third"}},
      {"unspecified", tFrameFilter{}, tFilterEditOutcome::Refused, {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh set for each case, since a successful edit changes it and would otherwise spoil the
    // next row's starting point.
    tFilterSet set;
    set.AddFilter(a);
    set.AddFilter(b);
    // The key passed is that of the filter before editing. The edited filter may already have a
    // different key, so it cannot be used to find the entry being replaced.
    EXPECT_EQ(ApplyFilterEdit(set, a.DictionaryKey(), c.edited), c.outcome);
    std::vector<std::string> labels;
    set.forEach([&](const std::string&, const tFrameFilter& f) { labels.push_back(f.FilterLabel); });
    EXPECT_EQ(labels, c.labels);
  }
}

}  // namespace
}  // namespace vvd::desktop
