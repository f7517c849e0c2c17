// The TCP list's and the small dialogs' rules without a window: the file-name pattern check,
// stored colours, how a TCP row is painted, walking the marks, the go-to number and the keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <string>
#include <vector>

#include "base/conversation_attributes.h"
#include "desktop/preferences/conversation_list_settings.h"
#include "desktop/summary/file_pattern.h"
#include "desktop/summary/stored_colours.h"
#include "desktop/summary/summary_settings.h"
#include "desktop/summary/tcp_list_keys.h"
#include "desktop/summary/tcp_marks.h"
#include "desktop/summary/tcp_row_paint.h"

namespace vvd::desktop {
namespace {

// Each pattern is judged by what is left once its placeholders are taken out. The cases show that
// a placeholder matches in either letter case, that both slashes may stay because a pattern can
// name a folder, and that an empty pattern and a tab are accepted. A placeholder it does not know
// leaves its angle brackets behind, which refuses the pattern.
TEST(SummaryTCPLogic, FilePatternsRefuseWhatAFileNameCannotHold) {
  struct Case {
    const char* pattern;
    bool valid;
  };
  const Case cases[] = {
      {"<sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng", true},
      {"<sourceip>:<sourceport>.pcapng", false},
      {"<SOURCEIP>_<count>.pcapng", true},
      {"<FileName>-<TimeStamp>-<SourceMAC>-<DestinationMAC>.pcapng", true},
      {"sub\\<count>.pcapng", true},
      {"sub/<count>.pcapng", true},
      // "<count>" removed first joins "<sourceip>", which is removed after it.
      {"<source<count>ip>", true},
      // The other way round nothing joins: "<sourceip>" is gone before "<count>" is.
      {"<co<sourceip>unt>", false},
      {"<unknown>.pcapng", false},
      {"a*.pcapng", false},
      {"a?.pcapng", false},
      {"a|b.pcapng", false},
      {"\"a\".pcapng", false},
      {"a>b", false},
      {"", true},
      {"tab\there", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidFilePattern(c.pattern), c.valid) << c.pattern;
}

// A stored colour holds red in its lowest byte, then green, then blue. 0x000045FF is therefore red
// 0xFF = 255, green 0x45 = 69 and blue 0, not a blue.
TEST(SummaryTCPLogic, StoredColoursPaintAsTheyAreStored) {
  QPalette palette;
  palette.setColor(QPalette::Active, QPalette::WindowText, QColor(1, 2, 3));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 121, 122));
  EXPECT_EQ(PaintColorOf(0x000045FF, palette), QColor(255, 69, 0));
  EXPECT_EQ(PaintColorOf(0x00FF0000, palette), QColor(0, 0, 255));
  EXPECT_EQ(PaintColorOf(0x00000000, palette), QColor(0, 0, 0));
  // With 0xFF in the top byte the value refers to a palette colour and its low bytes are no
  // channels. 0xFF00000F would be red 15 if read as channels, yet it paints as window text. The
  // palette above gives both roles unusual colours so that a mix-up shows.
  EXPECT_EQ(PaintColorOf(kStoredSystemWindowText, palette), QColor(1, 2, 3));
  EXPECT_EQ(PaintColorOf(kStoredSystemGrayText, palette), QColor(120, 121, 122));
  EXPECT_EQ(PaintColorOf(0xFF00000F, palette), QColor(1, 2, 3));
  EXPECT_TRUE(IsStoredWindowText(0xFF000008));
  EXPECT_FALSE(IsStoredWindowText(0xFF000011));
  EXPECT_FALSE(IsStoredWindowText(0x00000000));

