// The summary's extractions on small real captures of the corpus, through ExtractRunner as the
// window drives it: chosen TCP and UDP rows give files holding exactly those conversations'
// frames, byte for byte as our loader reads them from the input and in input order; one file
// per row with the multi-file dialog's default pattern; truncation after layer 4 cuts every
// frame right behind its TCP or UDP header.
//
// What a row's frames are is taken from the input itself: every frame read and parsed, and its
// innermost IP pair with the ports of the TCP or UDP header behind it compared with the row's.
// Rows whose pair of sockets names several sessions, or whose frame count the parse does not
// confirm (tunnels, fragments), are not chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/summary/display_filter_text.h"
#include "desktop/summary/extract_runner.h"
#include "desktop/summary/summary_list_model.h"
#include "desktop/support/summary_lists.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/capture_frame_walk.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "parser/tcp_parser.h"
#include "parser/udp_parser.h"
#include "support/test_support.h"
#include "tasks/set_storage.h"

namespace vvd::desktop {
namespace {

namespace fs = std::filesystem;
using test::Listed;

// The multi-file dialog's pattern as it opens.
constexpr const char* kDefaultPattern = "<sourceip>.<sourceport>-<destinationip>.<destinationport>.pcapng";

// One frame of the input: its bytes and, when it carries TCP or UDP, its sockets and where the
// transport header ends.
struct InputFrame {
  std::string Bytes;
  std::uint8_t Protocol = 0;  // 6 or 17; 0 for neither
  std::string Source, Destination;
  std::uint16_t SourcePort = 0, DestinationPort = 0;
  std::size_t TransportEnd = 0;
};

std::vector<std::string> FrameBytes(const fs::path& path) {
  std::vector<std::string> frames;
  auto loader = CreateTraceLoader(path.string(), 0, cfUnknown);
  if (!loader) return frames;
  for (const auto& frame : test::ReadAllFrames(*loader).frames) frames.push_back(frame.bytes);
  return frames;
}

std::vector<InputFrame> ReadInput(const fs::path& path) {
  std::vector<InputFrame> frames;
  auto loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader || !loader->openFile()) return frames;
  tParseMaster master;
  loader->readTraceFileheader();
  ForEachLoaderFrame(*loader, [&](const tRawFrame& read) {
    const tRawFrame* raw = &read;
    InputFrame frame;
    frame.Bytes.assign(reinterpret_cast<const char*>(raw->Bytes().data()), raw->Bytes().size());
    master.parseFrame(*raw, ppmParseAll);
    std::string source, destination;
    for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
      if (const auto* ipv4 = master.getParserAs<tIPv4Parser>(k)) {
        source = ipv4->Source().ValueAsString();
        destination = ipv4->Destination().ValueAsString();
      } else if (const auto* ipv6 = master.getParserAs<tIPv6Parser>(k)) {
        source = ipv6->Source().ValueAsString();
        destination = ipv6->Destination().ValueAsString();
      } else if (const auto* tcp = master.getParserAs<tTCPParser>(k)) {
        frame = {frame.Bytes, 6, source, destination, tcp->SourcePort(), tcp->DestinationPort(),
                 tcp->FrameOffset() + std::size_t{tcp->HeaderLength()}};
        break;
      } else if (const auto* udp = master.getParserAs<tUDPParser>(k)) {
        frame = {frame.Bytes, 17, source, destination, udp->SourcePort(), udp->DestinationPort(),
                 udp->FrameOffset() + std::size_t{8}};
        break;
      }
    }
    frames.push_back(std::move(frame));
  });
  return frames;
}

bool OfRow(const InputFrame& frame, std::uint8_t protocol, const DisplayFilterRow& row) {
  if (frame.Protocol != protocol) return false;
  return (frame.Source == row.AddressA && frame.SourcePort == row.PortA && frame.Destination == row.AddressB &&
          frame.DestinationPort == row.PortB) ||
         (frame.Source == row.AddressB && frame.SourcePort == row.PortB && frame.Destination == row.AddressA &&
          frame.DestinationPort == row.PortA);
}

