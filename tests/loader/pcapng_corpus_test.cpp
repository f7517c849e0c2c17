// Every PCAPng file of the capture corpus reads with the frames an independent reader saw
// (expected/<path>.frames: UTC time with nine decimals, captured length, wire length; simple
// packet blocks carry no time and show none), and a few files of known content give their
// interfaces, names, link types and comments.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "loader/loader_corpus_rules.h"
#include "loader/loader_test_checks.h"
#include "loader/pcapng_loader.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

bool IsPcapngFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && magic[0] == '\x0a' && magic[1] == '\x0d' && magic[2] == '\x0d' && magic[3] == '\x0a';
}

// The expected lines with the fraction written out to nine digits.
std::vector<std::string> ReadExpected(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto dot = line.find('.');
    const auto tab = line.find('\t');
    if (dot != std::string::npos && dot < tab) line.insert(tab, 9 - (tab - dot - 1), '0');
    lines.push_back(line);
  }
  return lines;
}

std::string FrameText(const tRawFrame& frame) {
  char text[96];
  if (frame.FrameFileType() == tftPCAPngSimple) {
    std::snprintf(text, sizeof text, "\t%u\t%u", frame.FrameSize(), frame.WireSize());
  } else {
    const std::int64_t seconds =
        frame.Timestamp().datetime.seconds - std::int64_t{frame.UTCOffset().value_or(0)} * 60;
    return test::FrameLine(seconds, frame.Timestamp().nanoseconds, frame.FrameSize(), frame.WireSize());
  }
  return text;
}

struct ReadResult {
  std::vector<std::string> frames;
  std::vector<std::vector<std::string>> comments;
  std::string error;
  tLoaderStatus status = lsSuccess;
};

ReadResult ReadAll(tPCAPNGLoader& loader) {
  ReadResult result;
  if (!loader.openFile()) {
    result.error = "not opened";
    return result;
  }
  try {
    loader.readTraceFileheader();
    for (int guard = 0; !loader.isEOF() && guard < 1'000'000; ++guard) {
      loader.readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
        const auto frame = loader.getRawFrame(i);
        result.frames.push_back(FrameText(*frame));
        result.comments.push_back(frame->Commentlist());
      }
    }
  } catch (const Error& error) {
    result.error = error.what();
  }
  result.status = loader.Status();
  return result;
}

// The kinds of the blocks of a file that the other reader lists as records, in file order: 'p'
// for packet blocks, 'c' for custom blocks (which it lists as records of their data and we
// step over). A walk of its own, stopping at the first block whose length does not fit.
std::string RecordBlocks(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at, bool big) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(big ? i : 3 - i)]);
      value = value << 8 | byte;
    }
    return value;
  };
  std::string kinds;
  bool big = false;
  for (std::size_t at = 0; at + 12 <= bytes.size();) {
    if (u32(at, false) == 0x0A0D0D0A) big = u32(at + 8, false) == 0x4D3C2B1A;
    const std::uint32_t type = u32(at, big);
    const std::uint32_t length = u32(at + 4, big);
    if (length < 12 || length > bytes.size() - at) break;
    if (type == 2 || type == 3 || type == 6) kinds += 'p';
    if (type == 0xBAD || type == 0x40000BAD) kinds += 'c';
    at += length;
  }
  return kinds;
}

// tshark's frame lines of a file, as the expected lists give them.
std::vector<std::string> TsharkLines(const fs::path& file, const test::TempDir& dir) {
  std::string lines;
  for (const auto& fields : test::TsharkFields(file, {"frame.time_epoch", "frame.cap_len", "frame.len"}))
    lines += fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\n";
  return ReadExpected(dir.writeFile("tshark.frames", lines));
}

TEST(PcapngCorpus, EveryPcapngFileReadsWithTheExpectedFrames) {
  test::ScopedTimeZone utc("UTC");
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  const test::TempDir copies;
  int files = 0;
  int withoutSections = 0;
  for (const auto& [path, relative] : test::CorpusCaptureFiles(root, IsPcapngFile)) {
    ++files;
    const fs::path expectedPath = test::ExpectedFramesPath(root, relative);
    SCOPED_TRACE(relative.string());
    ASSERT_TRUE(fs::exists(expectedPath));
    // A file the independent reader found damaged may be damaged for ours too.
    const bool broken = test::ReaderFailed(path);

    tPCAPNGLoader loader(path.string(), 1);
    const auto result = ReadAll(loader);
    EXPECT_EQ(result.error, "") << relative.string();
    if (!broken) {
      EXPECT_FALSE(loader.ReadFailed()) << relative.string();
    }
    // Structure scan, last and single frames survive every file.
    loader.openFile();
    loader.readTraceFileheader();
    const tPCAPNGStatistic statistic = loader.readFileStatistics();
    // The structure counts the frames the batches give, damaged files included.
    EXPECT_EQ(statistic.FilePacketCount, static_cast<std::int32_t>(result.frames.size())) << relative.string();
    auto last = loader.readLastFrameFromDisk();
    if (!result.frames.empty() && !broken) {
      auto first = loader.readSingleFrameFromDisk(1);
      ASSERT_NE(first, nullptr) << relative.string();
      EXPECT_EQ(FrameText(*first), result.frames.front()) << relative.string();
      if (last) {
        EXPECT_EQ(FrameText(*last), result.frames.back()) << relative.string();
      }
    }
    loader.closeFile();

    auto expected = ReadExpected(expectedPath);
    fs::path judged = path;
    // A section of another major version than 1 is stepped over and the sections after it are
    // read; tshark stops there. Such a file is judged by tshark's reading of a copy without those
    // sections.
    if (const auto other = test::SectionsOfOtherVersions(test::ReadFileBytes(path)); !other.empty()) {
      if (!test::HaveTshark()) {
        ADD_FAILURE() << relative.string() << ": tshark is needed to judge a file with a section of another version";
        continue;
      }
      judged = copies.writeFile("sections.pcapng", test::WithoutRanges(test::ReadFileBytes(path), other));
      expected = TsharkLines(judged, copies);
      ++withoutSections;
    }
    // Custom blocks are no frames of ours: their lines go.
    const std::string kinds = RecordBlocks(judged);
    for (std::size_t i = std::min(kinds.size(), expected.size()); i-- > 0;)
      if (kinds[i] == 'c') expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
    test::ExpectSameFrameLines(relative.string(), result.frames, expected);
  }
  std::printf("pcapng corpus: %d files judged, %d of them by tshark's reading of a copy without the sections of "
              "another version\n", files, withoutSections);
  if (files == 0) GTEST_SKIP() << "the corpus at " << root << " holds no PCAPng file";
}

