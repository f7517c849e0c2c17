// The summary's settings as loaded from the preferences, its menus as logic, and its texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/summary/summary_menus.h"
#include "desktop/summary/summary_settings.h"
#include "desktop/summary/summary_texts.h"
#include "fileset/tracefile_list.h"

namespace vvd::desktop {
namespace {

// Checks the parts of the summary that need no window: loading its settings through a struct of
// callables, working out menu states, and building texts. Each menu test packs list, row counts
// and marks into a SummaryMenuContext, hands it to SummaryMenuFor and reads the returned state
// item by item, so no QAction is involved. Text helpers are called directly with small values.
// Every test builds its own inputs and none leaves anything behind for another, so they can run in
// any order.
TEST(SummarySettings, DefaultsAreTheDialogsAsCreated) {
  const tConversationDialogSettings settings = DefaultConversationDialogSettings();
  const tTCPColorTable expected = {0xFF000011, 0xFF000011, 0xFF000011, 0xFF000011, 0x000045FF, 0x000000FF,
                                   0xFF000011, 0xFF000008, 0xFF000011, 0x000000FF, 0x00000000, 0x00000000};
  EXPECT_EQ(settings.TCPColors, expected);
  EXPECT_EQ(settings.InitialPage, 0);
  EXPECT_FALSE(settings.RememberPage);
  EXPECT_FALSE(settings.ClearFilterOnChange);
}

// Loading falls back to the defaults in three ways: no table, no callables, or a retrieval that
// throws. A page out of range is replaced on its own by 0.
TEST(SummarySettings, LoadedFromTheTableOrTheDefaultsAndNeverOutsideThePages) {
  tConversationDialogSettings stored = DefaultConversationDialogSettings();
  stored.TCPColors[8] = 0x00123456;
  stored.InitialPage = 6;
  stored.ClearFilterOnChange = true;
  // Counts the reads of the table, so the test can tell a load that asked for the values from one
  // that did not.
  int retrieved = 0;
  ConversationListPreferences preferences{.HasTCPColorTable = [] { return true; },
                                          .RetrieveConversationListSettings =
                                              [&] {
                                                ++retrieved;
                                                // Both the counter and the settings are captured by
                                                // reference, so a later change to stored is what the
                                                // next load sees.
                                                return stored;
                                              },
                                          .StoreConversationListSettings = {}};
  EXPECT_EQ(LoadConversationListSettings(preferences).TCPColors[8], 0x00123456u);
  EXPECT_EQ(LoadConversationListSettings(preferences).InitialPage, 6);
  // Two loads, two reads: the result of the first is not kept for the second.
  EXPECT_EQ(retrieved, 2);

  // Valid pages are 0 to 7. -1 and 8 are the nearest values outside on either side; 9 and 1000 lie
  // further out.
  for (const int page : {-1, 8, 9, 1000}) {
    stored.InitialPage = page;
    EXPECT_EQ(LoadConversationListSettings(preferences).InitialPage, 0) << page;
  }
  // No table: the defaults, without asking for the table's values.
  preferences.HasTCPColorTable = [] { return false; };
  EXPECT_EQ(LoadConversationListSettings(preferences).TCPColors, DefaultConversationDialogSettings().TCPColors);
  // Two reads at first plus four in the loop make 6, so the load without a table added none.
  EXPECT_EQ(retrieved, 6);
  // Nothing plugged in at all: the defaults.
  EXPECT_EQ(LoadConversationListSettings({}).TCPColors, DefaultConversationDialogSettings().TCPColors);
  // A colour that is not hexadecimal: the defaults, not the failure.
  preferences.HasTCPColorTable = [] { return true; };
  // The exception has to be caught inside the load; if it got out, the window could not fall back
  // to its defaults.
  preferences.RetrieveConversationListSettings = []() -> tConversationDialogSettings {
    throw std::invalid_argument("'zz' is not a valid integer value");
  };
  EXPECT_EQ(LoadConversationListSettings(preferences).TCPColors, DefaultConversationDialogSettings().TCPColors);
}

// ---------------------------------------------------------------------------------------------
// Menus

using Item = SummaryMenuItem;

// Fills in only list and counts. Mode, RowUnderPointer and CellText keep the struct's initial
// values, and tests that set no Mode expect the ordinary endpoint and conversation items from
// that.
SummaryMenuContext Context(SummaryPage list, int rows, int selected, int marked = 0) {
  SummaryMenuContext context;
  context.List = list;
  context.ListRows = rows;
  context.SelectedRows = selected;
  context.MarkedRows = marked;
  return context;
}

// The mode decides before the list does: merge and extract forms get the filter menu on any list
// tried here, even on name resolution, which has no menu in the main form.
TEST(SummaryMenus, WhichMenuOpens) {
  struct Case {
    tConversationMenuMode mode;
    SummaryPage list;
    SummaryMenuKind menu;
  };
  const Case cases[] = {
      {cmmMainForm, SummaryPage::MACEndpoints, SummaryMenuKind::Endpoint},
      {cmmMainForm, SummaryPage::IPv6Endpoints, SummaryMenuKind::Endpoint},
      {cmmMainForm, SummaryPage::MACConversations, SummaryMenuKind::Conversation},
      {cmmMainForm, SummaryPage::TCPConversations, SummaryMenuKind::Conversation},
      {cmmMainForm, SummaryPage::UDPConversations, SummaryMenuKind::Conversation},
      {cmmMainForm, SummaryPage::NameResolution, SummaryMenuKind::None},
      {cmmMergeForm, SummaryPage::IPv4Endpoints, SummaryMenuKind::MergeFilter},
      {cmmExtractForm, SummaryPage::TCPConversations, SummaryMenuKind::MergeFilter},
      {cmmExtractForm, SummaryPage::NameResolution, SummaryMenuKind::MergeFilter},
  };
  for (const Case& c : cases) {
    // Five rows with one selected, so that a missing selection or an empty list cannot be why an
    // item is off.
    SummaryMenuContext context = Context(c.list, 5, 1);
    context.Mode = c.mode;
    const SummaryMenuState state = SummaryMenuFor(context);
    EXPECT_EQ(state.Menu, c.menu) << static_cast<int>(c.list);
    if (c.menu == SummaryMenuKind::MergeFilter) {
      EXPECT_EQ(state[Item::AddAsMergeFilter].Caption, "Add to &Filterlist");
      EXPECT_TRUE(state[Item::AddAsMergeFilter].Enabled);
    }
  }
}

// Each group of items hangs on one count: opening, filtering and extracting on the selection,
// walking and clearing marks on the marks, and the export on the rows of the list.
TEST(SummaryMenus, ConversationItemsFollowSelectionMarksAndRows) {
  struct Case {
    const char* name;
    SummaryPage list;
    int rows, selected, marked;
    // In terms of the counts: open and single need at least one selected row, multiple at least
    // two, marks at least one mark, and exportItem at least one row.
    bool open, single, multiple, marks, exportItem;
    const char* exportCaption;
  };
  const Case cases[] = {
      {"nothing selected", SummaryPage::IPv4Conversations, 3, 0, 0, false, false, false, false, true, "Export all to &CSV"},
      {"one selected", SummaryPage::IPv4Conversations, 3, 1, 0, true, true, false, false, true, "Export all to &CSV"},
      {"two selected", SummaryPage::UDPConversations, 3, 2, 0, true, true, true, false, true, "Export all to &CSV"},
      {"empty list", SummaryPage::MACConversations, 0, 0, 0, false, false, false, false, false, "Export all to &CSV"},
      {"TCP with marks", SummaryPage::TCPConversations, 9, 1, 3, true, true, false, true, true,
       "Export 3 marked lines to &CSV"},
      // Marks count only for the TCP list's caption; the caller passes the active page's marks.
      {"UDP while TCP marks", SummaryPage::UDPConversations, 9, 0, 3, false, false, false, true, true,
       "Export all to &CSV"},
  };
  for (const Case& c : cases) {
    const SummaryMenuState state = SummaryMenuFor(Context(c.list, c.rows, c.selected, c.marked));
    EXPECT_EQ(state[Item::ConversationOpen].Enabled, c.open) << c.name;
    for (const Item item : {Item::ConversationSharkFilter, Item::ConversationSharkFilterAToFromB, Item::ConversationSharkFilterBToAny,
                            Item::ConversationToggleMarker, Item::ConversationExtract})
      EXPECT_EQ(state[item].Enabled, c.open) << c.name;
    EXPECT_EQ(state[Item::ConversationExtractToSingleFile].Enabled, c.single) << c.name;
    // With one row selected only the single-file extraction is offered; the second selected row
    // enables this one as well.
    EXPECT_EQ(state[Item::ConversationExtractToMultipleFiles].Enabled, c.multiple) << c.name;
    for (const Item item : {Item::ConversationPreviousMark, Item::ConversationNextMark, Item::ConversationUnmarkAll})
      EXPECT_EQ(state[item].Enabled, c.marks) << c.name;
    EXPECT_EQ(state[Item::ConversationExportToCSV].Enabled, c.exportItem) << c.name;
    EXPECT_EQ(state[Item::ConversationExportToCSV].Caption, c.exportCaption) << c.name;
    // Configuring the display depends on none of the counts, so it stays usable even with an empty
    // list.
    EXPECT_TRUE(state[Item::ConversationConfigureDisplay].Visible) << c.name;
    EXPECT_TRUE(state[Item::ConversationConfigureDisplay].Enabled) << c.name;
  }
}

// Three separate conditions: copying needs a row under the pointer on a TCP, IPv4 or IPv6 list,
// the lookup needs in addition the TCP list and a cell that is an address ("1,234" is not), and
// the TCP items look at the list alone.
TEST(SummaryMenus, CopyCellLookupAndTheTCPItemsByList) {
  struct Case {
    SummaryPage list;
    bool underPointer;
    const char* cell;
    bool copy, lookup, tcpItems;
  };
  const Case cases[] = {
      {SummaryPage::TCPConversations, true, "10.0.0.1", true, true, true},
      {SummaryPage::TCPConversations, true, "2001:db8::1", true, true, true},
      {SummaryPage::TCPConversations, true, "1,234", true, false, true},
      {SummaryPage::TCPConversations, false, "", false, false, true},
      {SummaryPage::IPv4Conversations, true, "10.0.0.1", true, false, false},
      {SummaryPage::IPv6Conversations, true, "fe80::1", true, false, false},
      {SummaryPage::MACConversations, true, "00:11:22:33:44:55", false, false, false},
      {SummaryPage::UDPConversations, true, "10.0.0.1", false, false, false},
  };
  for (const Case& c : cases) {
    SummaryMenuContext context = Context(c.list, 4, 1);
    context.RowUnderPointer = c.underPointer;
    context.CellText = c.cell;
    const SummaryMenuState state = SummaryMenuFor(context);
    EXPECT_EQ(state[Item::ConversationCopyCellToClipboard].Visible, c.copy) << c.cell;
    EXPECT_EQ(state[Item::ConversationLookup].Visible, c.lookup) << c.cell;
    // Visible and Enabled are set independently: on an IPv4 list with a selected row the marker
    // item is enabled, as the test above expects, yet hidden here.
    for (const Item item : {Item::ConversationView, Item::ConversationGoTo, Item::ConversationToggleMarker})
      EXPECT_EQ(state[item].Visible, c.tcpItems) << c.cell;
    if (c.copy) {
      EXPECT_EQ(state[Item::ConversationCopyCellToClipboard].Caption, std::string("Copy \"") + c.cell + "\" to clipboard");
      EXPECT_EQ(state.CellTextCache, c.cell);
    } else {
      // With the copy item hidden no cell text is handed on, even where the pointer was over a
      // row, as in the MAC and UDP cases.
      EXPECT_EQ(state.CellTextCache, "");
    }
  }
  // An "&" of the cell is doubled in the caption only.
  SummaryMenuContext context = Context(SummaryPage::TCPConversations, 1, 1);
  context.RowUnderPointer = true;
  context.CellText = "A&B";
  const SummaryMenuState state = SummaryMenuFor(context);
  // Qt reads a single "&" in a menu text as the mark of a shortcut letter, so "A&B" would lose its
  // sign on screen; "&&" is shown as one.
  EXPECT_EQ(state[Item::ConversationCopyCellToClipboard].Caption, "Copy \"A&&B\" to clipboard");
  EXPECT_EQ(state.CellTextCache, "A&B");
}

// Endpoint menus are looser than conversation menus: only filter and extraction follow the
// selection, while opening and exporting stay enabled without one.
TEST(SummaryMenus, EndpointItems) {
  for (const int selected : {0, 1, 3}) {
    const SummaryMenuState state = SummaryMenuFor(Context(SummaryPage::IPv4Endpoints, 5, selected));
    for (const Item item : {Item::EndpointSharkFilter, Item::EndpointExtract, Item::EndpointExtractToSingleFile})
      EXPECT_EQ(state[item].Enabled, selected > 0) << selected;
    // Hidden for three selected rows too, so the selection does not bring it back.
    EXPECT_FALSE(state[Item::EndpointExtractToMultipleFiles].Visible);
    EXPECT_TRUE(state[Item::EndpointOpen].Enabled);
    EXPECT_TRUE(state[Item::EndpointExportToCSV].Enabled);
    EXPECT_TRUE(state[Item::EndpointConfigureDisplay].Visible);
    EXPECT_EQ(state[Item::EndpointExtract].Caption, "E&xtract to");
  }
  // Zero rows still allow the export here, whereas an empty conversation list disables its own.
  EXPECT_TRUE(SummaryMenuFor(Context(SummaryPage::MACEndpoints, 0, 0))[Item::EndpointExportToCSV].Enabled);
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(SummaryTexts, CaptionsAndStatusTexts) {
  EXPECT_EQ(SummaryWindowCaption(""), "Endpoint and Conversation Summary");
  // Blanks are trimmed before the test for an empty name, so a name of spaces adds no brackets.
  EXPECT_EQ(SummaryWindowCaption("   "), "Endpoint and Conversation Summary");
  EXPECT_EQ(SummaryWindowCaption(" lab "), "Endpoint and Conversation Summary [ lab ]");
  // The stem brings the opening bracket and the function adds the rest: shown/total when they
  // differ, one number when they are equal, as with 1234 of 1234 below.
  EXPECT_EQ(PageCaption("IPv4 Addresses (", 12, 40), "IPv4 Addresses (12/40)");
  EXPECT_EQ(PageCaption("TCP Conversations (", 1234, 1234), "TCP Conversations (1234)");
  EXPECT_EQ(PageCaption("MAC Addresses (", 0, 0), "MAC Addresses (0)");
  EXPECT_EQ(HiddenColumnsText(0), "");
  EXPECT_EQ(HiddenColumnsText(1), "1 hidden Column");
  EXPECT_EQ(HiddenColumnsText(3), "3 hidden Columns");
  NumberFormat german;
  german.ThousandsSeparator = ".";
  // The separator comes from the format passed in and goes in every three digits from the right:
  // 5678901 becomes 5.678.901.
  EXPECT_EQ(SelectionStatusText(2, 1234, 5678901, german), "Selected Rows: 2 -  Total Frames: 1.234 - Total Bytes: 5.678.901");
}

// A status panel too narrow for its text shares its room among the text's parts: the short ones
// get all they want, the long ones an equal share of the rest; the separators come off first.
TEST(SummaryTexts, AStatusPanelSharesItsRoomAmongTheTextsParts) {
  const struct {
    std::vector<int> wanted;
    int available;
    std::vector<int> shares;
  } cases[] = {
      {{100, 200}, 400, {100, 200}},           // fits: as wanted
      {{100, 200}, 310, {100, 200}},           // just fits with the separator of 10
      {{100, 500}, 310, {100, 200}},           // the short part whole, the long one the rest
      {{300, 500}, 310, {150, 150}},           // both long: equal shares
      {{50, 400, 400}, 370, {50, 150, 150}},   // the short one first, the others share the rest
      {{400, 50, 400}, 370, {150, 50, 150}},   // in the parts' own order
      {{100, 200}, 5, {0, 0}},                 // no room
      {{}, 100, {}},
  };
  // Worked through for {50, 400, 400} in 370: two separators of 10 leave 350, an equal share is
  // about 116, so 50 is granted whole and the remaining 300 gives 150 to each of the others. With
  // 5 available the separator alone is too wide, and the widths stop at 0 instead of going
  // negative.
  for (const auto& c : cases)
    EXPECT_EQ(SharedPartWidths(c.wanted, 10, c.available), c.shares) << testing::PrintToString(c.wanted) << " in "
                                                                      << c.available;
}

TEST(SummaryTexts, RowHintNamesTheFilesOfTheRowWithinTheList) {
  tTracefileList files;
  for (const char* name : {"/captures/a.pcap", "/captures/b.pcapng", "/captures/c.pcap"})
    files.addFile(std::make_unique<tTracefileEntry>(name, 0));
  // File numbers start at 1 and both ends count, so 1 to 2 names the first two files, joined by CR
  // LF.
  EXPECT_EQ(SummaryRowHint(files, 1, 2), "/captures/a.pcap\r\n/captures/b.pcapng");
  EXPECT_EQ(SummaryRowHint(files, 3, 3), "/captures/c.pcap");
  // Indexes outside the list are passed over (a storage of another file set, a damaged row).
  EXPECT_EQ(SummaryRowHint(files, 0, 9), "/captures/a.pcap\r\n/captures/b.pcapng\r\n/captures/c.pcap");
  EXPECT_EQ(SummaryRowHint(files, 5, 9), "");
  // A first number above the last is an empty range and gives an empty hint.
  EXPECT_EQ(SummaryRowHint(files, 2, 1), "");
  // A TCP session names its files by its interfaces; an empty list names all.
  tInterfaceFileIDList interfaces;
  tInterfaceFileIDEntry third;
  // The first argument is the file number that decides the hint; it names the third file below.
  third.initialize(3, 0);
  AddInterfaceFileID(interfaces, third);
  // A filled interface list replaces the range: 1 to 3 would name three files, but only file 3 is
  // listed.
  EXPECT_EQ(SummaryRowHint(files, 1, 3, &interfaces), "/captures/c.pcap");
  const tInterfaceFileIDList none;
  // With an empty list the range 1 to 2 applies again, just as when no list is passed.
  EXPECT_EQ(SummaryRowHint(files, 1, 2, &none), "/captures/a.pcap\r\n/captures/b.pcapng");
}

}  // namespace
}  // namespace vvd::desktop