// A small capture, its storage and list models, and the rows the test may choose.
struct Capture {
  fs::path Path;
  tTracefileList Files;
  tConversationStorage Storage;
  std::vector<InputFrame> Input;
  std::unique_ptr<SummaryListModel> TCP, UDP;
  std::vector<int> TCPRows, UDPRows;  // rows whose frames the parse confirms

  // The input frames of the rows, in input order.
  std::vector<std::string> FramesOf(const SummaryListModel& model, std::uint8_t protocol, std::vector<int> rows) const {
    std::vector<std::string> frames;
    for (const InputFrame& frame : Input)
      for (const int row : rows)
        if (OfRow(frame, protocol, model.FilterRow(row))) {
          frames.push_back(frame.Bytes);
          break;
        }
    return frames;
  }
};

std::vector<int> ConfirmedRows(const Capture& capture, const SummaryListModel& model, std::uint8_t protocol) {
  std::map<std::string, int> sessionsOfSockets;
  const auto key = [&](int row) {
    const DisplayFilterRow r = model.FilterRow(row);
    return r.AddressA + "|" + std::to_string(r.PortA) + "|" + r.AddressB + "|" + std::to_string(r.PortB);
  };
  for (int row = 0; row < model.ShownCount(); ++row) ++sessionsOfSockets[key(row)];
  std::vector<int> rows;
  for (int row = 0; row < model.ShownCount(); ++row) {
    if (sessionsOfSockets[key(row)] != 1) continue;
    const auto frames = capture.FramesOf(model, protocol, {row});
    if (!frames.empty() && static_cast<std::int64_t>(frames.size()) == model.Totals(row).Frames) rows.push_back(row);
  }
  return rows;
}

// Up to three small captures of the corpus with at least two confirmed TCP rows.
const std::vector<std::unique_ptr<Capture>>& Captures() {
  static const std::vector<std::unique_ptr<Capture>> captures = [] {
    std::vector<std::unique_ptr<Capture>> found;
    for (const fs::path& path : test::CorpusCaptures(test::DecodedIntact)) {
      std::error_code error;
      const auto size = fs::file_size(path, error);
      if (error || size > 256 * 1024 || size < 1024) continue;
      auto capture = std::make_unique<Capture>();
      capture->Path = path;
      try {
        capture->Files.addFile(test::ListEntry(path));
        test::FillStorageFromSet(capture->Files, capture->Storage);
      } catch (const std::exception&) {
        continue;
      }
      if (capture->Storage.GetTCPConversationCount() < 2) continue;
      capture->Input = ReadInput(path);
      capture->TCP = Listed(SummaryPage::TCPConversations, capture->Storage);
      capture->UDP = Listed(SummaryPage::UDPConversations, capture->Storage);
      capture->TCPRows = ConfirmedRows(*capture, *capture->TCP, 6);
      capture->UDPRows = ConfirmedRows(*capture, *capture->UDP, 17);
      if (capture->TCPRows.size() < 2) continue;
      found.push_back(std::move(capture));
      if (found.size() == 3) break;
    }
    return found;
  }();
  return captures;
}

ExtractSelection Select(Capture& capture, const SummaryListModel& model, const std::vector<int>& rows,
                        tFilterSet& filters) {
  filters.Clear();
  ExtractSelection selection{&capture.Files, &capture.Storage, &filters, {}, model.Page(), 0};
  tInterfaceFileIDList interfaces;
  for (const int row : rows) {
    filters.AddFilter(model.RowFrameFilter(row, interfaces));
    selection.Interfaces = MergeInterfaceFileIDLists(selection.Interfaces, interfaces);
    selection.TotalFrames += model.Totals(row).Frames;
  }
  return selection;
}

class SummaryExtractCorpus : public testing::Test {
protected:
  void SetUp() override {
    if (Captures().empty()) GTEST_SKIP() << "no small capture with two TCP conversations in the corpus";
  }
  test::TempDir dir_;
  tFilterSet filters_;
};

