// The summary's extraction without widgets: the parameters by page and output, the per-row
// schema, and runs over a capture of two TCP conversations: one row into one file (exactly its
// frames), an existing target refused unless replacing was agreed, one file per row inside a
// folder typed without a trailing "/" (a file there already stops the run with an error), the
// progress and last source file reported, and what the window then says it did.
#include "desktop/summary/extract_runner.h"

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/formatting.h"
#include "base/log.h"
#include "desktop/shell/dialog_service.h"
#include "desktop/shell/window_label.h"
#include "desktop/summary/form_conversation_summary.h"
#include "desktop/summary/form_multi_file_extract_settings.h"
#include "desktop/summary/status_panel_label.h"
#include "desktop/summary/summary_list_model.h"
#include "desktop/summary/summary_texts.h"
#include "desktop/support/desktop_test_support.h"
#include "desktop/support/scripted_dialogs.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/frame_builder.h"
#include "support/test_support.h"
#include "tasks/set_storage.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;

TEST(ExtractRunner, WriteModeFollowsThePage) {
  const std::pair<SummaryPage, tMultiWriteMode> cases[] = {
      {SummaryPage::MACEndpoints, mwmEtherEndpoint},       {SummaryPage::IPv4Endpoints, mwmIPEndpoint},
      {SummaryPage::IPv6Endpoints, mwmIPEndpoint},         {SummaryPage::MACConversations, mwmEtherConversation},
      {SummaryPage::IPv4Conversations, mwmIPConversation}, {SummaryPage::IPv6Conversations, mwmIPConversation},
      {SummaryPage::TCPConversations, mwmL4Conversation},  {SummaryPage::UDPConversations, mwmL4Conversation},
      {SummaryPage::NameResolution, mwmNone},
  };
  for (const auto& [page, mode] : cases) EXPECT_EQ(WriteModeOfPage(page), mode) << static_cast<int>(page);
}

TEST(ExtractRunner, PerRowSchemaPutsThePatternInsideTheFolder) {
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"out", "<sourceip>.pcapng"}, "out/<sourceip>.pcapng"},
      {{"/data/out/", "<sourceip>.pcapng"}, "/data/out/<sourceip>.pcapng"},
      {{"out", "sub\\<count>.pcapng"}, "out/sub/<count>.pcapng"},
      {{"", "a.pcapng"}, "a.pcapng"},
  };
  for (const auto& [input, schema] : cases) EXPECT_EQ(PerRowSchema(input.first, input.second), schema);
}

TEST(ExtractRunner, ParametersAsTabled) {
  tTracefileList files;
  tFilterSet filters;
  ExtractSelection selection{&files, nullptr, &filters, {{3, tInterfaceFlagSet{}}}, SummaryPage::IPv4Conversations, 1234};
  const tExtractionParameters single = SingleFileParameters(selection, "/tmp/x.pcapng", true);
  EXPECT_EQ(single.TraceFileList, &files);
  EXPECT_EQ(single.FilterList, &filters);
  EXPECT_EQ(single.ExtractionMode, xmSingleFile);
  EXPECT_EQ(single.InterfaceTransferScope, itsKeepActive);
  EXPECT_EQ(single.ActiveInterfaceList.size(), 1u);
  EXPECT_EQ(single.OutputSchema, "/tmp/x.pcapng");
  EXPECT_EQ(single.TotalExpectedFrameCount, 1234);
  EXPECT_EQ(single.WriteMode, mwmIPConversation);
  EXPECT_EQ(single.TruncateAfterLayer, 0);
  EXPECT_TRUE(single.ReplaceExistingTarget);
  EXPECT_FALSE(SingleFileParameters(selection, "/tmp/x.pcapng", false).ReplaceExistingTarget);
  const tExtractionParameters perRow = PerRowParameters(selection, "out", "<count>.pcapng", 4);
  EXPECT_EQ(perRow.ExtractionMode, xmFilePerConversation);
  EXPECT_EQ(perRow.InterfaceTransferScope, itsKeepAll);
  EXPECT_EQ(perRow.WriteMode, mwmNone);
  EXPECT_EQ(perRow.OutputSchema, "out/<count>.pcapng");
  EXPECT_EQ(perRow.TruncateAfterLayer, 4);
  EXPECT_FALSE(perRow.ReplaceExistingTarget);
  EXPECT_EQ(ExtractProgressText(42), "Status: Extracting frames (42% complete)");
  EXPECT_EQ(ExtractProgressText(250), "Status: Extracting frames (100% complete)");
}

