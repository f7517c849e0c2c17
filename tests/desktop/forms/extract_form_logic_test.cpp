// The extraction form's decisions without its window: the pattern check, the output schema and
// run record, filter and metadata edits that never lose an entry, list rows and their sort
// orders, the captions, and where dropped files go.
#include "desktop/forms/extract/extract_form_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "filters/beacon_capture.h"
#include "filters/csv_filter_file.h"
#include "filters/unified2_bytes.h"
#include "frameprocessors/capture_file_support.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

using ::testing::ElementsAre;

// Builds the filter through the CSV line parser, so its key is made the way an imported line's key
// is. The label is set after parsing and replaces whatever the parser left there. EXPECT is used
// because ASSERT does not compile in a function that returns a value; after a parse failure the
// filter is still returned.
tFrameFilter SocketPair(const char* line, const char* label = "") {
  tFrameFilter filter;
  EXPECT_TRUE(ParseCSVFilterLine(line, cpmSocketPair, ",", filter)) << line;
  filter.FilterLabel = label;
  return filter;
}

// Both addresses must be of the same IP version. The source alone decides which socket pair is
// filled, so with a mixed pair the destination would be read from the address field of the wrong
// version.
tMetaDataEntry Entry(const char* source, std::uint16_t sourcePort, const char* destination,
                     std::uint16_t destinationPort, std::uint32_t sequence, const char* comment, int priority = 0) {
  tMetaDataEntry entry;
  tIPAddress a;
  a.setValueFromString(source, 0);
  tIPAddress b;
  b.setValueFromString(destination, 0);
  entry.IPVersion = a.IPVersion;
  if (a.IPVersion == 6) {
    entry.IPv6SocketPair.Source.IPAddress = a.IPv6Address;
    entry.IPv6SocketPair.Source.Port = sourcePort;
    entry.IPv6SocketPair.Destination.IPAddress = b.IPv6Address;
    entry.IPv6SocketPair.Destination.Port = destinationPort;
  } else {
    entry.IPv4SocketPair.Source.IPAddress = a.IPv4Address;
    entry.IPv4SocketPair.Source.Port = sourcePort;
    entry.IPv4SocketPair.Destination.IPAddress = b.IPv4Address;
    entry.IPv4SocketPair.Destination.Port = destinationPort;
  }
  // Entries start out as TCP; tests that need another protocol overwrite it on the returned entry.
  entry.Layer4Protocol = l4TCP;
  entry.TCPSequenceNumber = sequence;
  entry.RuleDetails.Comment = comment;
  entry.RuleDetails.Priority = priority;
  return entry;
}

// The check removes the known placeholders, without regard to letter case, and judges what is
// left. "<sourceip>:<sourceport>.pcapng" leaves ":.pcapng" and fails on the colon, while
// "<Count><count>-<VlanId>.pcapng" leaves "-.pcapng" and passes.
TEST(ExtractFormLogic, FileNamePatternCheck) {
  struct Row {
    const char* pattern;
    bool valid;
  };
  // An unknown placeholder is not removed, so its angle brackets remain and make the pattern
  // invalid. Empty and blank patterns are refused too. A slash is refused here, although the
  // folder edits accept it.
  const Row rows[] = {
      {"<filterlabel> - <sourceip>.pcapng", true},
      {"<sourceip>:<sourceport>.pcapng", false},
      {"<SOURCEIP>.pcapng", true},
      {"", false},
      {"   ", false},
      {"<count>.pcapng", true},
      {"<Count><count>-<VlanId>.pcapng", true},
      {"a/b.pcapng", false},
      {"<unknown>.pcapng", false},
      {"what?.pcapng", false},
      {"\"x\".pcapng", false},
      {"a|b*.pcapng", false},
      {"<source<sourceip>ip>.pcapng", false},  // what is left after removing is no placeholder
  };
  for (const Row& row : rows) EXPECT_EQ(CheckExtractFileNamePattern(row.pattern).valid, row.valid) << row.pattern;
}

// The constant lists the characters that are allowed, so a character missing from it cannot be
// entered. Angle brackets have to be in it because folders may hold placeholders as well.
TEST(ExtractFormLogic, FolderEditsTakeLinuxPaths) {
  for (const char c : std::string_view("/data/out .cache <x>[y]_-#()")) EXPECT_NE(kExtractFolderCharacters.find(c), std::string_view::npos) << c;
  for (const char c : std::string_view(":\\*?|\"")) EXPECT_EQ(kExtractFolderCharacters.find(c), std::string_view::npos) << c;
}

