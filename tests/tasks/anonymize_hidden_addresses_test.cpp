// Addresses that hide in places a rule has to know about, through the anonymisation of a whole
// capture file, searched for in every byte of the output: ARP messages whose address sizes are
// not those of Ethernet and IPv4 (their address area is zeroed, the sizes stay).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "anonymization/replacement_manager_support.h"
#include "fileset/tracefile_entry.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "loader/pcap_builder.h"
#include "parser/frame_builder.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_processor_anonymize.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Anonymises frames written into a classic capture file; the output file's bytes and its frames.
struct Anonymised {
  tTaskErrorCode result = ecFailure;
  std::string file;
  std::vector<Bytes> frames;
};

Anonymised Anonymise(const std::vector<Bytes>& frames, const tAnonymizeParameters& params) {
  test::TempDir dir;
  test::PcapBuilder pcap(test::PcapVariant::Standard, 1, 2, 4, 262144);
  std::uint32_t second = 1'700'000'000;
  for (const Bytes& frame : frames) pcap.add(second++, 0, std::string(frame.begin(), frame.end()));
  const fs::path input = dir.writeFile("in.pcap", pcap.bytes());
  test::ManagerRun manager(params);
  const std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
  tOutputlocation location;
  location.initialize(ltAbsoluteDirectory, input.string(), dir.path().string(), "out");
  tTaskProcessorAnonymize processor(entry.get(), location, *manager, params);
  Anonymised out;
  out.result = processor.Execute();
  const fs::path output = processor.OutputFilename();
  if (!fs::exists(output)) return out;
  out.file = test::ReadFileBytes(output);
  test::ExpectPeerReadsCleanly(output);
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(output.string(), 0, cfUnknown);
  if (!loader || !loader->openFile()) return out;
  loader->readTraceFileheader();
  while (!loader->isEOF()) {
    loader->readBatchFromDisk();
    if (loader->FramesAvailable() == 0) break;
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      out.frames.emplace_back(frame->Data(), frame->Data() + frame->FrameSize());
    }
    loader->clearFramelist();
  }
  loader->closeFile();
  return out;
}

bool Contains(const std::string& haystack, std::span<const std::uint8_t> needle) {
  return haystack.find(std::string_view(reinterpret_cast<const char*>(needle.data()), needle.size())) != std::string::npos;
}

Bytes Slice(const Bytes& bytes, std::size_t at, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length)};
}

// ---------------------------------------------------------------------------------------------
// ARP of other sizes

// An ARP message: hardware and protocol type, the two sizes, op code, then sender hardware
// and protocol address and target hardware and protocol address, each filled with bytes no
// other field holds (never zero).
Bytes ARPMessage(std::uint16_t hardwareType, std::uint16_t protocolType, std::uint8_t hardwareSize,
                 std::uint8_t protocolSize) {
  Bytes m = {static_cast<std::uint8_t>(hardwareType >> 8), static_cast<std::uint8_t>(hardwareType),
             static_cast<std::uint8_t>(protocolType >> 8), static_cast<std::uint8_t>(protocolType), hardwareSize,
             protocolSize, 0, 1};
  std::uint8_t field = 0;
  for (const std::uint8_t size : {hardwareSize, protocolSize, hardwareSize, protocolSize}) {
    ++field;
    for (std::uint32_t i = 0; i < size; ++i) m.push_back(static_cast<std::uint8_t>(1 + (field * 61 + i * 7) % 255));
  }
  return m;
}

TEST(AnonymizeHiddenAddresses, ARPOfOtherSizesKeepsNoByteOfItsAddresses) {
  struct Case {
    const char* what;
    Bytes message;
    bool fcs;
  };
  const test::MacBytes sender{0x02, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  Bytes ipv6 = ARPMessage(1, 0x86DD, 6, 16);  // sender and target MAC addresses, IPv6 addresses
  std::copy(sender.begin(), sender.end(), ipv6.begin() + 8);
  const Case cases[] = {
      {"sizes 255 and 255", ARPMessage(0xFFFF, 0xFFFF, 255, 255), false},
      {"sizes 6 and 16, a frame check sequence after them", ipv6, true},
      {"sizes 4 and 4, padding after them", ARPMessage(0x0102, 0x0800, 4, 4), false},
  };
  for (const bool preserveTrailer : {false, true}) {
    tAnonymizeParameters params = test::MemoryRun();
    params.EthernetPreserveTrailingBytes = preserveTrailer;
    std::vector<Bytes> frames;
    for (const Case& c : cases) {
      test::FrameBuilder builder;
      builder.ethernet({.source = sender}).raw({.bytes = c.message, .etherType = 0x0806}).padTo(60);
      if (c.fcs) builder.fcs();
      frames.push_back(builder.build());
    }
    const Anonymised out = Anonymise(frames, params);
    ASSERT_EQ(out.result, ecSuccess);
    ASSERT_EQ(out.frames.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const Case& c = cases[f];
      SCOPED_TRACE(std::string(c.what) + (preserveTrailer ? ", trailing bytes preserved" : ""));
      const Bytes& frame = out.frames[f];
      ASSERT_EQ(frame.size(), frames[f].size());
      // Types, sizes and op code stay; every address byte is zero.
      EXPECT_EQ(Slice(frame, 14, 8), Slice(c.message, 0, 8));
      EXPECT_EQ(Slice(frame, 22, c.message.size() - 8), Bytes(c.message.size() - 8, 0));
      // No run of six bytes of the addresses anywhere in the output.
      for (std::size_t at = 8; at + 6 <= c.message.size(); ++at)
        ASSERT_FALSE(Contains(out.file, Slice(c.message, at, 6))) << "address bytes from " << at;
      if (c.fcs) {
        const std::uint32_t crc = test::Crc32(std::span<const std::uint8_t>(frame).first(frame.size() - 4));
        EXPECT_EQ(Slice(frame, frame.size() - 4, 4),
                  (Bytes{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                         static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)}));
      }
    }
  }
}

}  // namespace
}  // namespace vvd
