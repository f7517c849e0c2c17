// The summary's CSV export: every list read back field by field against its cell texts (counts
// plain, MAC addresses upper case), the TCP list's marked rows by index under any sort, the
// grouped TCP list with its parent rows, quoting, progress and replacing a file.
#include "desktop/summary/summary_csv_export.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/shell/dialog_service.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/summary_list_model.h"
#include "desktop/support/summary_lists.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "platform/file_info.h"
#include "desktop/support/summary_fixture.h"
#include "frameprocessors/capture_file_support.h"
#include "support/test_support.h"
#include "tasks/set_storage.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Listed;

// Binary mode keeps the CR LF line ends as they were written, since the tests compare them byte
// for byte. A file that cannot be opened reads as an empty text, which ParseCsv turns into no
// lines at all, so the size checks of the callers catch it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of a CSV text (each must end in CR LF), each split into its quoted fields.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::size_t at = 0;
  // Each pass takes one line and each inner pass one field, so at stands on the opening quote of a
  // field whenever the inner loop starts. An empty text gives no lines, not one empty line.
  while (at < text.size()) {
    std::vector<std::string> fields;
    while (true) {
      EXPECT_EQ(text[at], '"') << "at " << at;
      // EXPECT_EQ only records the failure, so the parse has to be ended by hand. The line begun
      // is dropped and the caller sees too few lines. A text that stops right after a comma ends
      // here too: text[at] is then the terminating null, not a quote.
      if (text[at] != '"') return lines;
      ++at;
      std::string field;
      while (at < text.size()) {
        if (text[at] == '"') {
          // Two quotes in a row stand for one in the field, a single one closes it. In "say
          // ""hi""" the first pair gives the quote before hi; of the three at the end, the first
          // two give the quote after it and the third closes the field. The bounds check lets a
          // quote that is the last character of the text count as closing.
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          break;
        }
        field += text[at++];
      }
      ++at;  // closing quote
      fields.push_back(field);
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      // A field followed by neither a comma nor CR LF is a failure. If the text stops right after
      // the closing quote, substr gives an empty string and the comparison fails without throwing.
      EXPECT_EQ(text.substr(at, 2), "\r\n") << "at " << at;
      at += 2;
      break;
    }
    lines.push_back(fields);
  }
  return lines;
}

// Takes out every comma, so "1,234" becomes "1234". Texts without a comma, such as addresses, come
// back unchanged, which lets the caller use it for more than the count columns.
std::string WithoutThousands(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ','), text.end());
  return text;
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold for bytes above 127. Digits and colons stay as they are, so only the hex
// letters of a MAC address change.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(SummaryCsvExport, FieldsAreQuotedWithQuotesDoubledAndLinesEndInCrLf) {
  struct Case {
    std::vector<std::string> fields;
    std::string line;
  };
  // The comma of "1,234" needs no escape because every field is quoted, an empty one too. The
  // middle dot must come out as its two UTF-8 bytes, and a line without fields is the bare line
  // end.
  const Case cases[] = {
      {{"a", "", "1,234"}, "\"a\",\"\",\"1,234\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"\u00B7S"}, "\"\xC2\xB7S\"\r\n"},
      {{}, "\r\n"},
  };
  for (const Case& c : cases) {
    // AppendCsvLine adds to the text it is given, so each case starts from an empty one.
    std::string out;
    AppendCsvLine(out, c.fields);
    EXPECT_EQ(out, c.line);
  }
}