// Parts are joined with a single slash however many they bring along: "/data//" and "/Extracted//"
// still give "/data/Extracted/p.pcapng".
TEST(ExtractFormLogic, OutputPathHasOneDelimiterBetweenParts) {
  EXPECT_EQ(JoinOutputPath("/data/", "Extracted", "p.pcapng"), "/data/Extracted/p.pcapng");
  EXPECT_EQ(JoinOutputPath("/data", "Extracted/", "p.pcapng"), "/data/Extracted/p.pcapng");
  EXPECT_EQ(JoinOutputPath("/data//", "/Extracted//", "p.pcapng"), "/data/Extracted/p.pcapng");
  // An empty middle part is left out entirely, without a doubled slash in its place.
  EXPECT_EQ(JoinOutputPath("/data/", "", "p.pcapng"), "/data/p.pcapng");
  // The root consists of nothing but a delimiter. Trimming it away would turn the absolute path
  // into a relative one.
  EXPECT_EQ(JoinOutputPath("/", "", "p.pcapng"), "/p.pcapng");
  EXPECT_EQ(JoinOutputPath("/", "x", "p.pcapng"), "/x/p.pcapng");
  // An empty first part must not add a leading slash, or a relative path would suddenly start at
  // the root.
  EXPECT_EQ(JoinOutputPath("", "Extracted", "p.pcapng"), "Extracted/p.pcapng");
}

// Three radios × both subfolder spellings × each scope item, and the box off; an empty set, an
// empty file list.
TEST(ExtractFormLogic, RunRecordFollowsTheOutputPage) {
  const test::TempDir dir;
  tTracefileList files;
  // The folder of the first file in this list is the base for the same-directory and subdirectory
  // choices, so the list needs one real capture.
  files.addFile(test::ListEntry(dir.writeFile("a.pcapng", test::NamedInterfacePcapng({{"eth0"}}))));
  // Carries its slash so that the expected schemas below can be built by plain concatenation.
  const std::string folder = dir.path().string() + "/";
  tTracefileList none;

  tFilterSet filters;
  filters.AddFilter(SocketPair("10.0.0.1,1025,10.0.0.2,80", "web"));
  tMetaDataList metadata;
  metadata.Add(Entry("10.0.0.1", 1025, "10.0.0.2", 80, 7, "mark"));

  enum Radio { Same, Sub, Given };
  for (const Radio radio : {Same, Sub, Given}) {
    for (const char* subfolder : {"Extracted", "Extracted/"}) {
      // Scope -1 means that no item is selected. The other values run up to kSpecificDateScope and
      // serve as an index into the modes below.
      for (int scope = -1; scope <= kSpecificDateScope; ++scope) {
        for (const bool box : {true, false}) {
          SCOPED_TRACE(testing::Message() << radio << " " << subfolder << " " << scope << " " << box);
          tExtractOutputValues values;
          values.SameDirectory = radio == Same;
          values.ToSubdirectory = radio == Sub;
          values.ToAbsoluteDirectory = radio == Given;
          values.Subdirectory = subfolder;
          values.AbsoluteDirectory = "/srv/out";
          values.FileNamePattern = "<count>.pcapng";
          values.SetFileDate = box;
          values.TimestampScope = scope;
          // Set in each round, whatever the scope, so that the ManualTimestamp check can show the
          // date being dropped for the other scopes.
          values.SpecificDate = MakeDateTime(2024, 3, 31, 2, 59, 7);
          const tExtractionRun run = BuildExtractionRun(values, filters, metadata, &files, nullptr);
          const tExtractionParameters& p = run.Parameters;
          // The parameters hold a plain pointer to the filter set kept in run, so they can be used
          // only as long as run lives. ASSERT protects the dereference that follows.
          ASSERT_EQ(p.FilterList, run.Filters.get());
          EXPECT_EQ(p.FilterList->count(), 1);
          // Turned on only for an empty filter set, as the end of this test shows; here the set
          // has one filter.
          EXPECT_FALSE(p.MatchAllOnEmptyList);
          EXPECT_EQ(p.MetaDataSet.size(), 1u);
          EXPECT_EQ(p.ExtractionMode, xmFilePerConversation);
          const std::string expected = radio == Same  ? folder + "<count>.pcapng"
                                       : radio == Sub ? folder + "Extracted/<count>.pcapng"
                                                      : "/srv/out/<count>.pcapng";
          EXPECT_EQ(p.OutputSchema, expected);
          EXPECT_EQ(p.AdjustFileTimestamp, box);
          // The order has to match the scope items, and a new item needs an entry here, or
          // modes[scope] would read past the end.
          const tFileTimestampMode modes[] = {tsmOriginalFile, tsmFirstFrame, tsmLastFrame, tsmSpecificDate};
          // The expected mode does not depend on the box: it is filled in even when
          // AdjustFileTimestamp is false. Without a selection it keeps the default of the
          // parameters.
          EXPECT_EQ(p.AdjustTimestampMode, scope < 0 ? tExtractionParameters{}.AdjustTimestampMode : modes[scope]);
          EXPECT_EQ(p.ManualTimestamp, scope == kSpecificDateScope ? values.SpecificDate : DateTime{});
          EXPECT_EQ(p.TraceFileList, nullptr);  // the runner's

          // An empty file list: no folder of file 1 to write to.
          if (radio == Given) {
            EXPECT_EQ(BuildExtractionRun(values, filters, metadata, &none, nullptr).Parameters.OutputSchema, expected);
          } else {
            try {
              BuildExtractionRun(values, filters, metadata, &none, nullptr);
              ADD_FAILURE() << "no error";
            } catch (const InvalidArgumentError& error) {
              EXPECT_THAT(error.what(), testing::HasSubstr("no capture file in the list"));
            }
          }
        }
      }
    }
  }
  // With no output choice set, the schema is empty and nothing is thrown, although the file list
  // is empty too.
  tExtractOutputValues noRadio;
  noRadio.ToSubdirectory = false;
  EXPECT_EQ(BuildExtractionRun(noRadio, filters, metadata, &none, nullptr).Parameters.OutputSchema, "");

  // The filter set and the metadata list are temporaries that are gone after this statement. The
  // filter list is still read below, so the run has to hold its own copy.
  const tExtractionRun empty = BuildExtractionRun(tExtractOutputValues{}, tFilterSet{}, tMetaDataList{}, &files, nullptr);
  EXPECT_TRUE(empty.Parameters.MatchAllOnEmptyList);
  ASSERT_NE(empty.Parameters.FilterList, nullptr);
  EXPECT_TRUE(empty.Parameters.FilterList->empty());
}

