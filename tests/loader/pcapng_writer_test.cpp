// The PCAPng writer: blocks byte for byte against hand-computed fixtures, frames read back by
// our reader, interface numbering, times across zones, and every failure it must report.
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "loader/loader_test_helpers.h"
#include "loader/pcapng_loader.h"
#include "loader/pcapng_writer.h"
#include "platform/file_info.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// A frame of `size` bytes 0, 1, 2, ... whose local time is localSeconds + nanoseconds; the
// loader applied offsetMinutes (none: the file held local time).
std::unique_ptr<tRawFrame> MakeFrame(std::int64_t localSeconds, std::int32_t nanoseconds, std::uint32_t size,
                                     std::uint32_t interfaceID = 0, std::optional<std::int32_t> offsetMinutes = 0,
                                     const Guid& linkID = Guid{}, tFrameFlags flags = {}) {
  tTimingDetails timing;
  const std::int64_t day = localSeconds / DateTime::kSecondsPerDay;
  timing.AbsoluteTime = DateTime{day * DateTime::kSecondsPerDay};
  timing.TraceTicks = (localSeconds - day * DateTime::kSecondsPerDay) * 1'000'000 + nanoseconds / 1'000;
  timing.NanoTicks = static_cast<std::uint16_t>(nanoseconds % 1'000);
  tWireDetails wire;
  wire.LinkType = 1;
  wire.CaptureSize = size;
  wire.WireSize = size;
  wire.InterfaceID = interfaceID;
  wire.LinkID = linkID;
  wire.FrameFlags = flags;
  tFileFrameLocation location;
  std::vector<std::uint8_t> bytes(size);
  for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return std::make_unique<tRawFrame>(timing, wire, location, bytes, false, offsetMinutes);
}

// A writer on a temporary file; Bytes() gives what it wrote after Close.
struct WriterFixture {
  test::TempDir dir;
  fs::path path = dir / "out.pcapng";
  tPCAPngWriter writer{path.string(), true};

  WriterFixture() { EXPECT_TRUE(writer.Open()); }
  std::string Bytes() {
    writer.Close();
    return test::ReadFileBytes(path);
  }
};

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    text.push_back(digits[c >> 4]);
    text.push_back(digits[c & 15]);
  }
  return text;
}

// Blocks by hand: type, length, body, length (little-endian).

TEST(PcapngWriterBlocks, SectionHeaderWithOneCommentIs40Bytes) {
  WriterFixture f;
  f.writer.HeaderCommentList() = {"abc", ""};  // empty lines are not written
  EXPECT_EQ(f.writer.WriteSectionHeaderBlock(), 40u);
  EXPECT_EQ(Hex(f.Bytes()),
            "0a0d0d0a" "28000000" "4d3c2b1a" "0100" "0000" "ffffffffffffffff"
            "0100" "0300" "61626300"
            "00000000"
            "28000000");
}

TEST(PcapngWriterBlocks, SectionHeaderWithoutOptionsHasNoEndMarker) {
  WriterFixture f;
  EXPECT_EQ(f.writer.WriteSectionHeaderBlock(), 28u);
  EXPECT_EQ(Hex(f.Bytes()), "0a0d0d0a" "1c000000" "4d3c2b1a" "0100" "0000" "ffffffffffffffff" "1c000000");
}

TEST(PcapngWriterBlocks, InterfaceDescriptionWithEveryOption) {
  WriterFixture f;
  tCaptureInterface entry(0, 1, ioFromFile);
  entry.Name = "eth0";
  entry.Description = "d";
  tIPv4Address v4;
  v4.ValueAsLong = 0xC0A80102;
  v4.MaskBitCount = 24;
  entry.IPv4Addresses.Add(v4);
  tIPv6Address v6;
  v6.setValueFromString("2001:db8::1", 64);
  entry.IPv6Addresses.Add(v6);
  entry.MACAddress.RangeBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  entry.EUIAddress.RangeBytes = {1, 2, 3, 4, 5, 6, 7, 8};
  entry.SpeedBPS = 1'000'000'000;
  entry.TimeStampResolution = 9;
  entry.TimeZone = 1;
  entry.CaptureFilter = {cftLibPCAP, "tcp"};
  entry.OperatingSystem = "Linux";
  entry.FCSLength = 4;
  entry.TimestampOffset = 2;
  // 20 + name 8 + description 8 + IPv4 12 + IPv6 24 + MAC 12 + EUI 12 + speed 12 + resolution 8
  // + zone 8 + filter 8 + OS 12 + FCS length 8 + offset 12 + end 4 = 168
  EXPECT_EQ(f.writer.WriteInterfaceDescriptionBlock(entry), 168u);
  EXPECT_EQ(Hex(f.Bytes()),
            "01000000" "a8000000" "0100" "0000" "ffff0000"
            "0200" "0400" "65746830"
            "0300" "0100" "64000000"
            "0400" "0800" "c0a80102" "ffffff00"
            "0500" "1100" "20010db8000000000000000000000001" "40" "000000"
            "0600" "0600" "001122334455" "0000"
            "0700" "0800" "0102030405060708"
            "0800" "0800" "00ca9a3b00000000"
            "0900" "0100" "09000000"
            "0a00" "0400" "01000000"
            "0b00" "0400" "00746370"
            "0c00" "0500" "4c696e7578000000"
            "0d00" "0100" "04000000"
            "0e00" "0800" "0200000000000000"
            "00000000"
            "a8000000");
}

