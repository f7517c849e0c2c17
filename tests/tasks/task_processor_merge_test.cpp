/*
 * Runs the merge task on small capture files built in a temporary folder and checks what ends up
 * on disk. A test adds files to MergeFiles, asks it for parameters, which maps the interfaces of
 * the list as it stands then, changes single settings, and runs Execute. The written file is then
 * read back with a strict walker and with tshark. Frames carry a marker in their first data byte,
 * so order, loss and interface can be checked per frame. Counters, reports, error texts and
 * leftover files in the folder show how skipped, refused and aborted runs end.
 */
#include "tasks/task_processor_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "filters/filter_test_support.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/pcap_builder.h"
#include "loader/pcapng_option_text.h"
#include "parser/frame_builder.h"
#include "platform/file_info.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using test::InterfaceSpec;
using test::PacketSpec;
using test::PcapngBuilder;

// A whole number of seconds, 1,700,000,000, so kBase + 1'000'000 falls in second 1,700,000,001,
// while the small offsets used in most tests stay within one second.
constexpr std::uint64_t kBase = 1'700'000'000'000'000ULL;  // microseconds

// Files of the test folder in a list, mapped by the mode.
class MergeFiles {
public:
  // Keeps paths and list in step: paths[0] is the list's file number 1. A test that puts an entry
  // into the list directly must not rely on paths for it.
  void Add(const std::string& name, const std::string& bytes) {
    paths.push_back(dir.writeFile(name, bytes));
    list.addFile(test::ListEntry(paths.back()));
  }
  // Call this after the last Add, because the mapping covers the files listed at that moment. The
  // result holds a bare pointer to the mapper owned here, and a further call replaces that mapper,
  // so parameters from an earlier call must not be used after it.
  tMergeParameters Parameters(tInterfaceMapMode mode = immMerge) {
    mapper = std::make_unique<tInterfaceMapper>(list, mode);
    mapper->doAutoMapping();
    tMergeParameters params;
    params.MergeTargetFilename = (dir / "merged.pcapng").string();
    params.InterfaceMapper = mapper.get();
    params.AddSHBComment = mscNone;
    return params;
  }
  // The output as the strict walker sees it; tshark must read it without a word.
  test::WalkResult Output() const {
    // The checks here are EXPECT, not ASSERT, because an ASSERT returns without a value and does
    // not compile in a function that returns one.
    test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(dir / "merged.pcapng"));
    EXPECT_EQ(walked.error, "");
    EXPECT_EQ(walked.sections.size(), 1U);
    test::ExpectPeerReadsCleanly(dir / "merged.pcapng");
    return walked;
  }

  test::TempDir dir;
  std::vector<fs::path> paths;
  tTracefileList list;
  // Declared last and therefore destroyed first, before the list it was built on.
  std::unique_ptr<tInterfaceMapper> mapper;
};

// The markers (first data byte) of the written packets in order.
std::vector<int> Markers(const test::WalkedSection& section) {
  std::vector<int> markers;
  // The cast keeps markers above 127 positive where char is signed. at(0) throws on a packet
  // without data instead of reading past its end.
  for (const auto& packet : section.packets) markers.push_back(static_cast<std::uint8_t>(packet.data.at(0)));
  return markers;
}

// Packets go in as given, without sorting, all on interface 0. Files that keep the default name
// share one output interface under immMerge, so a test that needs two has to pass another name.
std::string OneInterfaceFile(std::initializer_list<std::pair<std::uint8_t, std::uint64_t>> markerAndTime,
                             const std::string& name = "eth0") {
  std::vector<PacketSpec> packets;
  for (const auto& [marker, time] : markerAndTime) packets.push_back({0, time, test::MarkedFrame(marker)});
  return test::NamedInterfacePcapng({{name}}, packets);
}