// Exports the list and reads the file back: the header and every row field by field equal the
// cells, counts without separators, MAC addresses in upper case. True when a shown count had a
// thousands separator.
bool ExpectReadsBackAsItsCells(SummaryListModel& model, const fs::path& target) {
  const SummaryPage page = model.Page();
  // With marks only the marked sessions would be written.
  if (page == SummaryPage::TCPConversations) static_cast<TCPConversationListModel&>(model).UnmarkAll();
  const NumberFormat format;  // "," thousands
  // The export returns its error text; an empty string means success.
  EXPECT_EQ(ExportSummaryListToCsv(model, format, target.string()), "");
  const auto lines = ParseCsv(ReadFile(target));
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(model.ShownCount()) + 1);
  // ASSERT macros cannot be used in a function that returns a value, so the size is tested again
  // by hand. Without this return the loops below would index past the end of lines.
  if (lines.size() != static_cast<std::size_t>(model.ShownCount()) + 1) return false;
  for (int column = 0; column < model.ColumnTotal(); ++column)
    EXPECT_EQ(lines[0][static_cast<std::size_t>(column)], model.ColumnHeader(column));
  bool sawSeparator = false;
  for (int row = 0; row < model.ShownCount(); ++row) {
    const auto& fields = lines[static_cast<std::size_t>(row) + 1];
    EXPECT_EQ(fields.size(), static_cast<std::size_t>(model.ColumnTotal()));
    if (fields.size() != static_cast<std::size_t>(model.ColumnTotal())) return false;
    for (int column = 0; column < model.ColumnTotal(); ++column) {
      const std::string shown = model.CellText(row, column);
      const std::string& field = fields[static_cast<std::size_t>(column)];
      const std::string_view header = model.ColumnHeader(column);
      // Only the address columns of the two MAC lists are expected in upper case. Address columns
      // of the other lists fall through to the last branch, where they must equal their cells.
      const bool mac = (page == SummaryPage::MACEndpoints || page == SummaryPage::MACConversations) &&
                       header.find("Address") != std::string_view::npos;
      // Rates, times and the date are expected exactly as shown, with the separators they may
      // have. The header decides, because the same kind of column stands at different positions in
      // different lists.
      const bool rate = header.starts_with("MBpS") || header.find("RTT") != std::string_view::npos ||
                        header == "Resp. Delta" || header == "First Seen";
      if (mac) {
        EXPECT_EQ(field, Upper(shown));
      } else if (rate) {
        EXPECT_EQ(field, shown) << header;
      } else {
        EXPECT_EQ(field, WithoutThousands(shown)) << header;
        EXPECT_EQ(field.find(','), std::string::npos) << header;
        // Remembers that the comparison had a separator to remove, as with a cell "1,147" against
        // a field "1147". If no cell had one, equal texts would prove nothing about plain counts.
        sawSeparator = sawSeparator || shown.find(',') != std::string::npos;
      }
    }
  }
  return sawSeparator;
}

TEST(SummaryCsvExport, EveryListReadsBackAsItsCellsWithPlainCountsAndUpperCaseMAC) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 12, 8);
  const test::TempDir dir;
  for (int number = 0; number < kSummaryListPageCount; ++number) {
    const auto page = static_cast<SummaryPage>(number);
    const auto model = Listed(page, storage);
    // An empty list would pass the comparison with its header alone.
    ASSERT_GT(model->ShownCount(), 0) << number;
    EXPECT_TRUE(ExpectReadsBackAsItsCells(*model, dir / ("list" + std::to_string(number) + ".csv")))
        << "list " << number << " shows no count of thousands";
  }
  // The fixture's MAC addresses hold letters: the upper case shows.
  const auto mac = Listed(SummaryPage::MACEndpoints, storage);
  // Column 1 is the address. If upper case changed nothing here, the comparison above could not
  // tell an export that converts from one that does not.
  EXPECT_NE(mac->CellText(0, 1), Upper(mac->CellText(0, 1)));
}

TEST(SummaryCsvExport, EveryListOfARealCaptureReadsBackAsItsCells) {
  // The first small capture of the corpus with rows in every list but the IPv6 ones.
  for (const fs::path& path : test::CorpusCaptures(test::DecodedIntact)) {
    // With the error_code overload a file whose size cannot be read is skipped instead of throwing
    // out of the test.
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > 512 * 1024) continue;
    tTracefileList files;
    // A new storage for each capture, so that rows of a rejected one do not count towards the
    // next.
    tConversationStorage storage;
    try {
      files.addFile(test::ListEntry(path));
      test::FillStorageFromSet(files, storage);
    } catch (const std::exception&) {
      continue;
    }
    if (storage.GetTCPConversationCount() < 2 || storage.getUDPConversationCount() < 2 || storage.GetMACEndpointCount() < 2)
      continue;
    SCOPED_TRACE(path.string());
    const test::TempDir dir;
    for (int number = 0; number < kSummaryListPageCount; ++number) {
      // The result is ignored: a small capture need not have a count of a thousand or more in each
      // list.
      const auto model = Listed(static_cast<SummaryPage>(number), storage);
      ExpectReadsBackAsItsCells(*model, dir / ("list" + std::to_string(number) + ".csv"));
    }
    // One matching capture is enough. The skip below is reached only when none matched.
    return;
  }
  GTEST_SKIP() << "no small capture with TCP, UDP and MAC rows in the corpus";
}