TEST(ExtractRunner, DoneTextSaysHowManyFramesWentIntoHowManyFilesAndWhere) {
  const auto outcome = [](std::int64_t frames, std::vector<std::string> files, std::string error = {},
                          std::int64_t frameErrors = 0) {
    ExtractOutcome o;
    o.FramesWritten = frames;
    o.OutputFiles = std::move(files);
    o.Error = std::move(error);
    o.FrameErrors = frameErrors;
    return o;
  };
  const std::pair<std::pair<ExtractOutcome, std::string>, std::string> cases[] = {
      {{outcome(3, {"/d/one.pcapng"}), "/d/one.pcapng"}, "Extracted 3 frames into 1 file: \"/d/one.pcapng\""},
      {{outcome(1204, {"/d/x/a", "/d/x/b", "/d/x/c"}), "/d/x/"}, "Extracted 1,204 frames into 3 files in \"/d/x/\""},
      {{outcome(1, {"/d/x/a"}), "/d/x/"}, "Extracted 1 frame into 1 file in \"/d/x/\""},
      {{outcome(0, {"/d/one.pcapng"}), "/d/one.pcapng"}, "Extracted 0 frames into 1 file: \"/d/one.pcapng\""},
      {{outcome(0, {}, "Error: exists"), "/d/x/"}, "Extraction stopped: no file written to \"/d/x/\""},
      {{outcome(9, {"/d/x/a", "/d/x/b"}, "Error: full"), "/d/x/"},
       "Extraction stopped: 2 files written to \"/d/x/\" before the error"},
      {{outcome(7, {"/d/one.pcapng"}, "", 2), "/d/one.pcapng"},
       "Extracted 7 frames into 1 file: \"/d/one.pcapng\" - 2 frames not extracted (see the log)"},
  };
  for (const auto& [input, text] : cases) EXPECT_EQ(ExtractDoneText(input.first, input.second), text);
  // Stopped: what stands is named as written before the stop, nothing as extracted.
  ExtractOutcome stopped = outcome(0, {"/d/x/a", "/d/x/b"});
  stopped.Result = ecAbort;
  EXPECT_EQ(ExtractDoneText(stopped, "/d/x/"), "Extraction stopped: 2 files written to \"/d/x/\" before the stop");
  stopped.OutputFiles.clear();
  EXPECT_EQ(ExtractDoneText(stopped, "/d/one.pcapng"), "Extraction stopped: no file written to \"/d/one.pcapng\"");
}

// A TCP frame of 10.0.0.<a>:pa and 10.0.0.<b>:pb whose IP identification tells it apart.
std::string Tcp(std::uint8_t a, std::uint16_t pa, std::uint8_t b, std::uint16_t pb, std::uint16_t id);

