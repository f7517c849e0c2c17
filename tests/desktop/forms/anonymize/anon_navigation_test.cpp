// The anonymisation form's navigation tree: its rows, the pages they open and their marks.
#include "desktop/forms/anonymize/anon_navigation_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>
#include <QSignalSpy>

namespace vvd::desktop::anon {
namespace {

// Walks the tree two levels deep against a literal copy of it, then goes the other way, from page
// number to row. The two directions together show that pages and childless rows pair up one to
// one, and that a group answers with a page belonging to one of its children.
TEST(AnonNavigation, RowsOpenTheirPagesAndGroupsTheirChosenPage) {
  tAnonNavigationModel model;
  // Fatal makes a broken item model contract abort the run, where the default mode would just log
  // a warning.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  struct Row {
    const char* caption;
    int page;
    std::vector<std::pair<const char*, int>> children;
  };
  // A group's number is its chosen page, which need not be its first child: Layer 2 gives 3, the
  // Ethernet page, although 802.11 with page 2 stands before it.
  const Row expected[] = {
      {"Payload", 0, {}},
      {"PCAPng", 1, {}},
      {"Layer 2", 3, {{"802.11", 2}, {"Ethernet", 3}, {"VLAN", 4}, {"Tunnel", 5}}},
      {"Layer 3", 6, {{"IPv4", 6}, {"IPv6", 7}, {"ICMPv4", 8}, {"ICMPv6", 9}}},
      {"Layer 4", 10, {{"TCP", 10}, {"UDP", 11}}},
      {"Support", 12, {{"DHCPv4", 12}}},
      {"Application", 13, {{"RTPS", 13}}},
      {"Output", 14, {}},
      {"Settings", 15, {}},
  };
  // This has to be an ASSERT, since the loop indexes expected by model row and an extra row would
  // read past the array.
  ASSERT_EQ(model.rowCount(), static_cast<int>(std::size(expected)));
  int pageRows = 0;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex top = model.index(row, 0);
    EXPECT_EQ(top.data().toString().toStdString(), expected[row].caption);
    EXPECT_EQ(model.pageOf(top), expected[row].page);
    ASSERT_EQ(model.rowCount(top), static_cast<int>(expected[row].children.size()));
    if (expected[row].children.empty()) ++pageRows;
    for (int child = 0; child < model.rowCount(top); ++child) {
      const QModelIndex index = model.index(child, 0, top);
      const auto& [caption, page] = expected[row].children[static_cast<std::size_t>(child)];
      EXPECT_EQ(index.data().toString().toStdString(), caption);
      EXPECT_EQ(model.pageOf(index), page);
      EXPECT_EQ(model.parent(index), top);
      ++pageRows;
    }
  }
  // Groups are not counted, so the sum is 4 childless top rows plus 4, 4, 2, 1 and 1 children,
  // which makes 16 for pages 0 to 15.
  EXPECT_EQ(pageRows, kAnonPageCount);
  for (int page = 0; page < kAnonPageCount; ++page) {
    // Page 3 is answered by both Layer 2 and Ethernet, so the round trip alone could pass on the
    // group; the row count check below rules that out.
    EXPECT_EQ(model.pageOf(model.indexOfPage(static_cast<tAnonPage>(page))), page);
    EXPECT_EQ(model.rowCount(model.indexOfPage(static_cast<tAnonPage>(page))), 0);  // a page row, never a group
  }
}

TEST(AnonNavigation, MarksShowAsBoldAndRedOnTheirPageRowOnly) {
  tAnonNavigationModel model;
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  const QModelIndex ethernet = model.indexOfPage(tAnonPage::Ethernet);
  const QModelIndex layer2 = model.parent(ethernet);
  // An invalid variant leaves the view its default font, so an unmarked row must return nothing
  // rather than a font that is not bold.
  EXPECT_FALSE(ethernet.data(Qt::FontRole).isValid());

  model.setMark(tAnonPage::Ethernet, tAnonNavigationModel::kMarkBold, true);
  EXPECT_TRUE(ethernet.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(layer2.data(Qt::FontRole).isValid());
  EXPECT_EQ(changed.count(), 1);
  model.setMark(tAnonPage::Ethernet, tAnonNavigationModel::kMarkBold, true);
  EXPECT_EQ(changed.count(), 1);  // no change, no repaint

  model.setMark(tAnonPage::Output, tAnonNavigationModel::kMarkRed, true);
  const QModelIndex output = model.indexOfPage(tAnonPage::Output);
  EXPECT_EQ(output.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
  EXPECT_FALSE(output.data(Qt::FontRole).isValid());
  model.setMark(tAnonPage::Output, tAnonNavigationModel::kMarkRed, false);
  EXPECT_FALSE(output.data(Qt::ForegroundRole).isValid());
  EXPECT_EQ(model.marks(tAnonPage::Output), 0);
  // Marks are held per page: setting and clearing red on Output leaves the bold mark on Ethernet
  // in place.
  EXPECT_EQ(model.marks(tAnonPage::Ethernet), tAnonNavigationModel::kMarkBold);
}

}  // namespace
}  // namespace vvd::desktop::anon