TEST(SummaryCsvExport, MarkedTCPRowsAreWrittenByIndexUnderAnySort) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 12, 2);
  auto model = Listed(SummaryPage::TCPConversations, storage);
  auto& tcp = static_cast<TCPConversationListModel&>(*model);
  tcp.UnmarkAll();
  // Marked out of order on purpose: the rows must come out as 2, 5, 9, neither in the order of
  // marking nor in that of the list.
  for (const std::int32_t index : {9, 2, 5}) tcp.SetSessionMarked(index, true);
  const test::TempDir dir;
  std::string first;
  // Sorts by Address A, then Address B, then Index. The file must be the same after each.
  for (const int column : {1, 3, 0}) {
    tcp.SortByColumn(column, false);
    std::vector<int> percents;
    ASSERT_EQ(ExportSummaryListToCsv(tcp, NumberFormat{}, (dir / "marked.csv").string(),
                                     [&](int percent) { percents.push_back(percent); }),
              "");
    const std::string text = ReadFile(dir / "marked.csv");
    const auto lines = ParseCsv(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1][0], "2");
    EXPECT_EQ(lines[2][0], "5");
    EXPECT_EQ(lines[3][0], "9");
    // Whole percents, rounded down, after each of the three rows: 100/3 is 33, 200/3 is 66, then
    // 100. The header line does not count as progress.
    EXPECT_EQ(percents, (std::vector<int>{33, 66, 100}));
    // The first pass supplies the text that the later sorts are compared with in full, not just by
    // index.
    if (first.empty()) first = text;
    EXPECT_EQ(text, first) << "sorted by column " << column;
  }
}

TEST(SummaryCsvExport, GroupedTCPListWritesItsParentRowsWithZeroValuesAndCountsEveryLine) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 12, 2);
  auto model = CreateSummaryListModel(SummaryPage::TCPConversations);
  auto& tcp = static_cast<TCPConversationListModel&>(*model);
  tcp.SetStorage(&storage);
  // The sessions are fetched in IP pair order and grouping is switched on before Rebuild, which
  // then gives the parent rows checked below.
  tcp.FetchInOrder(csmIPPair);
  tcp.UnmarkAll();
  tcp.SetAggregated(true);
  tcp.Rebuild(PageFilter{});
  ASSERT_GT(tcp.ParentCount(), 0);
  const test::TempDir dir;
  std::vector<int> percents;
  ASSERT_EQ(ExportSummaryListToCsv(tcp, NumberFormat{}, (dir / "grouped.csv").string(),
                                   [&](int percent) { percents.push_back(percent); }),
            "");
  const auto lines = ParseCsv(ReadFile(dir / "grouped.csv"));
  // ShownCount leaves the parent rows out, so they are added to it, plus one for the header.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(tcp.ShownCount() + tcp.ParentCount()) + 1);
  // The first row is a parent: its addresses, an index and counts of 0.
  const auto& parent = lines[1];
  EXPECT_EQ(parent[0], "0");
  for (int column = 0; column < tcp.ColumnTotal(); ++column) {
    const std::string_view header = tcp.ColumnHeader(column);
    const std::string& field = parent[static_cast<std::size_t>(column)];
    if (header == "Address A") {
      EXPECT_EQ(field, tcp.ParentEntry(0).AddressA.ValueAsString());
    } else if (header == "Packets" || header == "Bytes" || header == "Port A") {
      EXPECT_EQ(field, "0") << header;
    }
  }
  // back() on an empty vector is undefined, so the test must stop here if no progress was
  // reported.
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST(SummaryCsvExport, AnExistingFileIsReplacedOnlyByACompleteExport) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 4, 2);
  const auto model = Listed(SummaryPage::IPv4Endpoints, storage);
  const test::TempDir dir;
  const fs::path target = dir.writeFile("old.csv", "old");
  ASSERT_EQ(ExportSummaryListToCsv(*model, NumberFormat{}, target.string()), "");
  // The former content "old" does not start with a quote and would parse to no lines, so the full
  // count shows that it was replaced.
  EXPECT_EQ(ParseCsv(ReadFile(target)).size(), static_cast<std::size_t>(model->ShownCount()) + 1);
  // A folder that does not exist: an error, nothing written.
  EXPECT_NE(ExportSummaryListToCsv(*model, NumberFormat{}, (dir / "missing" / "x.csv").string()), "");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // Only the target: no temporary file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vvd::desktop

