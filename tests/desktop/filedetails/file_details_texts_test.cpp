/*
 * Checks how the facts known about a trace file become the label texts of its details page, and
 * the rules for offering a scan, for the file list's popup menu and for the warnings after file
 * commands. The table of page texts starts from one scanned file, as a pair of facts and expected
 * texts, and its cases state their difference from that pair. PresentFileDetails turns facts into
 * texts, and ExpectTexts compares them label by label. Two tests write small PCAP files instead
 * and take the facts from a tTracefileEntry through FileDetailsFactsOf, so reading and presenting
 * are checked together.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/date_time.h"
#include "desktop/filedetails/file_details_texts.h"
#include "fileset/tracefile_entry.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

// A file of 1,000 frames, scanned, not sliced, in time order, one interface.
FileDetailsFacts Scanned() {
  FileDetailsFacts facts;
  facts.FullName = "/captures/day.pcapng";
  facts.Status = psNoTaskAssigned;
  // Must stay above TotalFrameBytes: the expected header overhead is the difference, 150,000 -
  // 120,000 = 30,000 bytes.
  facts.FileSize = 150'000;
  facts.AutoScanThreshold = 100'000'000;
  // The 123 beside the date leaves no trace in the expected text, which stops at whole seconds.
  facts.FirstFrame = tFrameTimeStamp{MakeDateTime(2021, 5, 6, 7, 8, 9), 123};
  facts.LastFrame = tFrameTimeStamp{MakeDateTime(2021, 5, 6, 8, 9, 10), 0};
  facts.Statistics.FrameCount = 1000;
  facts.Statistics.MinFrameSize = 60;
  facts.Statistics.MaxFrameSize = 1514;
  facts.Statistics.AverageFrameSize = 120;
  facts.Statistics.TotalFrameBytes = 120'000;
  // Ten times TotalFrameBytes, so a text built from the wrong total fails: the data size shows the
  // wire bytes, while header overhead and sliced size use the frame bytes.
  facts.Statistics.TotalWireBytes = 1'200'000;
  facts.FrameCount = 1000;
  facts.CaptureDuration = "01:01:01";
  facts.PacketStatisticsRead = true;
  facts.PCAPngStructRead = true;
  facts.FrameCommentCount = 1234;
  facts.InterfaceCount = 1;
  return facts;
}

// Calls Scanned() anew each time, so a change made for one case cannot reach another. The callable
// must take the facts by reference, or its edits would be lost.
template <typename Change>
FileDetailsFacts With(Change change) {
  FileDetailsFacts facts = Scanned();
  change(facts);
  return facts;
}

FileDetailsTexts ScannedTexts() {
  // The counterpart of Scanned(): a value changed there needs its text changed here. ScanNowShown
  // keeps its default, and the cases that expect the button set it themselves.
  FileDetailsTexts texts;
  texts.Filename = "/captures/day.pcapng";
  texts.ScanStatus = "all packets scanned for general statistics and PCAPng structure";
  texts.PacketCount = "1,000";
  texts.FirstFrame = "2021-05-06 07:08:09";
  texts.LastFrame = "2021-05-06 08:09:10";
  texts.TraceDuration = "01:01:01 h";
  texts.FrameSlided = "no";
  texts.StrictTimeOrder = "correct";
  texts.MinFrameSize = "60 bytes";
  texts.MaxFrameSize = "1,514 bytes";
  texts.AverageFrameSize = "120 bytes";
  texts.DataSize = "1,200,000 bytes";
  texts.FrameComments = "1,234";
  texts.HeaderOverhead = "30,000 bytes";
  texts.SlicedDataSize = "n/a";
  texts.FileComment = "n/a";
  texts.InterfaceCount = "1";
  return texts;
}

template <typename Change>
FileDetailsTexts TextsWith(Change change) {
  FileDetailsTexts texts = ScannedTexts();
  change(texts);
  return texts;
}

// Overwrites the 14 texts that depend on a scan. Filename, ScanStatus, FirstFrame and ScanNowShown
// stay as passed in, so callers set them where needed; the first frame can be known without any
// statistics. The texts come in by value, so the caller's copy is untouched.
FileDetailsTexts AllStatistics(FileDetailsTexts texts, const std::string& value) {
  for (std::string* text : {&texts.PacketCount, &texts.LastFrame, &texts.TraceDuration, &texts.FrameSlided,
                            &texts.StrictTimeOrder, &texts.MinFrameSize, &texts.MaxFrameSize, &texts.AverageFrameSize,
                            &texts.DataSize, &texts.FrameComments, &texts.HeaderOverhead, &texts.SlicedDataSize,
                            &texts.FileComment, &texts.InterfaceCount})
    *text = value;
  return texts;
}

void ExpectTexts(const FileDetailsTexts& actual, const FileDetailsTexts& expected, const char* what) {
  const std::pair<const std::string*, const std::string*> pairs[] = {
      {&actual.Filename, &expected.Filename},
      {&actual.ScanStatus, &expected.ScanStatus},
      {&actual.PacketCount, &expected.PacketCount},
      {&actual.FirstFrame, &expected.FirstFrame},
      {&actual.LastFrame, &expected.LastFrame},
      {&actual.TraceDuration, &expected.TraceDuration},
      {&actual.FrameSlided, &expected.FrameSlided},
      {&actual.StrictTimeOrder, &expected.StrictTimeOrder},
      {&actual.MinFrameSize, &expected.MinFrameSize},
      {&actual.MaxFrameSize, &expected.MaxFrameSize},
      {&actual.AverageFrameSize, &expected.AverageFrameSize},
      {&actual.DataSize, &expected.DataSize},
      {&actual.FrameComments, &expected.FrameComments},
      {&actual.HeaderOverhead, &expected.HeaderOverhead},
      {&actual.SlicedDataSize, &expected.SlicedDataSize},
      {&actual.FileComment, &expected.FileComment},
      {&actual.InterfaceCount, &expected.InterfaceCount},
  };
  // Stops the build when the number of labels changes and this table does not, since a label left
  // out would otherwise go unchecked. ScanNowShown is a flag, not a text, and is compared
  // separately below.
  static_assert(std::size(pairs) == kFileDetailsTextCount);
  for (std::size_t i = 0; i < std::size(pairs); ++i)
    EXPECT_EQ(*pairs[i].first, *pairs[i].second) << what << ", label " << i;
  EXPECT_EQ(actual.ScanNowShown, expected.ScanNowShown) << what;
}

TEST(FileDetailsTexts, QuickInfoFollowsTheEntrysScanResults) {
  struct Case {
    const char* what;
    FileDetailsFacts facts;
    FileDetailsTexts texts;
  };
  const Case cases[] = {
      {"scanned", Scanned(), ScannedTexts()},
      {"no statistics",
       With([](auto& f) {
         f.PacketStatisticsRead = false;
         f.PCAPngStructRead = false;
         // A zero time with FirstFrameOffset left alone means no first frame is known, so the text
         // is "unknown".
         f.FirstFrame = tFrameTimeStamp{};
       }),
       [] {
         FileDetailsTexts t = AllStatistics(ScannedTexts(), "unknown");
         t.FirstFrame = "unknown";
         t.ScanStatus = "n/a";
         t.ScanNowShown = true;
         return t;
       }()},
      {"zero frames",
       With([](auto& f) {
         // The minimum, maximum and average stay at 60, 1514 and 120 in these facts, yet the page
         // must say "0 bytes": without frames those figures are not shown. The header overhead
         // becomes the whole file, 150,000 - 0 bytes.
         f.FrameCount = 0;
         f.Statistics.FrameCount = 0;
         f.Statistics.TotalWireBytes = 0;
         f.Statistics.TotalFrameBytes = 0;
         f.FrameCommentCount = 0;
       }),
       TextsWith([](auto& t) {
         t.ScanStatus = "no packets available for scanning";
         t.PacketCount = "0";
         t.LastFrame = t.TraceDuration = "n/a";
         t.MinFrameSize = t.MaxFrameSize = t.AverageFrameSize = "0 bytes";
         t.DataSize = "0 bytes";
         t.HeaderOverhead = "150,000 bytes";
         t.FrameComments = "0";
       })},
      {"sliced at a constant size",
       With([](auto& f) {
         f.Statistics.isSliced = true;
         // Above 999 on purpose of the format: the expected text has "1600" without the thousands
         // separator that the byte counts carry.
         f.Statistics.SliceSize = 1600;
       }),
       TextsWith([](auto& t) {
         t.FrameSlided = "yes (at 1600 bytes)";
         // The captured bytes, TotalFrameBytes, appear only for a sliced file; the data size
         // beside them still shows the 1,200,000 wire bytes.
         t.SlicedDataSize = "120,000 bytes";
       })},
      {"sliced at changing sizes",
       With([](auto& f) {
         f.Statistics.isSliced = true;
         // The stored slice size no longer matters once it is not constant, so the text names no
         // number.
         f.Statistics.SliceSizeConstant = false;
       }),
       TextsWith([](auto& t) {
         t.FrameSlided = "yes (dynamic)";
         t.SlicedDataSize = "120,000 bytes";
       })},
      {"out of order", With([](auto& f) { f.Statistics.TimeOrderCorrect = false; }),
       TextsWith([](auto& t) { t.StrictTimeOrder = "out of order"; })},
      {"out of order, statistics kept without their time span",
       With([](auto& f) {
         f.Statistics.TimeOrderCorrect = false;
         // An empty duration must give "unknown" rather than a lone " h", although the statistics
         // count as read.
         f.CaptureDuration.clear();
       }),
       TextsWith([](auto& t) {
         t.StrictTimeOrder = "out of order";
         t.TraceDuration = "unknown";
       })},
      {"file comment, UTF-8 kept", With([](auto& f) { f.FileComment = "Messung \xC3\xBC" "ber Nacht"; }),
       TextsWith([](auto& t) { t.FileComment = "Messung \xC3\xBC" "ber Nacht"; })},
      {"new file above the threshold",
       With([](auto& f) {
         // The size is still 150,000 bytes against a threshold of 100,000,000, so the text follows
         // from the psNewFile status with nothing read, not from comparing sizes. The first frame
         // keeps its date, as it needs no scan.
         f.Status = psNewFile;
         f.PacketStatisticsRead = false;
         f.PCAPngStructRead = false;
       }),
       [] {
         FileDetailsTexts t = AllStatistics(ScannedTexts(), "unknown");
         t.ScanStatus = "not scanned (file size exceeds scan threshold)";
         t.ScanNowShown = true;
         return t;
       }()},
      {"new file fully scanned",
       With([](auto& f) {
         f.Status = psNewFile;
         f.ConversationsScanned = true;
       }),
       TextsWith([](auto& t) { t.ScanStatus = "Fully Scanned"; })},
      {"scanned, three interfaces", With([](auto& f) { f.InterfaceCount = 3; }),
       TextsWith([](auto& t) { t.InterfaceCount = "3"; })},
      // Time 0 is a frame's time like any other, first and last alike.
      {"one frame at time 0",
       With([](auto& f) {
         f.FirstFrame = f.LastFrame = tFrameTimeStamp{};
         // The non-zero offset tells that a frame was found, which a time of 0 alone cannot show.
         f.Statistics.FirstFrameOffset = 24;
         f.FrameCount = 1;
         f.Statistics.FrameCount = 1;
       }),
       TextsWith([](auto& t) {
         t.PacketCount = "1";
         t.FirstFrame = t.LastFrame = "1970-01-01 00:00:00";
       })},
      {"no statistics, the first frame read at time 0",
       With([](auto& f) {
         f.PacketStatisticsRead = false;
         f.PCAPngStructRead = false;
         f.FirstFrame = tFrameTimeStamp{};
         // Only this offset separates the case from "no statistics" above: the time is 0 in both,
         // but here a frame was found, so its date is printed instead of "unknown".
         f.Statistics.FirstFrameOffset = 24;
       }),
       [] {
         FileDetailsTexts t = AllStatistics(ScannedTexts(), "unknown");
         t.FirstFrame = "1970-01-01 00:00:00";
         t.ScanStatus = "n/a";
         t.ScanNowShown = true;
         return t;
       }()},
  };
  for (const Case& c : cases) ExpectTexts(PresentFileDetails(c.facts), c.texts, c.what);
}

TEST(FileDetailsTexts, ScanStatusOfAFileLeftWithoutStatistics) {
  struct Case {
    const char* what;
    tProcessingStatus status;
    bool statistics;
    bool structure;
    std::int64_t size;
    std::int64_t threshold;
    const char* text;
  };
  // The size has to exceed the threshold: 1,000 against 1,000 is "n/a", and a threshold of 0 sets
  // no limit, so 2,000 bytes is "n/a" too. The last two rows differ in status alone: with
  // statistics but no structure, psNewFile reads as not scanned and psNoTaskAssigned as scanned,
  // although 500 bytes lie below the limit.
  const Case cases[] = {
      {"above the threshold after the pending scan", psNoTaskAssigned, false, false, 2'000, 1'000,
       "not scanned (file size exceeds scan threshold)"},
      {"at the threshold", psNoTaskAssigned, false, false, 1'000, 1'000, "n/a"},
      {"no threshold", psNoTaskAssigned, false, false, 2'000, 0, "n/a"},
      {"scan aborted below the threshold", psScanAborted, false, false, 500, 1'000, "n/a"},
      {"new file with statistics but no structure", psNewFile, true, false, 500, 1'000,
       "not scanned (file size exceeds scan threshold)"},
      {"statistics without structure later", psNoTaskAssigned, true, false, 500, 1'000,
       "all packets scanned for general statistics and PCAPng structure"},
  };
  for (const Case& c : cases) {
    // The frame count stays at 1,000 in each case, which keeps the answer for files without
    // packets out of play.
    FileDetailsFacts facts = Scanned();
    facts.Status = c.status;
    facts.PacketStatisticsRead = c.statistics;
    facts.PCAPngStructRead = c.structure;
    facts.FileSize = c.size;
    facts.AutoScanThreshold = c.threshold;
    EXPECT_EQ(FileScanStatusText(facts), c.text) << c.what;
  }
}

TEST(FileDetailsTexts, ClearedPageSaysNotAvailableEverywhere) {
  // A cleared page says "n/a", whereas a shown file without statistics says "unknown"; the three
  // texts AllStatistics leaves alone are set by hand.
  FileDetailsTexts cleared = AllStatistics(ScannedTexts(), "n/a");
  cleared.Filename = cleared.ScanStatus = cleared.FirstFrame = "n/a";
  ExpectTexts(ClearedFileDetails(), cleared, "cleared");
}

TEST(FileDetailsTexts, FactsComeFromAScannedCapture) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir folder;
  // Classic PCAP, microseconds, Ethernet: two frames of 60 bytes, the second cut to 40.
  std::string bytes = test::HexToBytes("d4c3b2a1 0200 0400 00000000 00000000 ffff0000 01000000");
  // Appends one record: a 16-byte header of four numbers in the order PCAP prescribes, then the
  // frame's bytes. Only the captured bytes are stored; the wire length is merely stated.
  auto record = [&](std::uint32_t seconds, std::uint32_t captured, std::uint32_t wire) {
    auto le32 = [&](std::uint32_t v) {
      // Writes the lowest byte first, to match the file header's byte order: 60 becomes 3C 00 00
      // 00.
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    le32(seconds);
    le32(0);
    le32(captured);
    le32(wire);
    bytes.append(captured, '\0');
  };
  record(1'600'000'000, 60, 60);
  record(1'600'000'010, 40, 60);
  const auto path = folder.writeFile("two.pcap", bytes);

  tTracefileEntry entry(path.string(), 0);
  // The scan has to come before the facts are taken, as the packet count, last frame and sizes
  // below depend on it.
  entry.ForceReadFileDetails();
  const FileDetailsTexts texts = PresentFileDetails(FileDetailsFactsOf(entry));
  EXPECT_EQ(texts.Filename, path.string());
  EXPECT_EQ(texts.PacketCount, "2");
  EXPECT_EQ(texts.FirstFrame, "2020-09-13 12:26:40");
  EXPECT_EQ(texts.LastFrame, "2020-09-13 12:26:50");
  // The sizes add up as follows: on the wire 60 + 60 = 120 bytes, captured 60 + 40 = 100 bytes,
  // and overhead 56 bytes, which is the 24-byte file header plus two record headers of 16.
  EXPECT_EQ(texts.DataSize, "120 bytes");
  EXPECT_EQ(texts.HeaderOverhead, "56 bytes");
  EXPECT_EQ(texts.SlicedDataSize, "100 bytes");
  EXPECT_EQ(texts.FileComment, "n/a");
  EXPECT_FALSE(texts.ScanNowShown);
}

// Once the selection settled, "Scan Now" offers the scan of the file shown: only while that
// file lacks statistics, never for a list of which some other file lacks them.
TEST(FileDetailsTexts, ScanNowFollowsTheStatisticsOfTheFileShown) {
  // The optional keeps "no file shown" apart from "shown without statistics"; only the latter,
  // together with a selection, offers the scan.
  const struct {
    bool anySelected;
    std::optional<bool> shownStatisticsRead;
    bool shown;
  } cases[] = {
      {true, false, true},          // the file shown lacks statistics (unscanned, or refused)
      {true, true, false},          // the file shown has them, whatever the others lack
      {true, std::nullopt, false},  // nothing shown yet
      {false, false, false},        // no row selected: the pages are cleared
      {false, true, false},
      {false, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SettledScanNowShown(c.anySelected, c.shownStatisticsRead), c.shown)
        << c.anySelected << " " << (c.shownStatisticsRead ? (*c.shownStatisticsRead ? "read" : "none") : "no file");
}

// A capture whose frames lie at time 0 and 5: its first frame is shown as the time it is, as
// its last is; one without frames has no first frame.
TEST(FileDetailsTexts, AFrameAtTimeZeroIsShownAsItsTime) {
  test::ScopedTimeZone zone("UTC");
  test::TempDir folder;
  std::string bytes = test::HexToBytes("d4c3b2a1 0200 0400 00000000 00000000 ffff0000 01000000");
  // Copied before any frame is appended, for the file without frames at the end.
  const auto header = bytes;
  for (const std::uint32_t seconds : {0U, 5U}) {
    // The braces build a string of four characters, zeros included, so the seconds must fit in one
    // byte: 5 becomes 05 00 00 00. The record then states 60 bytes captured and 60 on the wire,
    // matching the 60 zeros appended next.
    bytes += std::string{static_cast<char>(seconds), 0, 0, 0} + std::string(4, '\0') + test::HexToBytes("3c000000 3c000000");
    bytes.append(60, '\0');
  }
  // The first frame's date must be right both with and without the full scan; the last frame's is
  // checked after the scan only.
  for (const bool scanned : {false, true}) {
    tTracefileEntry entry(folder.writeFile(scanned ? "scanned.pcap" : "quick.pcap", bytes).string(), 0);
    if (scanned) entry.ForceReadFileDetails();
    const FileDetailsTexts texts = PresentFileDetails(FileDetailsFactsOf(entry));
    EXPECT_EQ(texts.FirstFrame, "1970-01-01 00:00:00") << scanned;
    if (scanned) {
      EXPECT_EQ(texts.LastFrame, "1970-01-01 00:00:05");
    }
  }
  tTracefileEntry empty(folder.writeFile("empty.pcap", header).string(), 0);
  empty.ForceReadFileDetails();
  // Even a finished scan finds no frame here, so the zero time must not be printed as 1970.
  EXPECT_EQ(PresentFileDetails(FileDetailsFactsOf(empty)).FirstFrame, "unknown");
}

TEST(FileListPopup, CaptionsAndEnablingFollowTheSelection) {
  struct Case {
    std::size_t selected;
    bool notScanned;
    bool commands;
    bool scan;
    const char* remove;
    const char* scanCaption;
  };
  // Scanning needs both a selection and a file not yet scanned: row one has the latter but nothing
  // selected, so it stays off. The captions are singular for exactly one file, and zero counts as
  // plural.
  const Case cases[] = {
      {0, true, false, false, "&Remove Files", "&Scan Files"},
      {1, false, true, false, "&Remove File", "&Scan File"},
      {1, true, true, true, "&Remove File", "&Scan File"},
      {2, true, true, true, "&Remove Files", "&Scan Files"},
      {2, false, true, false, "&Remove Files", "&Scan Files"},
  };
  for (const Case& c : cases) {
    const FileListPopupState state = FileListPopupRule(c.selected, c.notScanned);
    EXPECT_EQ(state.SelectionCommandsEnabled, c.commands) << c.selected;
    EXPECT_EQ(state.ScanEnabled, c.scan) << c.selected << c.notScanned;
    EXPECT_EQ(state.RemoveCaption, c.remove) << c.selected;
    EXPECT_EQ(state.ScanCaption, c.scanCaption) << c.selected;
  }
}

TEST(FileCommandWarnings, FileTimeWarningNamesTheCause) {
  // Ends without the closing quote because each tail brings its own, followed by the cause.
  const std::string start = "Warning: could not update file timestamp for \"/c/a.pcap";
  struct Case {
    std::int32_t result;
    std::string tail;
  };
  // The codes fall into groups with one sentence each: no permission or a read-only file system, a
  // busy file, and no frame to take the time from. ENOENT belongs to none of them and gets the
  // sentence that names both possible causes.
  const Case cases[] = {
      {EACCES, "\". Check if the file is write protected."},
      {EPERM, "\". Check if the file is write protected."},
      {EROFS, "\". Check if the file is write protected."},
      {EBUSY, "\". Maybe the file is in use by another process."},
      {ETXTBSY, "\". Maybe the file is in use by another process."},
      {tTracefileEntry::kFrameTimeUnknown, "\" - no frame found"},
      {ENOENT, "\". Maybe the file is in use by another process or write protected."},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTimeWarningText("/c/a.pcap", c.result), start + c.tail) << c.result;
  // Result 0 means success and gives an empty text, so there is nothing to warn about.
  EXPECT_EQ(FileTimeWarningText("/c/a.pcap", 0), "");
  EXPECT_EQ(RenameWarningText("/c/a.pcap", "b.pcap"), "Warning: could not rename file \"/c/a.pcap\" to \"b.pcap\".");
}

}  // namespace
}  // namespace vvd::desktop