// An edit names the old key and hands over the new filter. Whether it is unchanged, replaced or a
// collision is decided from the keys and the content, and a collision has to be detected before
// the old filter is removed.
TEST(ExtractFormLogic, FilterEditsNeverLoseAFilter) {
  // Declared before the set because the hook keeps a reference to it; the counter must outlive the
  // set.
  int hookRuns = 0;
  tFilterSet set;
  set.setOnAddFilterToSet([&hookRuns](tFilterSet&, tFrameFilter&) { ++hookRuns; });
  const tFrameFilter a = SocketPair("10.0.0.1,1025,10.0.0.2,80", "a");
  const tFrameFilter b = SocketPair("10.0.0.3,1025,10.0.0.4,80", "b");
  set.AddFilter(a);
  set.AddFilter(b);
  // Starts from zero again so that the two additions of the setup do not count as edits.
  hookRuns = 0;

  // No change.
  EXPECT_EQ(EditFilterOfList(set, a.DictionaryKey(), a), tListEdit::Unchanged);
  EXPECT_EQ(hookRuns, 0);
  // The label alone: replaced under its key.
  tFrameFilter relabelled = a;
  relabelled.FilterLabel = "renamed";
  // The label is not part of the key, so the filter is still found under the old key and the count
  // stays at two.
  EXPECT_EQ(EditFilterOfList(set, a.DictionaryKey(), relabelled), tListEdit::Replaced);
  EXPECT_EQ(set.count(), 2);
  EXPECT_EQ(set.getFilterByKey(a.DictionaryKey()).FilterLabel, "renamed");
  // The key of the other filter: nothing changes, both stay.
  tFrameFilter collision = b;
  collision.FilterLabel = "a now b";
  // Filter a is edited into the key of b. Storing it would overwrite b and leave one filter of
  // two, so the edit is refused as a whole and even the new label is not taken over.
  EXPECT_EQ(EditFilterOfList(set, a.DictionaryKey(), collision), tListEdit::Collision);
  EXPECT_EQ(set.count(), 2);
  EXPECT_EQ(set.getFilterByKey(a.DictionaryKey()).FilterLabel, "renamed");
  EXPECT_EQ(set.getFilterByKey(b.DictionaryKey()).FilterLabel, "b");
  // A new key: old out, new in through the hook.
  hookRuns = 0;
  const tFrameFilter moved = SocketPair("10.0.0.5,1025,10.0.0.6,80", "moved");
  // Removing one and adding one keeps the count at two. The hook has to run exactly once, because
  // the moved filter is a new member of the set.
  EXPECT_EQ(EditFilterOfList(set, a.DictionaryKey(), moved), tListEdit::Replaced);
  EXPECT_EQ(hookRuns, 1);
  EXPECT_FALSE(set.hasKey(a.DictionaryKey()));
  EXPECT_TRUE(set.hasKey(moved.DictionaryKey()));
  EXPECT_EQ(set.count(), 2);
  // A key no longer in the set: an internal error, never an assertion.
  EXPECT_THROW(EditFilterOfList(set, a.DictionaryKey(), moved), InvalidArgumentError);
}