namespace vvd::desktop {
namespace {

// Runs the export as the window's command, with the file picker and message boxes answered by a
// script. The members' order matters: storage_ is declared before window_, which is given its
// address, so the window is destroyed first and never outlives the storage.
class SummaryCsvExportWindow : public testing::Test {
protected:
  void SetUp() override {
    test::FillSummaryStorage(storage_, 6, 4);
    window_.SetConversationStore(&storage_);
    window_.show();
    QApplication::processEvents();
    // With the timer stopped, the direct call below fills the lists at once, and the tests do not
    // depend on when the timer would fire.
    window_.TimerDisplayAll().stop();
    window_.DisplayConversationStore();
  }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  tConversationStorage storage_;
  TFormConversationSummary window_;
  test::TempDir dir_;
};

TEST_F(SummaryCsvExportWindow, AnExistingFileIsReplacedAfterYesAndKeptAfterNo) {
  const fs::path target = dir_.writeFile("hosts.csv", "old");
  // The answers must be in place before the command runs, because it asks for the file and for the
  // overwrite while it is running.
  dialogs_.AnswerSave(target.string());
  dialogs_.AnswerBox(BoxButton::No);
  window_.ExportListToCsv(SummaryPage::IPv4Endpoints);
  EXPECT_EQ(ReadFile(target), "old");
  dialogs_.AnswerSave(target.string());
  dialogs_.AnswerBox(BoxButton::Yes);
  window_.ExportListToCsv(SummaryPage::IPv4Endpoints);
  const std::string question = "File \"" + target.string() + "\" exists, overwrite?";
  // BoxTexts gathers the boxes of both runs. Exactly two questions means that neither the refusal
  // nor the successful export showed another box.
  EXPECT_EQ(dialogs_.BoxTexts(), (std::vector<std::string>{question, question}));
  EXPECT_EQ(ParseCsv(ReadFile(target)).size(), static_cast<std::size_t>(window_.Model(SummaryPage::IPv4Endpoints).ShownCount()) + 1);
  EXPECT_EQ(window_.StatusPanel(0).text(), "");
  ASSERT_FALSE(dialogs_.Pickers().empty());
  EXPECT_EQ(dialogs_.Pickers()[0].filter, "Comma separated values (*.csv)|*.csv|All Files (*.*)|*.*");
}

TEST_F(SummaryCsvExportWindow, AFileThatCannotBeDeletedEndsTheCommand) {
  // A file of a read-only file system: not even root removes it.
  const std::string target = "/proc/version";
  // Systems without this file cannot show the failure, so the test is skipped there.
  if (!platform::FileExists(target)) GTEST_SKIP() << "no " << target;
  dialogs_.AnswerSave(target);
  dialogs_.AnswerBox(BoxButton::Yes);
  window_.ExportListToCsv(SummaryPage::IPv4Endpoints);
  // The overwrite is confirmed, the removal fails, and the error box must be the last one shown.
  EXPECT_EQ(dialogs_.BoxTexts(),
            (std::vector<std::string>{"File \"/proc/version\" exists, overwrite?", "Error: could not overwrite file, aborting"}));
}

}  // namespace
}  // namespace vvd::desktop

