/*
 * Names go into a tree label by label from the right, so names with a common ending share their
 * nodes, and each check reads the result back by another route. Some tests follow the nodes from
 * the root, others use the label counters, the lookups by name or the rows of a display. A node
 * may be just a step on the way to a longer name or the end of an added name, and many of the
 * checks turn on that difference. The last test fills managers from a conversation storage instead
 * of by hand, which also brings in the answers.
 */
#include "storage/fqdn_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/conversation_storage.h"
#include "storage_test_support.h"

namespace vvd {
namespace {

tFQDN Name(std::string_view text) {
  tFQDN name;
  name.setFQDN(text);
  return name;
}

// Captions of the rows with their depth as leading dots, to compare whole trees at once.
std::vector<std::string> Outline(const std::vector<tFQDNDisplayRow>& rows) {
  std::vector<std::string> lines;
  for (const tFQDNDisplayRow& row : rows) {
    std::size_t depth = 0;
    // The depth is the number of steps up to a row without a parent. ParentRow is an index into
    // the same list, so this works only on a complete display, not on a part of one. For "www" the
    // walk goes to "example" and then to "com", which gives two dots.
    for (auto parent = row.ParentRow; parent.has_value(); parent = rows[*parent].ParentRow) ++depth;
    lines.push_back(std::string(depth, '.') + row.Caption);
  }
  return lines;
}

TEST(FQDNManager, SharedSuffixesShareNodesAndCountEachLabelOnce) {
  tFQDNManager manager(true);
  const tFQDNDetailNode* www = manager.AddFQDN(Name("www.example.com"));
  const tFQDNDetailNode* mail = manager.AddFQDN(Name("mail.example.com"));
  ASSERT_NE(www, nullptr);
  ASSERT_NE(mail, nullptr);
  // This counts names, not nodes: the two names need four nodes below the root.
  EXPECT_EQ(manager.count(), 2);
  EXPECT_EQ(manager.DuplicatesAdded(), 0);

  const tFQDNDetailNode& root = manager.RootNode();
  EXPECT_EQ(root.Name(), ".");
  ASSERT_EQ(root.SubDomains().size(), 1U);
  const tFQDNDetailNode& com = *root.SubDomains().front();
  ASSERT_EQ(com.SubDomains().size(), 1U);
  const tFQDNDetailNode& example = *com.SubDomains().front();
  EXPECT_EQ(example.Name(), "example");
  // No added name ends at "example", so its full name stays empty. That is how a node that merely
  // leads to others differs from one that stands for a name.
  EXPECT_TRUE(example.FullFQDN().empty());
  ASSERT_EQ(example.SubDomains().size(), 2U);
  EXPECT_EQ(example.SubDomains()[0].get(), www);
  EXPECT_EQ(example.SubDomains()[1].get(), mail);
  EXPECT_EQ(www->Parent(), &example);
  EXPECT_EQ(www->FullFQDN(), "www.example.com");

  const tFQDNLabelCountList counters = manager.GetLabelCounters();
  ASSERT_EQ(counters.size(), 4U);
  // The counters come in the order in which the labels were first met, reading each name from the
  // right. "com" and "example" are walked again for the second name but stay at 1, because a count
  // rises with a new node, not with a use.
  const std::vector<std::string> labels{"com", "example", "www", "mail"};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(counters[i].FQDNLabel, labels[i]);
    EXPECT_EQ(counters[i].UseCount, 1);
  }
}

TEST(FQDNManager, ALabelUnderTwoParentsCountsTwice) {
  tFQDNManager manager(true);
  manager.AddFQDN(Name("www.example.com"));
  manager.AddFQDN(Name("www.example.org"));
  manager.AddFQDN(Name("example.net"));
  for (const tFQDNLabelCounter& counter : manager.GetLabelCounters()) {
    // "www" has a node under com's "example" and another under org's, so 2. "example" stands under
    // "com", "org" and "net", so 3, and the three top labels have one node each.
    const int expected = counter.FQDNLabel == "www" ? 2 : counter.FQDNLabel == "example" ? 3 : 1;
    EXPECT_EQ(counter.UseCount, expected) << counter.FQDNLabel;
  }
}

TEST(FQDNManager, RefusedNamesAreCountedAndChangeNothing) {
  struct Case {
    bool ignoreCase;
    const char* second;
    bool refused;
  };
  const Case cases[] = {
      {true, "www.example.com", true},
      {true, "WWW.Example.COM", true},   // letter case ignored
      {false, "WWW.Example.COM", false},  // letter case kept: another name
      {true, "  www.example.com ", true},
      {true, "www .example. com", true},  // blanks around labels: the same labels
      {true, "", true},
      {true, "   ", true},
  };
  for (const Case& c : cases) {
    // Each case gets its own manager holding one name, so a refusal shows as one duplicate and a
    // count still at 1. Empty and blank names land in the same duplicate counter although no equal
    // name was stored.
    tFQDNManager manager(c.ignoreCase);
    const tFQDNDetailNode* first = manager.AddFQDN(Name("www.example.com"));
    ASSERT_NE(first, nullptr);
    const tFQDNDetailNode* second = manager.AddFQDN(Name(c.second));
    // A refusal returns null even when the name has a node already, so a caller that needs the
    // node has to look it up.
    EXPECT_EQ(second == nullptr, c.refused) << c.second;
    EXPECT_EQ(manager.DuplicatesAdded(), c.refused ? 1 : 0) << c.second;
    EXPECT_EQ(manager.count(), c.refused ? 1 : 2) << c.second;
    EXPECT_EQ(first->FullFQDN(), "www.example.com");
  }
}

TEST(FQDNManager, LabelsCutAt63BytesMeetInOneNode) {
  tFQDNManager manager(true);
  const std::string long1(70, 'a');
  const std::string long2(65, 'a');
  ASSERT_NE(manager.AddFQDN(Name(long1 + ".example")), nullptr);
  // Both long labels are cut to the same 63 letters, so the second name ends at the node of the
  // first and is refused.
  EXPECT_EQ(manager.AddFQDN(Name(long2 + ".example")), nullptr);
  EXPECT_EQ(manager.DuplicatesAdded(), 1);
  // The other spelling is found through its labels.
  EXPECT_FALSE(manager.FQDNExists(Name(long2 + ".example")));
  EXPECT_NE(manager.NodeOfLabels(Name(long2 + ".example")), nullptr);
  EXPECT_EQ(manager.RootNode().SubDomains().front()->SubDomains().front()->Name(), std::string(63, 'a'));
}

TEST(FQDNManager, AShorterNameEndsAtAnExistingNode) {
  tFQDNManager manager(true);
  manager.AddFQDN(Name("www.example.com"));
  const tFQDNDetailNode* example = manager.AddFQDN(Name("example.com"));
  ASSERT_NE(example, nullptr);
  EXPECT_EQ(example->FullFQDN(), "example.com");
  EXPECT_EQ(example->SubDomains().size(), 1U);
  EXPECT_EQ(manager.GetLabelCounters().size(), 3U);  // no node was made
  EXPECT_EQ(manager.count(), 2);
  EXPECT_EQ(manager.GetFDQNDetailNode(Name("EXAMPLE.com")), example);
  EXPECT_TRUE(manager.FQDNExists(Name("example.com")));
  // "com" has a node but was never added as a name, so the lookups by name do not report it.
  EXPECT_FALSE(manager.FQDNExists(Name("com")));
  EXPECT_EQ(manager.GetFDQNDetailNode(Name("com")), nullptr);
}

TEST(FQDNManager, AnswersAreKeptOncePerKey) {
  tFQDNManager manager(true);
  tFQDNDetailNode* node = manager.AddFQDN(Name("www.example.com"));
  ASSERT_NE(node, nullptr);
  tNameResolutionAnswer one;
  one.initialize(test::V4({192, 0, 2, 1}));
  tNameResolutionAnswer two;
  two.initialize(test::V4({192, 0, 2, 2}));
  EXPECT_TRUE(node->AddAnswer(one));
  EXPECT_TRUE(node->AddAnswer(two));
  // The repeated address is refused and the list keeps the order of adding, so the second address
  // is still at index 1.
  EXPECT_FALSE(node->AddAnswer(one));
  ASSERT_EQ(node->Answers().size(), 2U);
  EXPECT_EQ(node->Answers()[1].asString(), "192.0.2.2");
}

TEST(FQDNManager, AggregatedAndFlatDisplays) {
  tFQDNManager manager(true);
  manager.AddFQDN(Name("www.example.com"));
  manager.AddFQDN(Name("mail.example.com"));
  manager.AddFQDN(Name("Alpha.org"));

  const auto tree = manager.DisplayTree(true);
  // The number in a caption counts the direct children: "com" shows 1 for "example" although two
  // names end below it. Rows without children carry no number.
  EXPECT_EQ(Outline(tree), (std::vector<std::string>{"com (1)", ".example (2)", "..www", "..mail", "org (1)", ".Alpha"}));
  // The row index refers to the display built last, so it has to be asked for after DisplayTree
  // and used with that list only.
  const auto shown = manager.GetFQDNVirtualTreeNode(Name("mail.example.com"));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(tree[*shown].Caption, "mail");
  EXPECT_EQ(tree[*shown].Node, manager.GetFDQNDetailNode(Name("mail.example.com")));

  const auto flat = manager.DisplayTree(false);
  // The flat rows are sorted and not in the order of adding, which puts "mail.example.com" at
  // index 1. None has a parent, so the outline shows no dots.
  EXPECT_EQ(Outline(flat), (std::vector<std::string>{"Alpha.org", "mail.example.com", "www.example.com"}));
  // The rows of the tree are gone; the flat rows are remembered instead.
  EXPECT_EQ(manager.GetFQDNVirtualTreeNode(Name("mail.example.com")), std::optional<std::size_t>{1});
  EXPECT_FALSE(manager.GetFQDNVirtualTreeNode(Name("unknown.example")).has_value());
}

TEST(FQDNManager, AVeryDeepNameIsShownAndFreedWithoutRecursion) {
  std::string text;
  // This makes 200,001 labels in a single chain, one node and one row for each. Code that called
  // itself once per level could run out of stack while showing or freeing it.
  for (int i = 0; i < 200'000; ++i) text += "a.";
  text += "b";
  tFQDN name;
  name.setFQDN(text);
  auto manager = std::make_unique<tFQDNManager>(true);
  ASSERT_NE(manager->AddFQDN(name), nullptr);
  EXPECT_EQ(manager->DisplayTree(true).size(), 200'001U);
  manager.reset();
}

TEST(FQDNManager, StorageFillsTheTreeWithNamesAndAnswers) {
  tConversationStorage storage;
  const auto add = [&storage](std::string_view text, bool queryOnly, test::IPv4Bytes address) {
    tNameResolutionEntry entry;
    entry.initialize(1);
    entry.FQDN.setFQDN(text);
    entry.isAnswer = !queryOnly;
    entry.QueryOnly = queryOnly;
    // An entry that is only a query has no answer, so the address passed for it is ignored.
    if (!queryOnly) entry.Answer.initialize(test::V4(address));
    entry.FrameCount = 1;
    storage.AddNameResolution(entry);
  };
  add("www.example.com", true, {});
  add("www.example.com", false, {192, 0, 2, 1});
  add("www.example.com", false, {192, 0, 2, 2});
  add("WWW.example.com", false, {192, 0, 2, 3});  // another key in the storage, the same name here
  add("mail.example.com", true, {});

  tFQDNManager manager(true);
  manager.AddFQDN(Name("stale.example"));
  storage.InitFQDNManager(manager);
  EXPECT_TRUE(manager.IgnoreCase());
  // Ignoring letter case, the four "www" entries are one name, and "mail" is the second. The name
  // added beforehand is gone because filling starts from an empty tree, while the case setting is
  // kept.
  EXPECT_EQ(manager.count(), 2);
  EXPECT_FALSE(manager.FQDNExists(Name("stale.example")));
  const tFQDNDetailNode* www = manager.GetFDQNDetailNode(Name("www.example.com"));
  ASSERT_NE(www, nullptr);
  ASSERT_EQ(www->Answers().size(), 3U);
  EXPECT_EQ(www->Answers()[2].asString(), "192.0.2.3");
  EXPECT_TRUE(manager.GetFDQNDetailNode(Name("mail.example.com"))->Answers().empty());

  // Letter case kept: two names; and another spelling by blanks keeps its answer at the name.
  tFQDNManager exact(false);
  storage.InitFQDNManager(exact);
  EXPECT_FALSE(exact.IgnoreCase());
  EXPECT_EQ(exact.count(), 3);
  EXPECT_EQ(exact.GetFDQNDetailNode(Name("WWW.example.com"))->Answers().size(), 1U);
  add("www . example.com", false, {192, 0, 2, 4});
  storage.InitFQDNManager(exact);
  EXPECT_EQ(exact.count(), 3);
  EXPECT_EQ(exact.DuplicatesAdded(), 1);
  // The spelling with blanks is refused as a duplicate, yet its answer joins the two already at
  // the name, which makes three.
  EXPECT_EQ(exact.GetFDQNDetailNode(Name("www.example.com"))->Answers().size(), 3U);
}

}  // namespace
}  // namespace vvd