// A run over a file not scanned yet (its percent stands still) polls the window all the same,
// and a stop asked for there ends it: nothing incomplete stays, and nothing is counted as
// extracted.
TEST(ExtractRunner, AStopAskedForAtAPollEndsTheRunWithNothingIncompleteLeft) {
  test::TempDir dir;
  std::vector<test::PacketSpec> packets;
  for (std::uint16_t i = 0; i < 4'000; ++i)
    packets.push_back({0, 1'000u + i, Tcp(static_cast<std::uint8_t>(1 + i % 4), 40000, 9, 80, i)});
  tTracefileList files;
  files.addFile(test::ListEntry(dir.writeFile("in.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets))));
  tConversationStorage storage;
  tFilterSet none;
  const ExtractSelection selection{&files, &storage, &none, {}, SummaryPage::TCPConversations, 0};
  for (const bool perRow : {false, true}) {
    SCOPED_TRACE(perRow ? "one file per row" : "one file");
    tExtractionParameters parameters = perRow ? PerRowParameters(selection, (dir / "rows").string(), "<sourceip>.pcapng", 0)
                                              : SingleFileParameters(selection, (dir / "one.pcapng").string(), false);
    parameters.MatchAllOnEmptyList = true;
    int polls = 0;
    const ExtractRunner runner({.OnPoll = [&polls] { return ++polls == 2; }});
    const ExtractOutcome outcome = runner.Run(selection, parameters);
    EXPECT_EQ(outcome.Result, ecAbort);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(outcome.Error, "");
    EXPECT_TRUE(outcome.OutputFiles.empty());
    EXPECT_EQ(outcome.FramesWritten, 0);
    EXPECT_FALSE(fs::exists(dir / "one.pcapng"));
    if (perRow) {
      EXPECT_TRUE(fs::is_empty(dir / "rows"));
    }
  }
}
std::string Tcp(std::uint8_t a, std::uint16_t pa, std::uint8_t b, std::uint16_t pb, std::uint16_t id) {
  const test::Bytes bytes = test::FrameBuilder()
                                .ethernet()
                                .ipv4({.source = {10, 0, 0, a}, .destination = {10, 0, 0, b}, .identification = id})
                                .tcp({.sourcePort = pa, .destinationPort = pb})
                                .payload({1, 2, 3, 4, 5, 6, 7, 8})
                                .build();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint16_t> IdsIn(const fs::path& path) {
  std::vector<std::uint16_t> ids;
  auto loader = CreateTraceLoader(path.string(), 0, cfUnknown);
  if (!loader) return ids;
  for (const auto& frame : test::ReadAllFrames(*loader).frames)
    ids.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(frame.bytes[18]) << 8 |
                                             static_cast<std::uint8_t>(frame.bytes[19])));
  return ids;
}

class ExtractRunnerRun : public testing::Test {
protected:
  void SetUp() override {
    // Conversation 1: ids 1, 3, 5 (10.0.0.1:40000 <-> 10.0.0.2:80); conversation 2: ids 2, 4.
    const std::vector<test::PacketSpec> packets = {
        {0, 1, Tcp(1, 40000, 2, 80, 1)}, {0, 2, Tcp(3, 50000, 4, 443, 2)}, {0, 3, Tcp(2, 80, 1, 40000, 3)},
        {0, 4, Tcp(4, 443, 3, 50000, 4)}, {0, 5, Tcp(1, 40000, 2, 80, 5)}};
    input_ = dir_.writeFile("in.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets));
    files_.addFile(test::ListEntry(input_));
    test::FillStorageFromSet(files_, storage_);
    model_.SetStorage(&storage_);
    model_.Fetch();
    model_.Rebuild(PageFilter{});
  }
  // The selection of the TCP rows given (rows of the list).
  ExtractSelection Select(std::initializer_list<int> rows) {
    filters_.Clear();
    ExtractSelection selection{&files_, &storage_, &filters_, {}, SummaryPage::TCPConversations, 0};
    tInterfaceFileIDList interfaces;
    for (const int row : rows) {
      filters_.AddFilter(model_.RowFrameFilter(row, interfaces));
      selection.Interfaces = MergeInterfaceFileIDLists(selection.Interfaces, interfaces);
    }
    return selection;
  }
  // The window over the capture, its lists built, on the TCP page.
  void ShowOnTCPPage(TFormConversationSummary& window) {
    window.SetTracefileList(&files_);
    window.SetConversationStore(&storage_);
    window.show();
    QApplication::processEvents();
    window.TimerDisplayAll().stop();
    window.DisplayConversationStore();
    test::Find<QTabWidget>(&window, "PageControlSummary")->setCurrentIndex(static_cast<int>(SummaryPage::TCPConversations));
  }
  // Selects the window's TCP rows of the ports given.
  static void SelectTCPRows(TFormConversationSummary& window, std::initializer_list<std::uint16_t> ports) {
    QTreeView& list = window.List(SummaryPage::TCPConversations);
    list.clearSelection();
    for (const std::uint16_t port : ports)
      for (int row = 0; row < window.TCPModel().ShownCount(); ++row)
        if (window.TCPModel().Entry(row).PortA == port || window.TCPModel().Entry(row).PortB == port)
          list.selectionModel()->select(window.TCPModel().IndexOfRow(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  int RowOf(std::uint16_t port) {
    for (int row = 0; row < model_.ShownCount(); ++row)
      if (model_.Entry(row).PortA == port || model_.Entry(row).PortB == port) return row;
    return -1;
  }

  test::TempDir dir_;
  fs::path input_;
  tTracefileList files_;
  tConversationStorage storage_;
  tFilterSet filters_;
  TCPConversationListModel model_;
};

TEST_F(ExtractRunnerRun, OneRowGivesExactlyItsFramesAndAnExistingTargetOnlyWhenAgreed) {
  ASSERT_EQ(model_.ShownCount(), 2);
  const fs::path target = dir_ / "one.pcapng";
  std::vector<int> percents;
  std::vector<std::string> names;
  const ExtractRunner runner({.OnNextFile = [&](const std::string& name) { names.push_back(name); },
                              .OnProgress = [&](int percent) { percents.push_back(percent); }});
  const ExtractSelection first = Select({RowOf(40000)});
  ExtractOutcome outcome = runner.Run(first, SingleFileParameters(first, target.string(), false));
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(IdsIn(target), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(outcome.FramesWritten, 3);
  EXPECT_EQ(outcome.OutputFiles, (std::vector<std::string>{target.string()}));
  EXPECT_EQ(outcome.LastSourceFile, input_.string());
  EXPECT_EQ(names, (std::vector<std::string>{"in.pcapng"}));
  for (const int percent : percents) EXPECT_LE(percent, 100);

  // The same name again: refused without agreement, the file kept.
  const ExtractSelection second = Select({RowOf(443)});
  outcome = runner.Run(second, SingleFileParameters(second, target.string(), false));
  EXPECT_EQ(outcome.Result, ecFailure);
  EXPECT_NE(outcome.Error.find("exists already"), std::string::npos) << outcome.Error;
  EXPECT_EQ(outcome.Error.rfind("Error: ", 0), 0u) << outcome.Error;
  EXPECT_EQ(IdsIn(target), (std::vector<std::uint16_t>{1, 3, 5}));
  // Agreed: replaced by the other conversation's frames.
  outcome = runner.Run(second, SingleFileParameters(second, target.string(), true));
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(IdsIn(target), (std::vector<std::uint16_t>{2, 4}));

  // Both rows: both conversations.
  const ExtractSelection both = Select({0, 1});
  outcome = runner.Run(both, SingleFileParameters(both, (dir_ / "both.pcapng").string(), false));
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(IdsIn(dir_ / "both.pcapng"), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
}

// One file per row whose name exists: the run stops with an error naming the file and the
// reason (the window shows it); the user's file stays as it was.
TEST_F(ExtractRunnerRun, OneFilePerRowOntoAFileThatExistsStopsWithItsName) {
  const ExtractSelection both = Select({0, 1});
  const fs::path folder = dir_ / "out";
  fs::create_directories(folder);
  const fs::path existing = folder / "10.0.0.1-10.0.0.2.pcapng";
  { std::ofstream(existing) << "the user's"; }
  const ExtractOutcome outcome =
      ExtractRunner().Run(both, PerRowParameters(both, folder.string(), "<sourceip>-<destinationip>.pcapng", 0));
  EXPECT_EQ(outcome.Result, ecFailure);
  EXPECT_EQ(outcome.Error.rfind("Error: output file \"" + existing.string() + "\" could not be created: File exists", 0),
            0U)
      << outcome.Error;
  EXPECT_EQ(test::ReadFileBytes(existing), "the user's");
}

TEST_F(ExtractRunnerRun, OneFilePerRowInsideAFolderTypedWithoutSlash) {
  const ExtractSelection both = Select({0, 1});
  const fs::path folder = dir_ / "out";
  const ExtractOutcome outcome =
      ExtractRunner().Run(both, PerRowParameters(both, folder.string(), "<sourceip>-<destinationip>.pcapng", 0));
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(IdsIn(folder / "10.0.0.1-10.0.0.2.pcapng"), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(IdsIn(folder / "10.0.0.3-10.0.0.4.pcapng"), (std::vector<std::uint16_t>{2, 4}));
  EXPECT_FALSE(fs::exists(dir_ / "out10.0.0.1-10.0.0.2.pcapng"));
  EXPECT_EQ(outcome.FramesWritten, 5);
  EXPECT_EQ(outcome.OutputFiles.size(), 2u);
  // Again into the same folder: its first file exists, the run stops with the error naming it,
  // and the files there stay as they were.
  const ExtractOutcome again =
      ExtractRunner().Run(both, PerRowParameters(both, folder.string(), "<sourceip>-<destinationip>.pcapng", 0));
  EXPECT_EQ(again.Result, ecFailure);
  EXPECT_EQ(again.Error.rfind("Error: output file \"" + (folder / "10.0.0.1-10.0.0.2.pcapng").string() +
                                  "\" could not be created: File exists",
                              0),
            0u)
      << again.Error;
  EXPECT_TRUE(again.OutputFiles.empty());
  EXPECT_EQ(IdsIn(folder / "10.0.0.1-10.0.0.2.pcapng"), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(IdsIn(folder / "10.0.0.3-10.0.0.4.pcapng"), (std::vector<std::uint16_t>{2, 4}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  // Truncated after layer 4: the payloads are gone.
  const ExtractOutcome truncated =
      ExtractRunner().Run(both, PerRowParameters(both, (dir_ / "cut").string(), "<sourceip>.pcapng", 4));
  EXPECT_EQ(truncated.Error, "");
  auto loader = CreateTraceLoader((dir_ / "cut" / "10.0.0.1.pcapng").string(), 0, cfUnknown);
  ASSERT_TRUE(loader);
  const auto frames = test::ReadAllFrames(*loader).frames;
  ASSERT_FALSE(frames.empty());
  for (const auto& frame : frames) EXPECT_EQ(frame.bytes.size(), 14u + 20u + 20u);
}

TEST_F(ExtractRunnerRun, TheWindowExtractsTheSelectedRowsAndOverwritesOnlyAfterYes) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  TFormConversationSummary window;
  ShowOnTCPPage(window);
  const SummaryPage page = SummaryPage::TCPConversations;
  QTreeView& list = window.List(page);
  const auto selectRowOf = [&](std::uint16_t port) { SelectTCPRows(window, {port}); };
  const auto extract = [&] {
    window.PrepareListMenu(page, list.visualRect(window.TCPModel().IndexOfRow(0)).center());
    window.MenuAction(SummaryMenuItem::ConversationExtractToSingleFile).trigger();
  };
  const fs::path target = dir_ / "picked.pcapng";
  selectRowOf(40000);
  dialogs.AnswerSave(target.string());
  extract();
  EXPECT_EQ(IdsIn(target), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_TRUE(dialogs.BoxTexts().empty());
  ASSERT_EQ(dialogs.Pickers().size(), 1u);
  EXPECT_EQ(dialogs.Pickers()[0].title, "Extract File");
  EXPECT_EQ(dialogs.Pickers()[0].filter, "PCAPng (*.pcapng)|*.pcapng|Any File (*.*)|*.*");
  // The other row into the same file: No keeps it, Yes replaces it.
  selectRowOf(443);
  dialogs.AnswerSave(target.string());
  dialogs.AnswerBox(BoxButton::No);
  extract();
  EXPECT_EQ(IdsIn(target), (std::vector<std::uint16_t>{1, 3, 5}));
  const QString totals = window.StatusPanel(1).text();
  ASSERT_EQ(totals.toStdString(), SelectionStatusText(1, 2, window.TCPModel().Totals(RowOf(443)).Bytes, window.Format()));
  dialogs.AnswerSave(target.string());
  dialogs.AnswerBox(BoxButton::Yes);
  extract();
  EXPECT_EQ(IdsIn(target), (std::vector<std::uint16_t>{2, 4}));
  const std::string question = "Do you want to overwrite \"" + target.string() + "\"?";
  EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{question, question}));
  // The status bar says what went where; the selection's totals stay beside it.
  EXPECT_EQ(window.StatusPanel(0).text().toStdString(), "Extracted 2 frames into 1 file: \"" + target.string() + "\"");
  EXPECT_EQ(window.StatusPanel(1).text(), totals);
  // Closed and opened again (over this set or another): the line says nothing of an earlier run.
  window.hide();
  ShowOnTCPPage(window);
  EXPECT_EQ(window.StatusPanel(0).text(), "");
  EXPECT_EQ(window.StatusPanel(0).toolTip(), "");
}

// The input damaged after its scan, as a capture cut in the middle or holding a record of an
// impossible length: the frames before the damage are extracted, the outcome keeps the damage
// in the tasks' words, and the window says it on its status bar and, since frames were lost, in
// a warning box.
TEST_F(ExtractRunnerRun, DamageInTheInputIsSaidWithWhatWasExtracted) {
  const std::string whole = test::ReadFileBytes(input_);
  // Where each packet block starts.
  std::vector<std::size_t> packets;
  for (std::size_t at = 0; at + 8 <= whole.size();) {
    const auto u32 = [&](std::size_t i) {
      std::uint32_t v = 0;
      for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<std::uint8_t>(whole[i + static_cast<std::size_t>(b)]);
      return v;
    };
    if (u32(at) == 6) packets.push_back(at);
    at += u32(at + 4);
  }
  ASSERT_EQ(packets.size(), 5u);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::uint16_t> extracted;  // of the row of port 40000: ids 1, 3, 5
    std::string damage;                    // how the damage record begins, after the file
  };
  std::string impossible = whole;
  impossible[packets[2] + 20] = static_cast<char>(0x2C);  // captured length 300 in its block
  impossible[packets[2] + 21] = static_cast<char>(0x01);
  const Case cases[] = {
      {"cut in the fourth frame", whole.substr(0, packets[3] + 20), {1, 3}, "frame 4 at offset " + FormatThousands(packets[3]) + ": truncated: "},
      {"the third frame's length impossible", impossible, {1, 5}, "frame 3 at offset " + FormatThousands(packets[2]) + ": corrupt: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(input_, std::ios::binary | std::ios::trunc) << c.bytes; }
    const fs::path target = dir_ / "damaged.pcapng";
    fs::remove(target);
    const ExtractSelection row = Select({RowOf(40000)});
    const ExtractOutcome outcome = ExtractRunner().Run(row, SingleFileParameters(row, target.string(), false));
    EXPECT_EQ(outcome.Result, ecWarning);
    EXPECT_EQ(outcome.Error, "");
    EXPECT_EQ(IdsIn(target), c.extracted);
    EXPECT_TRUE(outcome.DamageCostFrames);
    ASSERT_EQ(outcome.Damage.size(), 1u) << testing::PrintToString(outcome.Damage);
    const std::string line = "Error: \"" + input_.string() + "\": " + c.damage;
    EXPECT_EQ(outcome.Damage[0].rfind(line, 0), 0u) << outcome.Damage[0];
    EXPECT_EQ(ExtractDoneText(outcome, target.string()), "Extracted " + std::to_string(c.extracted.size()) +
                                                             " frames into 1 file: \"" + target.string() + "\" - " +
                                                             outcome.Damage[0]);

    // The window: the status bar and a warning box say it, and the log page gets the damage
    // with what was extracted.
    test::ScopedHome home;
    test::ScriptedDialogs dialogs;
    TFormConversationSummary window;
    std::vector<std::string> logged;
    window.SetOnLogLine([&logged](const std::string& logLine) { logged.push_back(logLine); });
    ShowOnTCPPage(window);
    SelectTCPRows(window, {40000});
    fs::remove(target);
    dialogs.AnswerSave(target.string());
    QTreeView& list = window.List(SummaryPage::TCPConversations);
    window.PrepareListMenu(SummaryPage::TCPConversations, list.visualRect(window.TCPModel().IndexOfRow(0)).center());
    window.MenuAction(SummaryMenuItem::ConversationExtractToSingleFile).trigger();
    EXPECT_EQ(IdsIn(target), c.extracted);
    const std::string status = window.StatusPanel(0).text().toStdString();
    EXPECT_NE(status.find(" - " + line), std::string::npos) << status;
    ASSERT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{status}));
    EXPECT_EQ(dialogs.Boxes().back().kind, BoxKind::Warning);
    ASSERT_EQ(logged.size(), 2u) << testing::PrintToString(logged);
    EXPECT_EQ(logged[0].rfind(line, 0), 0u) << logged[0];
    EXPECT_EQ(logged[1], status);

    // Too long for its panel, the text is shortened part by part: the end of the output's name
    // and the start of the damage (which input) stay in view, and so does the damage's end.
    auto& panel = dynamic_cast<StatusPanelLabel&>(window.StatusPanel(0));
    panel.resize(panel.fontMetrics().horizontalAdvance(panel.text()) * 3 / 5, panel.height());
    const std::string shown = panel.ShownText().toStdString();
    EXPECT_NE(shown, status);
    EXPECT_NE(shown.find(target.filename().string() + "\" - Error: \""), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with(outcome.Damage[0].substr(outcome.Damage[0].size() - 12))) << shown;
  }
  // Several records: the first, and how many more the log names.
  ExtractOutcome several;
  several.FramesWritten = 1;
  several.OutputFiles = {"/d/one.pcapng"};
  several.Damage = {"Error: \"/d/in.pcapng\": one", "Warning: \"/d/in.pcapng\": two", "Error: \"/d/in.pcapng\": three"};
  EXPECT_EQ(ExtractDoneText(several, "/d/one.pcapng"),
            "Extracted 1 frame into 1 file: \"/d/one.pcapng\" - Error: \"/d/in.pcapng\": one (2 more on the log)");
  // The log page gets every record the status bar counts, then what the status bar says.
  EXPECT_EQ(ExtractLogLines(several, "/d/one.pcapng"),
            (std::vector<std::string>{"Error: \"/d/in.pcapng\": one", "Warning: \"/d/in.pcapng\": two",
                                      "Error: \"/d/in.pcapng\": three",
                                      "Extracted 1 frame into 1 file: \"/d/one.pcapng\" - Error: \"/d/in.pcapng\": one "
                                      "(2 more on the log)"}));
  // A frame not extracted: the last one's text, which the count refers to the log; a failed run
  // says why after what it left.
  ExtractOutcome failed;
  failed.Result = ecFailure;
  failed.Error = "Error: output file \"/d/x/a.pcapng\" could not be created: File exists";
  failed.FrameErrors = 2;
  failed.LastFrameError = "Failed to sanitize frame #3: bad length";
  EXPECT_EQ(ExtractLogLines(failed, "/d/x/"),
            (std::vector<std::string>{"Error: Failed to sanitize frame #3: bad length",
                                      "Extraction stopped: no file written to \"/d/x/\" - 2 frames not extracted (see "
                                      "the log): Error: output file \"/d/x/a.pcapng\" could not be created: File exists"}));
}

TEST_F(ExtractRunnerRun, TheWindowWritesOneFilePerRowIntoTheDialogsFolder) {
  test::ScopedHome home;
  test::ScriptedDialogs dialogs;
  log::Enable((home.path() / "summary.log").string());
  TFormConversationSummary window;
  ShowOnTCPPage(window);
  const SummaryPage page = SummaryPage::TCPConversations;
  QTreeView& list = window.List(page);
  list.selectAll();
  const QString totals = window.StatusPanel(1).text();
  ASSERT_FALSE(totals.isEmpty());
  std::string proposed;
  const auto extract = [&] {
    window.PrepareListMenu(page, list.visualRect(window.TCPModel().IndexOfRow(0)).center());
    QTimer::singleShot(0, [&] {
      proposed = window.MultiFileDialog().TargetDirectory();
      window.MultiFileDialog().accept();
    });
    ASSERT_TRUE(window.MenuAction(SummaryMenuItem::ConversationExtractToMultipleFiles).isEnabled());
    window.MenuAction(SummaryMenuItem::ConversationExtractToMultipleFiles).trigger();
  };
  extract();
  ASSERT_TRUE(dialogs.BoxTexts().empty()) << dialogs.BoxTexts().front();
  // The folder beside the capture, "extract/"; the default pattern gives one file per row.
  const std::string folder = dir_.path().string() + "/extract/";
  EXPECT_EQ(proposed, folder);
  std::vector<std::vector<std::uint16_t>> written;
  for (const auto& entry : fs::directory_iterator(dir_ / "extract")) written.push_back(IdsIn(entry.path()));
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::vector<std::uint16_t>>{{1, 3, 5}, {2, 4}}));
  const std::string done = "Extracted 5 frames into 2 files in \"" + folder + "\"";
  EXPECT_EQ(window.StatusPanel(0).text().toStdString(), done);
  EXPECT_EQ(window.StatusPanel(1).text(), totals);

  // Again: the first file exists, so the run stops with the error naming it; nothing is replaced.
  extract();
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].kind, BoxKind::Error);
  const std::string error = dialogs.BoxTexts()[0];
  EXPECT_EQ(error.rfind("Error: output file \"" + folder, 0), 0u) << error;
  EXPECT_NE(error.find("\" could not be created: File exists. Frame 1 of \""), std::string::npos) << error;
  const std::string stopped = "Extraction stopped: no file written to \"" + folder + "\"";
  EXPECT_EQ(window.StatusPanel(0).text().toStdString(), stopped);
  EXPECT_EQ(window.StatusPanel(1).text(), totals);
  std::vector<std::vector<std::uint16_t>> after;
  for (const auto& entry : fs::directory_iterator(dir_ / "extract")) after.push_back(IdsIn(entry.path()));
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, written);
  log::Disable();
  const std::string logged = test::ReadFileBytes(home.path() / "summary.log");
  EXPECT_NE(logged.find(done), std::string::npos) << logged;
  // The log keeps the error whole, with the routine that raised it.
  EXPECT_NE(logged.find(stopped + ": Error: output file \"" + folder), std::string::npos) << logged;
}

TEST(SummaryOpenTexts, TheTemporaryNameTakesTheLabelAsAFileName) {
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"/tmp/Corvane/", ""}, "/tmp/Corvane/corvane_temp.pcapng"},
      {{"/tmp/Corvane/", "   "}, "/tmp/Corvane/corvane_temp.pcapng"},
      {{"/tmp/Corvane/", "a/b "}, "/tmp/Corvane/corvane_temp_a-b .pcapng"},
      {{"/tmp/Corvane/", " site"}, "/tmp/Corvane/corvane_temp_ site.pcapng"},
      // A folder chosen without its slash still gets the file inside.
      {{"/tmp/own", "x"}, "/tmp/own/corvane_temp_x.pcapng"},
  };
  for (const auto& [input, name] : cases) EXPECT_EQ(OpenTemporaryFileName(input.first, input.second), name);
  EXPECT_EQ(IPLookupAddress("2001:db8::1"), "http://ip-api.com/#2001:db8::1");
}

class SummaryOpen : public ExtractRunnerRun {
protected:
  void SetUp() override {
    ExtractRunnerRun::SetUp();
    window_.SetTempPath((dir_ / "temp").string() + "/");
    fs::create_directory(dir_ / "temp");
    window_.SetUrlOpener([this](const QUrl& url) {
      opened_.push_back(url.toString().toStdString());
      return openerAnswer_;
    });
    ShowOnTCPPage(window_);
  }
  void TearDown() override { SetWindowLabel(""); }
  void Open() {
    QTreeView& list = window_.List(SummaryPage::TCPConversations);
    window_.PrepareListMenu(SummaryPage::TCPConversations, list.visualRect(window_.TCPModel().IndexOfRow(0)).center());
    window_.MenuAction(SummaryMenuItem::ConversationOpen).trigger();
  }

  test::ScopedHome home_;
  test::ScriptedDialogs dialogs_;
  TFormConversationSummary window_;
  std::vector<std::string> opened_;
  bool openerAnswer_ = true;
};

TEST_F(SummaryOpen, OneRowIsWrittenToTheTemporaryFileAndHandedToTheOpener) {
  const fs::path temporary = dir_ / "temp" / "corvane_temp.pcapng";
  SelectTCPRows(window_, {40000, 443});
  Open();
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(fs::exists(temporary));

  SelectTCPRows(window_, {40000});
  Open();
  EXPECT_EQ(IdsIn(temporary), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(opened_, (std::vector<std::string>{"file://" + temporary.string()}));
  // The other row: the same file, now with its frames.
  SelectTCPRows(window_, {443});
  Open();
  EXPECT_EQ(IdsIn(temporary), (std::vector<std::uint16_t>{2, 4}));
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_TRUE(dialogs_.BoxTexts().empty()) << dialogs_.BoxTexts().front();
  // A double click opens the row clicked.
  SelectTCPRows(window_, {40000});
  QTreeView& list = window_.List(SummaryPage::TCPConversations);
  emit list.doubleClicked(list.selectionModel()->selectedRows().front());
  EXPECT_EQ(IdsIn(temporary), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(opened_.size(), 3u);

  // With a label, its own file; without an application for PCAPng files the box says so and
  // where the frames are.
  SetWindowLabel("a/b ");
  openerAnswer_ = false;
  Open();
  const fs::path labelled = dir_ / "temp" / "corvane_temp_a-b .pcapng";
  EXPECT_EQ(IdsIn(labelled), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(dialogs_.BoxTexts(), (std::vector<std::string>{NoPCAPngApplicationText(labelled.string())}));
  EXPECT_EQ(dialogs_.Boxes().back().kind, BoxKind::Warning);
  EXPECT_EQ(window_.StatusPanel(0).text().toStdString(), "Extracted 3 frames into 1 file: \"" + labelled.string() + "\"");
}

TEST(SummaryOpenTexts, WithoutAnApplicationTheMessageNamesTheWrittenFile) {
  EXPECT_EQ(NoPCAPngApplicationText("/tmp/Corvane/corvane_temp.pcapng"),
            "No application is registered for PCAPng files, so the frames could not be opened. They were written to "
            "\"/tmp/Corvane/corvane_temp.pcapng\".");
}

TEST_F(SummaryOpen, AnUnwritableTemporaryFolderAsksForAnother) {
  window_.SetTempPath((dir_ / "missing").string() + "/");
  SelectTCPRows(window_, {40000});
  // Cancelled: nothing written.
  Open();
  EXPECT_EQ(dialogs_.BoxTexts(), (std::vector<std::string>{"Please select a temporary path to write the file",
                                                           "Path does not allow creating files, aborting"}));
  ASSERT_EQ(dialogs_.Pickers().size(), 1u);
  EXPECT_EQ(dialogs_.Pickers()[0].title, "Select temporary path");
  EXPECT_TRUE(opened_.empty());
  // A folder chosen: taken, with its slash, for the rest of the run.
  dialogs_.Clear();
  fs::create_directory(dir_ / "chosen");
  dialogs_.AnswerFolder((dir_ / "chosen").string());
  Open();
  EXPECT_EQ(window_.TempPath(), (dir_ / "chosen").string() + "/");
  EXPECT_EQ(IdsIn(dir_ / "chosen" / "corvane_temp.pcapng"), (std::vector<std::uint16_t>{1, 3, 5}));
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_EQ(dialogs_.BoxTexts(), (std::vector<std::string>{"Please select a temporary path to write the file"}));
}

TEST_F(SummaryOpen, TheLookupHandsTheClickedAddressToTheOpener) {
  QTreeView& list = window_.List(SummaryPage::TCPConversations);
  int addressColumn = -1;
  for (int column = 0; column < window_.TCPModel().ColumnTotal(); ++column)
    if (window_.TCPModel().ColumnHeader(column) == "Address A") addressColumn = column;
  ASSERT_GE(addressColumn, 0);
  const QModelIndex cell = window_.TCPModel().IndexOfRow(0).siblingAtColumn(addressColumn);
  list.scrollTo(cell);
  window_.PrepareListMenu(SummaryPage::TCPConversations, list.visualRect(cell).center());
  ASSERT_TRUE(window_.MenuAction(SummaryMenuItem::ConversationLookup).isVisible());
  window_.MenuAction(SummaryMenuItem::ConversationLookupIPAPI).trigger();
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://ip-api.com/#" + cell.data().toString().toStdString()}));
  EXPECT_TRUE(dialogs_.BoxTexts().empty());
}

TEST_F(SummaryOpen, TheWindowStaysOpenWhileItExtractsOrExports) {
  // Inside the command's first repaint: closing, Escape and reject are refused.
  std::vector<bool> visibleAfter;
  const auto tryToClose = [&] {
    QTimer::singleShot(0, &window_, [&] {
      EXPECT_TRUE(window_.Working());
      window_.close();
      visibleAfter.push_back(window_.isVisible());
      QTest::keyClick(&window_, Qt::Key_Escape);
      visibleAfter.push_back(window_.isVisible());
      window_.reject();
      visibleAfter.push_back(window_.isVisible());
    });
  };
  SelectTCPRows(window_, {40000});
  tryToClose();
  Open();
  dialogs_.AnswerSave((dir_ / "list.csv").string());
  tryToClose();
  window_.ExportListToCsv(SummaryPage::TCPConversations);
  EXPECT_EQ(visibleAfter, std::vector<bool>(6, true));
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(fs::exists(dir_ / "list.csv"));
  EXPECT_FALSE(window_.Working());
  // Idle again: Escape closes.
  QTest::keyClick(&window_, Qt::Key_Escape);
  EXPECT_FALSE(window_.isVisible());
}

}  // namespace
}  // namespace vvd::desktop
