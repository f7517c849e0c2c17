// Every frame of every capture of the corpus, parsed and rebuilt through the rebuild driver with
// nothing changed, gives its original bytes and wire length back. Every layer whose kind has an
// assembler is written by it; the others are copied. A frame that cannot come back exactly must
// differ only where a named reason below explains it (each run of differing bytes on its own);
// any other difference, or a rebuild that throws, fails the test with its file and frame.
//
// Prints one summary line (files, frames, frames identical, frames explained) and the count of
// layers written per kind; with VVD_CORPUS_DETAILS set, the count and examples of each reason.
//
// A new assembler joins the test by its entry in the assembler table. A difference that is
// right by design gets a named explanation in kExplanations, never a wider comparison.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/frame_rebuilder.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/header_layouts.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// One run of bytes that differ, inside one layer (offsets in the layer).
struct tDifference {
  const tRebuildLayer* layer = nullptr;  // null: outside every layer (payload, trailer)
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// Why a difference is right; empty when this explanation does not apply. rebuilt: the layer's
// bytes as written.
using tExplanation = std::string_view (*)(const tParseMaster& master, std::span<const std::uint8_t> rebuilt,
                                          const tDifference& difference);

bool Within(const tDifference& d, std::uint32_t offset, std::uint32_t size) {
  return d.offset >= offset && d.offset + d.length <= offset + size;
}

// The header checksum was wrong in the capture (often 0, left to the network card); the
// assembler writes the one the parser computed over the original header.
std::string_view IPv4ChecksumWrongInCapture(const tParseMaster& master, std::span<const std::uint8_t> rebuilt,
                                            const tDifference& d) {
  using F = layout::IPv4::Checksum;
  if (d.layer == nullptr || d.layer->Kind != pkIPv4 || !Within(d, F::Offset, F::Size)) return {};
  if (master.getParserCRCOkayByIndex(d.layer->ChainIndex)) return {};
  const auto& parser = ParserAs<pkIPv4>(*d.layer->Parser);
  if (GetField<F>(ByteCursor(rebuilt)) != parser.CalculatedChecksum()) return {};
  return "IPv4 header checksum wrong in the capture, recomputed";
}

// The same for an ICMP or ICMPv6 message: its checksum (the assemblers compute it unless told
// otherwise) was wrong in the capture.
std::string_view ICMPChecksumWrongInCapture(const tParseMaster& master, std::span<const std::uint8_t> rebuilt,
                                            const tDifference& d) {
  using F = layout::ICMP::Checksum;
  if (d.layer == nullptr || (d.layer->Kind != pkICMPv4 && d.layer->Kind != pkICMPv6) || !Within(d, F::Offset, F::Size))
    return {};
  if (master.getParserCRCOkayByIndex(d.layer->ChainIndex)) return {};
  // The message was checksummed (the whole of it captured), so the new value is a computed one.
  const bool computed = d.layer->Kind == pkICMPv4 ? !ParserAs<pkICMPv4>(*d.layer->Parser).ChecksumHeader().empty()
                                                  : !ParserAs<pkICMPv6>(*d.layer->Parser).ChecksumHeader().empty();
  if (!computed || rebuilt.size() < F::End) return {};
  return d.layer->Kind == pkICMPv4 ? "ICMP checksum wrong in the capture, recomputed"
                                   : "ICMPv6 checksum wrong in the capture, recomputed";
}

constexpr tExplanation kExplanations[] = {
    IPv4ChecksumWrongInCapture,
    ICMPChecksumWrongInCapture,
};

struct tTotals {
  std::int64_t files = 0;
  std::int64_t frames = 0;
  std::int64_t identical = 0;
  std::map<std::string, std::int64_t> explained;
  std::map<std::string, std::vector<std::string>> explainedExamples;
  std::map<std::string, std::int64_t> unexplained;
  std::vector<std::string> unexplainedExamples;
  std::map<std::string_view, std::int64_t> layersWritten;  // by kind name
};

// The runs of differing bytes of two frames of equal length, each assigned to its layer.
std::vector<tDifference> Differences(std::span<const std::uint8_t> original, std::span<const std::uint8_t> rebuilt,
                                     std::span<const tRebuildLayer> layers) {
  std::vector<tDifference> runs;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (original[i] == rebuilt[i]) continue;
    const tRebuildLayer* owner = nullptr;
    for (const tRebuildLayer& layer : layers)
      if (i >= layer.NewOffset && i < std::size_t{layer.NewOffset} + layer.NewSize) owner = &layer;
    const std::uint32_t offset = static_cast<std::uint32_t>(owner ? i - owner->NewOffset : i);
    if (!runs.empty() && runs.back().layer == owner && runs.back().offset + runs.back().length == offset)
      ++runs.back().length;
    else
      runs.push_back({owner, offset, 1});
  }
  return runs;
}

std::string Describe(const tDifference& d) {
  if (d.layer == nullptr) return "bytes after the layers differ";
  const std::string name = d.layer->Kind ? std::string(ProtocolInfo(*d.layer->Kind).Name) : "?";
  return name + " differs at " + std::to_string(d.offset) + " (" + std::to_string(d.length) + " bytes)";
}

// Empty when the frame comes back; otherwise the reasons (explained) or a pattern (not).
struct tVerdict {
  bool identical = false;
  std::string reason;
  std::string pattern;
};

