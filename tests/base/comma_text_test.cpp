// Lists of file names as one comma-separated text: what is quoted, what a typed text gives, and
// that every list of names comes back from its text.
#include "base/comma_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vvd {
namespace {

using Names = std::vector<std::string>;

TEST(CommaText, QuotesOnlyWhatNeedsIt) {
  struct Row {
    Names names;
    const char* text;
  };
  const Row rows[] = {
      {{}, ""},
      {{"/etc/snort/a.rules"}, "/etc/snort/a.rules"},
      {{"/r/a.rules", "/r/b.rules"}, "/r/a.rules,/r/b.rules"},
      {{"/r/my rules.rules"}, "\"/r/my rules.rules\""},
      {{"/r/a,b.rules", "/r/c"}, "\"/r/a,b.rules\",/r/c"},
      {{"/r/say \"hi\".rules"}, "\"/r/say \"\"hi\"\".rules\""},
      {{"/r/tab\there"}, "\"/r/tab\there\""},
      {{"/r/line\nbreak"}, "\"/r/line\nbreak\""},
      {{""}, "\"\""},
      {{"/r/é.rules"}, "/r/é.rules"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CommaTextOf(row.names), row.text);
    EXPECT_EQ(SplitCommaText(row.text), row.names) << row.text;
  }
}

TEST(CommaText, TypedTexts) {
  struct Row {
    const char* text;
    Names names;
  };
  const Row rows[] = {
      {"a.rules, b.rules", {"a.rules", "b.rules"}},
      {"  a.rules ,b.rules  ", {"a.rules", "b.rules"}},
      {"a.rules,,b.rules,", {"a.rules", "b.rules"}},
      {" \"my rules.rules\" , b", {"my rules.rules", "b"}},
      {"\"unclosed, still one", {"unclosed, still one"}},
      {"\"a\"x,b", {"a", "b"}},
      {"a\"b", {"a\"b"}},
      {",", {}},
      {"   ", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(SplitCommaText(row.text), row.names) << row.text;
}

// Any bytes but NUL and "/" may stand in a Linux file name; paths add the "/".
TEST(CommaText, EveryListOfFileNamesRoundTrips) {
  std::mt19937 random(57);
  const std::string alphabet = std::string("ab ,\"\t\n\r.-/'\\") + "\x01\x7f\xc3\xa9";
  for (int round = 0; round < 2000; ++round) {
    Names names(random() % 5);
    for (std::string& name : names) {
      const std::size_t length = random() % 12;
      for (std::size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
    }
    const std::string text = CommaTextOf(names);
    ASSERT_EQ(SplitCommaText(text), names) << text;
  }
}

}  // namespace
}  // namespace vvd