  // A picked colour is stored blue-high, goes through the preferences' hex text and comes back.
  const QColor picked(0x12, 0x34, 0x56);
  EXPECT_EQ(StoredColorOf(picked), 0x00563412u);
  tConversationDialogSettings settings = DefaultConversationDialogSettings();
  settings.TCPColors[8] = StoredColorOf(picked);
  std::vector<std::pair<std::string, std::string>> stored = EncodeConversationListSettings(settings);
  // Entry 8 of the encoded list is colour 8. The text is always eight digits wide here, leading
  // zeros kept, in the stored byte order and not in that of the picked colour.
  EXPECT_EQ(stored[8].second, "00563412");
  // The decoder asks for one key at a time. The lookup answers an unknown key with an empty
  // string, so nothing depends on the order in which the pairs were encoded.
  const tConversationDialogSettings read = DecodeConversationListSettings([&](std::string_view key) {
    for (const auto& [name, value] : stored)
      if (name == key) return value;
    return std::string();
  });
  EXPECT_EQ(read.TCPColors, settings.TCPColors);
  EXPECT_EQ(PaintColorOf(read.TCPColors[8], palette), picked);
}

TEST(SummaryTCPLogic, DefaultTableIsTheDialogsTable) {
  // The position in the table is the session's state number. The raw stored values are compared,
  // not painted ones, so a palette reference replaced by the fixed colour it happens to show would
  // be noticed.
  const tTCPColorTable expected = {0xFF000011, 0xFF000011, 0xFF000011, 0xFF000011, 0x000045FF, 0x000000FF,
                                   0xFF000011, 0xFF000008, 0xFF000011, 0x000000FF, 0x00000000, 0x00000000};
  const tConversationDialogSettings settings = DefaultConversationDialogSettings();
  EXPECT_EQ(settings.TCPColors, expected);
  EXPECT_EQ(settings.InitialPage, 0);
  EXPECT_FALSE(settings.RememberPage);
  EXPECT_FALSE(settings.ClearFilterOnChange);
}

// Only the distance between two stamps matters to these tests. The fixed base keeps every stamp a
// real date, far from the zero of an unset one.
tFrameTimeStamp At(std::int64_t seconds) {
  tFrameTimeStamp stamp;
  stamp.datetime = DateTime{1'700'000'000 + seconds};
  return stamp;
}

// The default span of 10 to 20 is the same as that of the selected session in the highlight cases
// below. A row made without times is therefore not strictly inside it and counts as one to be
// silvered.
tTCPConversationTreeEntry Row(std::uint8_t state, std::initializer_list<tConversationAttribute> attributes = {},
                              bool marked = false, std::int64_t first = 10, std::int64_t last = 20) {
  tTCPConversationTreeEntry row;
  row.SessionStatus = state;
  for (const tConversationAttribute attribute : attributes) row.Attributes.include(attribute);
  row.Marked = marked;
  row.FirstTimestamp = At(first);
  row.LastTimestamp = At(last);
  return row;
}

TEST(SummaryTCPLogic, RowsArePaintedByStateMarkAndHighlight) {
  // The colour table gives nearly every state a different red value, so a wrong index shows up as
  // a wrong number. Row(2), for instance, must come out as QColor(2, 0, 0).
  TCPPaintContext context;
  // Red as the state's number where the state has no colour of its own in the cases.
  context.Colors = {0x00000000, 0x00000001, 0x00000002, 0x00000003, 0x000045FF, 0x000000FF,
                    0x00000006, kStoredSystemWindowText, 0x00000008, 0x00000009, 0x00000000, 0x00C0C0C0};
  context.Palette.setColor(QPalette::Active, QPalette::WindowText, QColor(10, 20, 30));
  const QColor halfOpen(255, 69, 0), rejected(255, 0, 0), white(Qt::white), black(Qt::black), silver(192, 192, 192);
  struct Case {
    const char* name;
    tTCPConversationTreeEntry row;
    QColor foreground;
    std::optional<QColor> background;
  };
  // For states 6 to 8 the attributes override the state's own colour: a SYN reset borrows entry 5,
  // several SYN retries borrow entry 4, and the reset is looked at first. A mark paints the
  // background black, so window text and black turn white to stay readable, while other colours
  // are kept. No background value means the row brings none of its own.
  const Case cases[] = {
      {"state colour", Row(2), QColor(2, 0, 0), std::nullopt},
      {"SYN reset in handshake complete", Row(6, {caTCPSYNReset}), rejected, std::nullopt},
      {"SYN reset wins over retries", Row(8, {caTCPSYNReset, caTCPMultiSYNRetry}), rejected, std::nullopt},
      {"multi SYN retry in teardown", Row(8, {caTCPMultiSYNRetry}), halfOpen, std::nullopt},
      {"handshake and teardown window text", Row(7), QColor(10, 20, 30), std::nullopt},
      {"overrides only for states 6 to 8", Row(3, {caTCPSYNReset, caTCPMultiSYNRetry}), QColor(3, 0, 0), std::nullopt},
      {"overrides not for state 9", Row(9, {caTCPSYNReset}), QColor(9, 0, 0), std::nullopt},
      {"marked window text", Row(7, {}, true), white, black},
      {"marked black", Row(10, {}, true), white, black},
      {"marked light keeps its colour", Row(11, {}, true), QColor(192, 192, 192), black},
      {"marked red keeps its colour", Row(5, {}, true), rejected, black},
  };
  // A parent row takes window text, not a colour from the table: entry 0 is black here, which the
  // expected QColor(10, 20, 30) tells apart.
  tTCPConversationTreeEntry parent;
  parent.IsParent = true;
  const TCPRowPaint parentPaint = ResolveTCPRowPaint(parent, context);
  EXPECT_EQ(parentPaint.Foreground, QColor(10, 20, 30));
  parent.Marked = true;
  EXPECT_EQ(ResolveTCPRowPaint(parent, context).Foreground, white);
  EXPECT_EQ(ResolveTCPRowPaint(parent, context).Background, black);
  for (const Case& c : cases) {
    const TCPRowPaint paint = ResolveTCPRowPaint(c.row, context);
    EXPECT_EQ(paint.Foreground, c.foreground) << c.name;
    EXPECT_EQ(paint.Background, c.background) << c.name;
  }

  // Highlight: the selected session ran from 10 to 20; rows not strictly inside are silver,
  // the selected row too; none with two rows selected or without edges.
  context.Highlight = hlmTimeEmbedded;
  context.Edges.FirstFrameTime = At(10);
  context.Edges.LastFrameTime = At(20);
  context.SelectedRows = 1;
  struct Span {
    std::int64_t first, last;
    bool silver;
  };
  // Strictly inside means later than 10 and earlier than 20. The span 11-19 passes both tests and
  // keeps its colour, 10-20 touches both edges and turns silver, and 5-15 fails on its start
  // alone.
  const Span spans[] = {{10, 20, true}, {11, 19, false}, {5, 15, true}, {15, 25, true}, {12, 12, false}, {0, 30, true}};
  for (const Span& span : spans) {
    const TCPRowPaint paint = ResolveTCPRowPaint(Row(2, {}, false, span.first, span.last), context);
    EXPECT_EQ(paint.Foreground == silver, span.silver) << span.first << "-" << span.last;
  }
  // Silver is applied after the mark: this marked black row would be white without the highlight.
  EXPECT_EQ(ResolveTCPRowPaint(Row(10, {}, true), context).Foreground, silver);
  // From here on one condition is broken at a time and restored before the next, so each check
  // shows that this condition alone switches the silver off.
  context.SelectedRows = 2;
  EXPECT_EQ(ResolveTCPRowPaint(Row(2), context).Foreground, QColor(2, 0, 0));
  context.SelectedRows = 1;
  context.Edges = {};
  EXPECT_EQ(ResolveTCPRowPaint(Row(2), context).Foreground, QColor(2, 0, 0));
  context.Edges.FirstFrameTime = At(10);
  context.Edges.LastFrameTime = At(20);
  context.Highlight = hlmNone;
  EXPECT_EQ(ResolveTCPRowPaint(Row(2), context).Foreground, QColor(2, 0, 0));
}

TEST(SummaryTCPLogic, MarksAreWalkedInIndexOrder) {
  const std::vector<std::int32_t> marks = {3, 7, 12};
  struct Case {
    std::int32_t current, next, previous;
  };
  // A current index that is no mark gives the first mark in both directions: 5 lies between 3 and
  // 7, yet both answers are 3. On a mark the walk moves one step and stops at the ends without
  // wrapping, so 12 stays at 12 going forward and 3 stays at 3 going back.
  const Case cases[] = {{0, 3, 3}, {5, 3, 3}, {3, 7, 3}, {7, 12, 3}, {12, 12, 7}, {99, 3, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(NextMark(marks, c.current), c.next) << c.current;
    EXPECT_EQ(PreviousMark(marks, c.current), c.previous) << c.current;
  }
  // Without marks the answer is 0 whatever the current index is, so a caller has to take 0 as no
  // row.
  EXPECT_EQ(NextMark({}, 0), 0);
  EXPECT_EQ(PreviousMark({}, 4), 0);
}

TEST(SummaryTCPLogic, GoToTakesOnlyAPositiveWholeNumber) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> index;
  };
  // 2147483647 is the largest 32-bit signed value, so one more is refused instead of wrapping to a
  // negative row. Leading zeros are fine, but a sign, a space or a trailing letter refuses the
  // whole text.
  const Case cases[] = {{"", std::nullopt},          {"0", std::nullopt},       {"007", 7},
                        {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"99999999999", std::nullopt},
                        {"12a", std::nullopt},      {"-3", std::nullopt},      {" 3", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(GoToRowIndex(c.text), c.index) << c.text;
}

TEST(SummaryTCPLogic, KeysCompareTheirModifiersExactly) {
  using enum TCPListCommand;
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool marks;
    TCPListCommand command;
  };
  // The keypad flag is the one modifier that is ignored; an extra Alt or Shift makes a different
  // key. The third column says whether there are marks to walk: Ctrl+Shift+N does nothing without
  // them.
  const Case cases[] = {
      {Qt::Key_G, ctrl, false, GoToRow},
      {Qt::Key_H, ctrl, false, ToggleHighlight},
      {Qt::Key_M, ctrl, false, ToggleMarker},
      {Qt::Key_M, ctrl | Qt::KeypadModifier, false, ToggleMarker},
      {Qt::Key_M, ctrlAlt, false, UnmarkAll},
      {Qt::Key_M, ctrlShift, true, None},
      {Qt::Key_M, Qt::NoModifier, false, None},
      {Qt::Key_O, ctrl, false, ToggleAggregated},
      {Qt::Key_O, ctrlShift, false, None},
      {Qt::Key_S, ctrl, false, CopyDisplayFilter},
      {Qt::Key_S, ctrlAlt, false, None},
      {Qt::Key_B, ctrlShift, true, PreviousMark},
      {Qt::Key_N, ctrlShift, true, NextMark},
      {Qt::Key_N, ctrlShift, false, None},
      {Qt::Key_N, ctrl, true, None},
      {Qt::Key_G, ctrlAlt, false, None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCPListKeyCommand(c.key, c.modifiers, c.marks), c.command) << c.key << " " << c.modifiers.toInt();
}

}  // namespace
}  // namespace vvd::desktop
