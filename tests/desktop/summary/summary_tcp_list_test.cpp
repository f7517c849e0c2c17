// The summary's TCP list: its build (filters, sockets, marked sessions, index gaps), the
// aggregated build under one parent per address pair, marks by key and by menu, go-to,
// scrolling back to the selected row, and the keys of the list acting once.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/form_go_to_dialog.h"
#include "desktop/summary/summary_settings.h"
#include "desktop/summary/summary_texts.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "desktop/support/summary_fixture.h"

namespace vvd::desktop {
namespace {

using test::Find;
using test::TCPSessionRecord;

// Five sessions in first-frame order: index n is the n-th. The third is marked in the storage.
void FillFiveSessions(tConversationStorage& storage) {
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.1", .portA = 80, .addressB = "10.0.0.2", .portB = 50000, .frame = 1}));
  storage.AddTCPConversation(
      TCPSessionRecord({.addressA = "10.0.0.3", .portA = 1234, .addressB = "10.0.0.1", .portB = 80, .frame = 2, .state = 5}));
  storage.AddTCPConversation(TCPSessionRecord(
      {.addressA = "10.0.0.4", .portA = 22, .addressB = "10.0.0.5", .portB = 5000, .frame = 3, .state = 2, .marked = true}));
  storage.AddTCPConversation(
      TCPSessionRecord({.addressA = "10.0.0.2", .portA = 50001, .addressB = "10.0.0.1", .portB = 443, .frame = 4, .state = 8}));
  storage.AddTCPConversation(
      TCPSessionRecord({.addressA = "10.0.0.6", .portA = 53, .addressB = "10.0.0.7", .portB = 1000, .frame = 5, .state = 4}));
}

PageFilter Filter(const char* text, const char* socket = "") {
  PageFilter filter{text, {}};
  filter.CurrentSocketFilter.initialize(socket);
  return filter;
}

std::vector<std::int32_t> ShownIndexes(const SummaryListModel& model) {
  std::vector<std::int32_t> indexes;
  for (int row = 0; row < model.ShownCount(); ++row) indexes.push_back(model.RowIndex(row));
  return indexes;
}

std::string Caption(const SummaryListModel& model) {
  return PageCaption(DescribePage(SummaryPage::TCPConversations).CaptionStem, model.ShownCount(), model.TotalCount());
}

TEST(SummaryTCPList, BuildShowsFilteredSocketsAndMarkedSessionsWithTheirIndexes) {
  tConversationStorage storage;
  FillFiveSessions(storage);
  TCPConversationListModel model;
  model.SetStorage(&storage);
  model.Fetch();
  struct Case {
    const char* text;
    const char* socket;
    std::vector<std::int32_t> shown;
    const char* caption;
  };
  const Case cases[] = {
      {"", "", {1, 2, 3, 4, 5}, "TCP Conversations (5)"},
      {"10.0.0.6", "", {3, 5}, "TCP Conversations (2/5)"},  // 3 is marked
      {"10.0.0.1:80", "10.0.0.1:80", {1, 2, 3}, "TCP Conversations (3/5)"},
      {"!10.0.0.1:80", "10.0.0.1:80", {3, 4, 5}, "TCP Conversations (3/5)"},
      {"syn rejected", "", {2, 3}, "TCP Conversations (2/5)"},
  };
  for (const Case& c : cases) {
    model.Rebuild(Filter(c.text, c.socket));
    EXPECT_EQ(ShownIndexes(model), c.shown) << c.text;
    EXPECT_EQ(Caption(model), c.caption) << c.text;
    EXPECT_EQ(model.MarkedRowIndexes(), std::vector<std::int32_t>{3}) << c.text;
    for (std::size_t row = 0; row < c.shown.size(); ++row)
      EXPECT_EQ(model.RowOfIndex(c.shown[row]), static_cast<int>(row)) << c.text;
  }
  // A marked session hidden by "!" and its socket leaves the marked rows; its mark stays.
  model.Rebuild(Filter(""));
  model.SetSessionMarked(1, true);
  EXPECT_EQ(model.MarkedRowIndexes(), (std::vector<std::int32_t>{1, 3}));
  model.Rebuild(Filter("!10.0.0.1:80", "10.0.0.1:80"));
  EXPECT_EQ(ShownIndexes(model), (std::vector<std::int32_t>{3, 4, 5}));
  EXPECT_EQ(model.MarkedRowIndexes(), std::vector<std::int32_t>{3});
  EXPECT_TRUE(model.SessionMarked(1));
  model.Rebuild(Filter(""));
  EXPECT_EQ(model.MarkedRowIndexes(), (std::vector<std::int32_t>{1, 3}));
}

// Two address pairs each seen both ways, and one pair alone.
void FillPairs(tConversationStorage& storage) {
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.1", .portA = 5000, .addressB = "10.0.0.2", .portB = 80, .frame = 1}));
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.3", .portA = 5001, .addressB = "10.0.0.4", .portB = 22, .frame = 2}));
  storage.AddTCPConversation(TCPSessionRecord(
      {.addressA = "10.0.0.1", .portA = 5002, .addressB = "10.0.0.2", .portB = 443, .frame = 3, .flipped = true, .marked = true}));
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.4", .portA = 6000, .addressB = "10.0.0.3", .portB = 25, .frame = 4}));
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.9", .portA = 7000, .addressB = "10.0.0.8", .portB = 21, .frame = 5}));
}

// The parents' address pairs, each with its children's pairs.
std::string Tree(const TCPConversationListModel& model) {
  std::string text;
  const int a = 1, b = 3;  // the "Address A" and "Address B" columns
  for (int p = 0; p < model.rowCount(); ++p) {
    const QModelIndex parent = model.index(p, 0);
    text += "[" + model.index(p, a).data().toString().toStdString() + " " + model.index(p, b).data().toString().toStdString() + "]";
    for (int c = 0; c < model.rowCount(parent); ++c)
      text += " " + model.index(c, a, parent).data().toString().toStdString() + ">" +
              model.index(c, b, parent).data().toString().toStdString();
    text += "\n";
  }
  return text;
}

TEST(SummaryTCPList, AggregatedBuildPutsEachAddressPairUnderOneParent) {
  tConversationStorage storage;
  FillPairs(storage);
  TCPConversationListModel model;
  ASSERT_EQ(model.ColumnHeader(1), "Address A");
  ASSERT_EQ(model.ColumnHeader(3), "Address B");
  model.SetStorage(&storage);
  model.SetAggregated(true);
  model.FetchInOrder(csmIPPair);
  model.Rebuild(Filter(""));
  EXPECT_EQ(model.ParentCount(), 3);
  EXPECT_EQ(model.ShownCount(), 5);
  EXPECT_EQ(Caption(model), "TCP Conversations (5)");
  const std::string tree = Tree(model);
  EXPECT_NE(tree.find("10.0.0.1>10.0.0.2"), std::string::npos) << tree;
  EXPECT_NE(tree.find("10.0.0.4>10.0.0.3"), std::string::npos) << tree;
  // A session filed the other way round shows from its first frame's side.
  EXPECT_EQ(tree.find("10.0.0.2>10.0.0.1"), std::string::npos) << tree;
  // Each parent holds the sessions of its pair in either direction, none of another.
  for (int p = 0; p < model.rowCount(); ++p) {
    const QModelIndex parent = model.index(p, 0);
    EXPECT_FALSE(model.flags(parent).testFlag(Qt::ItemNeverHasChildren));
    EXPECT_EQ(model.index(p, 5).data().toString(), "");  // a parent shows only its addresses
    tIPAddressPair pair{model.ParentEntry(p).AddressA, model.ParentEntry(p).AddressB};
    for (int c = 0; c < model.rowCount(parent); ++c) {
      const QModelIndex child = model.index(c, 0, parent);
      EXPECT_EQ(model.parent(child), parent);
      const tTCPConversationTreeEntry& entry = model.Entry(model.FlatRow(child));
      EXPECT_EQ((tIPAddressPair{entry.AddressA, entry.AddressB}), pair) << tree;
      EXPECT_EQ(model.IndexOfRow(model.FlatRow(child)), child);
    }
    EXPECT_EQ(model.FlatRow(parent), -1);
  }
  // A parent is marked as its first session only while a filter text is in force.
  int markedParents = 0;
  for (int p = 0; p < model.ParentCount(); ++p) markedParents += model.ParentEntry(p).Marked ? 1 : 0;
  EXPECT_EQ(markedParents, 0);
  const int firstOfPair = [&] {
    for (int p = 0; p < model.ParentCount(); ++p)
      if (model.ParentEntry(p).AddressA.ValueAsString() == "10.0.0.1" || model.ParentEntry(p).AddressB.ValueAsString() == "10.0.0.1")
        return model.RowIndex(model.FlatRow(model.index(0, 0, model.index(p, 0))));
    return 0;
  }();
  ASSERT_GT(firstOfPair, 0);
  model.SetSessionMarked(firstOfPair, true);
  model.Rebuild(Filter("10.0.0"));
  markedParents = 0;
  for (int p = 0; p < model.ParentCount(); ++p) markedParents += model.ParentEntry(p).Marked ? 1 : 0;
  EXPECT_EQ(markedParents, 1);
  // A socket filter keeps parents only for what it shows; the caption counts no parent.
  model.Rebuild(Filter("10.0.0.2:80", "10.0.0.2:80"));
  EXPECT_EQ(model.ParentCount(), 1);  // the marked sessions are of the same pair
  EXPECT_EQ(Caption(model), "TCP Conversations (" + std::to_string(model.ShownCount()) + "/5)");
  // Sorting: parents among themselves, children within their parent.
  model.Rebuild(Filter(""));
  const std::string before = Tree(model);
  model.SortByColumn(1, false);
  const std::string after = Tree(model);
  EXPECT_NE(before, after);
  for (int p = 0; p + 1 < model.ParentCount(); ++p)
    EXPECT_GE(model.ParentEntry(p).AddressA, model.ParentEntry(p + 1).AddressA) << after;
  for (int p = 0; p < model.rowCount(); ++p) {
    const QModelIndex parent = model.index(p, 0);
    tIPAddressPair pair{model.ParentEntry(p).AddressA, model.ParentEntry(p).AddressB};
    for (int c = 0; c < model.rowCount(parent); ++c) {
      const tTCPConversationTreeEntry& entry = model.Entry(model.FlatRow(model.index(c, 0, parent)));
      EXPECT_EQ((tIPAddressPair{entry.AddressA, entry.AddressB}), pair) << after;
    }
  }
}

// Two sessions of the aggregated list under one parent or two. Each case files its two
// sessions as given (first address as the source), with sessions of other pairs whose texts
// sort between the two directions of a pair, so that grouping by the pair's text in the
// direction it was filed would split a pair seen both ways.
TEST(SummaryTCPList, AggregatedBuildGroupsByTheAddressesNotByTheirText) {
  struct Side {
    const char* source;
    const char* destination;
  };
  struct Case {
    const char* name;
    Side first;
    Side second;
    std::uint8_t secondSourcePrefix;  // 0: as the text gives it
    bool shared;
  };
  const Case cases[] = {
      {"IPv4 both ways", {"10.0.0.1", "10.0.0.2"}, {"10.0.0.2", "10.0.0.1"}, 0, true},
      {"IPv4 both ways, larger first", {"10.0.0.2", "10.0.0.1"}, {"10.0.0.1", "10.0.0.2"}, 0, true},
      {"IPv6 both ways, written otherwise", {"2001:db8::1", "2001:db8::2"}, {"2001:DB8:0:0:0:0:0:2", "2001:0db8::1"}, 0, true},
      {"link-local both ways", {"fe80::2", "fe80::1"}, {"fe80::1", "fe80::2"}, 0, true},
      {"IPv4 with another prefix length", {"10.0.0.1", "10.0.0.2"}, {"10.0.0.1", "10.0.0.2"}, 24, true},
      {"another host", {"10.0.0.1", "10.0.0.2"}, {"10.0.0.1", "10.0.0.3"}, 0, false},
      {"one host in common, both ways", {"10.0.0.2", "10.0.0.1"}, {"10.0.0.2", "10.0.0.3"}, 0, false},
      {"the same bits in IPv6", {"10.0.0.1", "10.0.0.2"}, {"::a00:1", "::a00:2"}, 0, false},
      {"IPv6 neighbours", {"2001:db8::1", "2001:db8::2"}, {"2001:db8::1", "2001:db8::1:2"}, 0, false},
  };
  for (const Case& c : cases) {
    tConversationStorage storage;
    storage.AddTCPConversation(
        TCPSessionRecord({.addressA = c.first.source, .portA = 5000, .addressB = c.first.destination, .portB = 80, .frame = 1}));
    tTCPConversation second = TCPSessionRecord(
        {.addressA = c.second.source, .portA = 6000, .addressB = c.second.destination, .portB = 443, .frame = 2});
    if (c.secondSourcePrefix != 0) second.SocketPair.Source.IPAddress.IPv4Address.MaskBitCount = c.secondSourcePrefix;
    storage.AddTCPConversation(second);
    std::int64_t frame = 3;
    for (const Side other : {Side{"10.0.0.1", "10.0.0.3"}, Side{"10.0.0.1", "10.0.0.20"}, Side{"2001:db8::1", "2001:db8::3"},
                             Side{"fe80::1", "fe80::3"}, Side{"::a00:1", "::a00:3"}})
      storage.AddTCPConversation(TCPSessionRecord(
          {.addressA = other.source, .portA = 7000, .addressB = other.destination, .portB = 22, .frame = frame++}));
    TCPConversationListModel model;
    model.SetStorage(&storage);
    model.SetAggregated(true);
    model.FetchInOrder(csmIPPair);
    model.Rebuild(Filter(""));
    const std::string tree = Tree(model);
    ASSERT_EQ(model.ShownCount(), 7) << c.name;
    const QModelIndex firstParent = model.IndexOfRow(model.RowOfIndex(model.IndexOfPosition(0))).parent();
    const QModelIndex secondParent = model.IndexOfRow(model.RowOfIndex(model.IndexOfPosition(1))).parent();
    ASSERT_TRUE(firstParent.isValid()) << c.name;
    EXPECT_EQ(firstParent == secondParent, c.shared) << c.name << "\n" << tree;
    // One parent per pair: no other parent shows the first session's addresses.
    const tTCPConversationTreeEntry shown = model.ParentEntry(firstParent.row());
    int parentsOfPair = 0;
    for (int p = 0; p < model.ParentCount(); ++p) {
      const tTCPConversationTreeEntry other = model.ParentEntry(p);
      const bool same = (other.AddressA.ValueAsString() == shown.AddressA.ValueAsString() &&
                         other.AddressB.ValueAsString() == shown.AddressB.ValueAsString()) ||
                        (other.AddressA.ValueAsString() == shown.AddressB.ValueAsString() &&
                         other.AddressB.ValueAsString() == shown.AddressA.ValueAsString());
      parentsOfPair += same ? 1 : 0;
    }
    EXPECT_EQ(parentsOfPair, 1) << c.name << "\n" << tree;
    // The parent shows the addresses of its first session as that session was first seen.
    if (c.shared) {
      EXPECT_EQ(model.index(firstParent.row(), 1).data().toString().toStdString(),
                model.index(0, 1, firstParent).data().toString().toStdString()) << c.name;
      EXPECT_EQ(model.index(firstParent.row(), 3).data().toString().toStdString(),
                model.index(0, 3, firstParent).data().toString().toStdString()) << c.name;
      EXPECT_EQ(model.RowIndex(model.FlatRow(model.index(0, 0, firstParent))), model.IndexOfPosition(0)) << c.name << "\n" << tree;
    }
  }
}

class SummaryTCPWindow : public testing::Test {
protected:
  void SetUp() override {
    window_.resize(1000, 500);
    window_.SetPreferences({.HasTCPColorTable = [] { return false; },
                            .RetrieveConversationListSettings = {},
                            .StoreConversationListSettings = [this](const tConversationDialogSettings&) { ++stored_; }});
  }
  void Show(tConversationStorage& storage) {
    window_.SetConversationStore(&storage);
    window_.show();
    QApplication::processEvents();
    window_.TimerDisplayAll().stop();
    window_.DisplayConversationStore();
    Find<QTabWidget>(&window_, "PageControlSummary")->setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  }
  QTreeView& List() { return window_.List(SummaryPage::TCPConversations); }
  void Select(std::initializer_list<std::int32_t> indexes) {
    List().clearSelection();
    for (const std::int32_t index : indexes)
      List().selectionModel()->select(window_.TCPModel().IndexOfRow(window_.TCPModel().RowOfIndex(index)),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false) {
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(&List(), &event);
  }
  void Chord(int key, Qt::KeyboardModifiers modifiers) {
    Key(QEvent::KeyPress, key, modifiers);
    Key(QEvent::KeyRelease, key, modifiers);
  }
  // The marks as the window holds them: marked rows, marks in the fetched list, the current one.
  std::string MarkState() {
    std::string text;
    for (const std::int32_t index : window_.TCPModel().MarkedRowIndexes()) text += std::to_string(index) + " ";
    text += "|";
    for (std::int32_t index = 1; index <= window_.TCPModel().SessionCount(); ++index)
      if (window_.TCPModel().SessionMarked(index)) text += " " + std::to_string(index);
    text += " | " + std::to_string(window_.TabValues(SummaryPage::TCPConversations).currentmarkedrow);
    return text;
  }
  // Where the row of the session lies in the viewport, 0 top to 1 bottom; -1 when not shown.
  double RowPlace(std::int32_t index) {
    const QRect rect = List().visualRect(window_.TCPModel().IndexOfRow(window_.TCPModel().RowOfIndex(index)));
    if (!rect.isValid()) return -1;
    return static_cast<double>(rect.center().y()) / List().viewport()->height();
  }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  TFormConversationSummary window_;
  int stored_ = 0;
};

TEST_F(SummaryTCPWindow, CtrlSAndTheMenuCopyTheDisplayFilterOfTheSelectedRows) {
  tConversationStorage storage;
  FillFiveSessions(storage);
  Show(storage);
  const auto clipboard = [] { return QGuiApplication::clipboard()->text().toStdString(); };
  // Selection order, not list order.
  Select({4, 1});
  Chord(Qt::Key_S, Qt::ControlModifier);
  const std::string both =
      "(ip.addr==10.0.0.2 and ip.addr==10.0.0.1 and tcp.port==50001 and tcp.port==443) or "
      "(ip.addr==10.0.0.1 and ip.addr==10.0.0.2 and tcp.port==80 and tcp.port==50000)";
  EXPECT_EQ(clipboard(), both);
  // The menu's kinds act on the list it was opened on.
  Select({5});
  window_.PrepareListMenu(SummaryPage::TCPConversations, List().visualRect(window_.TCPModel().IndexOfRow(0)).center());
  window_.MenuAction(SummaryMenuItem::ConversationSharkFilterBToA).trigger();
  EXPECT_EQ(clipboard(), "ip.src==10.0.0.7 and ip.dst==10.0.0.6 and tcp.srcport==1000 and tcp.dstport==53");
  // Nothing selected: an empty text.
  Select({});
  Chord(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(clipboard(), "");
  // Aggregated, every row selected: the parent rows add nothing, the five sessions one term each.
  Chord(Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(window_.TabValues(SummaryPage::TCPConversations).AggregatedMode);
  List().expandAll();
  List().selectAll();
  Chord(Qt::Key_S, Qt::ControlModifier);
  const std::string all = clipboard();
  int terms = 0;
  for (std::size_t at = all.find("(ip.addr=="); at != std::string::npos; at = all.find("(ip.addr==", at + 1)) ++terms;
  EXPECT_EQ(terms, 5) << all;
  EXPECT_EQ(all.find("()"), std::string::npos) << all;
}

TEST_F(SummaryTCPWindow, MarksByKeyAndByMenuLeaveTheSameState) {
  tConversationStorage storage;
  FillFiveSessions(storage);
  Show(storage);
  EXPECT_EQ(MarkState(), "3 | 3 | 0");
  // Ctrl+M: press, auto-repeated release and press, release: toggled once.
  Select({1, 4});
  Key(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier);
  Key(QEvent::KeyRelease, Qt::Key_M, Qt::ControlModifier, true);
  Key(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier, true);
  Key(QEvent::KeyRelease, Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(MarkState(), "1 3 4 | 1 3 4 | 4");
  // The menu item toggles too, and its shortcut does not fire besides the key handler.
  QAction& toggle = window_.MenuAction(SummaryMenuItem::ConversationToggleMarker);
  EXPECT_EQ(toggle.shortcutContext(), Qt::WidgetShortcut);
  Select({4});
  toggle.trigger();
  EXPECT_EQ(MarkState(), "1 3 | 1 3 | 0");
  // Next with no current mark: the smallest index; previous at the first stays.
  Chord(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(MarkState(), "1 3 | 1 3 | 1");
  Chord(Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(MarkState(), "1 3 | 1 3 | 1");
  window_.MenuAction(SummaryMenuItem::ConversationNextMark).trigger();
  EXPECT_EQ(MarkState(), "1 3 | 1 3 | 3");
  // Marks survive a filter (the marked rows are those shown) ...
  window_.TabValues(SummaryPage::TCPConversations).Filter = Filter("!10.0.0.1:80", "10.0.0.1:80");
  window_.DisplayPage(SummaryPage::TCPConversations);
  EXPECT_EQ(MarkState(), "3 | 1 3 | 3");
  window_.TabValues(SummaryPage::TCPConversations).Filter = Filter("");
  window_.DisplayPage(SummaryPage::TCPConversations);
  EXPECT_EQ(MarkState(), "1 3 | 1 3 | 3");
  // ... and unmark all by key and by menu end alike.
  Chord(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
  const std::string byKey = MarkState();
  EXPECT_EQ(byKey, "| | 0");
  Select({2, 5});
  toggle.trigger();
  window_.MenuAction(SummaryMenuItem::ConversationUnmarkAll).trigger();
  EXPECT_EQ(MarkState(), byKey);
  // Without marks the walking keys do nothing and the menu items are disabled.
  Chord(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(MarkState(), byKey);
  window_.PrepareListMenu(SummaryPage::TCPConversations, List().visualRect(window_.TCPModel().IndexOfRow(0)).center());
  EXPECT_FALSE(window_.MenuAction(SummaryMenuItem::ConversationNextMark).isEnabled());
  // The window's marks are gone after the aggregation toggle: the storage's come back.
  Select({1});
  toggle.trigger();
  EXPECT_EQ(MarkState(), "1 | 1 | 1");
  Chord(Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(window_.TabValues(SummaryPage::TCPConversations).AggregatedMode);
  EXPECT_EQ(window_.TCPModel().MarkedRowIndexes().size(), 1u);
  EXPECT_EQ(window_.TabValues(SummaryPage::TCPConversations).currentmarkedrow, 0);
}

TEST_F(SummaryTCPWindow, AggregationKeepsOneParentPerPairAcrossShowings) {
  tConversationStorage storage;
  FillPairs(storage);
  Show(storage);
  EXPECT_FALSE(List().rootIsDecorated());
  window_.MenuAction(SummaryMenuItem::ConversationToggleAggregated).trigger();
  EXPECT_TRUE(List().rootIsDecorated());
  EXPECT_EQ(window_.TCPModel().ParentCount(), 3);
  EXPECT_TRUE(List().isExpanded(window_.TCPModel().index(0, 0)));
  const auto caption = [&] {
    return Find<QTabWidget>(&window_, "PageControlSummary")->tabText(static_cast<int>(SummaryPage::TCPConversations)).toStdString();
  };
  EXPECT_EQ(caption(), "TCP Conversations (5)");
  window_.hide();
  Show(storage);
  EXPECT_TRUE(window_.TabValues(SummaryPage::TCPConversations).AggregatedMode);
  EXPECT_EQ(window_.TCPModel().ParentCount(), 3);
  EXPECT_EQ(caption(), "TCP Conversations (5)");
  // Selecting a child row counts it; selecting a parent adds nothing.
  List().selectionModel()->select(window_.TCPModel().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(window_.StatusPanel(1).text(), "");
  List().selectionModel()->select(window_.TCPModel().IndexOfRow(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(window_.StatusPanel(1).text().startsWith("Selected Rows: 1 "));
  Chord(Qt::Key_O, Qt::ControlModifier);
  EXPECT_FALSE(List().rootIsDecorated());
  EXPECT_EQ(window_.TCPModel().ParentCount(), 0);
  EXPECT_EQ(window_.TCPModel().rowCount(), 5);
}

TEST_F(SummaryTCPWindow, GoToAndRebuildsScrollTheRowToTheCentre) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 400, 4);
  Show(storage);
  QApplication::processEvents();
  ASSERT_GT(window_.TCPModel().ShownCount(), 300);
  // Ctrl+G, "3" typed, Enter: row 3 (there are not rows enough above it for the centre).
  const auto answer = [this](const char* text) {
    QTimer::singleShot(0, [this, text] {
      QLineEdit* edit = Find<QLineEdit>(&window_.GoToDialog(), "LabeledEditGoTo");
      edit->clear();
      QTest::keyClicks(edit, text);
      QTest::keyClick(edit, Qt::Key_Return);
    });
  };
  answer("250");
  Chord(Qt::Key_G, Qt::ControlModifier);
  EXPECT_NEAR(RowPlace(250), 0.5, 0.1);
  answer("3");
  Chord(Qt::Key_G, Qt::ControlModifier);
  EXPECT_GE(RowPlace(3), 0.0);
  EXPECT_LT(RowPlace(3), 0.5);
  // Nothing happens for an empty text, 0 or a number beyond the rows.
  for (const char* text : {"", "0", "99999999999", "5000"}) {
    List().scrollToTop();
    answer(text);
    Chord(Qt::Key_G, Qt::ControlModifier);
    EXPECT_NEAR(RowPlace(1), 0.0, 0.1) << text;
  }
  // The row selected before a filter change is scrolled to after the rebuild.
  Select({300});
  List().scrollToTop();
  window_.TabValues(SummaryPage::TCPConversations).Filter = Filter("!no such text");
  window_.DisplayPage(SummaryPage::TCPConversations);
  EXPECT_EQ(window_.TabValues(SummaryPage::TCPConversations).CurrentRow, 300);
  EXPECT_NEAR(RowPlace(300), 0.5, 0.1);
}

// The colours read from the preferences at the first showing paint the list before any row is
// selected; without a table the defaults do.
TEST_F(SummaryTCPWindow, RowsArePaintedInTheSettingsColoursFromTheFirstShowing) {
  tConversationStorage storage;
  FillFiveSessions(storage);
  TFormConversationSummary stored;
  tConversationDialogSettings settings = DefaultConversationDialogSettings();
  settings.TCPColors.fill(0x00FF0000);  // blue
  stored.SetPreferences({.HasTCPColorTable = [] { return true; },
                         .RetrieveConversationListSettings = [settings] { return settings; },
                         .StoreConversationListSettings = {}});
  stored.SetConversationStore(&storage);
  stored.show();
  QApplication::processEvents();
  stored.TimerDisplayAll().stop();
  stored.DisplayConversationStore();
  EXPECT_EQ(stored.TCPModel().IndexOfRow(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
  stored.hide();
  // The fixture's window has no table: "SYN rejected" (session 2) in red.
  Show(storage);
  EXPECT_EQ(window_.TCPModel().IndexOfRow(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
}

TEST_F(SummaryTCPWindow, HighlightGreysWhatDidNotRunInsideTheSelectedSession) {
  tConversationStorage storage;
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.1", .portA = 1, .addressB = "10.0.0.2", .portB = 80, .frame = 1, .start = 0, .duration = 100}));
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.1", .portA = 2, .addressB = "10.0.0.2", .portB = 80, .frame = 2, .start = 10, .duration = 20}));
  storage.AddTCPConversation(TCPSessionRecord({.addressA = "10.0.0.1", .portA = 3, .addressB = "10.0.0.2", .portB = 80, .frame = 3, .start = 90, .duration = 50}));
  Show(storage);
  const QColor silver(192, 192, 192);
  const auto foreground = [&](std::int32_t index) {
    return window_.TCPModel().IndexOfRow(window_.TCPModel().RowOfIndex(index), 3).data(Qt::ForegroundRole).value<QColor>();
  };
  Select({1});
  EXPECT_NE(foreground(1), silver);
  Chord(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(window_.TabValues(SummaryPage::TCPConversations).HighlightMode, hlmTimeEmbedded);
  EXPECT_EQ(foreground(1), silver);
  EXPECT_NE(foreground(2), silver);
  EXPECT_EQ(foreground(3), silver);
  Select({1, 2});
  EXPECT_NE(foreground(1), silver);
  window_.MenuAction(SummaryMenuItem::ConversationToggleHighlight).trigger();
  Select({1});
  EXPECT_NE(foreground(1), silver);
}

}  // namespace
}  // namespace vvd::desktop
