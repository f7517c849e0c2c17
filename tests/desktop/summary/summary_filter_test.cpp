// The filter box of the summary: matching entry texts, the keys the box takes, and the steps
// that decide at each timer tick and page change which filter a page holds.
#include <gtest/gtest.h>

#include <string>

#include "desktop/summary/summary_filter.h"

namespace vvd::desktop {
namespace {

// Cases are tables of plain values: a row gives the box text and the page's filter, the function
// under test is called once, and its result is compared with the row's expectations. FilterTick
// and FilterOnPageChange hand the resulting page filter back in step.Page, so a caller has to
// carry that value into the next call. The last test does this, feeding the page from a page
// change into a tick to show that both agree on when a text is already in force.
TEST(SummaryFilter, MatchesFilterSearchesTheTextAndNegates) {
  struct Case {
    const char* filter;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"10.1", "10.1.2.3", true},
      {"!10.1", "10.1.2.3", false},
      {"!10.1", "192.168.0.1", true},
      {"not 10.1", "192.168.0.1", true},
      {"not 10.1", "10.1.2.3", false},
      {"NOT 10.1", "192.168.0.1", true},
      {"AA:bb", "00:aa:BB:cc:dd:ee", true},  // letter case ignored on both sides
      {"syn rejected", "10.0.0.1:1-10.0.0.2:80-SYN rejected", true},
      {"", "10.1.2.3", false},  // an empty pattern occurs nowhere
      {"!", "10.1.2.3", true},  // so negated it passes everything
      {"not ", "10.1.2.3", true},
      {"10.1.2.3.4", "10.1.2.3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesFilter(c.filter, c.text), c.matches) << c.filter << " / " << c.text;
  // Negation is known from the pattern alone, before any text is matched.
  EXPECT_TRUE(FilterPattern("!10.1").Negated());
  EXPECT_FALSE(FilterPattern("10.1").Negated());
}

TEST(SummaryFilter, TheBoxTakesTheDesignedCharactersOnly) {
  // Control codes are not treated as one group: 0x03 passes here, while 0x02, carriage return and
  // line feed are refused below. The cast makes a failure print the code as a number.
  for (const char32_t accepted : {U'a', U'Z', U'0', U'9', U' ', U'!', U'.', U':', char32_t{0x01}, char32_t{0x03}, char32_t{0x08},
                                  char32_t{0x09}, char32_t{0x16}, char32_t{0x1A}, char32_t{0x1B}, char32_t{0x7F}})
    EXPECT_TRUE(FilterBoxAcceptsCharacter(accepted)) << static_cast<unsigned>(accepted);
  for (const char32_t refused : {U'[', U']', U'-', U'/', U'_', U'*', U'\r', U'\n', char32_t{0x02}, U'\u00E4', U'\u00B7'})
    EXPECT_FALSE(FilterBoxAcceptsCharacter(refused)) << static_cast<unsigned>(refused);
}

tIPSocket Socket(const char* text) {
  tIPSocket socket;
  socket.initialize(text);
  return socket;
}

PageFilter Filter(const char* text, const char* socket = "") { return PageFilter{text, Socket(socket)}; }

TEST(SummaryFilter, TicksApplyChangedTextsOnly) {
  struct Case {
    const char* name;
    const char* box;
    PageFilter page;
    bool rebuild;
    std::string filter;
    std::uint16_t port;  // of the page's socket afterwards
  };
  const Case cases[] = {
      {"new text", "10.0", Filter(""), true, "10.0", 0},
      {"text lower-cased and trimmed", "  ABC  ", Filter(""), true, "abc", 0},
      {"same text", " 10.0", Filter("10.0"), false, "10.0", 0},
      {"lone bang never applied", "!", Filter("10.0"), false, "10.0", 0},
      {"emptied box clears", "", Filter("10.0"), true, "", 0},
      {"empty stays empty", "   ", Filter(""), false, "", 0},
      {"socket read", "10.0.0.1:80", Filter(""), true, "10.0.0.1:80", 80},
      {"socket read after bang", "!10.0.0.1:443", Filter(""), true, "!10.0.0.1:443", 443},
      {"address is no socket", "10.0.0.1", Filter("10.0.0.1:80", "10.0.0.1:80"), true, "10.0.0.1", 0},
      {"empty box resets the socket", "", Filter("", "10.0.0.1:80"), false, "", 0},
  };
  for (const Case& c : cases) {
    const FilterStep step = FilterTick(c.box, c.page);
    EXPECT_EQ(step.Rebuild, c.rebuild) << c.name;
    EXPECT_EQ(step.Page.CurrentFilterStr, c.filter) << c.name;
    EXPECT_EQ(step.Page.CurrentSocketFilter.Port, c.port) << c.name;
    // Only a page change may ask for the box to be emptied; a tick doing so would remove text
    // while it is being typed.
    EXPECT_FALSE(step.ClearBox) << c.name;
  }
}

TEST(SummaryFilter, PageChangeCarriesOrClearsTheBoxAndNeverKeepsAStaleSocket) {
  struct Case {
    const char* name;
    const char* box;
    PageFilter page;
    // Matters only when the texts differ: "ABC " on a page holding "abc" is left alone even with
    // this set.
    bool clearOnChange;
    bool rebuild;
    bool clearBox;
    std::string filter;
    std::uint16_t port;
  };
  // Clearing asks for a rebuild even when the page's filter was empty and stays so, so Rebuild
  // does not simply mean that the page's text changed.
  const Case cases[] = {
      {"equal text: nothing", "10.0", Filter("10.0"), false, false, false, "10.0", 0},
      {"equal after lower-casing", "ABC ", Filter("abc"), true, false, false, "abc", 0},
      {"carried over", "10.0", Filter(""), false, true, false, "10.0", 0},
      {"carried over replaces", "10.0", Filter("192"), false, true, false, "10.0", 0},
      {"cleared", "10.0", Filter("192"), true, true, true, "", 0},
      {"cleared though the page had none", "10.0", Filter(""), true, true, true, "", 0},
      // The TCP page filtered by a socket; another page's text carried over replaces both.
      {"stale socket replaced", "10.0.0.9", Filter("10.0.0.1:80", "10.0.0.1:80"), false, true, false, "10.0.0.9", 0},
      {"stale socket reset by an empty box", "", Filter("10.0.0.1:80", "10.0.0.1:80"), false, true, false, "", 0},
      {"socket carried over is read", "10.0.0.2:53", Filter("10.0", ""), false, true, false, "10.0.0.2:53", 53},
      {"lone bang not carried", "!", Filter("10.0"), false, false, false, "10.0", 0},
  };
  for (const Case& c : cases) {
    const FilterStep step = FilterOnPageChange(c.box, c.page, c.clearOnChange);
    EXPECT_EQ(step.Rebuild, c.rebuild) << c.name;
    EXPECT_EQ(step.ClearBox, c.clearBox) << c.name;
    EXPECT_EQ(step.Page.CurrentFilterStr, c.filter) << c.name;
    EXPECT_EQ(step.Page.CurrentSocketFilter.Port, c.port) << c.name;
  }
  // The next tick after a carried-over text finds it in force and does nothing more.
  const FilterStep changed = FilterOnPageChange("10.0.0.9", Filter("10.0.0.1:80", "10.0.0.1:80"), false);
  const FilterStep tick = FilterTick("10.0.0.9", changed.Page);
  EXPECT_FALSE(tick.Rebuild);
  EXPECT_EQ(tick.Page.CurrentSocketFilter.Port, 0);
}

}  // namespace
}  // namespace vvd::desktop
