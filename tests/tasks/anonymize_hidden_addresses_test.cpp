// Addresses that hide in places a rule has to know about, through the anonymisation of a whole
// capture file, searched for in every byte of the output: ARP messages whose address sizes are
// not those of Ethernet and IPv4 or that are too short to decode (their address area is zeroed,
// the sizes stay), and DHCP
// client identifiers that end in the client's MAC address (replaced as the client hardware
// address is, other identifiers left as they were).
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
#include "loader/capture_frame_walk.h"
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
// wireLengths, when given, holds each frame's length on the wire (longer for a sliced frame).
struct Anonymised {
  tTaskErrorCode result = ecFailure;
  std::string file;
  std::vector<Bytes> frames;
};

Anonymised Anonymise(const std::vector<Bytes>& frames, const tAnonymizeParameters& params,
                     const std::vector<std::uint32_t>& wireLengths = {}) {
  test::TempDir dir;
  test::PcapBuilder pcap(test::PcapVariant::Standard, 1, 2, 4, 262144);
  std::uint32_t second = 1'700'000'000;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    test::PcapRecord record{second++, 0, std::string(frames[f].begin(), frames[f].end()), {}, {}};
    if (f < wireLengths.size()) record.wireLength = wireLengths[f];
    pcap.add(record);
  }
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
  ForEachCaptureFrame(output.string(), [&](const tRawFrame& frame) {
    out.frames.emplace_back(frame.Data(), frame.Data() + frame.FrameSize());
  });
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