namespace vvd::desktop {
namespace {

// Whole files of the fixture's lists, byte for byte: the MAC endpoints in upper case without
// separators in the counts, the UDP flow of one packet with an empty "Duration" and
// "Resp. Delta", the TCP list's three marked sessions (marked out of order) by index with the
// flags' middle dots as UTF-8 (C2 B7). Every line ends in CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  // The inner += returns text itself, so the line end goes onto the same string: the lines a and b
  // give a, CR LF, b, CR LF.
  for (const std::string_view line : lines) (text += line) += "\r\n";
  return text;
}

TEST(SummaryCsvExport, GoldenFilesOfTheMACEndpointsTheUDPFlowsAndTheMarkedTCPSessions) {
  tConversationStorage storage;
  test::FillSummaryStorage(storage, 12, 3);
  struct Golden {
    SummaryPage Page;
    std::string Text;
  };
  // Adjacent literals without a comma between them join into one CSV line; a comma starts the
  // next. The middle dots stand in ordinary literals because raw ones do not process escapes. "AP"
  // needs a literal of its own: directly after \xB7 its A would be read as another hex digit.
  const Golden goldens[] = {
      {SummaryPage::MACEndpoints,
       Lines({R"x("Index","Address","Frames","Bytes","Frames Sent","Frames Received","Bytes Sent","Bytes Received","Status")x",
              R"x("1","00:1B:21:3A:4C:01","197","170700","100","97","64000","106700","")x",
              R"x("2","00:1B:21:3A:4C:02","387","333700","200","187","128000","205700","")x",
              R"x("3","00:1B:21:3A:4C:03","577","496700","300","277","192000","304700","")x",
              R"x("4","00:1B:21:3A:4C:04","767","659700","400","367","256000","403700","")x",
              R"x("5","00:1B:21:3A:4C:05","957","822700","500","457","320000","502700","")x",
              R"x("6","00:1B:21:3A:4C:06","1147","985700","600","547","384000","601700","has Ethernet trailer")x"})},
      {SummaryPage::UDPConversations,
       Lines({R"x("Index","Address A","Port A","Address B","Port B","Packets","Bytes","Packets A->B","Packets B->A",)x"
              R"x("Bytes A->B","Bytes B->A","Pkts/s A->B","Pkts/s B->A","MBpS A->B","MBpS B->A","Duration","Resp. Delta","Status")x",
              R"x("1","10.0.0.2","50000","10.0.0.1","53","1","74","1","0","74","0","1000","0","0.00","0.00","","","")x",
              R"x("2","10.0.0.10","50002","10.0.0.1","53","8","824","6","2","444","380","6000","2000","0.00","0.00",)x"
              R"x("00:00:00.001502000","","")x",
              R"x("3","10.0.0.9","50001","10.0.0.1","53","2","264","1","1","74","190","1000","1000","0.00","0.00",)x"
              R"x("00:00:00.001501000","0.001501000","")x"})},
      {SummaryPage::TCPConversations,
       Lines({R"x("Index","Address A","Port A","Address B","Port B","Packets","Bytes","Packets A->B","Packets B->A",)x"
              R"x("Bytes A->B","Bytes B->A","Packet Ratio","Initial RTT (s)","Duration","MBpS A->B","MBpS B->A","Flags",)x"
              R"x("First Seen","Status")x",
              R"x("2","192.168.1.20","49203","10.0.0.1","443","7","5720","6","1","4266","1454","85% / 15%","0.000180",)x"
              R"x("00:00:03.250000000","0.01","0.00",")x" "\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7" "AP\xC2\xB7S\xC2\xB7" R"x(","9 Dec 2023 11:30:00","SYN Two Way")x",
              R"x("5","10.0.0.9","49169","10.0.0.1","80","6","5720","2","4","2854","2866","33% / 67%","0.000160",)x"
              R"x("00:00:01.250000000","0.02","0.02",")x" "\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7" "AP\xC2\xB7S\xC2\xB7" R"x(","9 Dec 2023 10:30:00","SYN sent")x",
              R"x("9","192.168.1.20","49288","10.0.0.1","80","6","6420","3","3","2166","4254","50% / 50%","",)x"
              R"x("00:00:08.250000000","0.00","0.00",")x" "\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7" "AP\xC2\xB7SF" R"x(","9 Dec 2023 14:00:00","Teardown")x"})},
  };
  const test::TempDir dir;
  for (const Golden& golden : goldens) {
    auto model = Listed(golden.Page, storage);
    if (golden.Page == SummaryPage::TCPConversations) {
      auto& tcp = static_cast<TCPConversationListModel&>(*model);
      tcp.UnmarkAll();
      for (const std::int32_t index : {9, 2, 5}) tcp.SetSessionMarked(index, true);
      // Sorted by Port A the marked sessions would come as 5, 2, 9 (49169, 49203, 49288) or the
      // reverse, so the expected 2, 5, 9 can only come from writing by index.
      tcp.SortByColumn(2, false);
    }
    ASSERT_EQ(ExportSummaryListToCsv(*model, NumberFormat{}, (dir / "golden.csv").string()), "");
    // The lists share one file name, so each export after the first must also replace the file
    // before it completely.
    EXPECT_EQ(ReadFile(dir / "golden.csv"), golden.Text) << static_cast<int>(golden.Page);
  }
}

}  // namespace
}  // namespace vvd::desktop
