#include "base/interface_lists.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vvd {
namespace {

tInterfaceFileIDEntry Entry(std::int32_t file, std::initializer_list<std::int64_t> interfaces) {
  tInterfaceFileIDEntry entry;
  entry.FileIndex = file;
  for (const auto n : interfaces) entry.MarkInterfaceIndexActive(n);
  return entry;
}

TEST(InterfaceFileIDEntry, Initialize) {
  tInterfaceFileIDEntry entry;
  entry.initialize(3, 2);
  EXPECT_EQ(entry.FileIndex, 3);
  EXPECT_EQ(entry.toString(), "2");

  // Every interface 0..255 has a bit of its own: 33 is not 1, 255 is not 31.
  entry.initialize(1, 33);
  EXPECT_EQ(entry.toString(), "33");
  entry.MarkInterfaceIndexActive(1);
  entry.MarkInterfaceIndexActive(255);
  entry.MarkInterfaceIndexActive(31);
  EXPECT_EQ(entry.toString(), "1,31,33,255");
  EXPECT_EQ(entry.GetInterfaceIndexList(), (tInterfaceIndexList{1, 31, 33, 255}));
  // Numbers outside 0..255 mark nothing.
  entry.MarkInterfaceIndexActive(256);
  entry.MarkInterfaceIndexActive(-1);
  EXPECT_EQ(entry.toString(), "1,31,33,255");

  tAbsoluteFileInterface where;
  where.initialize(7, 4);
  entry.initialize(where);
  EXPECT_EQ(entry, Entry(7, {4}));
  entry.initialize();
  EXPECT_EQ(entry, tInterfaceFileIDEntry{});
  EXPECT_EQ(entry.toString(), "");
  EXPECT_TRUE(entry.GetInterfaceIndexList().empty());
}

TEST(InterfaceFileIDEntry, ParseText) {
  struct Case { const char* text; std::int32_t file; const char* interfaces; };
  const Case cases[] = {
      {"1/0,2", 1, "0,2"},
      {"3/1", 3, "1"},
      {" 4 / 5 , 6 ", 4, "5,6"},
      {"0/1", 0, ""},           // file index 0: no interfaces
      {"-2/1", 0, ""},
      {"0,2", 0, ""},           // no "/": a single-file text gives an empty entry
      {"3,4", 3, ""},           // ... or a file without interfaces
      {"5/", 5, ""},
      {"5/33,300,-1", 5, "33"},  // 300 and -1 are no interface numbers
      {"5/x,,2", 5, "2"},        // fields without digits name no interface
      {"5/255", 5, "255"},
      {"x/1", 0, ""},
  };
  for (const auto& c : cases) {
    tInterfaceFileIDEntry entry;
    entry.initialize(std::string_view(c.text));
    EXPECT_EQ(entry.FileIndex, c.file) << c.text;
    EXPECT_EQ(entry.toString(), c.interfaces) << c.text;
  }
  // A blank text or "/" alone leaves the entry as it is; bits already set stay set.
  for (const char* text : {"", "  ", "/"}) {
    tInterfaceFileIDEntry entry = Entry(9, {1});
    entry.initialize(std::string_view(text));
    EXPECT_EQ(entry, Entry(9, {1})) << '"' << text << '"';
  }
  tInterfaceFileIDEntry entry = Entry(9, {1});
  entry.initialize(std::string_view("9/2"));
  EXPECT_EQ(entry.toString(), "1,2");
}

TEST(InterfaceFileIDList, TextForm) {
  struct Case { tInterfaceFileIDList list; const char* text; };
  const Case cases[] = {
      {{}, ""},
      {{Entry(1, {0, 2})}, "0,2"},  // one file: its interfaces only
      {{Entry(1, {0}), Entry(3, {1})}, "1/0;3/1"},
      {{Entry(1, {0}), Entry(2, {})}, "1/0;2/"},
      {{Entry(1, {200, 7}), Entry(2, {64})}, "1/7,200;2/64"},
  };
  for (const auto& c : cases) EXPECT_EQ(InterfaceFileIDListToText(c.list), c.text) << c.text;

  EXPECT_EQ(TextToInterfaceFileIDList("1/0,2;3/1"), (tInterfaceFileIDList{Entry(1, {0, 2}), Entry(3, {1})}));
  EXPECT_EQ(TextToInterfaceFileIDList("0/1"), (tInterfaceFileIDList{Entry(0, {})}));
  EXPECT_TRUE(TextToInterfaceFileIDList("").empty());
  EXPECT_TRUE(TextToInterfaceFileIDList("  ").empty());
  // Every field gives an entry, even one for the same file.
  EXPECT_EQ(TextToInterfaceFileIDList("1/0;1/1").size(), 2U);

  // Round trip of a list of several files.
  const tInterfaceFileIDList several{Entry(1, {0, 200}), Entry(3, {1}), Entry(4, {})};
  EXPECT_EQ(TextToInterfaceFileIDList(InterfaceFileIDListToText(several)), several);
}

TEST(InterfaceFileIDList, DatabaseReaderPutsTheFileInFront) {
  // A database row holds one file's list, written without its file index; the reader puts
  // the row's file index and "/" in front before parsing.
  const tInterfaceFileIDList single{Entry(5, {0, 2, 130})};
  const std::string stored = InterfaceFileIDListToText(single);
  EXPECT_EQ(stored, "0,2,130");
  EXPECT_TRUE(TextToInterfaceFileIDList(stored).front().InterfaceFlags.none());  // without the prefix
  EXPECT_EQ(TextToInterfaceFileIDList("5/" + stored), single);
  // A file without interfaces reads back the same way.
  EXPECT_EQ(TextToInterfaceFileIDList("5/" + InterfaceFileIDListToText({Entry(5, {})})),
            (tInterfaceFileIDList{Entry(5, {})}));
  // The prefix suits the one-file form only: in front of a text of several files it turns
  // the first file index into an interface number of the row's file.
  EXPECT_EQ(TextToInterfaceFileIDList("7/1/0;3/1"), (tInterfaceFileIDList{Entry(7, {1}), Entry(3, {1})}));
}

TEST(InterfaceFileIDList, Add) {
  tInterfaceFileIDList list;
  AddInterfaceFileID(list, Entry(2, {1}));
  AddInterfaceFileID(list, Entry(1, {0}));
  AddInterfaceFileID(list, Entry(2, {100}));
  EXPECT_EQ(list, (tInterfaceFileIDList{Entry(2, {1, 100}), Entry(1, {0})}));
  EXPECT_EQ(CopyInterfaceFileIDList(list), list);
}

TEST(InterfaceFileIDList, MergeReturnsANewListAndKeepsItsInputs) {
  struct Case { tInterfaceFileIDList a; tInterfaceFileIDList b; tInterfaceFileIDList merged; };
  const Case cases[] = {
      {{Entry(1, {0})}, {Entry(1, {2})}, {Entry(1, {0, 2})}},
      {{Entry(1, {0})}, {Entry(1, {0})}, {Entry(1, {0})}},
      {{Entry(1, {0}), Entry(2, {0}), Entry(3, {0})}, {Entry(1, {1})},
       {Entry(1, {0, 1}), Entry(2, {0}), Entry(3, {0})}},
      {{Entry(1, {0})}, {Entry(2, {5}), Entry(1, {3})}, {Entry(1, {0, 3}), Entry(2, {5})}},
      {{}, {Entry(4, {1})}, {Entry(4, {1})}},
      {{Entry(4, {1})}, {}, {Entry(4, {1})}},
  };
  for (const auto& c : cases) {
    const tInterfaceFileIDList a = c.a;
    const tInterfaceFileIDList b = c.b;
    EXPECT_EQ(MergeInterfaceFileIDLists(a, b), c.merged) << InterfaceFileIDListToText(c.merged);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

TEST(InterfaceFileIDList, FileQueries) {
  EXPECT_TRUE(FileIndexExistsInList({}, 42));
  const tInterfaceFileIDList list{Entry(1, {0}), Entry(2, {0})};
  EXPECT_TRUE(FileIndexExistsInList(list, 2));
  EXPECT_FALSE(FileIndexExistsInList(list, 3));

  const tInterfaceFileIDList reversed{Entry(2, {5}), Entry(1, {6})};
  EXPECT_TRUE(SameInterfaceFiles(list, reversed));
  EXPECT_FALSE(SameInterfaceFiles({Entry(1, {0})}, list));
  EXPECT_TRUE(SameInterfaceFiles({Entry(1, {0})}, {Entry(1, {9})}));
  EXPECT_FALSE(SameInterfaceFiles({Entry(1, {0})}, {Entry(2, {0})}));
  EXPECT_TRUE(SameInterfaceFiles({}, {}));
  EXPECT_FALSE(SameInterfaceFiles(list, {Entry(1, {0}), Entry(3, {0})}));
}

}  // namespace
}  // namespace vvd