TEST(MergeTask, SectionCommentTexts) {
  EXPECT_EQ(MergeSectionComment(mscListFiles, {"a.pcap", "b.pcapng", "c.pcap"}),
            "File created by Corvane by merging:\r\nFile1: a.pcap\r\nFile2: b.pcapng\r\nFile3: c.pcap\r\n");
  // Here only the number of names matters; the names themselves do not appear.
  EXPECT_EQ(MergeSectionComment(mscFileCount, {"a.pcap", "b.pcap"}),
            "File created by Corvane by merging:\r\nNumber of files merged:2\r\n");
  // With mscNone the text is empty even though a name was passed.
  EXPECT_EQ(MergeSectionComment(mscNone, {"a.pcap"}), "");
}

TEST(MergeTask, ConcatenationKeepsListOrderAndNamesTheFilesInTheSectionHeader) {
  MergeFiles files;
  // The times run against the list order: sorted by time the markers would be 4, 3, 1, 2, so the
  // expected 1, 2, 3, 4 can only come from the order of the files.
  files.Add("one.pcapng", OneInterfaceFile({{1, kBase + 50}, {2, kBase + 60}}));
  files.Add("two.pcapng", OneInterfaceFile({{3, kBase + 10}}));
  files.Add("three.pcapng", OneInterfaceFile({{4, kBase + 5}}));
  tMergeParameters params = files.Parameters();
  params.AddSHBComment = mscListFiles;
  tTaskProcessorMerge merge(params);
  EXPECT_EQ(merge.Execute(), ecSuccess);
  const test::WalkResult walked = files.Output();
  EXPECT_EQ(Markers(walked.sections[0]), (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(walked.sections[0].comments.size(), 1U);
  EXPECT_EQ(walked.sections[0].comments[0],
            "File created by Corvane by merging:\r\nFile1: one.pcapng\r\nFile2: two.pcapng\r\nFile3: three.pcapng\r\n");
  // Three source interfaces, all named eth0, have become one.
  ASSERT_EQ(walked.sections[0].interfaces.size(), 1U);
  EXPECT_EQ(merge.FramesWritten(), 4);
  // The lowest time is that of marker 4, kBase + 5, which stands in the last file and is written
  // last, so the first frame written does not decide it.
  EXPECT_EQ(merge.LowestTimestamp().datetime.seconds, 1'700'000'000);
}

// A section comment that lists more files than its option holds is cut at a character
// boundary and ends with a line that says so, instead of losing its end in silence.
TEST(MergeTask, ASectionCommentListingMoreFilesThanAnOptionHoldsIsCutAndSaysSo) {
  MergeFiles files;
  std::string full = "File created by Corvane by merging:\r\n";
  // Adds files until the uncut text is longer than one option value. With a limit of 65,535 bytes,
  // a 37-byte heading and lines of 259 to 261 bytes, this takes 252 files.
  for (int i = 0; full.size() <= kMaxOptionValueLength; ++i) {
    // 250 bytes of two-byte letters: the cut may fall inside one.
    std::string name = std::to_string(1'000 + i) + "_";
    while (name.size() + 2 <= 243) name += "\xC3\xA9";
    name += ".pcapng";
    files.Add(name, OneInterfaceFile({{static_cast<std::uint8_t>(i), kBase + static_cast<std::uint64_t>(i)}}));
    full += "File" + std::to_string(i + 1) + ": " + name + "\r\n";
  }
  tMergeParameters params = files.Parameters();
  params.AddSHBComment = mscListFiles;
  tTaskProcessorMerge merge(params);
  EXPECT_EQ(merge.Execute(), ecSuccess);
  const test::WalkResult walked = files.Output();
  ASSERT_EQ(walked.sections[0].comments.size(), 1U);
  const std::string& comment = walked.sections[0].comments[0];
  ASSERT_TRUE(comment.ends_with("\r\n[Comment cut here: a section comment holds at most 65,535 bytes]")) << comment;
  // Takes the closing line off again, so that what remains can be compared with the text built by
  // the loop.
  const std::string kept = comment.substr(0, comment.size() - kCutCommentMarker.size());
  EXPECT_TRUE(full.starts_with(kept));
  // All that fits, less at most the one letter the cut fell into.
  EXPECT_LE(comment.size(), kMaxOptionValueLength);
  EXPECT_GE(comment.size() + 1, kMaxOptionValueLength);
  // 0xC3 is the first of the two UTF-8 bytes of the letter in the names. Ending on it would leave
  // half a letter and make the comment invalid UTF-8.
  EXPECT_NE(static_cast<unsigned char>(kept.back()), 0xC3U);
}

TEST(MergeTask, TimeOrderedMergeOfThreeFilesWithInterleavedTimes) {
  MergeFiles files;
  // Up to 9 a marker equals its time offset. Markers 9, 10 and 11 all lie at offset 9, one in each
  // file, to test how ties are settled.
  files.Add("a.pcapng", OneInterfaceFile({{1, kBase + 1}, {4, kBase + 4}, {7, kBase + 7}, {9, kBase + 9}}));
  files.Add("b.pcapng", OneInterfaceFile({{2, kBase + 2}, {5, kBase + 5}, {10, kBase + 9}}, "wlan0"));
  files.Add("c.pcapng", OneInterfaceFile({{3, kBase + 3}, {6, kBase + 6}, {8, kBase + 8}, {11, kBase + 9}}));
  tMergeParameters params = files.Parameters();
  params.MergeMode = mmMergeByTimestamp;
  tTaskProcessorMerge merge(params);
  EXPECT_EQ(merge.Execute(), ecSuccess);
  const test::WalkResult walked = files.Output();
  const test::WalkedSection& section = walked.sections[0];
  // Equal times (9) keep the list order of their files.
  EXPECT_EQ(Markers(section), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Files a and c share eth0; only b brings a second name, so its frames 2, 5 and 10 must carry
  // interface id 1.
  ASSERT_EQ(section.interfaces.size(), 2U);
  EXPECT_EQ(section.interfaces[0].name, "eth0");
  EXPECT_EQ(section.interfaces[1].name, "wlan0");
  for (const auto& packet : section.packets) {
    const int marker = static_cast<std::uint8_t>(packet.data[0]);
    EXPECT_EQ(packet.interfaceId, marker == 2 || marker == 5 || marker == 10 ? 1U : 0U) << marker;
    // Merging must not alter times: marker 11, for example, still has kBase + 9.
    EXPECT_EQ(packet.timestamp, kBase + static_cast<std::uint64_t>(marker <= 9 ? marker : 9)) << marker;
  }
}

TEST(MergeTask, SourceCommentGoesToTheFirstFrameWrittenFromEachFile) {
  const test::Bytes other = test::FrameBuilder().ethernet({}).ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}}).udp({}).build();
  const test::Bytes wanted = test::FrameBuilder().ethernet({}).ipv4({.source = {10, 0, 0, 9}, .destination = {10, 0, 0, 2}}).udp({}).build();
  const std::string otherFrame(other.begin(), other.end());
  const std::string wantedFrame(wanted.begin(), wanted.end());
  MergeFiles files;
  // The first two frames do not match the filter. The file's comment must therefore move to the
  // frame at kBase + 3, the first one written, and not be lost with the first one read.
  files.Add("first.pcapng", test::NamedInterfacePcapng({{"eth0"}}, {{0, kBase + 1, otherFrame},
                                                                     {0, kBase + 2, otherFrame},
                                                                     {0, kBase + 3, wantedFrame},
                                                                     {0, kBase + 4, wantedFrame}}));
  files.Add("second.pcapng", test::NamedInterfacePcapng({{"eth0"}}, {{0, kBase + 5, wantedFrame}}));
  tFrameFilter filter;
  filter.IPv4Filter = test::V4Part(fsAny, test::V4("10.0.0.9"));
  tFilterSet set;
  ASSERT_TRUE(set.AddFilter(filter));
  tMergeParameters params = files.Parameters();
  params.FilterFrames = true;
  // The parameters take the address of the set, so it is declared before the merge task and
  // outlives it.
  params.FilterSet = &set;
  params.AddSourceFilePacketComment = true;
  tTaskProcessorMerge merge(params);
  EXPECT_EQ(merge.Execute(), ecSuccess);
  const test::WalkResult walked = files.Output();
  const auto& packets = walked.sections[0].packets;
  ASSERT_EQ(packets.size(), 3U);
  EXPECT_EQ(packets[0].timestamp, kBase + 3);
  // The packet comment holds the full path, unlike the section comment, which lists bare file
  // names.
  EXPECT_EQ(packets[0].comments, std::vector<std::string>{files.paths[0].string()});
  EXPECT_TRUE(packets[1].comments.empty());
  EXPECT_EQ(packets[2].comments, std::vector<std::string>{files.paths[1].string()});
}

TEST(MergeTask, FilteringWithAnEmptySetWritesEveryFrame) {
  MergeFiles files;
  files.Add("a.pcapng", OneInterfaceFile({{1, kBase + 1}, {2, kBase + 2}}));
  tFilterSet empty;
  tMergeParameters params = files.Parameters();
  // Filtering is switched on but there is nothing to match. An empty set has to let frames
  // through, not hold them all back.
  params.FilterFrames = true;
  params.FilterSet = &empty;
  tTaskProcessorMerge merge(params);
  EXPECT_EQ(merge.Execute(), ecSuccess);
  EXPECT_EQ(Markers(files.Output().sections[0]), (std::vector<int>{1, 2}));
}

TEST(MergeTask, OutputFileDate) {
  // Fixes the time zone, so the result does not depend on the setting of the machine that runs the
  // test.
  test::ScopedTimeZone utc("UTC");
  struct Case {
    tFileTimestampMode mode;
    std::int64_t expected;
  };
  const std::int64_t original = 1'600'000'000;
  const Case cases[] = {{tsmOriginalFile, original},
                        {tsmFirstFrame, 1'700'000'001},
                        {tsmLastFrame, 1'700'000'002},
                        {tsmSpecificDate, 1'500'000'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    MergeFiles files;
    // The two frames are a full second apart, at 1,700,000,001 and 1,700,000,002, so the first and
    // last frame modes give different file dates.
    files.Add("a.pcapng", OneInterfaceFile({{1, kBase + 1'000'000}, {2, kBase + 2'000'000}}));
    ASSERT_TRUE(platform::SetFileModificationTime(files.paths[0].string(), platform::FileTime{original, 0}));
    // Add made the list entry before the file date was changed. The entry is made anew here, and
    // before Parameters, so that the mapping also works on the new one.
    files.list.clear();
    files.list.addFile(test::ListEntry(files.paths[0]));
    tMergeParameters params = files.Parameters();
    params.AdjustFileTimestamp = true;
    params.AdjustTimestampMode = c.mode;
    params.ManualTimestamp = DateTime{1'500'000'000};
    tTaskProcessorMerge merge(params);
    ASSERT_EQ(merge.Execute(), ecSuccess);
    const auto written = platform::FileModificationTime(params.MergeTargetFilename);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->seconds, c.expected);
  }
}

// A file that declares its second interface ("wlan7") after its first packet, in the same
// section or in a second section (which declares "eth0" anew): markers 1..4 in time order.
std::string LateInterfaceFile(bool secondSection) {
  // Option 2 of a pcapng interface block is the interface's name.
  const PcapngBuilder::Options eth0{PcapngBuilder::Text(2, "eth0")};
  const PcapngBuilder::Options wlan7{PcapngBuilder::Text(2, "wlan7")};
  PcapngBuilder builder;
  builder.section();
  builder.interface(1, 65535, eth0);
  builder.enhanced(0, kBase + 1, test::MarkedFrame(1));
  // Interface ids start again at 0 in a new section. Declaring eth0 again there keeps wlan7 at id
  // 1, so the packets below can use the same ids in both variants.
  if (secondSection) {
    builder.section();
    builder.interface(1, 65535, eth0);
  }
  builder.interface(1, 65535, wlan7);
  const std::uint32_t eth = 0;
  const std::uint32_t wlan = 1;
  builder.enhanced(wlan, kBase + 2, test::MarkedFrame(2));
  builder.enhanced(eth, kBase + 3, test::MarkedFrame(3));
  builder.enhanced(wlan, kBase + 4, test::MarkedFrame(4));
  return builder.bytes();
}

// Every frame of a file that declares interfaces late reaches the output, each under an
// interface of its own name whose block comes before it; nothing is dropped.
TEST(MergeTask, InterfacesDeclaredAfterTheFirstPacketsAreMappedWhenMet) {
  struct Case {
    const char* what;
    bool secondSection;
    tMergeMode mode;
    tInterfaceMapMode mapping;
    std::vector<std::string> outputNames;  // of the output's interfaces, in order
  };
  // The last case maps everything to a single interface: the frames of wlan7 must then appear
  // under eth0, and no second block is written.
  const std::vector<Case> cases = {
      {"late block, concatenated", false, mmConcatenate, immMerge, {"eth0", "wlan7"}},
      {"late block, by time", false, mmMergeByTimestamp, immMerge, {"eth0", "wlan7"}},
      {"second section, concatenated", true, mmConcatenate, immMerge, {"eth0", "wlan7"}},
      {"second section, by time", true, mmMergeByTimestamp, immMerge, {"eth0", "wlan7"}},
      {"second section, single interface", true, mmMergeByTimestamp, immSingleIFace, {"eth0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeFiles files;
    // Marker 10 has the same time as marker 2 of the late file. This file comes first in the list,
    // so by time the order is 1, 10, 2, 3, 4.
    files.Add("early.pcapng", OneInterfaceFile({{10, kBase + 2}}));
    files.Add("late.pcapng", LateInterfaceFile(c.secondSection));
    tMergeParameters params = files.Parameters(c.mapping);
    params.MergeMode = c.mode;
    tTaskProcessorMerge merge(params);
    EXPECT_EQ(merge.Execute(), ecSuccess);
    EXPECT_EQ(merge.FramesDropped(), 0);
    const test::WalkResult walked = files.Output();
    ASSERT_EQ(walked.sections.size(), 1U);
    const test::WalkedSection& section = walked.sections[0];
    const std::vector<int> expected =
        c.mode == mmConcatenate ? std::vector<int>{10, 1, 2, 3, 4} : std::vector<int>{1, 10, 2, 3, 4};
    EXPECT_EQ(Markers(section), expected);
    std::vector<std::string> names;
    for (const auto& interface : section.interfaces) names.push_back(interface.name);
    EXPECT_EQ(names, c.outputNames);
    // A late block comes where its file had it, after the frames written before it (not ahead
    // of frames still waiting to be written), as mergecap writes it: concatenated right before
    // marker 2; by time as soon as marker 2 is read, after marker 1 of its own file.
    if (c.outputNames.size() > 1) {
      EXPECT_EQ(section.interfaces[1].packetsBefore, c.mode == mmConcatenate ? 2U : 1U);
    }
    for (const auto& packet : section.packets) {
      const int marker = static_cast<std::uint8_t>(packet.data.at(0));
      const bool wireless = marker == 2 || marker == 4;
      // Stops the test before an id out of range is used as an index in the next check.
      ASSERT_LT(packet.interfaceId, section.interfaces.size()) << marker;
      EXPECT_EQ(section.interfaces[packet.interfaceId].name,
                wireless && c.outputNames.size() > 1 ? "wlan7" : "eth0")
          << marker;
    }
  }
}

// A file whose interfaces were not read when the mapping was made (its first look found
// nothing) still has every frame written, its interfaces mapped as they come.
TEST(MergeTask, AFileWhoseInterfacesWereNotReadWhenMappedLosesNoFrame) {
  for (const tMergeMode mode : {mmConcatenate, mmMergeByTimestamp}) {
    SCOPED_TRACE(static_cast<int>(mode));
    MergeFiles files;
    files.Add("known.pcapng", OneInterfaceFile({{10, kBase + 5}}));
    // The path is listed before a file exists there, so the entry has no interfaces when
    // Parameters makes the mapping. The file is written only afterwards; writing it earlier would
    // turn this into an ordinary merge.
    const fs::path unread = files.dir / "unread.pcapng";
    files.list.addFile(test::ListEntry(unread));
    tMergeParameters params = files.Parameters();
    // Makes sure the test starts from the state it is about. Files are numbered from 1, so this is
    // the unread one.
    ASSERT_EQ(files.list.getFile(2).CaptureInterfaces().Count(), 0);
    files.dir.writeFile("unread.pcapng", LateInterfaceFile(false));
    params.MergeMode = mode;
    tTaskProcessorMerge merge(params);
    EXPECT_EQ(merge.Execute(), ecSuccess);
    EXPECT_EQ(merge.FramesDropped(), 0);
    const test::WalkResult walked = files.Output();
    ASSERT_EQ(walked.sections.size(), 1U);
    std::vector<int> markers = Markers(walked.sections[0]);
    // Sorted because the two modes write in different orders, and only completeness matters here.
    std::sort(markers.begin(), markers.end());
    EXPECT_EQ(markers, (std::vector<int>{1, 2, 3, 4, 10}));
    // eth0 is shared with the known file, and wlan7 is added during the run.
    EXPECT_EQ(walked.sections[0].interfaces.size(), 2U);
  }
}

TEST(MergeTask, FramesWithoutTargetAreDroppedAndCounted) {
  MergeFiles files;
  files.Add("two.pcapng", test::NamedInterfacePcapng({{"eth0"}, {"eth1"}}, {{0, kBase + 1, test::MarkedFrame(1)},
                                                                            {1, kBase + 2, test::MarkedFrame(2)},
                                                                            {0, kBase + 3, test::MarkedFrame(3)}}));
  // The mapping has to exist before one target is taken out; calling Parameters later would map
  // the interface again.
  tMergeParameters params = files.Parameters();
  // Interface 1 taken out of the mapping afterwards.
  files.list.getFile(1).CaptureInterfaces().Items(1)->MappedToInterface = nullptr;
  tTaskProcessorMerge merge(params);
  // A dropped frame does not stop the run. It lowers the result to a warning, and the frames
  // around it are still written.
  EXPECT_EQ(merge.Execute(), ecWarning);
  EXPECT_EQ(merge.FramesDropped(), 1);
  ASSERT_EQ(merge.FileReports().size(), 1U);
  EXPECT_EQ(merge.FileReports()[0].FramesDropped, 1);
  EXPECT_EQ(Markers(files.Output().sections[0]), (std::vector<int>{1, 3}));
}

TEST(MergeTask, FileOfUnknownFormatIsSkippedWithAMessage) {
  MergeFiles files;
  files.Add("a.pcapng", OneInterfaceFile({{1, kBase + 1}}));
  files.Add("notes.txt", "not a capture file at all");
  for (tMergeMode mode : {mmConcatenate, mmMergeByTimestamp}) {
    // Each pass maps the same list afresh and writes over the output of the pass before.
    tMergeParameters params = files.Parameters();
    params.MergeMode = mode;
    tTaskProcessorMerge merge(params);
    EXPECT_EQ(merge.Execute(), ecWarning);
    ASSERT_EQ(merge.ErrorMessages().size(), 1U);
    EXPECT_NE(merge.ErrorMessages()[0].find("notes.txt"), std::string::npos);
    // The message is that file's only.
    ASSERT_EQ(merge.FileReports().size(), 2U);
    EXPECT_EQ(merge.FileReports()[0].Error, "");
    EXPECT_EQ(merge.FileReports()[1].Error, merge.ErrorMessages()[0]);
    // The frames each file gave.
    EXPECT_EQ(merge.FileReports()[0].FramesRead, 1);
    EXPECT_EQ(merge.FileReports()[1].FramesRead, 0);
    // File numbers start at 1, so 0 means that no file ended the run. A skipped file does not
    // count as failed.
    EXPECT_EQ(merge.FailedFile(), 0);
    EXPECT_EQ(Markers(files.Output().sections[0]), std::vector<int>{1});
  }
}

// A file whose reader refuses its header (a PCAP of a version no reader knows) ends the merge:
// the error names that file with the reader's reason, FailedFile tells which it was, and
// nothing is written. Another file the readers refuse (after it in the list, not opened yet when
// the first ended the run) keeps its own reason; the readable files' reports stay empty.
TEST(MergeTask, AnUnreadableFileEndsTheRunNamedOnceAndAnotherKeepsItsOwnReason) {
  MergeFiles files;
  files.Add("a.pcapng", OneInterfaceFile({{1, kBase + 1}}));
  test::PcapBuilder old(test::PcapVariant::Standard, 1, 1, 0);
  old.add(1'700'000'000, 0, test::MarkedFrame(2));
  files.Add("old.pcap", old.bytes());
  files.Add("c.pcapng", OneInterfaceFile({{3, kBase + 3}}));
  files.Add("older.pcap", old.bytes());
  for (tMergeMode mode : {mmConcatenate, mmMergeByTimestamp}) {
    SCOPED_TRACE(mode == mmConcatenate ? "concatenated" : "by time");
    tMergeParameters params = files.Parameters();
    params.MergeMode = mode;
    tTaskProcessorMerge merge(params);
    // Takes a zero-based index into paths, whereas FailedFile counts from 1: refused(1) belongs to
    // file 2.
    const auto refused = [&files](std::size_t index) {
      return "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). File: \"" + files.paths[index].string() +
             "\"";
    };
    try {
      merge.Execute();
      // Reached only if Execute returns normally. The try block is used because the text of the
      // error is checked as well as its type.
      ADD_FAILURE() << "no error";
    } catch (const IOError& error) {
      EXPECT_EQ(std::string(error.what()), refused(1));
    }
    EXPECT_EQ(merge.FailedFile(), 2);
    // The reports can be read after the exception and cover all four files, although the run ended
    // at the second.
    ASSERT_EQ(merge.FileReports().size(), 4U);
    EXPECT_EQ(merge.FileReports()[0].Error, "");
    EXPECT_EQ(merge.FileReports()[1].Error, refused(1));
    EXPECT_EQ(merge.FileReports()[2].Error, "");
    EXPECT_EQ(merge.FileReports()[3].Error, refused(3));
    EXPECT_FALSE(fs::exists(params.MergeTargetFilename));
  }
}

TEST(MergeTask, NothingMappedWritesNothing) {
  MergeFiles files;
  files.Add("notes.txt", "not a capture file at all");
  tMergeParameters params = files.Parameters();
  tTaskProcessorMerge merge(params);
  // An unknown file beside a readable one gives a warning; with no readable file at all there is
  // no interface to write, and the run throws.
  EXPECT_THROW(merge.Execute(), InvalidArgumentError);
  EXPECT_FALSE(fs::exists(params.MergeTargetFilename));
  // Only notes.txt is left in the folder, so no temporary file stays behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(files.dir.path()), fs::directory_iterator{}), 1);
}

TEST(MergeTask, AnExistingOutputIsReplacedWhenComplete) {
  MergeFiles files;
  files.Add("a.pcapng", OneInterfaceFile({{1, kBase + 1}}));
  // Written straight to the folder and not through Add, so the old output is not one of the
  // merge's inputs.
  files.dir.writeFile("merged.pcapng", "old content");
  tTaskProcessorMerge merge(files.Parameters());
  EXPECT_EQ(merge.Execute(), ecSuccess);
  EXPECT_EQ(Markers(files.Output().sections[0]), std::vector<int>{1});
  // The input and the new output, with nothing left over from the replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(files.dir.path()), fs::directory_iterator{}), 2);
}

TEST(MergeTask, DistinctTargetsSharingOneOutputInterfaceWriteTheirFrames) {
  // Two targets that are equal share one output entry: the frames of both are written to it.
  MergeFiles files;
  files.Add("x.pcapng", OneInterfaceFile({{1, kBase + 1}}, "any"));
  files.Add("y.pcapng", OneInterfaceFile({{2, kBase + 2}}, "any"));
  tTaskProcessorMerge merge(files.Parameters(immDistinctIFace));
  EXPECT_EQ(merge.Execute(), ecSuccess);
  const test::WalkResult walked = files.Output();
  EXPECT_EQ(Markers(walked.sections[0]), (std::vector<int>{1, 2}));
  // Both files name their interface "any". Even with immDistinctIFace this gives one block, and
  // the second file's frame has to point to id 0.
  ASSERT_EQ(walked.sections[0].interfaces.size(), 1U);
  EXPECT_EQ(walked.sections[0].packets[1].interfaceId, 0U);
}

TEST(MergeTask, AbortEndsTheRunWithoutOutput) {
  MergeFiles files;
  std::vector<PacketSpec> packets;
  for (std::uint64_t i = 0; i < 10'000; ++i) packets.push_back({0, kBase + i, test::MarkedFrame(1)});
  files.Add("long.pcapng", test::NamedInterfacePcapng({{"eth0"}}, packets));
  tMergeParameters params = files.Parameters();
  tTaskProcessorMerge merge(params);
  // The request comes before Execute, which must honour it and not reset it at the start.
  merge.RequestAbort();
  EXPECT_EQ(merge.Execute(), ecAbort);
  EXPECT_FALSE(fs::exists(params.MergeTargetFilename));
  EXPECT_EQ(std::distance(fs::directory_iterator(files.dir.path()), fs::directory_iterator{}), 1);
}

bool HaveProgram(const char* name) {
  // The shell's command -v exits with 0 when it finds the program; its output is thrown away.
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Frames of a file as tshark reads them: "interface name|epoch time|first byte" per line.
std::string PeerView(const fs::path& path, std::string* errors) {
  // With -n addresses stay numeric. The destination address opens an Ethernet frame, so the marker
  // is the first byte of the last column.
  const test::ProgramRun run = test::RunProgram(
      "/usr/bin/tshark", {"-n", "-r", path.string(), "-T", "fields", "-e", "frame.interface_name", "-e",
                          "frame.time_epoch", "-e", "eth.dst"});
  *errors = test::PeerWarnings(run.err) + (run.exitCode == 0 ? "" : " exit " + std::to_string(run.exitCode));
  return run.out;
}

TEST(MergeTask, SameFramesOrderAndInterfacesAsMergecap) {
  if (!HaveProgram("mergecap") || !HaveProgram("tshark")) GTEST_SKIP() << "mergecap or tshark not installed";
  MergeFiles files;
  files.Add("a.pcapng", test::NamedInterfacePcapng({{"eth0"}, {"wlan0", 105}}, {{0, kBase + 1, test::MarkedFrame(1)},
                                                                                {1, kBase + 4, test::MarkedFrame(4)},
                                                                                {0, kBase + 7, test::MarkedFrame(7)}}));
  files.Add("b.pcapng", OneInterfaceFile({{2, kBase + 2}, {5, kBase + 5}, {8, kBase + 8}}));
  files.Add("c.pcapng", OneInterfaceFile({{3, kBase + 3}, {6, kBase + 6}, {9, kBase + 9}}, "eth1"));
  struct Case {
    tMergeMode mode;
    std::vector<std::string> mergecapMode;
  };
  // mergecap sorts by time unless told otherwise; -a makes it append file after file.
  for (const Case& c : {Case{mmMergeByTimestamp, {}}, Case{mmConcatenate, {"-a"}}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    tMergeParameters params = files.Parameters();
    params.MergeMode = c.mode;
    tTaskProcessorMerge merge(params);
    ASSERT_EQ(merge.Execute(), ecSuccess);
    const fs::path peerOut = files.dir / "peer.pcapng";
    std::vector<std::string> arguments = c.mergecapMode;
    for (const std::string& option : std::vector<std::string>{"-w", peerOut.string()}) arguments.push_back(option);
    // The inputs go to mergecap in list order, which decides the result when concatenating.
    for (const fs::path& path : files.paths) arguments.push_back(path.string());
    const test::ProgramRun peer = test::RunProgram("/usr/bin/mergecap", arguments);
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    std::string ourErrors;
    std::string peerErrors;
    const std::string ours = PeerView(params.MergeTargetFilename, &ourErrors);
    EXPECT_EQ(ourErrors, "");
    EXPECT_EQ(ours, PeerView(peerOut, &peerErrors));
    // Three files with three frames each. Without this count, two empty outputs would also pass as
    // equal.
    EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 9);
    // eth0 of a and b becomes one interface, next to wlan0 and eth1.
    EXPECT_EQ(files.Output().sections[0].interfaces.size(), 3U);
    fs::remove(peerOut);
  }
}

}  // namespace
}  // namespace vvd
