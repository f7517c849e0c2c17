// Format detection by leading bytes: every signature, cut signatures, junk, empty and missing
// files.
#include "loader/capture_formats.h"
#include "loader/format_detection.h"
#include "loader/loader_factory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/loader_test_helpers.h"
#include "loader/pcap_builder.h"
#include "support/test_support.h"

namespace vvd {
namespace {

TEST(FormatDetectionTest, TypesFilesByTheirWholeSignature) {
  struct Case {
    const char* name;
    std::string bytes;
    tCaptureFileType type;
  };
  const std::string enc = std::string("TRSNIFF data    \x1a", 17);
  const Case cases[] = {
      {"empty", "", cfUnknown},
      {"one byte of ENC", "T", cfUnknown},
      {"fifteen bytes of ENC", enc.substr(0, 15), cfUnknown},
      {"ENC signature alone", enc.substr(0, 16), cfENC},
      {"ENC file", enc + std::string(100, '\0'), cfENC},
      {"three bytes of CAP", "XCP", cfUnknown},
      {"CAP", std::string("XCP\0" "0002", 8), cfCAP},
      {"XCP without zero", "XCPX1234", cfUnknown},
      {"PCAPng", test::HexToBytes("0a 0d 0d 0a"), cfPCAPng},
      {"PCAPng with junk after", test::HexToBytes("0a 0d 0d 0a ff ff ff ff 00"), cfPCAPng},
      {"cut PCAPng", test::HexToBytes("0a 0d 0d"), cfUnknown},
      {"PCAP", test::HexToBytes("d4 c3 b2 a1 02 00 04 00"), cfPCAP},
      {"PCAP big-endian", test::HexToBytes("a1 b2 c3 d4 00 02 00 04"), cfPCAP},
      {"modified PCAP", test::HexToBytes("34 cd b2 a1"), cfPCAP},
      {"modified PCAP big-endian", test::HexToBytes("a1 b2 cd 34"), cfPCAP},
      {"nanosecond PCAP", test::HexToBytes("4d 3c b2 a1"), cfPCAP},
      {"nanosecond PCAP big-endian", test::HexToBytes("a1 b2 3c 4d"), cfPCAP},
      {"cut PCAP", test::HexToBytes("d4 c3 b2"), cfUnknown},
      {"junk", "GIF89a some picture", cfUnknown},
      {"text", "TRSNIFF", cfUnknown},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(DetectCaptureFileType({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}), c.type)
        << c.name;
    // The name says PCAPng; only the bytes count.
    const auto path = dir.writeFile("capture.pcapng", c.bytes);
    EXPECT_EQ(GetCaptureFileType(path.string()), c.type) << c.name;
  }
}

TEST(FormatDetectionTest, MissingAndUnreadableFilesAreUnknown) {
  test::TempDir dir;
  EXPECT_EQ(GetCaptureFileType((dir / "missing.pcap").string()), cfUnknown);
  EXPECT_EQ(GetCaptureFileType(dir.path().string()), cfUnknown);  // a folder
  EXPECT_EQ(GetCaptureFileType(""), cfUnknown);
  // A named pipe with no writer is not a capture, and asking must not block.
  const auto fifo = dir / "pipe.pcap";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(GetCaptureFileType(fifo.string()), cfUnknown);
}

TEST(LoaderFactoryTest, CreatesTheReaderOfTheFormat) {
  test::TempDir dir;
  const auto pcapng = dir.writeFile("a.cap", test::HexToBytes("0a 0d 0d 0a 1c 00 00 00 4d 3c 2b 1a 01 00 00 00 ff ff ff ff ff ff ff ff 1c 00 00 00"));
  const auto pcap = dir.writeFile("b.pcapng", test::HexToBytes("d4 c3 b2 a1 02 00 04 00 00 00 00 00 00 00 00 00 ff ff 00 00 01 00 00 00"));
  const auto junk = dir.writeFile("c.pcap", "not a capture at all");
  auto loader = CreateTraceLoader(pcapng.string(), 3, cfUnknown);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->FileFormat(), cfPCAPng);
  EXPECT_EQ(loader->FileNumber(), 3);
  EXPECT_FALSE(loader->isOpen());  // created, not opened
  ASSERT_TRUE(loader->openFile());
  loader->readTraceFileheader();
  EXPECT_EQ(loader->Status(), lsSuccess);
  loader = CreateTraceLoader(pcap.string(), 1, cfUnknown);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->FileFormat(), cfPCAP);
  // A given type is taken as it is.
  loader = CreateTraceLoader(pcap.string(), 1, cfPCAPng);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->FileFormat(), cfPCAPng);
  for (tCaptureFileType type : {cfCAP, cfENC}) {
    loader = CreateTraceLoader(junk.string(), 1, type);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->FileFormat(), type);
  }
  EXPECT_EQ(CreateTraceLoader(pcap.string(), 1, cfNone), nullptr);
  EXPECT_EQ(CreateTraceLoader(junk.string(), 1, cfUnknown), nullptr);
  EXPECT_EQ(CreateTraceLoader((dir / "missing").string(), 1, cfUnknown), nullptr);
}

