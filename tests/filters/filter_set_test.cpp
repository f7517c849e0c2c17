// The filter set: each filter once by its identity, copies in and out, and its walk.
#include "filters/filter_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "filter_test_support.h"

namespace vvd {
namespace {

using test::PortPart;
using test::V4;
using test::V4Part;

tFrameFilter HostFilter(std::string_view address, std::string_view label) {
  tFrameFilter filter;
  filter.IPv4Filter = V4Part(fsAny, V4(address));
  filter.FilterLabel = label;
  return filter;
}

std::vector<std::string> Walk(tFilterSet& set) {
  std::vector<std::string> labels;
  for (tFrameFilter f = set.getFirst(); !f.isUnspecified(); f = set.getNext()) labels.push_back(f.FilterLabel);
  return labels;
}

TEST(FilterSet, SameFilterWithAnotherLabelIsNotAddedAgain) {
  tFilterSet set;
  int calls = 0;
  set.setOnAddFilterToSet([&calls](tFilterSet& sender, tFrameFilter& filter) {
    ++calls;
    EXPECT_EQ(sender.count(), calls - 1);  // called before the filter is stored
    filter.FilterLabel += " (added)";
  });
  EXPECT_TRUE(set.AddFilter(HostFilter("10.0.0.1", "first")));
  EXPECT_FALSE(set.AddFilter(HostFilter("10.0.0.1", "second")));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(set.count(), 1);
  const std::string key = HostFilter("10.0.0.1", "").DictionaryKey();
  EXPECT_EQ(set.getFilterByKey(key).FilterLabel, "first (added)");
  // Working values are no part of the identity either.
  tFrameFilter worked = HostFilter("10.0.0.1", "third");
  worked.HelpRecType = csrIPv4Endpoint;
  worked.HelpConversationIndex = 9;
  EXPECT_FALSE(set.AddFilter(worked));
}

// The callback may change more than the label; the filter stays filed under its old key.
TEST(FilterSet, FilterChangedByTheCallbackKeepsItsKey) {
  tFilterSet set;
  set.setOnAddFilterToSet([](tFilterSet&, tFrameFilter& filter) { filter.PortFilter = PortPart(l4TCP, fsAny, 80); });
  const tFrameFilter host = HostFilter("10.0.0.1", "h");
  ASSERT_TRUE(set.AddFilter(host));
  EXPECT_EQ(set.getFilterByKey(host.DictionaryKey()).PortFilter.SinglePort, 80);
  EXPECT_TRUE(set.getFilterByKey(set.getFilterByKey(host.DictionaryKey()).DictionaryKey()).isUnspecified());
}

TEST(FilterSet, WalkIsInKeyOrderOverASnapshot) {
  tFilterSet set;
  set.AddFilter(HostFilter("10.0.0.3", "c"));
  set.AddFilter(HostFilter("10.0.0.1", "a"));
  set.AddFilter(HostFilter("10.0.0.2", "b"));
  EXPECT_EQ(Walk(set), (std::vector<std::string>{"a", "b", "c"}));

  // Changes during a walk do not reach the snapshot.
  EXPECT_EQ(set.getFirst().FilterLabel, "a");
  set.RemoveFilter(HostFilter("10.0.0.2", "").DictionaryKey());
  set.AddFilter(HostFilter("10.0.0.0", "new"));
  EXPECT_EQ(set.getNext().FilterLabel, "b");
  EXPECT_EQ(set.getNext().FilterLabel, "c");
  EXPECT_TRUE(set.getNext().isUnspecified());
  EXPECT_TRUE(set.getNext().isUnspecified());  // and stays at the end
  EXPECT_EQ(Walk(set), (std::vector<std::string>{"new", "a", "c"}));

  int visited = 0;
  set.forEach([&visited](const std::string& key, const tFrameFilter& filter) {
    EXPECT_EQ(key, filter.DictionaryKey());
    ++visited;
  });
  EXPECT_EQ(visited, 3);
}

TEST(FilterSet, GetNextNeedsAWalkBegunOnAFilledSet) {
  const char* const message = "GetNext failed with not prior GetFirst (tFilterSet.getNext)";
  tFilterSet set;
  EXPECT_TRUE(set.getFirst().isUnspecified());  // empty: no walk begins
  try {
    set.getNext();
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), message);
  }
  set.AddFilter(HostFilter("10.0.0.1", "a"));
  set.getFirst();
  set.Clear();  // ends the walk
  EXPECT_EQ(set.count(), 0);
  EXPECT_THROW(set.getNext(), InvalidArgumentError);
}

TEST(FilterSet, RemovingAMissingKeyFailsAndChangesNothing) {
  tFilterSet set;
  set.AddFilter(HostFilter("10.0.0.1", "a"));
  try {
    set.RemoveFilter(HostFilter("10.0.0.2", "").DictionaryKey());
    ADD_FAILURE() << "no error";
  } catch (const InvalidArgumentError& error) {
    EXPECT_STREQ(error.what(), "Error: filter not found (tFilterSet.RemoveFilter)");
  }
  EXPECT_EQ(set.count(), 1);
  EXPECT_TRUE(set.getFilterByKey("no such key").isUnspecified());
  set.RemoveFilter(HostFilter("10.0.0.1", "").DictionaryKey());
  EXPECT_EQ(set.count(), 0);
}

// An unspecified filter would sort first and end every walk before the others.
TEST(FilterSet, UnspecifiedFilterIsNotStored) {
  tFilterSet set;
  set.AddFilter(HostFilter("10.0.0.1", "a"));
  tFrameFilter empty;
  empty.FilterLabel = "everything";
  EXPECT_FALSE(set.AddFilter(empty));
  EXPECT_EQ(set.count(), 1);
  EXPECT_EQ(Walk(set), std::vector<std::string>{"a"});
}

TEST(FilterSet, AddingASetCountsTheNewFilters) {
  tFilterSet a;
  a.AddFilter(HostFilter("10.0.0.1", "a1"));
  a.AddFilter(HostFilter("10.0.0.2", "a2"));
  tFilterSet b;
  b.AddFilter(HostFilter("10.0.0.2", "b2"));
  b.AddFilter(HostFilter("10.0.0.3", "b3"));
  std::vector<std::string> seen;
  a.setOnAddFilterToSet([&seen](tFilterSet&, tFrameFilter& filter) { seen.push_back(filter.FilterLabel); });
  EXPECT_EQ(a.AddFilterSet(b), 1);
  EXPECT_EQ(seen, std::vector<std::string>{"b3"});
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"a1", "a2", "b3"}));
  EXPECT_EQ(a.AddFilterSet(a), 0);
  // A copy of a set is a set of its own.
  tFilterSet copy = a;
  copy.Clear();
  EXPECT_EQ(a.count(), 3);
}

}  // namespace
}  // namespace vvd