// Metadata entries are identified by KeyOf, which leaves the comment out, and they keep the order
// in which they were added. The steps build on each other: later checks rely on the entries that
// earlier edits left behind.
TEST(ExtractFormLogic, MetaDataEditsAndListOrder) {
  tMetaDataList list;
  const tMetaDataEntry first = Entry("10.0.0.9", 1, "10.0.0.1", 2, 100, "first");
  const tMetaDataEntry second = Entry("10.0.0.1", 3, "10.0.0.2", 4, 200, "second");
  const tMetaDataEntry third = Entry("2001:db8::1", 5, "2001:db8::2", 6, 300, "third");
  for (const tMetaDataEntry& entry : {first, second, third}) EXPECT_TRUE(list.Add(entry));
  // Add refuses a key that is already present and reports it by returning false. The entry added
  // first stays, as the check of its comment below confirms.
  EXPECT_FALSE(list.Add(Entry("10.0.0.9", 1, "10.0.0.1", 2, 100, "same key, other comment")));
  // Insertion order, not key order.
  EXPECT_THAT(BuildMetaDataRows(list), testing::SizeIs(3));
  EXPECT_EQ(list.GetMetaDataSet()[0].RuleDetails.Comment, "first");
  EXPECT_EQ(list.GetMetaDataSet()[2].RuleDetails.Comment, "third");

  // The comment alone: the entry is replaced in its place.
  tMetaDataEntry commented = second;
  commented.RuleDetails.Comment = "changed";
  // The old key is passed separately because the edited entry may have a different one. Here
  // neither key nor content differs.
  EXPECT_EQ(ApplyMetaDataEdit(list, tMetaDataList::KeyOf(second), second), tListEdit::Unchanged);
  EXPECT_EQ(ApplyMetaDataEdit(list, tMetaDataList::KeyOf(second), commented), tListEdit::Replaced);
  EXPECT_EQ(list.GetMetaDataSet()[1].RuleDetails.Comment, "changed");
  // A key of another entry: nothing changes.
  tMetaDataEntry collision = first;
  collision.RuleDetails.Comment = "collides";
  // The edit would give the second entry the key of the first. Both must keep their comments and
  // the count must stay at three.
  EXPECT_EQ(ApplyMetaDataEdit(list, tMetaDataList::KeyOf(second), collision), tListEdit::Collision);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.GetMetaDataSet()[0].RuleDetails.Comment, "first");
  EXPECT_EQ(list.GetMetaDataSet()[1].RuleDetails.Comment, "changed");
  // A new key: replaced in place, found by the new key only.
  const tMetaDataEntry moved = Entry("10.0.0.7", 3, "10.0.0.8", 4, 200, "moved");
  // Position 1 is kept even though the key changes, so an edited entry does not jump to the end of
  // the list.
  EXPECT_EQ(ApplyMetaDataEdit(list, tMetaDataList::KeyOf(second), moved), tListEdit::Replaced);
  EXPECT_EQ(list.GetMetaDataSet()[1].RuleDetails.Comment, "moved");
  EXPECT_FALSE(list.Contains(tMetaDataList::KeyOf(second)));
  EXPECT_TRUE(list.Contains(tMetaDataList::KeyOf(moved)));
  // Removing the first entry moves the others up by one, so the edited entry is now at position 0.
  EXPECT_TRUE(list.Remove(tMetaDataList::KeyOf(first)));
  EXPECT_EQ(list.GetMetaDataSet()[0].RuleDetails.Comment, "moved");
  // Lookup by key must still work after the positions have shifted; the third entry is now at
  // position 1.
  EXPECT_NE(list.Find(tMetaDataList::KeyOf(third)), nullptr);
  // The first entry was removed just above, so its key names nothing and the edit throws instead
  // of adding an entry.
  EXPECT_THROW(ApplyMetaDataEdit(list, tMetaDataList::KeyOf(first), moved), InvalidArgumentError);
}

