// The PCAPng reader on files made by the test-side builder: both byte orders, several sections,
// every standard block, time resolutions, single and last frames, the block chain, and a table
// of damaged files that must end with a message and keep the frames before the damage.
#include "loader/pcapng_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "loader/pcapng_builder.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::PcapngBuilder;
using Opt = PcapngBuilder;

constexpr std::uint64_t kSecond = 1'000'000;  // microseconds, the default resolution
constexpr std::uint64_t kBase = 1'600'000'000ull * kSecond;

std::int64_t UTCSeconds(const tRawFrame& frame) {
  return frame.Timestamp().datetime.seconds - std::int64_t{frame.UTCOffset().value_or(0)} * 60;
}

std::string Bytes(const tRawFrame& frame) {
  return {reinterpret_cast<const char*>(frame.Bytes().data()), frame.Bytes().size()};
}

class PcapngLoaderTest : public ::testing::Test {
protected:
  std::unique_ptr<tPCAPNGLoader> Open(const std::string& bytes) {
    const auto path = dir_.writeFile("capture.pcapng", bytes);
    auto loader = std::make_unique<tPCAPNGLoader>(path.string(), 7);
    EXPECT_TRUE(loader->openFile());
    loader->readTraceFileheader();
    return loader;
  }
  // Every frame of every batch, with a guard against a reader that never reaches the end.
  static std::vector<std::unique_ptr<tRawFrame>> ReadAll(tPCAPNGLoader& loader) {
    std::vector<std::unique_ptr<tRawFrame>> frames;
    for (int guard = 0; !loader.isEOF(); ++guard) {
      if (guard > 100'000) {
        ADD_FAILURE() << "reader does not reach the end";
        break;
      }
      loader.readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
    }
    return frames;
  }
  static bool HasMessage(const tPCAPNGLoader& loader, const std::string& text) {
    for (const auto& message : loader.MessageList())
      if (message.MessageText.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string Messages(const tPCAPNGLoader& loader) {
    std::string text;
    for (const auto& message : loader.MessageList()) text += message.MessageText + "\n";
    return text;
  }

  test::TempDir dir_;
};

// One section: strings, two interfaces, frames with comments, flags and drop counts, names and
// statistics.
std::string SampleFile(bool bigEndian) {
  PcapngBuilder b(bigEndian);
  b.section({Opt::Text(kOptComment, "first comment"), Opt::Text(kOptComment, "second comment"),
             Opt::Text(kShbHardware, "x86_64"), Opt::Text(kShbOS, "Linux 6.1"), Opt::Text(kShbUserAppl, "builder")});
  b.interface(1, 262144,
              {Opt::Text(kIfName, "eth0"), Opt::Text(kIfDescription, "uplink"),
               Opt::Bytes(kIfIPv4Addr, std::string("\xC0\xA8\x01\x02\xFF\xFF\xFF\x00", 8)),
               Opt::Bytes(kIfMACAddr, std::string("\x00\x11\x22\x33\x44\x55", 6)), Opt::U64(kIfSpeed, 1'000'000'000),
               Opt::Bytes(kIfFilter, std::string("\0tcp port 80", 12)), Opt::Text(kIfOS, "Linux"),
               Opt::U8(kIfFCSLen, 4)});
  b.interface(105, 65535, {Opt::Text(kIfName, "wlan0"), Opt::U8(kIfTsResol, 9)});
  b.nameResolution({PcapngBuilder::IPv4Name({192, 0, 2, 1}, {"one.example", "alias.example"}),
                    PcapngBuilder::IPv6Name(std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x01",
                                            {"six.example"})});
  b.enhanced(0, kBase + 123'456, PcapngBuilder::Payload(60, 1), 60,
             {Opt::Text(kOptComment, "a frame comment"), Opt::U32(kEpbFlags, 0x00000001)});
  b.enhanced(1, 1'600'000'001'000'000'001ull, PcapngBuilder::Payload(100, 2), 1514,
             {Opt::U64(kEpbDropCount, 3)});
  b.enhanced(0, kBase + 2 * kSecond, PcapngBuilder::Payload(1, 3));
  b.statistics(0, kBase + 3 * kSecond,
               {Opt::Text(kOptComment, "stats"), Opt::U32(kIsbStartTime, 0), Opt::U64(kIsbIfRecv, 10),
                Opt::U64(kIsbIfDrop, 2)});
  return b.bytes();
}

TEST_F(PcapngLoaderTest, ReadsEveryBlockInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    auto loader = Open(SampleFile(bigEndian));
    EXPECT_EQ(loader->FileFormat(), cfPCAPng);
    EXPECT_EQ(loader->ByteSwappedFile(), bigEndian);
    EXPECT_EQ(loader->MajorVersion(), 1);
    EXPECT_EQ(loader->MinorVersion(), 0);
    EXPECT_EQ(loader->SectionLength(), ~0ull);
    EXPECT_EQ(loader->HeaderComments(), (std::vector<std::string>{"first comment", "second comment"}));
    EXPECT_EQ(loader->Hardware(), std::vector<std::string>{"x86_64"});
    EXPECT_EQ(loader->OperatingSystem(), std::vector<std::string>{"Linux 6.1"});
    EXPECT_EQ(loader->Userapplication(), std::vector<std::string>{"builder"});
    ASSERT_EQ(loader->CaptureInterfaces().Count(), 2);
    const auto* eth = loader->CaptureInterfaces().getInterfaceByIndex(0);
    ASSERT_NE(eth, nullptr);
    EXPECT_EQ(eth->Name, "eth0");
    EXPECT_EQ(eth->Description, "uplink");
    EXPECT_EQ(eth->LinkType, 1u);
    EXPECT_EQ(eth->SnapLength, 262144u);
    EXPECT_EQ(eth->MACAddress.asString(), "00:11:22:33:44:55");
    EXPECT_EQ(eth->SpeedBPS, 1'000'000'000u);
    EXPECT_EQ(eth->CaptureFilter.FilterType, cftLibPCAP);
    EXPECT_EQ(eth->CaptureFilter.FilterString, "tcp port 80");
    EXPECT_EQ(eth->OperatingSystem, "Linux");
    EXPECT_EQ(eth->FCSLength, 4);
    EXPECT_EQ(eth->Origin, ioFromFile);
    const auto* wlan = loader->CaptureInterfaces().getInterfaceByIndex(1);
    ASSERT_NE(wlan, nullptr);
    EXPECT_EQ(wlan->Name, "wlan0");
    EXPECT_EQ(wlan->LinkType, 105u);
    EXPECT_EQ(wlan->TimeStampResolution, 9);
    ASSERT_EQ(loader->NameResolutionManagerIPv4().count(), 2);
    EXPECT_EQ(loader->NameResolutionManagerIPv4().GetEntry(1).IPv4Address.ValueAsString(), "192.0.2.1");
    EXPECT_EQ(loader->NameResolutionManagerIPv4().GetEntry(2).FQDN, "alias.example");
    ASSERT_EQ(loader->NameResolutionManagerIPv6().count(), 1);
    EXPECT_EQ(loader->NameResolutionManagerIPv6().GetEntry(1).FQDN, "six.example");

    const auto frames = ReadAll(*loader);
    EXPECT_EQ(loader->Status(), lsSuccess) << Messages(*loader);
    EXPECT_FALSE(loader->ReadFailed());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(UTCSeconds(*frames[0]), 1'600'000'000);
    EXPECT_EQ(frames[0]->Timestamp().nanoseconds, 123'456'000);
    EXPECT_EQ(frames[0]->Commentlist(), std::vector<std::string>{"a frame comment"});
    EXPECT_TRUE(frames[0]->FrameFlags().Present);
    EXPECT_EQ(frames[0]->FrameFlags().Value, 1u);
    EXPECT_EQ(Bytes(*frames[0]), PcapngBuilder::Payload(60, 1));
    EXPECT_EQ(frames[0]->FrameFileType(), tftPCAPngEnhanced);
    EXPECT_EQ(frames[0]->LinkType(), 1u);
    EXPECT_EQ(frames[0]->InterfaceLinkID(), eth->PacketLinkID);
    EXPECT_EQ(frames[0]->FileFrameID(), 1u);
    EXPECT_EQ(frames[0]->TracefileID(), 7);
    // Nanosecond interface.
    EXPECT_EQ(UTCSeconds(*frames[1]), 1'600'000'001);
    EXPECT_EQ(frames[1]->Timestamp().nanoseconds, 1);
    EXPECT_EQ(frames[1]->FrameSize(), 100u);
    EXPECT_EQ(frames[1]->WireSize(), 1514u);
    EXPECT_EQ(frames[1]->InterfaceID(), 1u);
    EXPECT_EQ(frames[1]->LinkType(), 105u);
    EXPECT_EQ(frames[1]->DropCount(), 3u);
    EXPECT_FALSE(frames[1]->FrameFlags().Present);
    EXPECT_EQ(frames[2]->FrameSize(), 1u);
    EXPECT_EQ(frames[2]->FileFrameID(), 3u);
    // The statistics block after the frames belongs to interface 0.
    ASSERT_EQ(eth->InterfaceStatistics.Count(), 1);
    const auto& stats = eth->InterfaceStatistics.getEntry(1);
    EXPECT_EQ(stats.Comment, "stats");
    EXPECT_EQ(stats.PacketsReceived, 10u);
    EXPECT_EQ(stats.PacketsDropped, 2u);
    // The start time has the wrong size (4 bytes): skipped with a message.
    EXPECT_EQ(stats.StartTime.AbsoluteTime.seconds, 0);
    EXPECT_TRUE(HasMessage(*loader, "option length of 4 bytes is wrong for option code #2"));
  }
}

TEST_F(PcapngLoaderTest, TimeResolutionsAndOffsets) {
  struct Case {
    std::uint8_t resolution;
    std::uint64_t stamp;
    std::int64_t tsOffset;
    std::int64_t seconds;
    std::int32_t nanoseconds;
  };
  const Case cases[] = {
      {9, 1'500'000'000'123'456'789ull, 0, 1'500'000'000, 123'456'789},
      {0x80 + 20, (1'500'000'000ull << 20) + (1u << 19), 0, 1'500'000'000, 500'000'000},
      {4, 15'000'000'001'234ull, 0, 1'500'000'000, 123'400'000},
      {1, 15'000'000'007ull, 0, 1'500'000'000, 700'000'000},
      {6, 250'000, 1'500'000'000, 1'500'000'000, 250'000'000},
  };
  PcapngBuilder b;
  b.section();
  for (const auto& c : cases) {
    PcapngBuilder::Options options{Opt::U8(kIfTsResol, c.resolution)};
    if (c.tsOffset) options.push_back(Opt::U64(kIfTsOffset, static_cast<std::uint64_t>(c.tsOffset)));
    b.interface(1, 65535, options);
  }
  for (std::uint32_t i = 0; i < std::size(cases); ++i) b.enhanced(i, cases[i].stamp, PcapngBuilder::Payload(60));
  auto loader = Open(b.bytes());
  const auto frames = ReadAll(*loader);
  ASSERT_EQ(frames.size(), std::size(cases));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(UTCSeconds(*frames[i]), cases[i].seconds) << i;
    EXPECT_EQ(frames[i]->Timestamp().nanoseconds, cases[i].nanoseconds) << i;
  }
}

TEST_F(PcapngLoaderTest, FrameTimesAreLocalAndCarryTheirOffset) {
  test::ScopedTimeZone zone("Asia/Kolkata");
  PcapngBuilder b;
  b.section();
  b.interface(1);
  b.enhanced(0, kBase, PcapngBuilder::Payload(60));
  auto loader = Open(b.bytes());
  auto frames = ReadAll(*loader);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->UTCOffset(), 330);
  EXPECT_EQ(frames[0]->Timestamp().datetime.seconds, 1'600'000'000 + 330 * 60);

  auto utcLoader = Open(b.bytes());
  utcLoader->setDoNotAdjustUTCTimeStamps(true);
  frames = ReadAll(*utcLoader);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->Timestamp().datetime.seconds, 1'600'000'000);
  EXPECT_FALSE(frames[0]->UTCOffset().has_value());
}

TEST_F(PcapngLoaderTest, SectionsNumberTheirInterfacesAcrossTheFile) {
  PcapngBuilder b;
  b.section({Opt::Text(kOptComment, "section 1")});
  b.interface(1, 65535, {Opt::Text(kIfName, "a0")});
  b.interface(1, 65535, {Opt::Text(kIfName, "a1")});
  b.enhanced(1, kBase, PcapngBuilder::Payload(60, 1));
  b.setBigEndian(true);
  const auto second = b.section({Opt::Text(kOptComment, "section 2")});
  b.interface(101, 65535, {Opt::Text(kIfName, "b0")});
  b.interface(1, 65535, {Opt::Text(kIfName, "b1")});
  b.enhanced(0, kBase + kSecond, PcapngBuilder::Payload(61, 2));
  b.enhanced(1, kBase + 2 * kSecond, PcapngBuilder::Payload(62, 3));
  b.statistics(1, kBase + 3 * kSecond, {Opt::U64(kIsbIfRecv, 2)});
  b.setBigEndian(false);
  b.section();
  b.interface(1, 65535, {Opt::Text(kIfName, "c0")});
  b.simple(PcapngBuilder::Payload(63, 4));
  auto loader = Open(b.bytes());
  auto frames = ReadAll(*loader);
  EXPECT_EQ(loader->Status(), lsSuccess) << Messages(*loader);
  EXPECT_TRUE(HasMessage(*loader, "found additional Section Block Header at offset " + std::to_string(second)));
  EXPECT_EQ(loader->SectionCount(), 3);
  ASSERT_EQ(loader->CaptureInterfaces().Count(), 5);
  const char* names[] = {"a0", "a1", "b0", "b1", "c0"};
  for (int id = 0; id < 5; ++id) {
    const auto* interface = loader->CaptureInterfaces().getInterfaceByIndex(id);
    ASSERT_NE(interface, nullptr) << id;
    EXPECT_EQ(interface->Name, names[id]);
    EXPECT_EQ(interface->InterfaceID, id);
  }
  EXPECT_EQ(loader->CaptureInterfaces().getInterfaceByIndex(2)->OriginalID, 0);
  ASSERT_EQ(frames.size(), 4u);
  const std::uint32_t ids[] = {1, 2, 3, 4};
  const std::uint32_t linkTypes[] = {1, 101, 1, 1};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]->InterfaceID(), ids[i]) << i;
    EXPECT_EQ(frames[i]->LinkType(), linkTypes[i]) << i;
    EXPECT_EQ(frames[i]->InterfaceLinkID(), loader->CaptureInterfaces().getInterfaceByIndex(ids[i])->PacketLinkID);
    EXPECT_EQ(Bytes(*frames[i]), PcapngBuilder::Payload(60 + i, static_cast<std::uint8_t>(1 + i)));
  }
  EXPECT_EQ(UTCSeconds(*frames[2]), 1'600'000'002);  // read big-endian
  EXPECT_EQ(frames[3]->FrameFileType(), tftPCAPngSimple);
  EXPECT_EQ(loader->CaptureInterfaces().getInterfaceByIndex(3)->InterfaceStatistics.Count(), 1);
  EXPECT_EQ(loader->HeaderComments(), std::vector<std::string>{});  // the last section's strings

  // Single frames by index and by offset see the same numbering.
  auto again = Open(b.bytes());
  for (std::int64_t index : {3, 1, 4, 2}) {
    auto frame = again->readSingleFrameFromDisk(index);
    ASSERT_NE(frame, nullptr) << index;
    EXPECT_EQ(frame->InterfaceID(), ids[index - 1]);
    EXPECT_EQ(frame->FileFrameID(), static_cast<std::uint64_t>(index));
    EXPECT_EQ(Bytes(*frame), Bytes(*frames[static_cast<std::size_t>(index - 1)]));
  }
  EXPECT_EQ(again->readSingleFrameFromDisk(5), nullptr);
  EXPECT_FALSE(again->isEOF());  // a single read does not end the batches
  EXPECT_EQ(ReadAll(*again).size(), 4u);
  const std::int32_t batch = again->FramesAvailable();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    auto frame = again->readSingleFrameByOffset(frames[i]->FileOffset(), 42);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->FileFrameID(), 42u);
    EXPECT_EQ(frame->InterfaceID(), ids[i]);
    EXPECT_EQ(UTCSeconds(*frame), UTCSeconds(*frames[i]));
  }
  EXPECT_EQ(again->FramesAvailable(), batch);  // the batch is not touched
  EXPECT_THROW(again->readSingleFrameByOffset(0, 1), IOError);  // a section header
}

TEST_F(PcapngLoaderTest, SectionsOfUnknownVersionAreSteppedOver) {
  PcapngBuilder b;
  b.section({}, 1, 2);
  b.interface(1);
  b.enhanced(0, kBase, PcapngBuilder::Payload(60, 1));
  b.section();
  b.interface(113);
  b.enhanced(0, kBase, PcapngBuilder::Payload(60, 2));
  auto loader = Open(b.bytes());
  EXPECT_TRUE(HasMessage(*loader, "Unknown PCAP-ng SHB version encoutered: 1.2, skipping section"));
  const auto frames = ReadAll(*loader);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->LinkType(), 113u);
  EXPECT_EQ(Bytes(*frames[0]), PcapngBuilder::Payload(60, 2));
  EXPECT_EQ(frames[0]->InterfaceID(), 0u);
}

TEST_F(PcapngLoaderTest, UnknownInterfaceFallsBackToTheFirst) {
  PcapngBuilder b;
  b.section();
  b.interface(1);
  for (int i = 0; i < 15; ++i) b.enhanced(3, kBase, PcapngBuilder::Payload(60));
  auto loader = Open(b.bytes());
  const auto frames = ReadAll(*loader);
  ASSERT_EQ(frames.size(), 15u);
  EXPECT_EQ(frames[0]->InterfaceID(), 0u);
  EXPECT_TRUE(HasMessage(*loader, "Index 3 points to unknown interface in frame #1, using first interface instead"));
  // Counted, not repeated for every frame.
  EXPECT_LT(loader->MessageCount(), 15);
  EXPECT_TRUE(HasMessage(*loader, "5 more frames with the message above were not listed"));

  PcapngBuilder none;
  none.section();
  none.enhanced(0, kBase, PcapngBuilder::Payload(60));
  none.interface(1);
  none.enhanced(0, kBase, PcapngBuilder::Payload(60));
  auto noneLoader = Open(none.bytes());
  EXPECT_EQ(ReadAll(*noneLoader).size(), 1u);
  EXPECT_TRUE(HasMessage(*noneLoader, "Index 0 points to unknown interface in frame #1, cannot read Enhanced Packet Block"));
}

TEST_F(PcapngLoaderTest, OtherBlocksAreSteppedOverWithOneMessagePerType) {
  PcapngBuilder b;
  b.section();
  b.custom(kBlockCustomCopiable, 32473, "private data");
  b.interface(1);
  b.secrets(0x544c534b, "CLIENT_RANDOM ...");
  b.enhanced(0, kBase, PcapngBuilder::Payload(60, 1));
  b.custom(kBlockCustomNotCopiable, 32473, "more");
  b.custom(kBlockCustomCopiable, 32473, "again");
  b.block(kBlockSysdigEvent, "event");
  b.block(0x80000001, "local use");
  b.enhanced(0, kBase, PcapngBuilder::Payload(60, 2));
  b.packet(0, 0xFFFF, kBase + 5, PcapngBuilder::Payload(70, 3), 0, {Opt::Text(kOptComment, "old block")});
  b.packet(0, 4, kBase + 6, PcapngBuilder::Payload(70, 4));
  b.simple(PcapngBuilder::Payload(64, 5), 1500);  // sliced: the block holds 64 bytes
  auto loader = Open(b.bytes());
  const auto frames = ReadAll(*loader);
  EXPECT_EQ(loader->Status(), lsSuccess) << Messages(*loader);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(Bytes(*frames[1]), PcapngBuilder::Payload(60, 2));
  EXPECT_EQ(frames[2]->FrameFileType(), tftPCAPngDeprecated);
  EXPECT_EQ(frames[2]->DropCount(), 0u);
  EXPECT_EQ(frames[2]->Commentlist(), std::vector<std::string>{"old block"});
  EXPECT_EQ(UTCSeconds(*frames[2]), 1'600'000'000);
  EXPECT_EQ(frames[2]->Timestamp().nanoseconds, 5'000);
  EXPECT_EQ(frames[3]->DropCount(), 4u);
  EXPECT_EQ(loader->TotalFramesDropped(), 4);
  // Reading that frame again on its own does not count its drops a second time.
  ASSERT_NE(loader->readSingleFrameFromDisk(4), nullptr);
  ASSERT_NE(loader->readSingleFrameByOffset(frames[3]->FileOffset(), 4), nullptr);
  EXPECT_EQ(loader->TotalFramesDropped(), 4);
  EXPECT_EQ(frames[4]->FrameFileType(), tftPCAPngSimple);
  EXPECT_EQ(frames[4]->FrameSize(), 64u);
  EXPECT_EQ(frames[4]->WireSize(), 1500u);
  EXPECT_EQ(frames[4]->Timestamp().datetime.seconds, 0);
  int uncommon = 0;
  for (const auto& message : loader->MessageList())
    if (message.MessageText.find("BlockType") != std::string::npos) ++uncommon;
  EXPECT_EQ(uncommon, 5) << Messages(*loader);
  EXPECT_TRUE(HasMessage(*loader, "Uncommon BlockType \"CUSTOM_BLOCK\" found at offset 28"));
  EXPECT_TRUE(HasMessage(*loader, "Uncommon BlockType \"DECRYPTION_SECRETS\""));
  EXPECT_TRUE(HasMessage(*loader, "Unknown BlockType $80000001 found at offset"));
}

TEST_F(PcapngLoaderTest, NameBlocksWithOptionsAreRead) {
  PcapngBuilder b;
  b.section();
  b.interface(1);
  b.nameResolution({PcapngBuilder::IPv4Name({10, 0, 0, 1}, {"host.example"}), {7, "unknown record"}},
                   {Opt::Text(2, "dns.example"), Opt::Bytes(3, std::string("\x0a\x00\x00\x35", 4))});
  b.enhanced(0, kBase, PcapngBuilder::Payload(60));
  b.nameResolution({PcapngBuilder::IPv4Name({10, 0, 0, 2}, {"later.example"})});
  auto loader = Open(b.bytes());
  EXPECT_EQ(ReadAll(*loader).size(), 1u);
  EXPECT_EQ(loader->Status(), lsSuccess) << Messages(*loader);
  ASSERT_EQ(loader->NameResolutionManagerIPv4().count(), 2);
  EXPECT_EQ(loader->NameResolutionManagerIPv4().GetEntry(1).FQDN, "host.example");
  EXPECT_EQ(loader->NameResolutionManagerIPv4().GetEntry(2).FQDN, "later.example");
  // The same lists through the reader's base, as the loader factory hands it out.
  const tTraceLoader& base = *loader;
  ASSERT_EQ(base.NameResolutionManagerIPv4().count(), 2);
  EXPECT_EQ(base.NameResolutionManagerIPv4().GetEntry(2).FQDN, "later.example");
}

// The smallest plausible frame depends on the link: a 42-byte ARP request on Ethernet and a
// 20-byte packet on a raw IP link are normal; an Ethernet frame shorter than its header is not.
TEST_F(PcapngLoaderTest, BadWireSizeDependsOnTheLinkType) {
  struct Case {
    std::uint16_t linkType;
    std::uint32_t size;
    bool reported;
  };
  const Case cases[] = {{1, 42, false}, {1, 60, false}, {1, 13, true}, {101, 20, false},
                        {101, 19, true}, {113, 16, false}, {127, 8, false}, {147, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.linkType) + "/" + std::to_string(c.size));
    PcapngBuilder b;
    b.section();
    b.interface(c.linkType);
    b.enhanced(0, kBase, PcapngBuilder::Payload(c.size));
    auto loader = Open(b.bytes());
    ASSERT_EQ(ReadAll(*loader).size(), 1u);
    EXPECT_EQ(HasMessage(*loader, "Bad Wiresize of"), c.reported) << Messages(*loader);
    EXPECT_EQ(loader->DamageList().size(), c.reported ? 1u : 0u);
    EXPECT_FALSE(loader->DamageFailsFile());
  }
}

TEST_F(PcapngLoaderTest, TextsAreValidUTF8) {
  PcapngBuilder b;
  b.section({Opt::Text(kOptComment, "caf\xE9")});
  b.interface(1, 65535, {Opt::Text(kIfName, "\xC3\xA9th0")});
  b.enhanced(0, kBase, PcapngBuilder::Payload(60), 0, {Opt::Text(kOptComment, std::string("ok\0hidden", 9))});
  auto loader = Open(b.bytes());
  EXPECT_EQ(loader->HeaderComments(), std::vector<std::string>{"caf\xEF\xBF\xBD"});
  EXPECT_EQ(loader->CaptureInterfaces().getInterfaceByIndex(0)->Name, "\xC3\xA9th0");
  const auto frames = ReadAll(*loader);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->Commentlist(), std::vector<std::string>{"ok"});
}

TEST_F(PcapngLoaderTest, BatchesHoldAtMostMaxFramesInMem) {
  PcapngBuilder b;
  b.section();
  b.interface(1);
  for (int i = 0; i < 25; ++i) {
    b.enhanced(0, kBase + static_cast<std::uint64_t>(i), PcapngBuilder::Payload(60, static_cast<std::uint8_t>(i)));
    if (i % 7 == 0) b.statistics(0, kBase);
  }
  auto loader = Open(b.bytes());
  loader->setMaxFramesInMem(10);
  std::vector<std::int32_t> sizes;
  std::int64_t next = 1;
  while (!loader->isEOF()) {
    loader->readBatchFromDisk();
    sizes.push_back(loader->FramesAvailable());
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i)
      EXPECT_EQ(loader->getRawFrame(i)->FileFrameID(), static_cast<std::uint64_t>(next++));
  }
  EXPECT_EQ(sizes, (std::vector<std::int32_t>{10, 10, 5}));
  EXPECT_EQ(loader->TotalFramesRead(), 25);
  EXPECT_EQ(loader->CaptureInterfaces().getInterfaceByIndex(0)->InterfaceStatistics.Count(), 4);
}

TEST_F(PcapngLoaderTest, LastFrameIsFoundBehindTrailingBlocks) {
  for (bool bigEndian : {false, true}) {
    PcapngBuilder b(bigEndian);
    b.section();
    b.interface(1);
    b.enhanced(0, kBase, PcapngBuilder::Payload(60, 1));
    b.enhanced(0, kBase + 70'000 * kSecond, PcapngBuilder::Payload(70'000 - 50'000, 2));
    b.statistics(0, kBase);
    b.custom(kBlockCustomCopiable, 1, "trailing");
    auto loader = Open(b.bytes());
    auto last = loader->readLastFrameFromDisk();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(UTCSeconds(*last), 1'600'070'000);
    EXPECT_EQ(Bytes(*last), PcapngBuilder::Payload(20'000, 2));
    EXPECT_EQ(last->FileFrameID(), 1u);
  }
  // A damaged trailing length ends the walk with a message.
  PcapngBuilder b;
  b.section();
  b.interface(1);
  b.enhanced(0, kBase, PcapngBuilder::Payload(60));
  b.append(std::string("\x08\x00\x00\x00", 4));
  auto loader = Open(b.bytes());
  EXPECT_EQ(loader->readLastFrameFromDisk(), nullptr);
  EXPECT_TRUE(HasMessage(*loader, "last frame not found"));
  // A file of no frames.
  PcapngBuilder empty;
  empty.section();
  empty.interface(1);
  auto emptyLoader = Open(empty.bytes());
  EXPECT_EQ(emptyLoader->readLastFrameFromDisk(), nullptr);
}

TEST_F(PcapngLoaderTest, BlockChainMergesRunsOfPacketBlocks) {
  PcapngBuilder b;
  b.section({Opt::Text(kOptComment, "one"), Opt::Text(kOptComment, "two words"), Opt::Text(kShbOS, "os")});
  b.interface(1, 1500, {Opt::Text(kIfName, "eth0"), Opt::U8(kIfTsResol, 9),
                        Opt::Bytes(kIfIPv4Addr, std::string("\x0a\x00\x00\x01\xff\x00\x00\x00", 8))});
  for (int i = 0; i < 4; ++i) b.enhanced(0, kBase, PcapngBuilder::Payload(60));
  b.nameResolution({PcapngBuilder::IPv4Name({10, 0, 0, 1}, {"a.example"})});
  b.enhanced(0, kBase, PcapngBuilder::Payload(60));
  b.simple(PcapngBuilder::Payload(60));
  b.simple(PcapngBuilder::Payload(60));
  b.statistics(0, 1'600'000'000'000'000'000ull, {Opt::U64(kIsbIfRecv, 7), Opt::U64(kIsbIfDrop, 1)});
  b.setBigEndian(true);
  const auto second = b.section();
  b.interface(105);
  b.enhanced(0, kBase, PcapngBuilder::Payload(60));
  auto loader = Open(b.bytes());
  const tBlockChain chain = loader->GetBlockChain();
  const std::int32_t types[] = {static_cast<std::int32_t>(kBlockSectionHeader), 1, 6, 4, 6, 3, 5,
                                static_cast<std::int32_t>(kBlockSectionHeader), 1, 6};
  const std::int64_t counts[] = {1, 1, 4, 1, 1, 2, 1, 1, 1, 1};
  ASSERT_EQ(chain.size(), std::size(types));
  for (std::size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(chain[i].BlockTypeID, types[i]) << i;
    EXPECT_EQ(chain[i].Count, counts[i]) << i;
  }
  EXPECT_EQ(chain[0].BlockTypeName, "Section Header");
  EXPECT_EQ(chain[0].SHBComment, "one,\"two words\"");
  EXPECT_EQ(chain[0].SHBOS, "os");
  EXPECT_EQ(chain[0].SHBSectionLength, ~0ull);
  EXPECT_EQ(chain[0].SectionStartOffset, 0);
  EXPECT_EQ(chain[0].SectionEndOffset, static_cast<std::int64_t>(second) - 1);
  EXPECT_EQ(chain[7].SectionStartOffset, static_cast<std::int64_t>(second));
  EXPECT_EQ(chain[7].SectionEndOffset, static_cast<std::int64_t>(b.size()) - 1);
  EXPECT_EQ(chain[7].SHBByteOrderMagic, kByteOrderMagicSwapped);
  EXPECT_EQ(chain[1].IDBName, "eth0");
  EXPECT_EQ(chain[1].IDBSnapLen, 1500u);
  EXPECT_EQ(chain[1].IDBTSResolution, 9);
  ASSERT_EQ(chain[1].IDBIPv4AddressList.count(), 1);
  EXPECT_EQ(chain[1].IDBIPv4AddressList.GetEntry(1).ValueAsCIDRString(), "10.0.0.1/8");
  EXPECT_EQ(chain[2].FirstBlockStartOffset + 4 * chain[2].BlockLength - 1, chain[2].LastBlockEndOffset);
  EXPECT_EQ(chain[2].BlockTypeName, "Enhanced Packet");
  EXPECT_EQ(chain[3].NRBIPv4RecordCount, 1);
  EXPECT_EQ(chain[6].ISBReceived, 7u);
  EXPECT_EQ(chain[6].ISBDropped, 1u);
  EXPECT_EQ(chain[6].ISBTimestamp.seconds, 1'600'000'000);  // nanosecond interface, UTC
  EXPECT_EQ(chain[8].IDBIndex, 0u);
  EXPECT_EQ(chain[8].IDBLinkType, 105);

  const tPCAPNGStatistic statistic = loader->readFileStatistics();
  EXPECT_EQ(statistic.SectionCount, 2);
  EXPECT_EQ(statistic.FileInterfaceCount, 2);
  EXPECT_EQ(statistic.FilePacketCount, 8);
  EXPECT_EQ(statistic.ErrorText, "Success");
  // The scan changes nothing the batches need.
  EXPECT_EQ(ReadAll(*loader).size(), 8u);
}

// The structure scan judges every packet block as the batches do: its frame count is the frames
// a reader gives (what a task gets), and it names the damage of a block the batches skip in
// their words, while its runs still count every block the file holds. Neither a block that
// cannot hold its captured length, nor a simple packet block too short for its length, nor the
// frames of a section of an unknown version, nor sysdig event blocks are frames.
TEST_F(PcapngLoaderTest, AStructureScanCountsTheFramesTheReaderGives) {
  PcapngBuilder b;
  b.section({}, 1, 2);  // skipped with its frames
  b.interface(1);
  b.enhanced(0, kBase, PcapngBuilder::Payload(60, 1));
  b.section();
  b.interface(1);
  b.enhanced(0, kBase, PcapngBuilder::Payload(60, 2));
  const auto cannotHold = b.enhanced(0, kBase, PcapngBuilder::Payload(60, 3));
  b.patchU32(cannotHold + 20, 300);
  b.enhanced(7, kBase, PcapngBuilder::Payload(60, 4));  // no such interface: the first one is used
  b.block(kBlockSysdigEvent, std::string(16, 'e'));
  b.block(kBlockSysdigEvent, std::string(16, 'e'));
  b.block(kBlockSimplePacket, "");  // no room for its length
  b.simple(PcapngBuilder::Payload(60, 5));
  const std::string bytes = b.bytes();

  auto reader = Open(bytes);
  const auto frames = ReadAll(*reader);
  ASSERT_EQ(frames.size(), 3u) << Messages(*reader);
  std::vector<std::string> read;
  for (const tLoaderDamage& damage : reader->DamageList()) read.push_back(FormatDamage(damage));

  auto walk = Open(bytes);
  // What reading the header met (the first section skipped) is the header's; the walk goes
  // through the whole file again.
  const std::size_t before = walk->DamageList().size();
  const tPCAPNGStatistic statistic = walk->readFileStatistics();
  EXPECT_EQ(statistic.FilePacketCount, 3);
  EXPECT_EQ(statistic.SectionCount, 2);
  std::vector<std::string> walked;
  for (std::size_t i = before; i < walk->DamageList().size(); ++i) walked.push_back(FormatDamage(walk->DamageList()[i]));
  EXPECT_EQ(walked, read);
  EXPECT_EQ(walked.size(), 4u) << testing::PrintToString(walked);
  // The runs are the file's blocks: three enhanced packet blocks, two sysdig events, two simple
  // packet blocks.
  std::vector<std::pair<std::int32_t, std::int64_t>> runs;
  for (const tBlockChainEntry& entry : statistic.BlockChain)
    if (entry.BlockTypeID == 6 || entry.BlockTypeID == 3 || entry.BlockTypeID == static_cast<std::int32_t>(kBlockSysdigEvent))
      runs.emplace_back(entry.BlockTypeID, entry.Count);
  EXPECT_EQ(runs, (std::vector<std::pair<std::int32_t, std::int64_t>>{
                      {6, 1}, {6, 3}, {static_cast<std::int32_t>(kBlockSysdigEvent), 2}, {3, 2}}));

  // A walk over a loader that read no header first (the separation's) counts the same.
  tPCAPNGLoader bare(dir_.path().string() + "/capture.pcapng", 0);
  ASSERT_TRUE(bare.openFile());
  EXPECT_EQ(bare.readFileStatistics().FilePacketCount, 3);
}

TEST_F(PcapngLoaderTest, AStructureScanReportsItsOffsetAndCanBeStopped) {
  struct Case {
    const char* what;
    int blocks;
    std::size_t payload;
  };
  // Many small blocks report by count, few large ones by bytes.
  for (const Case c : {Case{"small blocks", 25'000, 60}, Case{"large blocks", 100, 100'000}}) {
    SCOPED_TRACE(c.what);
    PcapngBuilder b;
    b.section();
    b.interface(1, 262144);
    for (int i = 0; i < c.blocks; ++i) b.enhanced(0, kBase, PcapngBuilder::Payload(c.payload));
    auto loader = Open(b.bytes());
    std::vector<std::uint64_t> offsets;
    bool stopped = true;
    const tPCAPNGStatistic whole = loader->readFileStatistics(
        [&](std::uint64_t offset) {
          offsets.push_back(offset);
          return true;
        },
        &stopped);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(whole.FilePacketCount, c.blocks);
    ASSERT_EQ(offsets.size(), 2U);
    EXPECT_LT(offsets[0], offsets[1]);
    EXPECT_LT(offsets[1], b.size());
    if (c.payload > 1'000) {
      EXPECT_GE(offsets[1] - offsets[0], tPCAPNGLoader::kStructureProgressBytes);
    }

    // Stopped at the first report: the blocks before it, no message, nothing marked damaged.
    const tBlockChain part = loader->GetBlockChain([](std::uint64_t) { return false; }, &stopped);
    EXPECT_TRUE(stopped);
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(part.back().LastBlockEndOffset + 1, static_cast<std::int64_t>(offsets[0]));
    EXPECT_EQ(Messages(*loader), "");
    EXPECT_EQ(loader->Status(), lsSuccess);
  }
}

// Damaged files: each ends with a message (never a crash or hang under the sanitizers) and
// keeps the frames before the damage.
TEST_F(PcapngLoaderTest, DamagedFilesKeepTheFramesBeforeTheDamage) {
  struct Case {
    const char* name;
    std::function<void(PcapngBuilder&, std::size_t damaged)> damage;
    std::size_t framesKept;
    tLoaderStatus status;
    bool readFailed;
    const char* message;
  };
  const Case cases[] = {
      {"total length 0", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 4, 0); }, 2, lsReadFailed, true,
       "block length too small"},
      {"total length 8", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 4, 8); }, 2, lsReadFailed, true,
       "block length too small"},
      {"total length 13", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 4, 13); }, 2, lsReadFailed, true,
       "not a multiple of 4"},
      {"total length past end", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 4, 0x7FFFFFF0); }, 2,
       lsIncompleteFile, false, "incomplete pcapng file, cannot read Enhanced Packet Block"},
      {"file cut inside a block", [](PcapngBuilder& b, std::size_t at) { b.truncate(at + 50); }, 2, lsIncompleteFile,
       false, "incomplete pcapng file, cannot read Enhanced Packet Block"},
      {"file cut inside a block header", [](PcapngBuilder& b, std::size_t at) { b.truncate(at + 5); }, 2,
       lsIncompleteFile, false, "bytes after the last block"},
      {"trailing copy differs", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 104, 100); }, 2, lsReadFailed,
       true, "trailing block length differs"},
      {"captured length past the block", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 20, 200); }, 4,
       lsGeneralWarning, false, "invalid header values found in frame #3 - total length shorter than packet length"},
      {"captured length huge", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 20, 0xFFFFFFFF); }, 4,
       lsGeneralWarning, false, "total length shorter than packet length"},
      {"option past its block", [](PcapngBuilder& b, std::size_t at) { b.patchU16(at + 28 + 64 + 2, 400); }, 5,
       lsGeneralWarning, false, "option size is longer than the option block (Option Code #1) for enhanced frame #3"},
      {"captured above wire", [](PcapngBuilder& b, std::size_t at) { b.patchU32(at + 24, 10); }, 5, lsGeneralWarning,
       false, "Bad Capture size of 62 bytes larger than wire size (10 bytes) detected for frame #3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PcapngBuilder b;
    b.section();
    b.interface(1);
    b.enhanced(0, kBase, PcapngBuilder::Payload(60, 1));
    b.enhanced(0, kBase, PcapngBuilder::Payload(60, 2));
    // 108 bytes: 28 of header, 62 bytes padded to 64, a comment option of 8 bytes, the end
    // marker and the trailing length.
    const auto damaged = b.enhanced(0, kBase, PcapngBuilder::Payload(62, 3), 0, {Opt::Text(kOptComment, "c")});
    b.enhanced(0, kBase, PcapngBuilder::Payload(60, 4));
    b.enhanced(0, kBase, PcapngBuilder::Payload(60, 5));
    ASSERT_EQ(b.size() - damaged, 108u + 2 * 92u);
    c.damage(b, damaged);
    auto loader = Open(b.bytes());
    const auto frames = ReadAll(*loader);
    ASSERT_EQ(frames.size(), c.framesKept) << Messages(*loader);
    EXPECT_EQ(Bytes(*frames[0]), PcapngBuilder::Payload(60, 1));
    EXPECT_EQ(Bytes(*frames[1]), PcapngBuilder::Payload(60, 2));
    if (c.framesKept == 4) {
      EXPECT_EQ(Bytes(*frames[2]), PcapngBuilder::Payload(60, 4));
    }
    EXPECT_EQ(loader->Status(), c.status);
    EXPECT_EQ(loader->ReadFailed(), c.readFailed);
    EXPECT_TRUE(HasMessage(*loader, c.message)) << Messages(*loader);
    // Single reads, the last frame and the block chain survive the same damage.
    for (std::int64_t index = 1; index <= 6; ++index) {
      auto frame = loader->readSingleFrameFromDisk(index);
      if (index <= static_cast<std::int64_t>(c.framesKept)) {
        ASSERT_NE(frame, nullptr) << index;
        EXPECT_EQ(Bytes(*frame), Bytes(*frames[static_cast<std::size_t>(index - 1)]));
      } else {
        EXPECT_EQ(frame, nullptr) << index;
      }
    }
    loader->readLastFrameFromDisk();
    // The structure scan counts the frames the batches gave: a block they skip is no frame.
    EXPECT_EQ(loader->readFileStatistics().FilePacketCount, static_cast<std::int32_t>(c.framesKept));
  }
}

