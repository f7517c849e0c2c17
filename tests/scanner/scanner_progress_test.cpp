// The progress line of a scan or merge: percentages with backspaces on a terminal, one line
// without them elsewhere.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "scanner/scanner.h"

namespace vvd {
namespace {

// Runs one whole progress line and returns what was printed. The terminal setting must be made
// before BeginProgress, which already prints differently for it.
std::string ProgressText(bool terminal, std::int64_t total, std::initializer_list<std::int64_t> positions) {
  std::string out;
  std::string errors;
  console::tConsole console(out, errors);
  console.setTerminal(terminal);
  tScanner scanner(console);
  scanner.BeginProgress("Scanning \"x.pcap\"");
  for (const std::int64_t position : positions) scanner.ShowProgress(position, total);
  scanner.EndProgress();
  EXPECT_EQ(errors, "");
  return out;
}

// Percentages are rounded down and printed only when they change: 10, 11 and 19 of 1000 give a
// single "  1%)", and 999 gives 99. Five backspaces cover the padded number, "%" and ")".
// EndProgress prints 100 once more with the line end.
TEST(ScannerProgress, TerminalGetsEachNewPercentageWithBackspaces) {
  const std::string bs5 = "\b\b\b\b\b";
  EXPECT_EQ(ProgressText(true, 1000, {0, 5, 9, 10, 11, 19, 20, 500, 999, 1000}),
            "Scanning \"x.pcap\" (  0%)" + bs5 + "  1%)" + bs5 + "  2%)" + bs5 + " 50%)" + bs5 + " 99%)" + bs5 +
                "100%)" + bs5 + "100%)\n");
}

TEST(ScannerProgress, PositionsBeyondTheEndAreCappedAt100) {
  const std::string bs5 = "\b\b\b\b\b";
  EXPECT_EQ(ProgressText(true, 100, {250, 400}), "Scanning \"x.pcap\" (  0%)" + bs5 + "100%)" + bs5 + "100%)\n");
}

// 20 of 200 would be 10% after 50% and prints nothing; 101 still rounds down to 50.
TEST(ScannerProgress, PercentagesGoNeverBack) {
  const std::string bs5 = "\b\b\b\b\b";
  EXPECT_EQ(ProgressText(true, 200, {100, 20, 100, 101}), "Scanning \"x.pcap\" (  0%)" + bs5 + " 50%)" + bs5 + "100%)\n");
}

// Multiplying such a position by 100 would exceed 64 bits. The total is even, so its half is
// exactly 50%.
TEST(ScannerProgress, HugeTotalsDoNotOverflow) {
  const std::string bs5 = "\b\b\b\b\b";
  const std::int64_t total = INT64_MAX - 5;
  EXPECT_EQ(ProgressText(true, total, {total / 2, total}),
            "Scanning \"x.pcap\" (  0%)" + bs5 + " 50%)" + bs5 + "100%)" + bs5 + "100%)\n");
}

TEST(ScannerProgress, ElsewhereOneLineWithoutBackspaces) {
  EXPECT_EQ(ProgressText(false, 1000, {0, 10, 500, 1000}), "Scanning \"x.pcap\" (100%)\n");
  EXPECT_EQ(ProgressText(false, 0, {}), "Scanning \"x.pcap\" (100%)\n");
}

// A total of zero must not be divided by.
TEST(ScannerProgress, EmptyTotalShowsOnlyTheEnd) {
  EXPECT_EQ(ProgressText(true, 0, {0, 10}), "Scanning \"x.pcap\" (  0%)\b\b\b\b\b100%)\n");
}

}  // namespace
}  // namespace vvd