// The entries are added in an order that most sorted columns contradict, and their comments serve
// as names in the expected sequences.
TEST(ExtractFormLogic, MetaDataRowsAndTheirOrder) {
  tMetaDataEntry udp = Entry("10.0.0.10", 53, "10.0.0.2", 5353, 0, "b dns", 2);
  udp.Layer4Protocol = l4UDP;
  udp.IPID = 4711;
  // The largest 32-bit sequence number, which would show as a negative number if it were printed
  // as signed.
  tMetaDataEntry tcp = Entry("10.0.0.9", 1025, "10.0.0.3", 80, 4294967295u, "A web", 2);
  tcp.TCPFlags = TextToTCPFlagSet("SA");
  tMetaDataEntry any = Entry("2001:db8::1", 7, "2001:db8::2", 8, 0, "c v6", 1);
  any.Layer4Protocol = l4Any;
  tMetaDataList list;
  for (const tMetaDataEntry& entry : {udp, tcp, any}) list.Add(entry);
  const std::vector<tMetaDataRow> rows = BuildMetaDataRows(list);
  ASSERT_EQ(rows.size(), 3u);
  // The indicator depends on the protocol: the IP ID for UDP, the sequence number for TCP, and
  // "undefined" for an entry open to any protocol.
  EXPECT_EQ(MetaDataCellText(rows[0], static_cast<int>(tMetaDataColumn::FrameIndicator)), "IPID: 4711");
  EXPECT_EQ(MetaDataCellText(rows[1], static_cast<int>(tMetaDataColumn::FrameIndicator)), "Seq: 4294967295");
  EXPECT_EQ(MetaDataCellText(rows[2], static_cast<int>(tMetaDataColumn::FrameIndicator)), "undefined");
  EXPECT_EQ(MetaDataCellText(rows[1], static_cast<int>(tMetaDataColumn::Protocol)), "TCP");
  EXPECT_EQ(MetaDataCellText(rows[0], static_cast<int>(tMetaDataColumn::TCPFlags)), "");
  EXPECT_NE(MetaDataCellText(rows[1], static_cast<int>(tMetaDataColumn::TCPFlags)).find("\u00B7"), std::string::npos);
  EXPECT_EQ(MetaDataCellText(rows[2], static_cast<int>(tMetaDataColumn::AddressA)), "2001:db8::1");

  // Sorted order per column, as comments.
  const auto order = [&rows](tMetaDataColumn column) {
    std::vector<tMetaDataRow> sorted = rows;
    // A stable sort leaves rows that compare equal in insertion order, so the outcome is the same
    // on each run.
    std::stable_sort(sorted.begin(), sorted.end(), [column](const tMetaDataRow& a, const tMetaDataRow& b) {
      return MetaDataRowLess(a, b, static_cast<int>(column));
    });
    std::vector<std::string> comments;
    for (const tMetaDataRow& row : sorted) comments.push_back(row.Comment);
    return comments;
  };
  EXPECT_THAT(order(tMetaDataColumn::Index), ElementsAre("b dns", "A web", "c v6"));
  // IPv6 first, then 10.0.0.9 before 10.0.0.10 (by value, not text).
  EXPECT_THAT(order(tMetaDataColumn::AddressA), ElementsAre("c v6", "A web", "b dns"));
  // Ports sort as the numbers 7, 53, 1025. As texts the order would be 1025, 53, 7, the exact
  // reverse.
  EXPECT_THAT(order(tMetaDataColumn::PortA), ElementsAre("c v6", "b dns", "A web"));
  // The numbers are 8, 80 and 5353; compared as texts, 5353 would come first.
  EXPECT_THAT(order(tMetaDataColumn::PortB), ElementsAre("c v6", "A web", "b dns"));
  // Equal priorities by comment, without letter case.
  EXPECT_THAT(order(tMetaDataColumn::Prio), ElementsAre("c v6", "A web", "b dns"));
  EXPECT_THAT(order(tMetaDataColumn::Comment), ElementsAre("A web", "b dns", "c v6"));
  EXPECT_THAT(order(tMetaDataColumn::Protocol), ElementsAre("c v6", "A web", "b dns"));
}

