// Frames of the corpus rebuilt with changed addresses (IPv4 and IPv6 addresses, the client
// address of DHCP) and every checksum computed: read back by the parse master and by tshark as
// an independent reader, every length and checksum that was right in the capture is right in
// the rebuilt frame, and no frame tshark read whole is malformed. (Ports are changed by the
// assemblers' own tests; here they would turn the dissectors around.)
//
// Ethernet frames captured whole (a sliced frame has no checksum to check) from the corpus, at
// most kMaxFramesPerFile of each file (so that every file has its turn, not only the first
// ones) and kMaxFrames in all; tshark reads the originals and the rebuilt frames from two
// capture files, and each checksum status that was good must stay good.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/dhcp_assembler.h"
#include "assembly/frame_rebuilder.h"
#include "assembly/ip_assemblers.h"
#include "assembly/tcp_assembler.h"
#include "assembly/udp_assembler.h"
#include "loader/loader_factory.h"
#include "loader/loader_test_helpers.h"
#include "parser/ip_parsers.h"
#include "parser/parse_master.h"
#include "support/child_process.h"
#include "support/ethernet_pcap.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFrames = 40000;
constexpr std::size_t kMaxFramesPerFile = 40;

using PcapFile = test::EthernetPcapFile;

// Changes addresses as a rebuild of a real capture does (both ends of a conversation alike, so
// that its frames stay one conversation) and clears every keep mark. The addresses
// of an IP layer whose payload the parser did not take apart stay: the checksums inside could
// not follow them.
void Change(tFrameRebuilder& rebuilder) {
  const std::span<tRebuildLayer> layers = rebuilder.Layers();
  for (tRebuildLayer& layer : layers) {
    if (layer.Assembler == nullptr || !layer.Kind) continue;
    if ((*layer.Kind == pkIPv4 || *layer.Kind == pkIPv6) && &layer == &layers.back()) continue;
    switch (*layer.Kind) {
      case pkIPv4: {
        auto& ip = AssemblerAs<pkIPv4>(*layer.Assembler);
        tIPv4Address source = ip.Source();
        tIPv4Address destination = ip.Destination();
        source.ValueAsLong ^= 0x00010001u;
        destination.ValueAsLong ^= 0x00010001u;
        ip.setSource(source);
        ip.setDestination(destination);
        break;
      }
      case pkIPv6: {
        auto& ip = AssemblerAs<pkIPv6>(*layer.Assembler);
        tIPv6Address source = ip.Source();
        tIPv6Address destination = ip.Destination();
        source.ValueAsWordStruct[7] ^= 0x0101u;
        destination.ValueAsWordStruct[7] ^= 0x0101u;
        ip.setSource(source);
        ip.setDestination(destination);
        break;
      }
      case pkTCP: {
        AssemblerAs<pkTCP>(*layer.Assembler).setDoNotRecalculateCRC(false);
        break;
      }
      case pkUDP: {
        AssemblerAs<pkUDP>(*layer.Assembler).setDoNotRecalculateCRC(false);
        break;
      }
      case pkDHCPv4: {
        auto& dhcp = AssemblerAs<pkDHCPv4>(*layer.Assembler);
        tIPv4Address client = dhcp.YourClientIPAddress();
        client.ValueAsLong ^= 0x00000101u;
        dhcp.setYourClientIPAddress(client);
        break;
      }
      default: break;
    }
  }
}

bool Fragmented(const tParseMaster& master) {
  for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
    const auto kind = ProtocolKindOf(master.getParserTypeByIndex(k));
    if (kind == pkIPv6Fragment) return true;
    if (kind == pkIPv4 && ParserAs<pkIPv4>(*master.getParserByIndex(k)).IsFragment()) return true;
  }
  return false;
}