// Files of the pcapng test generator whose interfaces, names and comments are known, each where
// the corpus holds it (the frames of every file are compared with the independent reader's above).
TEST(PcapngCorpus, InterfacesNamesAndCommentsOfKnownFiles) {
  const fs::path folder = test::CorpusRoot() / "formats" / "pcapng-test-generator";
  struct Interface {
    const char* name;
    std::uint32_t linkType;
  };
  struct Known {
    const char* file;
    std::vector<Interface> interfaces;
    std::vector<std::uint32_t> frameInterfaces;
    std::vector<std::string> headerComments;  // of the last section read
    std::vector<std::vector<std::string>> frameComments;
  };
  const Known known[] = {
      {"output_be__difficult__test202.pcapng",
       {{"eth0", 1}, {"null1", 0}, {"silly ethernet interface 2", 1}, {"eth0", 1}, {"null1", 0}},
       {0, 0, 1, 2, 2, 2, 2, 4},
       {"test202 SHB-2"},
       {}},
      {"output_le__advanced__test102.pcapng",
       {{"eth0", 1}, {"null1", 0}, {"silly!\r\nethernet interface 2", 1}},
       {0, 2, 0, 0, 1},
       {"test102"},
       {}},
      {"output_be__advanced__test102.pcapng",
       {{"eth0", 1}, {"null1", 0}, {"silly!\r\nethernet interface 2", 1}},
       {0, 2, 0, 0, 1},
       {"test102"},
       {}},
      {"output_be__basic__test009.pcapng", {{"eth0", 1}}, {0, 0}, {"test009"}, {{"test009-1"}, {"test009-2"}}},
  };
  int checked = 0;
  for (const auto& k : known) {
    SCOPED_TRACE(k.file);
    std::error_code error;
    if (!fs::is_regular_file(folder / k.file, error)) continue;
    ++checked;
    tPCAPNGLoader loader((folder / k.file).string(), 1);
    ASSERT_TRUE(loader.openFile());
    loader.readTraceFileheader();
    std::vector<std::uint32_t> interfaces;
    std::vector<std::vector<std::string>> comments;
    while (!loader.isEOF()) {
      loader.readBatchFromDisk();
      for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) {
        const auto frame = loader.getRawFrame(i);
        interfaces.push_back(frame->InterfaceID());
        comments.push_back(frame->Commentlist());
        const auto* interface = loader.CaptureInterfaces().getInterfaceByIndex(frame->InterfaceID());
        ASSERT_NE(interface, nullptr);
        EXPECT_EQ(frame->LinkType(), interface->LinkType);
        EXPECT_EQ(frame->InterfaceLinkID(), interface->PacketLinkID);
      }
    }
    EXPECT_EQ(loader.Status(), lsSuccess);
    ASSERT_EQ(loader.CaptureInterfaces().Count(), static_cast<std::int32_t>(k.interfaces.size()));
    for (std::size_t id = 0; id < k.interfaces.size(); ++id) {
      const auto* interface = loader.CaptureInterfaces().getInterfaceByIndex(static_cast<std::int64_t>(id));
      ASSERT_NE(interface, nullptr);
      EXPECT_EQ(interface->Name, k.interfaces[id].name);
      EXPECT_EQ(interface->LinkType, k.interfaces[id].linkType);
    }
    EXPECT_EQ(interfaces, k.frameInterfaces);
    EXPECT_EQ(loader.HeaderComments(), k.headerComments);
    EXPECT_EQ(loader.Hardware(), std::vector<std::string>{"Apple MBP"});
    EXPECT_EQ(loader.OperatingSystem(), std::vector<std::string>{"OS-X 10.10.5"});
    EXPECT_EQ(loader.Userapplication(), std::vector<std::string>{"pcap_writer.lua"});
    if (!k.frameComments.empty()) {
      EXPECT_EQ(comments, k.frameComments);
    }
  }
  if (checked == 0) GTEST_SKIP() << "the corpus holds none of the known files in " << folder;
}

}  // namespace
}  // namespace vvd