TEST(ExtractFormLogic, FilterRowsAndTheirOrder) {
  tFilterSet set;
  set.AddFilter(SocketPair("10.0.0.1,1025,10.0.0.2,80", "beta"));
  set.AddFilter(SocketPair("10.0.0.3,1025,10.0.0.4,80", "Alpha"));
  tFrameFilter seen = SocketPair("10.0.0.5,1025,10.0.0.6,80", "gamma");
  // The first-seen position is what separates this filter from the other two: the rows of those
  // are grey, this one is not.
  seen.HelpFirstSeen.FileIndex = 1;
  seen.HelpFirstSeen.FileFrameIndex = 3;
  set.AddFilter(seen);
  const std::vector<tFilterRow> rows = BuildFilterRows(set);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The row number counts from 1 in the order BuildFilterRows returns the rows, so it is the
    // vector position plus one.
    EXPECT_EQ(rows[i].Index, static_cast<int>(i) + 1);
    // The key in a row leads back to its filter in the set, whose display filter must be the text
    // shown.
    EXPECT_EQ(rows[i].Expression, set.getFilterByKey(rows[i].Key).asDisplayFilter());
    EXPECT_EQ(rows[i].Grey, rows[i].Label != "gamma");
  }
  std::vector<tFilterRow> sorted = rows;
  std::sort(sorted.begin(), sorted.end(), [](const tFilterRow& a, const tFilterRow& b) {
    return FilterRowLess(a, b, static_cast<int>(tFilterColumn::Label));
  });
  EXPECT_EQ(sorted[0].Label, "Alpha");
  EXPECT_EQ(sorted[2].Label, "gamma");
  std::sort(sorted.begin(), sorted.end(), [](const tFilterRow& a, const tFilterRow& b) {
    // Descending order is made by swapping the arguments. Negating the result would make equal
    // rows each less than the other, which std::sort does not allow.
    return FilterRowLess(b, a, static_cast<int>(tFilterColumn::Index));
  });
  EXPECT_EQ(sorted[0].Index, 3);
  // Index 10 after 9: numbers, not texts.
  EXPECT_TRUE(FilterRowLess({9, "", "", false, ""}, {10, "", "", false, ""}, 0));
}

// A count above zero is appended in brackets and makes the caption bold; zero gives the bare name.
// The hint depends on the filters alone: one text when there are none, another when at least one
// is grey, and none otherwise.
TEST(ExtractFormLogic, Captions) {
  struct Row {
    int filters, grey, metadata;
    const char* node0;
    bool bold0;
    const char* hint;
    bool hintShown;
    const char* node1;
    bool bold1;
  };
  const Row rows[] = {
      {0, 0, 0, "Flow Filters", false, "** With no filter defined ALL frames will be extracted **", true, "Metadata", false},
      {3, 0, 0, "Flow Filters (3)", true, "", false, "Metadata", false},
      {3, 1, 2, "Flow Filters (3)", true, "** Grayed out filters will not match any frames **", true, "Metadata (2)", true},
  };
  for (const Row& row : rows) {
    const tNavigationCaptions c = NavigationCaptions(row.filters, row.grey, row.metadata);
    EXPECT_EQ(c.Filters, row.node0);
    EXPECT_EQ(c.FiltersBold, row.bold0);
    EXPECT_EQ(c.FilterHintVisible, row.hintShown);
    // The text is compared only while the hint is shown; what it holds when hidden is left open.
    if (row.hintShown) {
      EXPECT_EQ(c.FilterHint, row.hint);
    }
    EXPECT_EQ(c.MetaData, row.node1);
    EXPECT_EQ(c.MetaDataBold, row.bold1);
  }
}