// A reader made for a file whose format was recognised reads the file that was recognised: a
// capture put under the name after the look (a capture tool rotating its files) is not read in
// its place, and the file is opened once.
TEST(LoaderFactoryTest, TheReaderReadsTheFileItsFormatWasRecognisedIn) {
  test::TempDir dir;
  test::PcapBuilder first(test::PcapVariant::Nanosecond);
  test::PcapBuilder other;
  for (unsigned i = 0; i < 3; ++i) {
    first.add(1'600'000'000 + i, 123'456'789, test::PcapBuilder::Frame(60 + i, i));
    other.add(1'700'000'000 + i, 0, test::PcapBuilder::Frame(200, 10 + i));
  }
  const auto input = dir.writeFile("a.pcap", first.bytes());
  const auto replacement = dir.writeFile("b.pcap", other.bytes());
  const test::ReplacedAfterFirstOpen replaced(input, replacement);
  auto loader = CreateTraceLoader(input.string(), 1, cfUnknown);
  ASSERT_NE(loader, nullptr);
  const test::ReadResult result = test::ReadAllFrames(*loader);
  EXPECT_TRUE(replaced.Replaced());
  EXPECT_EQ(replaced.Opens(), 1);
  ASSERT_FALSE(result.error) << *result.error;
  ASSERT_EQ(result.frames.size(), 3u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(result.frames[i].utcSeconds, 1'600'000'000 + i);
    EXPECT_EQ(result.frames[i].nanoseconds, 123'456'789);
    EXPECT_EQ(result.frames[i].bytes, test::PcapBuilder::Frame(60 + i, i));
  }
}

// The table of formats is the one list detection, the factory and the extension fixing use:
// each format is found by its type, its signature claims its own files and no other format's,
// its reader reads that format, and its extensions are the ones its files usually have.
TEST(CaptureFormatsTest, EachFormatOwnsItsSignatureReaderAndExtensions) {
  struct Case {
    tCaptureFileType type;
    std::string_view name;
    std::string leading;
    std::vector<std::string_view> extensions;
  };
  const Case cases[] = {
      {cfENC, "Sniffer ENC", "TRSNIFF data    \x1A", {"enc"}},
      {cfCAP, "Sniffer CAP", std::string("XCP\0\0\0\0\0", 8), {"cap"}},
      {cfPCAPng, "PCAPng", test::HexToBytes("0a 0d 0d 0a 1c 00 00 00"), {"pcapng"}},
      {cfPCAP, "PCAP", test::HexToBytes("d4 c3 b2 a1 02 00 04 00"), {"pcap", "dmp"}},
      {cfPCAP, "PCAP", test::HexToBytes("4d 3c b2 a1 02 00 04 00"), {"pcap", "dmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const std::span<const std::uint8_t> leading(reinterpret_cast<const std::uint8_t*>(c.leading.data()), c.leading.size());
    const tCaptureFormat* format = FindCaptureFormat(c.type);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->Type, c.type);
    EXPECT_EQ(format->Name, c.name);
    EXPECT_EQ(std::vector<std::string_view>(format->Extensions.begin(), format->Extensions.end()), c.extensions);
    for (const auto& other : CaptureFormats()) EXPECT_EQ(other.HasSignature(leading), other.Type == c.type) << other.Name;
    EXPECT_EQ(DetectCaptureFileType(leading), c.type);
    const auto loader = format->CreateLoader("capture", 5);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->FileFormat(), c.type);
    EXPECT_EQ(loader->FileNumber(), 5);
  }
  // Every entry of the table is among the cases.
  for (const auto& format : CaptureFormats()) {
    bool listed = false;
    for (const auto& c : cases) listed = listed || c.type == format.Type;
    EXPECT_TRUE(listed) << format.Name;
  }
  EXPECT_EQ(FindCaptureFormat(cfUnknown), nullptr);
  EXPECT_EQ(FindCaptureFormat(cfNone), nullptr);
  EXPECT_EQ(CaptureFileExtensions(), "enc,cap,pcapng,pcap,dmp");
}

}  // namespace
}  // namespace vvd
