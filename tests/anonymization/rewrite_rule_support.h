#pragma once
// What the tests of the layer rules share: frames of any link type made from bytes, a sanitiser
// over a run in memory, and tshark (see HaveTshark) as an independent reader of the sanitised frames.
#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager_support.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd::test {

using RuleBytes = std::vector<std::uint8_t>;

// The bytes of a followed by those of b.
inline RuleBytes Join(RuleBytes a, const RuleBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::unique_ptr<tRawFrame> FrameOfLinkType(const RuleBytes& bytes, std::uint32_t linkType = 1) {
  tTimingDetails timing;
  timing.AbsoluteTime = DateTime{1'699'920'000};
  timing.TraceTicks = 80'000'000'000;
  tWireDetails wire;
  wire.LinkType = linkType;
  wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  wire.WireSize = wire.CaptureSize;
  tFileFrameLocation position;
  position.initialize(1, 1, 0);
  return tRawFrame::Create(timing, wire, position, std::span<const std::uint8_t>(bytes));
}

// A sanitiser over a run in memory with a seeded generator; the run's manager answers what the
// frames' values were replaced by (its answers stay the same for the run).
struct RuleSanitizing {
  explicit RuleSanitizing(tAnonymizeParameters p = MemoryRun()) : params(std::move(p)), run(params) {}
  RuleBytes operator()(const RuleBytes& bytes, std::uint32_t linkType = 1) {
    tFrameSanitizer sanitizer(params, *run);
    const auto out = sanitizer.getSanitizedFrame(*FrameOfLinkType(bytes, linkType));
    if (out == nullptr) return {};
    return {out->Bytes().begin(), out->Bytes().end()};
  }
  tReplacementManager& manager() { return *run; }
  tAnonymizeParameters params;
  ManagerRun run;
};

// The fields tshark decodes from each frame (one line per frame, fields separated by "|", a
// field's occurrences by ","), with UDP and IPv4 checksums verified. Extra: further options.
inline std::vector<std::string> TsharkFields(const std::vector<RuleBytes>& frames, std::uint32_t linkType,
                                             const std::vector<std::string>& fields, const std::string& extra = {}) {
  TempDir dir;
  const auto path = dir / "frames.pcap";
  {
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t header[6] = {0xA1B2C3D4u, 0x00040002u, 0, 0, 262144, linkType};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::uint32_t second = 0;
    for (const RuleBytes& frame : frames) {
      const auto size = static_cast<std::uint32_t>(frame.size());
      const std::uint32_t record[4] = {++second, 0, size, size};
      out.write(reinterpret_cast<const char*>(record), sizeof record);
      out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
  }
  std::string command = "tshark -r '" + path.string() +
                        "' -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE " + extra + " -T fields -E separator='|'";
  for (const std::string& field : fields) command += " -e " + field;
  const ProgramRun run = RunProgram("/bin/sh", {"-c", command + " 2>/dev/null"});
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace vvd::test