tVerdict Check(const tRawFrame& frame, const tParseMaster& master, tFrameRebuilder& rebuilder) {
  tVerdict verdict;
  std::span<const std::uint8_t> rebuilt;
  try {
    rebuilder.prepare(master);
    rebuilt = rebuilder.build();
  } catch (const std::exception& error) {
    verdict.pattern = std::string("rebuild failed: ") + error.what();
    return verdict;
  }
  const std::span<const std::uint8_t> original = frame.Bytes();
  if (rebuilder.WireLength() != frame.WireSize()) {
    verdict.pattern = "wire length " + std::to_string(rebuilder.WireLength()) + " instead of " +
                      std::to_string(frame.WireSize());
    return verdict;
  }
  if (rebuilt.size() != original.size()) {
    verdict.pattern = "length " + std::to_string(rebuilt.size()) + " instead of " + std::to_string(original.size());
    return verdict;
  }
  const std::vector<tDifference> runs = Differences(original, rebuilt, rebuilder.Layers());
  if (runs.empty()) {
    verdict.identical = true;
    return verdict;
  }
  for (const tDifference& run : runs) {
    std::string_view why;
    const std::span<const std::uint8_t> layerBytes =
        run.layer ? rebuilt.subspan(run.layer->NewOffset, run.layer->NewSize) : rebuilt;
    for (const tExplanation explain : kExplanations)
      if (why = explain(master, layerBytes, run); !why.empty()) break;
    if (why.empty()) {
      verdict.pattern = Describe(run);
      return verdict;
    }
    if (verdict.reason.find(why) == std::string::npos) verdict.reason += (verdict.reason.empty() ? "" : "; ") + std::string(why);
  }
  return verdict;
}

void RebuildFile(const fs::path& path, tParseMaster& master, tFrameRebuilder& rebuilder, tTotals& totals) {
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader) return;
  const std::string relative = fs::relative(path, test::CorpusRoot()).string();
  ++totals.files;
  std::int64_t index = 0;
  // Damaged files end where their reader stops; the frames before were rebuilt. What the parse
  // master throws fails the test.
  test::ReadBatchesToDamage(*loader, [&] {
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      if (frame == nullptr) continue;
      ++index;
      ++totals.frames;
      master.parseFrame(*frame, ppmParseAll);
      tVerdict verdict = Check(*frame, master, rebuilder);
      for (const tRebuildLayer& layer : rebuilder.Layers()) {
        if (layer.Assembler != nullptr) ++totals.layersWritten[ProtocolInfo(*layer.Kind).Name];
        // The link layer's and IP's assemblers write every such layer whose header fits its
        // place (one that reaches into the next layer is copied by design): a layer copied as
        // it was would come back the same and hide an assembler left out.
        if (layer.Assembler == nullptr && layer.Kind && !layer.Dropped && layer.Parser != nullptr &&
            layer.Parser->LayerSize() <= layer.Span &&
            (*layer.Kind == pkEthernet || *layer.Kind == pkIPv4 || *layer.Kind == pkIPv6))
          verdict = {false, "", std::string(ProtocolInfo(*layer.Kind).Name) + " copied, not written by its assembler"};
      }
      const std::string where = relative + " #" + std::to_string(index);
      if (verdict.identical) {
        ++totals.identical;
      } else if (!verdict.reason.empty()) {
        ++totals.explained[verdict.reason];
        auto& examples = totals.explainedExamples[verdict.reason];
        if (examples.size() < 3) examples.push_back(where);
      } else if (totals.unexplained[verdict.pattern]++ == 0) {
        totals.unexplainedExamples.push_back(where + ": " + verdict.pattern);
      }
    }
    return true;
  });
}

TEST(RebuildCorpus, EveryFrameComesBackUnchangedOrDiffersForANamedReason) {
  if (!fs::is_directory(test::CorpusRoot())) GTEST_SKIP() << "no corpus at " << test::CorpusRoot();
  tTotals totals;
  tParseMaster master;
  tFrameRebuilder rebuilder;
  for (const fs::path& path : test::CorpusCaptures()) RebuildFile(path, master, rebuilder, totals);

  std::int64_t explained = 0;
  for (const auto& [reason, count] : totals.explained) explained += count;
  std::printf("rebuild corpus: %lld files, %lld frames, %lld identical, %lld differ for a named reason\n",
              static_cast<long long>(totals.files), static_cast<long long>(totals.frames),
              static_cast<long long>(totals.identical), static_cast<long long>(explained));
  std::string written;
  for (const auto& [kind, count] : totals.layersWritten)
    written += (written.empty() ? "" : ", ") + std::string(kind) + " " + std::to_string(count);
  std::printf("  layers written by their assembler: %s\n", written.c_str());
  for (const auto& [reason, count] : totals.explained) {
    std::printf("  %s: %lld\n", reason.c_str(), static_cast<long long>(count));
    if (std::getenv("VVD_CORPUS_DETAILS") != nullptr)
      for (const std::string& example : totals.explainedExamples[reason]) std::printf("    e.g. %s\n", example.c_str());
  }
  for (const auto& [pattern, count] : totals.unexplained)
    std::printf("  NOT EXPLAINED %6lld  %s\n", static_cast<long long>(count), pattern.c_str());
  for (const std::string& example : totals.unexplainedExamples) std::printf("    e.g. %s\n", example.c_str());

  EXPECT_TRUE(totals.unexplained.empty()) << totals.unexplained.size() << " kinds of difference, first: "
                                          << (totals.unexplainedExamples.empty() ? "" : totals.unexplainedExamples.front());
  if (totals.frames == 0) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no frame";
}

}  // namespace
}  // namespace vvd