TEST_F(SummaryExtractCorpus, ChosenRowsGiveExactlyTheirFramesInOneFile) {
  for (const auto& capture : Captures()) {
    SCOPED_TRACE(capture->Path.string());
    const int first = capture->TCPRows.front();
    const int last = capture->TCPRows.back();
    struct Case {
      const SummaryListModel* Model;
      std::uint8_t Protocol;
      std::vector<int> Rows;
    };
    std::vector<Case> cases = {{capture->TCP.get(), 6, {first}}, {capture->TCP.get(), 6, {last, first}}};
    if (!capture->UDPRows.empty()) cases.push_back({capture->UDP.get(), 17, {capture->UDPRows.front()}});
    for (const Case& c : cases) {
      const fs::path target = dir_ / "single.pcapng";
      const ExtractSelection selection = Select(*capture, *c.Model, c.Rows, filters_);
      const ExtractOutcome outcome = ExtractRunner().Run(selection, SingleFileParameters(selection, target.string(), true));
      ASSERT_EQ(outcome.Error, "");
      EXPECT_EQ(outcome.LastSourceFile, capture->Path.string());
      const auto expected = capture->FramesOf(*c.Model, c.Protocol, c.Rows);
      const auto written = FrameBytes(target);
      EXPECT_EQ(written.size(), expected.size()) << "rows " << c.Rows.size() << " protocol " << int{c.Protocol};
      EXPECT_TRUE(written == expected) << "the frames differ from the input's";
    }
  }
}

TEST_F(SummaryExtractCorpus, OneFilePerRowWithTheDefaultPatternAndCutAfterLayerFour) {
  for (const auto& capture : Captures()) {
    SCOPED_TRACE(capture->Path.string());
    const std::vector<int> rows = {capture->TCPRows[0], capture->TCPRows[1]};
    const ExtractSelection selection = Select(*capture, *capture->TCP, rows, filters_);
    // Typed without a trailing "/": the files go inside the folder.
    const fs::path folder = dir_ / ("rows-" + capture->Path.stem().string());
    ExtractOutcome outcome = ExtractRunner().Run(selection, PerRowParameters(selection, folder.string(), kDefaultPattern, 0));
    ASSERT_EQ(outcome.Error, "");
    std::vector<std::vector<std::string>> written;
    for (const auto& entry : fs::directory_iterator(folder)) written.push_back(FrameBytes(entry.path()));
    std::vector<std::vector<std::string>> expected = {capture->FramesOf(*capture->TCP, 6, {rows[0]}),
                                                      capture->FramesOf(*capture->TCP, 6, {rows[1]})};
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written.size(), 2u);
    EXPECT_TRUE(written == expected) << "one file per row, each with exactly its row's frames";

    // Cut after layer 4: each frame ends with its TCP header, the headers before it kept.
    const fs::path cut = dir_ / ("cut-" + capture->Path.stem().string());
    outcome = ExtractRunner().Run(selection, PerRowParameters(selection, cut.string(), kDefaultPattern, 4));
    ASSERT_EQ(outcome.Error, "");
    std::vector<std::string> cutFrames;
    for (const auto& entry : fs::directory_iterator(cut))
      for (std::string& frame : FrameBytes(entry.path())) cutFrames.push_back(std::move(frame));
    std::vector<const InputFrame*> originals;
    for (const InputFrame& frame : capture->Input)
      if (OfRow(frame, 6, capture->TCP->FilterRow(rows[0])) || OfRow(frame, 6, capture->TCP->FilterRow(rows[1])))
        originals.push_back(&frame);
    ASSERT_EQ(cutFrames.size(), originals.size());
    std::multiset<std::string> expectedCut;
    std::size_t cutSizes = 0;
    for (const InputFrame* frame : originals) {
      const std::size_t end = std::min(frame->TransportEnd, frame->Bytes.size());
      cutSizes += frame->Bytes.size() - end;
      expectedCut.insert(frame->Bytes.substr(0, 12));
    }
    std::multiset<std::string> gotHeads;
    std::size_t gotSizes = 0, inputSizes = 0;
    for (const std::string& frame : cutFrames) {
      gotHeads.insert(frame.substr(0, 12));
      gotSizes += frame.size();
    }
    for (const InputFrame* frame : originals) inputSizes += frame->Bytes.size();
    EXPECT_EQ(gotHeads, expectedCut) << "the link-layer addresses are kept";
    EXPECT_EQ(gotSizes, inputSizes - cutSizes) << "every payload is cut, nothing else";
  }
}

}  // namespace
}  // namespace vvd::desktop