// The content decides, not the name: tiny.pcap holds pcapng bytes, and the alert file has no
// extension at all. The same file can lead to different actions on pages 0 and 1, as the two Snort
// kinds show.
TEST(ExtractFormLogic, DroppedFilesGoWhereTheirKindBelongs) {
  const test::TempDir dir;
  test::U2Event event;
  struct Row {
    const char* name;
    // A std::string because the capture and the binary Snort record can contain zero bytes, at
    // which a plain C string would end.
    std::string bytes;
    tDropAction page0;
    tDropAction page1;
  };
  const Row rows[] = {
      // A file the page takes no reader for is not passed over in silence: the user is told.
      {"tiny.pcap", test::BeaconPcapng(test::BeaconFrames()), tDropAction::BeaconFilters, tDropAction::Unrecognised},
      {"pairs.csv", "10.0.0.1,1025,10.0.0.2,80\n", tDropAction::CSVFilters, tDropAction::Unrecognised},
      {"header.csv", "IPAddress1,Port,IPAddress2,Port\n", tDropAction::CSVFilters, tDropAction::Unrecognised},
      {"alert", "[**] [1:1000:1] rule [**]\n[Priority: 2]\n01/02-03:04:05.000006 10.0.0.2:80 -> 10.0.0.1:40000\n",
       tDropAction::SnortFilters, tDropAction::SnortMetaData},
      {"alert.fast", "01/02-03:04:05.000006  [**] [1:1000:1] rule [**] [Priority: 2] {TCP} 10.0.0.2:80 -> 10.0.0.1:1\n",
       tDropAction::Unrecognised, tDropAction::Unrecognised},
      {"snort.u2.1", test::Record(7, test::EventBody(event)), tDropAction::SnortFilters, tDropAction::SnortMetaData},
      {"VivuvIdare.DB", test::BeaconPcapng(test::BeaconFrames()), tDropAction::Ignore, tDropAction::Ignore},
      {"notes.txt", "other text\n", tDropAction::Unrecognised, tDropAction::Unrecognised},
  };
  for (const Row& row : rows) {
    const std::string path = dir.writeFile(row.name, row.bytes).string();
    // The third argument is a file name to pass over, compared without letter case. VivuvIdare.DB
    // holds a readable capture and is still ignored on both pages.
    EXPECT_EQ(RouteDroppedFile(path, 0, "vivuvidare.db"), row.page0) << row.name;
    EXPECT_EQ(RouteDroppedFile(path, 1, "vivuvidare.db"), row.page1) << row.name;
    // Page 2 takes no files, so even those that pages 0 and 1 recognise are ignored there.
    EXPECT_EQ(RouteDroppedFile(path, 2, "vivuvidare.db"), tDropAction::Ignore) << row.name;
  }
  // A missing file and a folder are ignored rather than reported as unrecognised, since there is
  // no content to judge.
  EXPECT_EQ(RouteDroppedFile((dir / "missing.pcap").string(), 0, "vivuvidare.db"), tDropAction::Ignore);
  EXPECT_EQ(RouteDroppedFile(dir.path().string(), 0, "vivuvidare.db"), tDropAction::Ignore);
}

// The texts are compared in full, so a change of wording has to be made here as well. The finished
// texts take no percentage and always say 100%.
TEST(ExtractFormLogic, ProgressTexts) {
  EXPECT_EQ(BeaconProgressText(42, 7), "Processed: 42%, 7 filters created");
  EXPECT_EQ(BeaconDoneText(7), "Processed: 100%, 7 filters created, updating display...");
  EXPECT_EQ(SnortProgressText(5, 3), "Processed: 5%, 3 alerts added");
  EXPECT_EQ(SnortDoneText(3), "Processed: 100%, 3 alerts created, updating display...");
  const std::string hint = ExtractPlaceholderHint();
  EXPECT_EQ(hint.substr(0, hint.find('\n')), "Directory and File Format fields will accept the following placeholders:");
  // One line per placeholder, the hints in one column.
  std::vector<std::string> lines;
  // Splits the hint at its line breaks. For the last line find returns npos, and substr then takes
  // the rest; the step wraps start round to 0, but the condition ends the loop before it is used.
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = hint.find('\n', start);
    lines.push_back(hint.substr(start, end == std::string::npos ? end : end - start));
  }
  // One heading and eleven placeholders. A new placeholder changes this number, and also the index
  // 11 below if it is added at the end.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[11].substr(0, 13), "<filterlabel>");
  const std::size_t column = lines[1].find("name of the source file");
  // Both descriptions must begin at the same offset, although their placeholders may differ in
  // length; that shows the padding works.
  EXPECT_EQ(lines[11].find("optional label of a filter that matched the first frame, empty otherwise"), column);
}

}  // namespace
}  // namespace vvd::desktop