TEST(PcapngWriterBlocks, EnhancedPacketOf61BytesIs96BytesWithoutOptions) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  f.writer.WriteGenericHeader(1);
  const std::size_t header = f.writer.BytesWritten();
  auto frame = MakeFrame(1'500'000'000, 123'456'000, 61);
  frame->setInterfaceLinkID(f.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID);
  EXPECT_EQ(f.writer.WriteEnhancedBlock(*frame, 6), 96u);
  std::string data;
  for (int i = 0; i < 61; ++i) data.push_back(static_cast<char>(i));
  EXPECT_EQ(Hex(f.Bytes().substr(header)),
            "06000000" "60000000" "00000000" "3d540500" "40a22bf7" "3d000000" "3d000000" + Hex(data) + "000000" +
                "60000000");
}

TEST(PcapngWriterBlocks, EnhancedPacketWithCommentAndFlags) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  f.writer.WriteGenericHeader(1);
  const std::size_t header = f.writer.BytesWritten();
  tFrameFlags flags;
  flags.SetPacketDirection(pdInbound);
  auto frame = MakeFrame(1'500'000'000, 123'456'000, 61, 0, 0, Guid{}, flags);
  frame->Commentlist() = {"hi", ""};
  // 96 + comment 8 + flags 8 + end 4
  EXPECT_EQ(f.writer.WriteEnhancedBlock(*frame, 6), 116u);
  const std::string block = f.Bytes().substr(header);
  ASSERT_EQ(block.size(), 116u);
  EXPECT_EQ(Hex(block.substr(4, 4)), "74000000");
  EXPECT_EQ(Hex(block.substr(92)), "0100" "0200" "68690000" "0200" "0400" "01000000" "00000000" "74000000");
}

TEST(PcapngWriterBlocks, StatisticsBlockWithoutCommentIs76Bytes) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  f.writer.WriteGenericHeader(1);
  const std::size_t header = f.writer.BytesWritten();
  tStatisticsRecord record(0);
  record.ReferenceTime.AbsoluteTime = DateTime{1'500'000'000 / 86'400 * 86'400};
  record.ReferenceTime.TraceTicks = (1'500'000'000 % 86'400) * std::int64_t{1'000'000} + 123'456;
  record.PacketsReceived = 10;
  record.PacketsDropped = 2;
  EXPECT_EQ(f.writer.WriteInterfaceStatisticsBlock(record), 76u);
  EXPECT_EQ(Hex(f.Bytes().substr(header)),
            "05000000" "4c000000" "00000000" "3d540500" "40a22bf7"
            "0200" "0800" "0000000000000000"
            "0300" "0800" "0000000000000000"
            "0400" "0800" "0a00000000000000"
            "0500" "0800" "0200000000000000"
            "00000000"
            "4c000000");
}

TEST(PcapngWriterBlocks, NameResolutionRecordsArePaddedAndEnded) {
  WriterFixture f;
  tSimpleIPv4NameResolutionEntry entry;
  entry.IPv4Address.ValueAsLong = 0x0A000001;
  entry.FQDN = "ab";
  f.writer.IPv4NameResolutionMgr().AddEntry(entry);
  // 12 + record (4 + 4 address + "ab" + zero = 7, padded 8) 12 + end record 4
  EXPECT_EQ(f.writer.WriteNameResolutionBlock(), 28u);
  EXPECT_EQ(Hex(f.Bytes()), "04000000" "1c000000" "0100" "0700" "0a000001" "61620000" "00000000" "1c000000");
}