TEST_F(PcapngLoaderTest, DamagedHeadersAndOddBlocks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t frames;
    const char* message;
  };
  std::vector<Case> cases;
  {
    PcapngBuilder b;
    b.section();
    cases.push_back({"section header only", b.bytes(), 0, nullptr});
    cases.push_back({"24 bytes", b.bytes().substr(0, 24), 0, "incomplete pcapng file, cannot read Section Block Header"});
    cases.push_back({"12 bytes", b.bytes().substr(0, 12), 0, "incomplete pcapng file, cannot read Section Block Header"});
  }
  {
    PcapngBuilder b;
    b.section({Opt::Text(kOptComment, "a long comment here")});
    b.patchU16(26, 300);  // the comment reaches past the section header
    b.interface(1);
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"section option past its block", b.bytes(), 1, "option size is longer than the option block"});
  }
  {
    PcapngBuilder b;
    b.section();
    const auto at = b.interface(1, 65535, {Opt::Text(kIfName, "eth0")});
    b.patchU16(at + 16 + 2, 100);
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"interface option past its block", b.bytes(), 1, "option size is longer than the option block (Option Code #2)"});
  }
  {
    PcapngBuilder b;
    b.section();
    b.interface(1);
    const auto at = b.nameResolution({PcapngBuilder::IPv4Name({10, 0, 0, 1}, {"x.example"})});
    b.patchU16(at + 10, 200);  // record length past the block
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"name record past its block", b.bytes(), 1, "name record longer than its block"});
  }
  {
    PcapngBuilder b;
    b.section();
    b.interface(1);
    b.simple(PcapngBuilder::Payload(40), 0x7FFFFFFF);  // original length far beyond the block
    b.block(kBlockSimplePacket, "");                   // no room for the original length
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"sliced simple packets", b.bytes(), 2, "invalid simple packet header length"});
  }
  {
    PcapngBuilder b;
    b.section();
    b.block(kBlockInterfaceDescription, "");  // too short
    b.block(kBlockEnhancedPacket, "1234");    // too short
    b.block(kBlockInterfaceStatistics, "");   // too short
    b.interface(1);
    b.enhanced(1, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"blocks too short for their fields", b.bytes(), 1, "Interface Description Block at offset 28 too short"});
  }
  {
    PcapngBuilder b;
    b.section();
    b.interface(1, 65535, {Opt::U8(kIfTsResol, 0x7F)});
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"resolution the format does not allow", b.bytes(), 1, "Unknown timestamp resolution 127"});
  }
  {
    PcapngBuilder b;
    b.section();
    b.section({}, 1, 0);
    b.patchU32(b.blockOffsets()[1] + 8, 0x11223344);  // byte-order magic
    b.interface(1);
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    b.section();
    b.interface(1);
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"unknown byte-order magic", b.bytes(), 1, "Unknown PCAP-ng ByteOrderMagic value encountered: 287454020"});
  }
  {
    PcapngBuilder b;
    b.interface(1);
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"no section header", b.bytes(), 1, "first block is not a Section Block Header"});
  }
  {
    PcapngBuilder b;
    b.section();
    b.interface(1, 0);
    b.enhanced(0, kBase, PcapngBuilder::Payload(300'000));  // legal with a large snap length
    b.enhanced(0, kBase, PcapngBuilder::Payload(60));
    cases.push_back({"frame above 262,144 bytes", b.bytes(), 2, "oversized frame encountered in frame #1"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loader = Open(c.bytes);
    const auto frames = ReadAll(*loader);
    EXPECT_EQ(frames.size(), c.frames) << Messages(*loader);
    for (const auto& frame : frames) EXPECT_LE(frame->FrameSize(), tRawFrame::kMaxCaptureSize);
    if (std::string(c.name) == "frame above 262,144 bytes") {
      EXPECT_EQ(frames[0]->FrameSize(), 262'144u);
      EXPECT_EQ(frames[0]->WireSize(), 300'000u);
      EXPECT_EQ(Bytes(*frames[0]), PcapngBuilder::Payload(300'000).substr(0, 262'144));
      ASSERT_EQ(loader->DamageList().size(), 1u);
      EXPECT_EQ(FormatDamage(loader->DamageList()[0]),
                "frame 1 at offset 48: unsupported: captured length 300,000 above the largest frame of 262,144 bytes, "
                "cut to that size; frame cut");
    }
    if (c.message) {
      EXPECT_TRUE(HasMessage(*loader, c.message)) << Messages(*loader);
    } else {
      EXPECT_EQ(loader->MessageCount(), 0) << Messages(*loader);
    }
    loader->readLastFrameFromDisk();
    EXPECT_EQ(loader->readFileStatistics().FilePacketCount, static_cast<std::int32_t>(c.frames));
    loader->readSingleFrameFromDisk(1);
  }
}

TEST_F(PcapngLoaderTest, ManyInterfacesBeyondTheListAreNotKept) {
  PcapngBuilder b;
  b.section();
  for (int i = 0; i < 300; ++i) b.interface(1);
  b.enhanced(299, kBase, PcapngBuilder::Payload(60));
  b.enhanced(255, kBase, PcapngBuilder::Payload(60));
  auto loader = Open(b.bytes());
  const auto frames = ReadAll(*loader);
  EXPECT_EQ(loader->CaptureInterfaces().Count(), 256);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->InterfaceID(), 0u);
  EXPECT_EQ(frames[1]->InterfaceID(), 255u);
  EXPECT_TRUE(HasMessage(*loader, "more than 256 capture interfaces"));
}

TEST_F(PcapngLoaderTest, BatchReadsNeedTheHeader) {
  PcapngBuilder b;
  b.section();
  const auto path = dir_.writeFile("capture.pcapng", b.bytes());
  tPCAPNGLoader loader(path.string(), 1);
  ASSERT_TRUE(loader.openFile());
  EXPECT_THROW(loader.readBatchFromDisk(), IOError);
  EXPECT_THROW(loader.readSingleFrameFromDisk(1), IOError);
}

// The file is read through a window of a few MiB: a file cut by another program between two
// batches ends the reading as a file cut short, keeps every frame before the cut and never
// faults.
TEST_F(PcapngLoaderTest, AFileCutBetweenBatchesEndsWithTheFramesBeforeTheCut) {
  PcapngBuilder b;
  b.section();
  b.interface(1);
  std::vector<std::size_t> offsets;
  for (int i = 0; i < 5'000; ++i)
    offsets.push_back(b.enhanced(0, 1'000'000u * static_cast<std::uint64_t>(i), PcapngBuilder::Payload(1'500, static_cast<std::uint8_t>(i))));
  const auto path = dir_.writeFile("capture.pcapng", b.bytes());
  tPCAPNGLoader loader(path.string(), 7);
  loader.setMaxFramesInMem(1'000);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  std::vector<std::unique_ptr<tRawFrame>> frames;
  loader.readBatchFromDisk();
  for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) frames.push_back(loader.getRawFrame(i));
  ASSERT_EQ(frames.size(), 1'000u);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(offsets[4'000] + 700)), 0);
  for (auto& frame : ReadAll(loader)) frames.push_back(std::move(frame));
  EXPECT_EQ(loader.Status(), lsIncompleteFile);
  EXPECT_TRUE(loader.DamageFailsFile());
  ASSERT_EQ(frames.size(), 4'000u);
  for (std::size_t i = 0; i < frames.size(); i += 333) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i]->FileOffset(), static_cast<std::int64_t>(offsets[i]));
    EXPECT_EQ(Bytes(*frames[i]), PcapngBuilder::Payload(1'500, static_cast<std::uint8_t>(i)));
  }
  EXPECT_TRUE(HasMessage(loader, "incomplete pcapng file")) << Messages(loader);
  EXPECT_EQ(loader.readSingleFrameFromDisk(4'500), nullptr);
  loader.closeFile();
}

// A block larger than the largest read whole is checked by its lengths and stepped over; the
// frames around it are read (the file is sparse: its bytes are never all in memory).
TEST_F(PcapngLoaderTest, ABlockLargerThanAWholeReadIsSteppedOver) {
  PcapngBuilder head;
  head.section();
  head.interface(1);
  head.enhanced(0, 1'000'000, PcapngBuilder::Payload(60, 1));
  const std::uint64_t at = head.size();
  const std::uint32_t length = tPCAPNGLoader::kMaxWholeBlock + 4'096;
  PcapngBuilder tail;
  tail.enhanced(0, 2'000'000, PcapngBuilder::Payload(70, 2));
  const auto path = dir_.writeFile("capture.pcapng", head.bytes());
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::uint32_t fields[2] = {0x0BAD, length};  // a block of an unknown type
    ASSERT_EQ(::pwrite(fd, fields, 8, static_cast<off_t>(at)), 8);
    ASSERT_EQ(::pwrite(fd, &length, 4, static_cast<off_t>(at + length - 4)), 4);
    ASSERT_EQ(::pwrite(fd, tail.bytes().data(), tail.size(), static_cast<off_t>(at + length)),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  tPCAPNGLoader loader(path.string(), 7);
  ASSERT_TRUE(loader.openFile());
  loader.readTraceFileheader();
  const auto frames = ReadAll(loader);
  ASSERT_EQ(frames.size(), 2u) << Messages(loader);
  EXPECT_EQ(Bytes(*frames[1]), PcapngBuilder::Payload(70, 2));
  EXPECT_EQ(frames[1]->FileOffset(), static_cast<std::int64_t>(at + length));
  EXPECT_FALSE(loader.DamageFailsFile());
  const auto chain = loader.GetBlockChain();
  EXPECT_FALSE(chain.empty());
  loader.closeFile();
}

}  // namespace
}  // namespace vvd