// The protocols tshark finds in each frame, the checksum statuses it gives ("0" bad, "1" good,
// "2" unverified), and whether it found the frame malformed.
std::vector<std::string> TsharkStatuses(const fs::path& file) {
  const test::ProgramRun run = test::RunProgram(
      "/bin/sh", {"-c", "tshark -r '" + file.string() +
                            "' -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE -o ip.check_checksum:TRUE -T fields "
                            "-e frame.protocols -e ip.checksum.status -e tcp.checksum.status -e udp.checksum.status "
                            "-e icmp.checksum.status -e icmpv6.checksum.status -e _ws.malformed 2>/dev/null"});
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of one line, each a list of statuses.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : line) {
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

TEST(RebuildChangedCorpus, LengthsAndChecksumsThatWereRightStayRight) {
  if (!fs::is_directory(test::CorpusRoot())) GTEST_SKIP() << "no corpus at " << test::CorpusRoot();
  tParseMaster master;
  tFrameRebuilder rebuilder;
  PcapFile originals;
  PcapFile rebuilt;
  std::map<std::string, std::int64_t> layers;  // checksummed layers right before and after, by kind
  std::size_t files = 0;                        // that gave frames
  std::vector<std::string> wrong;
  for (const char* group : {"protocols", "formats"}) {
    for (const fs::path& path : test::CorpusFiles(group)) {
      if (originals.frames() >= kMaxFrames) break;
      std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
      if (!loader) continue;
      const std::size_t fileLimit = std::min(kMaxFrames, originals.frames() + kMaxFramesPerFile);
      const std::size_t before = originals.frames();
      // Damaged files end where their reader stops. What the parse master or the rebuild throws
      // fails the test.
      test::ReadBatchesToDamage(*loader, [&] {
        for (std::int32_t i = 1; i <= loader->FramesAvailable() && originals.frames() < fileLimit; ++i) {
          const tRawFrame* frame = loader->peekRawFrame(i);
          if (frame == nullptr || frame->LinkType() != 1 || frame->Bytes().size() != frame->WireSize()) continue;
          master.parseFrame(*frame, ppmParseAll);
          if (Fragmented(master)) continue;  // a checksum over a whole packet cannot be computed here
          rebuilder.prepare(master);
          Change(rebuilder);
          std::span<const std::uint8_t> bytes;
          try {
            bytes = rebuilder.build();
          } catch (const std::exception& error) {
            // New addresses change no length: a frame that rebuilds unchanged rebuilds with them.
            ADD_FAILURE() << fs::relative(path, test::CorpusRoot()).string() << ": " << error.what();
            continue;
          }
          // Our own reader: every layer whose checksum was right is right again.
          tWireDetails wire;
          wire.LinkType = 1;
          wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
          wire.WireSize = rebuilder.WireLength();
          tFileFrameLocation location;
          location.initialize(1, 1, 0);
          const auto copy = tRawFrame::Create(tTimingDetails{}, wire, location, bytes);
          tParseMaster again(*copy, ppmParseAll);
          // A packet quoted by an ICMP error keeps the checksums of its layers as the reporting
          // router saw them, while Change() gives it new addresses: not compared.
          bool quoted = false;
          for (std::int32_t k = 1; k <= master.ParserCount() && k <= again.ParserCount() && !quoted; ++k) {
            const auto kind = ProtocolKindOf(master.getParserTypeByIndex(k));
            quoted = kind == pkICMPv4 || kind == pkICMPv6;
            if (!kind || !master.getParserCRCOkayByIndex(k)) continue;
            if (again.getParserTypeByIndex(k) != master.getParserTypeByIndex(k)) break;
            const std::string name(ProtocolInfo(*kind).Name);
            ++layers[name];
            if (!again.getParserCRCOkayByIndex(k) && wrong.size() < 10)
              wrong.push_back(fs::relative(path, test::CorpusRoot()).string() + ": " + name);
          }
          originals.add(frame->Bytes());
          rebuilt.add(bytes);
        }
        return originals.frames() < fileLimit;
      });
      if (originals.frames() > before) ++files;
    }
  }
  std::string summary;
  for (const auto& [kind, count] : layers) summary += (summary.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  std::printf("rebuilt with changed addresses: %zu frames of %zu files; checksums right before and after: %s\n",
              originals.frames(), files, summary.c_str());
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " layers, first: " << (wrong.empty() ? "" : wrong.front());
  if (originals.frames() == 0) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no whole Ethernet frame";

  if (!test::HaveTshark()) GTEST_SKIP() << "tshark not installed";
  test::TempDir dir;
  originals.write(dir / "originals.pcap");
  rebuilt.write(dir / "rebuilt.pcap");
  const std::vector<std::string> before = TsharkStatuses(dir / "originals.pcap");
  const std::vector<std::string> after = TsharkStatuses(dir / "rebuilt.pcap");
  ASSERT_EQ(before.size(), originals.frames());
  ASSERT_EQ(after.size(), before.size());
  std::int64_t good = 0;
  std::int64_t different = 0;  // frames tshark decodes differently are not compared
  std::vector<std::string> spoilt;
  for (std::size_t f = 0; f < before.size(); ++f) {
    const std::vector<std::string> a = Fields(before[f]);
    const std::vector<std::string> b = Fields(after[f]);
    // A protocol that carries addresses in its payload (H.225 announcing an H.245 channel) may
    // lead tshark to other dissectors once they changed: such frames are not compared.
    if (a.size() != b.size() || a.front() != b.front()) {
      ++different;
      continue;
    }
    for (std::size_t field = 1; field + 1 < a.size(); ++field) {
      if (a[field].size() != b[field].size()) {
        ++different;
        break;
      }
      for (std::size_t c = 0; c < a[field].size(); ++c) {
        if (a[field][c] != '1') continue;
        ++good;
        if (b[field][c] != '1' && spoilt.size() < 10) spoilt.push_back("frame " + std::to_string(f + 1) + ": " + before[f] + " -> " + after[f]);
      }
    }
    // A frame with a wrong checksum in the capture is dissected no further; rebuilt right, it
    // may be, and its payload may be what tshark finds malformed.
    const bool wrongBefore =
        std::any_of(a.begin() + 1, a.end() - 1, [](const std::string& x) { return x.find('0') != std::string::npos; });
    if (!wrongBefore && a.back().empty() && !b.back().empty() && spoilt.size() < 10)
      spoilt.push_back("frame " + std::to_string(f + 1) + " malformed");
  }
  std::printf("tshark: %lld good checksums compared, %lld frames decoded differently\n", static_cast<long long>(good),
              static_cast<long long>(different));
  // The checksums our parser found right in the originals are there for tshark to find right too.
  if (!layers.empty()) {
    EXPECT_GT(good, 0) << "tshark found no checksum right where our parser found " << summary;
  }
  EXPECT_TRUE(spoilt.empty()) << spoilt.size() << " spoilt, first: " << (spoilt.empty() ? "" : spoilt.front());
}

}  // namespace
}  // namespace vvd