TEST(PcapngWriterBlocks, OverlongTextsAreCutAtACharacterBoundary) {
  EXPECT_EQ(CutAtUTF8Boundary("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(CutAtUTF8Boundary("ab\xC3\xA9", 4), "ab\xC3\xA9");
  EXPECT_EQ(CutAtUTF8Boundary("a\xE2\x82\xAC" "b", 3), "a");
  EXPECT_EQ(CutAtUTF8Boundary("a\xF0\x9F\x98\x80", 4), "a");
  // Bytes that are no UTF-8 (more continuation bytes than a character has) are cut where they
  // reach the limit, not given up whole.
  EXPECT_EQ(CutAtUTF8Boundary("ab\x80\x80\x80\x80\x80", 6), "ab\x80\x80\x80\x80");
}

// The value of the first option (or name record) of Code from Start of the block.
std::optional<std::string> OptionValue(const std::string& block, std::size_t start, std::uint16_t code) {
  const auto u16 = [&block](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(block[at]) | static_cast<std::uint8_t>(block[at + 1]) << 8);
  };
  for (std::size_t at = start; at + 4 <= block.size();) {
    const std::uint16_t length = u16(at + 2);
    if (at + 4 + length > block.size()) return std::nullopt;
    if (u16(at) == code) return block.substr(at + 4, length);
    if (u16(at) == 0) return std::nullopt;
    at += 4 + ((std::size_t{length} + 3) & ~std::size_t{3});
  }
  return std::nullopt;
}

// Every text the writer puts into an option: one longer than the option holds is cut at a
// character boundary and ends with a line that says what was cut and why, so that the option
// holds at most 65,535 bytes in all and stays UTF-8; one that fits is written as it is.
TEST(PcapngWriterBlocks, EveryTextLongerThanItsOptionIsCutAndSaysSo) {
  test::ScopedTimeZone utc("UTC");
  const std::string section = "\r\n[Comment cut here: a section comment holds at most 65,535 bytes]";
  const std::string frameComment = "\r\n[Comment cut here: a frame comment holds at most 65,535 bytes]";
  const std::string statistics = "\r\n[Comment cut here: a statistics comment holds at most 65,535 bytes]";
  const std::string text = "\r\n[Text cut here: a PCAPng option holds at most 65,535 bytes]";
  const std::string name = "\r\n[Name cut here: a name record holds at most 65,535 bytes]";
  const std::string ipv4(4, '\x0A');
  const std::string ipv6(16, '\x20');
  // Writes a block that holds the text and returns where it begins.
  using Put = std::function<std::size_t(tPCAPngWriter&, const std::string&)>;
  const auto sectionList = [](std::vector<std::string>& (tPCAPngWriter::*list)()) {
    return Put([list](tPCAPngWriter& writer, const std::string& value) {
      (writer.*list)() = {value};
      writer.WriteSectionHeaderBlock();
      return std::size_t{0};
    });
  };
  const auto interfaceField = [](std::function<void(tCaptureInterface&, const std::string&)> set) {
    return Put([set](tPCAPngWriter& writer, const std::string& value) {
      tCaptureInterface entry(0, 1, ioFromFile);
      set(entry, value);
      writer.WriteInterfaceDescriptionBlock(entry);
      return std::size_t{0};
    });
  };
  const auto framePut = [](tBlockWriteMode mode) {
    return Put([mode](tPCAPngWriter& writer, const std::string& value) {
      writer.setBlockWriteMode(mode);
      writer.WriteGenericHeader(1);
      const std::size_t at = static_cast<std::size_t>(writer.BytesWritten());
      auto frame = MakeFrame(1'500'000'000, 0, 60);
      frame->setInterfaceLinkID(writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID);
      frame->Commentlist() = {value};
      writer.WriteFrame(*frame);
      return at;
    });
  };
  struct Case {
    const char* name;
    Put put;
    std::size_t optionsAt;  // in the block
    std::uint16_t code;
    std::string marker;
    std::string before;  // the value's bytes before the text and after it
    std::string after;
  };
  const Case cases[] = {
      {"section comment", sectionList(&tPCAPngWriter::HeaderCommentList), 24, kOptComment, section, "", ""},
      {"section hardware", sectionList(&tPCAPngWriter::HardwareInfoList), 24, kShbHardware, text, "", ""},
      {"section operating system", sectionList(&tPCAPngWriter::OperatingSystemList), 24, kShbOS, text, "", ""},
      {"section application", sectionList(&tPCAPngWriter::UserApplicationList), 24, kShbUserAppl, text, "", ""},
      {"interface name", interfaceField([](tCaptureInterface& e, const std::string& v) { e.Name = v; }), 16, kIfName, text, "", ""},
      {"interface description", interfaceField([](tCaptureInterface& e, const std::string& v) { e.Description = v; }),
       16, kIfDescription, text, "", ""},
      {"interface operating system",
       interfaceField([](tCaptureInterface& e, const std::string& v) { e.OperatingSystem = v; }), 16, kIfOS, text, "", ""},
      {"capture filter",
       interfaceField([](tCaptureInterface& e, const std::string& v) { e.CaptureFilter = {cftLibPCAP, v}; }), 16,
       kIfFilter, text, std::string(1, '\0'), ""},
      {"statistics comment",
       [](tPCAPngWriter& writer, const std::string& value) {
         writer.WriteGenericHeader(1);
         const std::size_t at = static_cast<std::size_t>(writer.BytesWritten());
         tStatisticsRecord record;
         record.Comment = value;
         writer.WriteInterfaceStatisticsBlock(record);
         return at;
       },
       20, kOptComment, statistics, "", ""},
      {"frame comment", framePut(bwmEnhancedPacketBlock), 88, kOptComment, frameComment, "", ""},
      {"frame comment of a packet block", framePut(bwmPacketBlock), 88, kOptComment, frameComment, "", ""},
      {"IPv4 name",
       [](tPCAPngWriter& writer, const std::string& value) {
         tSimpleIPv4NameResolutionEntry entry;
         entry.IPv4Address.ValueAsLong = 0x0A0A0A0A;
         entry.FQDN = value;
         writer.IPv4NameResolutionMgr().AddEntry(entry);
         writer.WriteNameResolutionBlock();
         return std::size_t{0};
       },
       8, kNrbRecordIPv4, name, ipv4, std::string(1, '\0')},
      {"IPv6 name",
       [](tPCAPngWriter& writer, const std::string& value) {
         tSimpleIPv6NameResolutionEntry entry;
         entry.IPv6Address.setValueFromString("2020:2020:2020:2020:2020:2020:2020:2020", 128);
         entry.FQDN = value;
         writer.IPv6NameResolutionMgr().AddEntry(entry);
         writer.WriteNameResolutionBlock();
         return std::size_t{0};
       },
       8, kNrbRecordIPv6, name, ipv6, std::string(1, '\0')},
      {"DNS server name",
       [](tPCAPngWriter& writer, const std::string& value) {
         tDNSServerEntry server;
         server.Name = value;
         server.IPv4AddressAssigned = true;
         writer.DNSServerList().addEntry(server);
         writer.WriteNameResolutionBlock();
         return std::size_t{0};
       },
       12, 2, text, "", ""},
  };
  const std::string euro = "\xE2\x82\xAC";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t room = kMaxOptionValueLength - c.before.size() - c.after.size();
    // What fits is written as it is.
    {
      WriterFixture f;
      const std::string fits = std::string(room - euro.size(), 'a') + euro;
      const std::size_t at = c.put(f.writer, fits);
      EXPECT_EQ(OptionValue(f.Bytes().substr(at), c.optionsAt, c.code), c.before + fits + c.after);
    }
    // A longer text: the euro sign that the cut falls into goes with the rest.
    WriterFixture f;
    const std::size_t kept = room - c.marker.size() - 1;
    const std::size_t at = c.put(f.writer, std::string(kept, 'a') + euro + std::string(1'000, 'b'));
    const std::optional<std::string> value = OptionValue(f.Bytes().substr(at), c.optionsAt, c.code);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->size(), kMaxOptionValueLength - 1);
    EXPECT_TRUE(*value == c.before + std::string(kept, 'a') + c.marker + c.after)
        << "ends with " << value->substr(value->size() - std::min<std::size_t>(value->size(), 90));
  }
}

TEST(PcapngWriterBlocks, BigEndianSectionsReadBackWithTheirFrames) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  f.writer.setWriteBigEndian(true);
  f.writer.HeaderCommentList() = {"big"};
  f.writer.WriteGenericHeader(1, 9);
  auto frame = MakeFrame(1'600'000'000, 987'654'321, 70);
  frame->setInterfaceLinkID(f.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID);
  f.writer.addFrameToList(std::move(frame));
  f.writer.Flush();
  f.writer.Close();
  EXPECT_EQ(Hex(test::ReadFileBytes(f.path).substr(8, 4)), "1a2b3c4d");
  tPCAPNGLoader loader(f.path.string(), 0);
  const auto result = test::ReadAllFrames(loader);
  ASSERT_EQ(result.frames.size(), 1u);
  EXPECT_EQ(result.frames[0].utcSeconds, 1'600'000'000);
  EXPECT_EQ(result.frames[0].nanoseconds, 987'654'321);
}

// Interfaces and frames.

// Writes frames of the given interfaces and reads the file back.
struct RoundTrip {
  test::TempDir dir;
  fs::path path = dir / "rt.pcapng";
};

TEST(PcapngWriterFrames, InterfacesWithGapsAreNumberedByTheirBlocks) {
  test::ScopedTimeZone utc("UTC");
  RoundTrip rt;
  tCaptureInterfaceList interfaces;
  auto first = std::make_unique<tCaptureInterface>(0, 1, ioFromFile);
  first->Name = "zero";
  auto second = std::make_unique<tCaptureInterface>(5, 105, ioFromFile);
  second->Name = "five";
  second->TimeStampResolution = 3;  // written as 9
  const Guid firstID = first->PacketLinkID;
  const Guid secondID = second->PacketLinkID;
  interfaces.Add(std::move(first));
  interfaces.Add(std::move(second));
  {
    tPCAPngWriter writer(rt.path.string(), true);
    ASSERT_TRUE(writer.Open());
    writer.WriteGenericHeader(interfaces);
    EXPECT_EQ(writer.BlockNumberOfInterface(0), 0);
    EXPECT_EQ(writer.BlockNumberOfInterface(5), 1);
    EXPECT_EQ(writer.InterfaceList().getInterfaceByIndex(5)->TimeStampResolution, 9);
    writer.addFrameToList(MakeFrame(1'000'000'000, 1'000, 60, 0, 0, firstID));
    writer.addFrameToList(MakeFrame(1'000'000'001, 123'456'789, 64, 5, 0, secondID));
    writer.Flush();
    writer.Close();
  }
  tPCAPNGLoader loader(rt.path.string(), 0);
  const auto result = test::ReadAllFrames(loader);
  ASSERT_EQ(result.frames.size(), 2u);
  EXPECT_EQ(loader.CaptureInterfaces().Count(), 2);
  EXPECT_EQ(result.frames[1].linkType, 105u);
  EXPECT_EQ(result.frames[1].utcSeconds, 1'000'000'001);
  EXPECT_EQ(result.frames[1].nanoseconds, 123'456'789);  // nanosecond resolution
  EXPECT_EQ(result.frames[0].nanoseconds, 1'000);
  EXPECT_EQ(result.messages.size(), 0u);
}

TEST(PcapngWriterFrames, TimesGoBackToUTCByTheOffsetTheLoaderApplied) {
  // Europe/Berlin: 2021-10-31 02:30 local happens twice (UTC 00:30 at +120 and 01:30 at +60).
  test::ScopedTimeZone berlin("Europe/Berlin");
  RoundTrip rt;
  const std::int64_t utcFirst = 1'635'640'200;   // 2021-10-31 00:30:00 UTC
  const std::int64_t utcSecond = 1'635'643'800;  // 2021-10-31 01:30:00 UTC
  {
    tPCAPngWriter writer(rt.path.string(), true);
    ASSERT_TRUE(writer.Open());
    writer.WriteGenericHeader(1, 9);
    const Guid id = writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
    writer.addFrameToList(MakeFrame(utcFirst + 7'200, 5, 60, 0, 120, id));
    writer.addFrameToList(MakeFrame(utcSecond + 3'600, 6, 60, 0, 60, id));
    // A frame without an offset (its file held local time): the zone's rule for that time.
    writer.addFrameToList(MakeFrame(MakeDateTime(2021, 7, 1, 12).seconds, 7, 60, 0, std::nullopt, id));
    writer.Flush();
    writer.Close();
  }
  tPCAPNGLoader loader(rt.path.string(), 0);
  const auto result = test::ReadAllFrames(loader);
  ASSERT_EQ(result.frames.size(), 3u);
  EXPECT_EQ(result.frames[0].utcSeconds, utcFirst);
  EXPECT_EQ(result.frames[1].utcSeconds, utcSecond);
  EXPECT_EQ(result.frames[2].utcSeconds, MakeDateTime(2021, 7, 1, 10).seconds);
  EXPECT_EQ(result.frames[2].nanoseconds, 7);
}

TEST(PcapngWriterFrames, AutomaticFlushEveryMaxFramesAndFileTimeOfFirstFrame) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  f.writer.setMaxFramesInMem(3);
  f.writer.setTimeStampMode(tsmFirstFrame);
  f.writer.WriteGenericHeader(1);
  const Guid id = f.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
  for (int i = 0; i < 7; ++i) f.writer.addFrameToList(MakeFrame(1'400'000'000 + 10 - i, 0, 60, 0, 0, id));
  EXPECT_EQ(f.writer.FlushCount(), 2);
  EXPECT_EQ(f.writer.FramesInMem(), 1);
  f.writer.Flush();
  EXPECT_EQ(f.writer.FramesWritten(), 7);
  f.writer.Close();
  const auto time = platform::FileModificationTime(f.path.string());
  ASSERT_TRUE(time);
  EXPECT_EQ(time->seconds, 1'400'000'004);
}

TEST(PcapngWriterFrames, BorrowedFramesStayTheCallers) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  f.writer.WriteGenericHeader(1);
  auto frame = MakeFrame(1'400'000'000, 0, 60);
  frame->setInterfaceLinkID(f.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID);
  f.writer.addFrameToList(*frame);
  f.writer.addFrameToList(*frame);
  f.writer.Flush();
  EXPECT_EQ(frame->FrameSize(), 60u);
  EXPECT_EQ(f.Bytes().size(), 28u + 32 + 2 * 92);
}

// Failures.

TEST(PcapngWriterFailures, FlushWithoutInterfacesRaises101EvenWhenEmpty) {
  WriterFixture f;
  try {
    f.writer.Flush();
    FAIL() << "no exception";
  } catch (const EWriterException& error) {
    EXPECT_EQ(error.MessageID(), 101);
    EXPECT_STREQ(error.MessageName(), "MSG_WRITER_INTERFACE_UNDEFINED");
    EXPECT_STREQ(error.what(), "Error: not interfaces defined in writer object on tPCAPngWriter.flush");
  }
}

TEST(PcapngWriterFailures, LinkIDMismatchAndUnknownInterfaceNameTheRunningFrameNumber) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  f.writer.WriteGenericHeader(1);
  const Guid id = f.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
  f.writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 0, 0, id));
  f.writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 0, 0, NewLinkID()));
  try {
    f.writer.Flush();
    FAIL() << "no exception";
  } catch (const EWriterException& error) {
    EXPECT_EQ(error.MessageID(), 102);
    EXPECT_EQ(error.FrameIndex(), 2);
    EXPECT_STREQ(error.what(), "Error: Frame and associated interface link ID mismatch");
  }
  EXPECT_EQ(f.writer.FramesInMem(), 0);
  f.writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 7, 0, id));
  try {
    f.writer.Flush();
    FAIL() << "no exception";
  } catch (const EWriterException& error) {
    EXPECT_EQ(error.MessageID(), 103);
    EXPECT_EQ(error.FrameIndex(), 2);
    EXPECT_EQ(std::string(error.what()), "Error writing frame 2 to file \"" + f.path.string() + "\"");
  }
  // The frame written before the mismatch is in the file once.
  EXPECT_EQ(f.Bytes().size(), 28u + 32 + 92);
}

TEST(PcapngWriterFailures, FullDiskRaises103AndWritesNothingTwice) {
  test::ScopedTimeZone utc("UTC");
  tPCAPngWriter writer("/dev/full", true);
  ASSERT_TRUE(writer.Open());
  writer.WriteGenericHeader(1);
  const Guid id = writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
  writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 0, 0, id));
  try {
    writer.Flush();
    FAIL() << "no exception";
  } catch (const EWriterException& error) {
    EXPECT_EQ(error.MessageID(), 103);
    // The header met the full disk before the frame: no frame is named.
    EXPECT_EQ(error.FrameIndex(), 0);
    // The system's reason follows: a full disk must not read as any other failure.
    EXPECT_EQ(std::string(error.what()), "Error writing to file \"/dev/full\": No space left on device");
    EXPECT_EQ(std::string(error.kindName()), "Writer error");
  }
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.FramesInMem(), 0);
  writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 0, 0, id));
  EXPECT_THROW(writer.Flush(), EWriterException) << "a failed writer writes nothing more";
  EXPECT_NO_THROW(writer.Close());
}

// Runs in a child process: writes a header of 60 bytes into a file limited to 50 bytes and ends with 0
// when Close reports error 103 with the system's reason.
[[noreturn]] void WriteIntoTooSmallFile() {
  std::signal(SIGXFSZ, SIG_IGN);
  test::TempDir dir;
  const rlimit limit{50, 50};
  setrlimit(RLIMIT_FSIZE, &limit);
  tPCAPngWriter writer((dir / "big.pcapng").string(), true);
  if (!writer.Open()) std::_Exit(3);
  writer.WriteGenericHeader(1);
  try {
    writer.Close();
  } catch (const EWriterException& error) {
    const std::string named = "Error writing to file \"" + (dir / "big.pcapng").string() + "\": File too large";
    std::_Exit(error.MessageID() == 103 && error.what() == named ? 0 : 4);
  }
  std::_Exit(5);
}

TEST(PcapngWriterFailures, FileTooLargeRaises103OnClose) {
  // Bytes still buffered at Close must reach the file, or Close reports it.
  EXPECT_EXIT(WriteIntoTooSmallFile(), testing::ExitedWithCode(0), "");
}

// A write error names the frame whose bytes the file refused when they are those of the frame
// being written, and otherwise no frame, never the frame that happened to be at hand: bytes
// buffered before it belong to frames the writer no longer tells apart. A header of 60 bytes,
// three frames of 132 buffered, then a block of 9,032 bytes whose data (larger than the buffer)
// goes to the file at once; written at once and behind. A frame named comes with the position it
// brought from its input (the fourth: frame 17 of the list's second file), which tasks name.
TEST(PcapngWriterFailures, AWriteErrorNamesTheFrameWhoseBytesTheFileRefused) {
  test::ScopedTimeZone utc("UTC");
  const struct {
    std::uint64_t limit;
    std::int64_t frame;  // named by the error
  } cases[] = {{30, 0}, {200, 0}, {456, 4}, {470, 4}, {3'000, 4}, {9'486, 4}};
  for (const bool behind : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.limit) + (behind ? " behind" : ""));
      test::TempDir dir;
      const std::string path = (dir / "out.pcapng").string();
      tPCAPngWriter writer(path, true);
      writer.setBufferSize(4096);
      writer.setWriteBehind(behind);
      ASSERT_TRUE(writer.Open());
      const test::ScopedFileSizeLimit limit(c.limit);
      try {
        writer.WriteGenericHeader(1);
        const Guid id = writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
        for (int i = 0; i < 3; ++i) writer.WriteFrame(*MakeFrame(1'400'000'000, 0, 100, 0, 0, id));
        const auto fourth = MakeFrame(1'400'000'000, 0, 9'000, 0, 0, id);
        tFileFrameLocation source;
        source.initialize(2, 17, 4'096);
        fourth->setFilePosition(source);
        writer.WriteFrame(*fourth);
        writer.Close();
        ADD_FAILURE() << "no exception";
      } catch (const EWriterException& error) {
        EXPECT_EQ(error.MessageID(), 103);
        EXPECT_EQ(error.FrameIndex(), c.frame);
        EXPECT_EQ(error.SourceFrame().FileIndex, c.frame == 0 ? 0 : 2);
        EXPECT_EQ(error.SourceFrame().FileFrameIndex, c.frame == 0 ? 0 : 17);
        EXPECT_EQ(std::string(error.what()), (c.frame == 0 ? std::string("Error writing to file")
                                                            : "Error writing frame " + std::to_string(c.frame) +
                                                                  " to file") +
                                                 " \"" + path + "\": File too large");
      }
      EXPECT_EQ(fs::file_size(path), c.limit);
    }
  }
}

// Written behind by the writer's own thread, a file gets the same bytes, over many buffers and
// flushes of any size.
TEST(PcapngWriterFrames, WritingBehindGivesTheSameBytes) {
  test::ScopedTimeZone utc("UTC");
  std::string files[2];
  for (int behind = 0; behind < 2; ++behind) {
    WriterFixture fixture;
    fixture.writer.setWriteBehind(behind == 1);
    ASSERT_TRUE(fixture.writer.Open());
    fixture.writer.WriteGenericHeader(1);
    const Guid id = fixture.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
    for (int i = 0; i < 3'000; ++i) {
      fixture.writer.addFrameToList(
          MakeFrame(1'400'000'000 + i, i, static_cast<std::uint32_t>(60 + (i * 977) % 9'000), 0, 0, id));
      if (i % 701 == 0) fixture.writer.Flush();
    }
    fixture.writer.Flush();
    files[behind] = fixture.Bytes();
    EXPECT_EQ(fixture.writer.FramesWritten(), 3'000);
  }
  EXPECT_GT(files[0].size(), 3 * tTraceWriter::kOutputBufferSize);
  EXPECT_TRUE(files[0] == files[1]);
}

// Frames written at once give the bytes of the same frames listed and flushed, with frames
// listed before them first; each may be freed right after it was written.
TEST(PcapngWriterFrames, FramesWrittenAtOnceGiveTheBytesOfListedFrames) {
  test::ScopedTimeZone utc("UTC");
  std::string files[2];
  for (int atOnce = 0; atOnce < 2; ++atOnce) {
    WriterFixture fixture;
    fixture.writer.setBufferSize(4096);
    fixture.writer.setTimeStampMode(tsmLastFrame);
    fixture.writer.WriteGenericHeader(1);
    const Guid id = fixture.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
    for (int i = 0; i < 500; ++i) {
      auto frame = MakeFrame(1'400'000'000 + i, i, static_cast<std::uint32_t>(60 + (i * 977) % 5'000), 0, 0, id);
      if (atOnce == 1 && i % 7 != 0)
        fixture.writer.WriteFrame(*frame);  // freed at the end of this pass
      else
        fixture.writer.addFrameToList(std::move(frame));
    }
    fixture.writer.Flush();
    EXPECT_EQ(fixture.writer.FramesWritten(), 500);
    files[atOnce] = fixture.Bytes();
    const auto time = platform::FileModificationTime(fixture.path.string());
    ASSERT_TRUE(time);
    EXPECT_EQ(time->seconds, 1'400'000'499);
  }
  EXPECT_TRUE(files[0] == files[1]);
}

TEST(PcapngWriterFailures, AFrameWrittenAtOnceIsCheckedLikeAFlushedOne) {
  test::ScopedTimeZone utc("UTC");
  WriterFixture f;
  const auto errorOf = [&](const tRawFrame& frame) {
    try {
      f.writer.WriteFrame(frame);
    } catch (const EWriterException& error) {
      return error.MessageID();
    }
    return 0;
  };
  EXPECT_EQ(errorOf(*MakeFrame(1'400'000'000, 0, 60)), 101);
  f.writer.WriteGenericHeader(1);
  const Guid id = f.writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
  EXPECT_EQ(errorOf(*MakeFrame(1'400'000'000, 0, 60, 0, 0, id)), 0);
  EXPECT_EQ(errorOf(*MakeFrame(1'400'000'000, 0, 60, 0, 0, NewLinkID())), 102);
  EXPECT_EQ(errorOf(*MakeFrame(1'400'000'000, 0, 60, 7, 0, id)), 103);
  EXPECT_EQ(f.writer.FramesWritten(), 1);
  EXPECT_EQ(f.Bytes().size(), 28u + 32 + 92);
}

// A failure of the file system met behind is raised by a later Flush or by Close, as error
// 103; the writer writes nothing more.
TEST(PcapngWriterFailures, AFailureWrittenBehindIsRaisedLater) {
  test::ScopedTimeZone utc("UTC");
  tPCAPngWriter writer("/dev/full", true);
  writer.setWriteBehind(true);
  ASSERT_TRUE(writer.Open());
  writer.WriteGenericHeader(1);
  const Guid id = writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
  bool raised = false;
  try {
    for (int i = 0; i < 4; ++i) {
      writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 0, 0, id));
      writer.Flush();
    }
    writer.Close();
  } catch (const EWriterException& error) {
    raised = true;
    EXPECT_EQ(error.MessageID(), 103);
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(writer.Failed());
  writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 0, 0, id));
  EXPECT_THROW(writer.Flush(), EWriterException) << "a failed writer writes nothing more";
  EXPECT_NO_THROW(writer.Close());
}

TEST(PcapngWriterFailures, OpenFailsOnAMissingFolderAndCreateNewKeepsAnExistingFile) {
  test::TempDir dir;
  tPCAPngWriter missing((dir / "no" / "x.pcapng").string(), true);
  EXPECT_FALSE(missing.Open());
  EXPECT_NE(missing.IOStatus(), 0);
  const fs::path existing = dir.writeFile("x.pcapng", "keep");
  tPCAPngWriter writer(existing.string(), true);
  writer.setCreateNew(true);
  EXPECT_FALSE(writer.Open());
  EXPECT_EQ(test::ReadFileBytes(existing), "keep");
}

// Opening without CreateNew replaces what a file held (an empty file is opened as it is); a
// file the writer is not allowed to write stays untouched.
TEST(PcapngWriterFailures, OpenEmptiesAnExistingFile) {
  test::ScopedTimeZone utc("UTC");
  test::TempDir dir;
  const fs::path existing = dir.writeFile("x.pcapng", std::string(100'000, 'x'));
  const fs::path empty = dir.writeFile("empty.pcapng", "");
  std::string written[2];
  for (int i = 0; i < 2; ++i) {
    tPCAPngWriter writer((i == 0 ? existing : empty).string(), true);
    writer.setWriteBehind(i == 1);
    ASSERT_TRUE(writer.Open());
    writer.WriteGenericHeader(1);
    writer.Close();
    written[i] = test::ReadFileBytes(i == 0 ? existing : empty);
  }
  EXPECT_FALSE(written[0].empty());
  EXPECT_EQ(written[0], written[1]);
  const fs::path locked = dir.writeFile("locked.pcapng", "keep");
  fs::permissions(locked, fs::perms::owner_read);
  if (::geteuid() != 0) {
    tPCAPngWriter refused(locked.string(), true);
    EXPECT_FALSE(refused.Open());
    EXPECT_EQ(refused.IOStatus(), EACCES);
  }
  EXPECT_EQ(test::ReadFileBytes(locked), "keep");
}

// Writing under a temporary name: the writer holds the file until it is put in place.

// The names in a folder.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  return names;
}

TEST(PcapngWriterTemporaryOutput, TheRealNameAppearsOnlyWhenPutInPlace) {
  test::ScopedTimeZone utc("UTC");
  test::TempDir dir;
  const fs::path target = dir / "out.pcapng";
  std::string written;
  {
    tPCAPngWriter writer(target.string(), true);
    writer.setWriteThroughTemporary(true);
    ASSERT_TRUE(writer.Open());
    const fs::path temporary = writer.OutputPath();
    EXPECT_EQ(temporary.parent_path(), dir.path());
    EXPECT_TRUE(temporary.filename().string().starts_with("out.pcapng."));
    EXPECT_TRUE(temporary.string().ends_with(".tmp"));
    writer.WriteGenericHeader(1);
    const Guid id = writer.InterfaceList().getInterfaceByIndex(0)->PacketLinkID;
    writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60, 0, 0, id));
    EXPECT_EQ(writer.PutInPlace(false), EINVAL) << "still open";
    writer.Flush();
    writer.Close();
    EXPECT_FALSE(fs::exists(target));
    written = test::ReadFileBytes(temporary);
    EXPECT_EQ(writer.PutInPlace(false), 0);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(writer.OutputPath(), target.string());
  }
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"out.pcapng"});
  EXPECT_EQ(test::ReadFileBytes(target), written);
  EXPECT_EQ(written.size(), 28u + 32 + 92);
}

TEST(PcapngWriterTemporaryOutput, AnExistingFileIsReplacedOnlyWhenAsked) {
  test::TempDir dir;
  const fs::path target = dir.writeFile("out.pcapng", "keep");
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    tPCAPngWriter writer(target.string(), true);
    writer.setWriteThroughTemporary(true);
    ASSERT_TRUE(writer.Open());
    writer.WriteGenericHeader(1);
    writer.Close();
    EXPECT_EQ(writer.PutInPlace(replace), replace ? 0 : EEXIST);
  }
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"out.pcapng"}) << "the refused file went with its writer";
  EXPECT_EQ(test::ReadFileBytes(target).size(), 28u + 32);
}

// Every way a run ends early: the writer goes and takes its temporary file along.
TEST(PcapngWriterTemporaryOutput, NothingIsLeftWhenTheWriterGoesEarly) {
  test::ScopedTimeZone utc("UTC");
  struct Case {
    const char* name;
    std::function<void(tPCAPngWriter&)> end;
  };
  const std::vector<Case> cases = {
      {"not interfaces defined (raised by Flush)",
       [](tPCAPngWriter& writer) {
         writer.WriteSectionHeaderBlock();
         writer.addFrameToList(MakeFrame(1'400'000'000, 0, 60));
         EXPECT_THROW(writer.Flush(), EWriterException);
       }},
      {"abandoned open", [](tPCAPngWriter& writer) { writer.WriteGenericHeader(1); }},
      {"closed, never put in place",
       [](tPCAPngWriter& writer) {
         writer.WriteGenericHeader(1);
         writer.Close();
       }},
      {"discarded", [](tPCAPngWriter& writer) { writer.Discard(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    try {
      tPCAPngWriter writer((dir / "out.pcapng").string(), true);
      writer.setWriteThroughTemporary(true);
      writer.setWriteBehind(true);
      ASSERT_TRUE(writer.Open());
      EXPECT_EQ(NamesIn(dir.path()).size(), 1u);
      c.end(writer);
      throw std::runtime_error("the caller's own failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{});
  }
}

// Runs in a child process: a write refused by the file size limit; the incomplete file is not
// put in place and goes with the writer. Ends with 0 when all of that holds.
[[noreturn]] void TemporaryOutputOverTheSizeLimit() {
  std::signal(SIGXFSZ, SIG_IGN);
  test::TempDir dir;
  const rlimit limit{50, 50};
  setrlimit(RLIMIT_FSIZE, &limit);
  {
    tPCAPngWriter writer((dir / "big.pcapng").string(), true);
    writer.setWriteThroughTemporary(true);
    if (!writer.Open()) std::_Exit(3);
    writer.WriteGenericHeader(1);
    try {
      writer.Close();
      std::_Exit(4);
    } catch (const EWriterException&) {
    }
    if (writer.PutInPlace(true) != EFBIG) std::_Exit(5);
  }
  std::_Exit(fs::is_empty(dir.path()) ? 0 : 6);
}

TEST(PcapngWriterTemporaryOutput, AFailedWriteIsNeverPutInPlace) {
  EXPECT_EXIT(TemporaryOutputOverTheSizeLimit(), testing::ExitedWithCode(0), "");
}

TEST(PcapngWriterTemporaryOutput, OpenFailsWithoutLeavingAFile) {
  test::TempDir dir;
  tPCAPngWriter writer((dir / "no" / "x.pcapng").string(), true);
  writer.setWriteThroughTemporary(true);
  EXPECT_FALSE(writer.Open());
  EXPECT_EQ(writer.IOStatus(), ENOENT);
  EXPECT_EQ(writer.PutInPlace(false), EINVAL);
  EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vvd