// An ARP message shorter than the 28 bytes of the Ethernet/IPv4 layout is not decoded at all;
// its addresses are zeroed all the same, whether the capture cut it or it was that short.
TEST(AnonymizeHiddenAddresses, ARPTooShortToDecodeKeepsNoByteOfItsAddresses) {
  struct Case {
    const char* what;
    Bytes message;
    std::size_t captured;   // bytes of the message in the frame
    std::uint32_t wire;     // the frame's length on the wire
  };
  const Case cases[] = {
      {"sizes 6 and 4, sliced after 24 bytes", ARPMessage(1, 0x0800, 6, 4), 24, 60},
      {"sizes 4 and 4, sent unpadded (24 bytes)", ARPMessage(0x0102, 0x0800, 4, 4), 24, 14 + 24},
      {"sizes 255 and 255, sliced after 26 bytes", ARPMessage(0xFFFF, 0xFFFF, 255, 255), 26, 14 + 1028},
  };
  const test::MacBytes sender{0x02, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  std::vector<Bytes> frames;
  std::vector<std::uint32_t> wires;
  for (const Case& c : cases) {
    Bytes message = c.message;
    message.resize(c.captured);
    frames.push_back(test::FrameBuilder().ethernet({.source = sender}).raw({.bytes = message, .etherType = 0x0806}).build());
    wires.push_back(c.wire);
  }
  // Undecoded bytes are cut by default; kept, the message is payload that must not keep them.
  for (const bool keepPayload : {false, true}) {
    tAnonymizeParameters params = test::MemoryRun();
    params.PayloadTruncateUnknownLayers = !keepPayload;
    const Anonymised out = Anonymise(frames, params, wires);
    ASSERT_EQ(out.result, ecSuccess);
    ASSERT_EQ(out.frames.size(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const Case& c = cases[f];
      SCOPED_TRACE(std::string(c.what) + (keepPayload ? ", payload kept" : ", payload cut"));
      const Bytes& frame = out.frames[f];
      for (std::size_t at = 8; at + 6 <= c.captured; ++at)
        ASSERT_FALSE(Contains(out.file, Slice(c.message, at, 6))) << "address bytes from " << at;
      if (!keepPayload) {
        EXPECT_EQ(frame.size(), 14u);
        continue;
      }
      // Types, sizes and op code stay; every address byte is zero.
      ASSERT_EQ(frame.size(), frames[f].size());
      EXPECT_EQ(Slice(frame, 14, 8), Slice(c.message, 0, 8));
      EXPECT_EQ(Slice(frame, 22, c.captured - 8), Bytes(c.captured - 8, 0));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// DHCP client identifiers

const test::MacBytes kClientMAC{0x00, 0x1C, 0x42, 0x9A, 0x3B, 0x77};
constexpr std::size_t kMessage = 14 + 20 + 8;  // where the DHCP message starts in the frame
constexpr std::size_t kChaddr = 28;
constexpr std::size_t kOptions = 240;

// A DHCPDISCOVER of the client: the fixed part with the client's hardware address, message
// type, the client identifier given and the end option.
Bytes Discover(const Bytes& identifier) {
  Bytes m = {1, 1, 6, 0, 0x5E, 0x11, 0x22, 0x33};
  m.resize(kChaddr, 0);
  m.insert(m.end(), kClientMAC.begin(), kClientMAC.end());
  m.resize(236, 0);
  m.insert(m.end(), {0x63, 0x82, 0x53, 0x63, 53, 1, 1, 61, static_cast<std::uint8_t>(identifier.size())});
  m.insert(m.end(), identifier.begin(), identifier.end());
  m.push_back(255);
  m.resize(300, 0);
  return test::FrameBuilder()
      .ethernet({.destination = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, .source = kClientMAC})
      .ipv4({.source = {0, 0, 0, 0}, .destination = {255, 255, 255, 255}})
      .udp({.sourcePort = 68, .destinationPort = 67})
      .payload(m)
      .build();
}

Bytes WithMAC(Bytes prefix) {
  prefix.insert(prefix.end(), kClientMAC.begin(), kClientMAC.end());
  return prefix;
}

TEST(AnonymizeHiddenAddresses, AClientIdentifierEndingInTheClientMACGetsItsReplacement) {
  struct Case {
    const char* what;
    Bytes identifier;
    bool namesTheClient;
  };
  const Case cases[] = {
      {"type 1 and the MAC address", WithMAC({1}), true},
      {"type 0 and the MAC address", WithMAC({0}), true},
      {"a DUID of the MAC address (type 255)", WithMAC({255, 0x9A, 0x3B, 0x77, 0x01, 0x00, 0x03, 0x00, 0x01}), true},
      {"an unrelated text identifier", {0, 'w', 'o', 'r', 'k', 's', 't', 'a', 't', 'i', 'o', 'n', '-', '7'}, false},
  };
  std::vector<Bytes> frames;
  for (const Case& c : cases) frames.push_back(Discover(c.identifier));
  const Anonymised out = Anonymise(frames, test::MemoryRun());
  ASSERT_EQ(out.result, ecSuccess);
  ASSERT_EQ(out.frames.size(), frames.size());
  const Bytes replacement = Slice(out.frames[0], kMessage + kChaddr, 6);
  EXPECT_NE(replacement, Bytes(kClientMAC.begin(), kClientMAC.end()));
  EXPECT_FALSE(Contains(out.file, kClientMAC)) << "the client's MAC address is left in the output";
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Case& c = cases[f];
    SCOPED_TRACE(c.what);
    const Bytes& frame = out.frames[f];
    ASSERT_EQ(frame.size(), frames[f].size());
    // The client hardware address has one replacement in every message, the Ethernet source's.
    EXPECT_EQ(Slice(frame, kMessage + kChaddr, 6), replacement);
    EXPECT_EQ(Slice(frame, 6, 6), replacement);
    const std::size_t option = kMessage + kOptions + 3;
    ASSERT_EQ(Slice(frame, option, 2), (Bytes{61, static_cast<std::uint8_t>(c.identifier.size())}));
    const Bytes identifier = Slice(frame, option + 2, c.identifier.size());
    if (c.namesTheClient) {
      const std::size_t kept = c.identifier.size() - 6;
      EXPECT_EQ(Slice(identifier, 0, kept), Slice(c.identifier, 0, kept));
      EXPECT_EQ(Slice(identifier, kept, 6), replacement);
    } else {
      EXPECT_EQ(identifier, c.identifier);
    }
  }
}

}  // namespace
}  // namespace vvd
