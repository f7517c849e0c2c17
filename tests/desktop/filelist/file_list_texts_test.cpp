#include <gmock/gmock.h>
#include <filesystem>
#include <gtest/gtest.h>

#include "base/date_time.h"
#include "desktop/filelist/file_list_texts.h"
#include "desktop/preferences/preference_values.h"
#include "support/test_support.h"

namespace vvd::desktop {
namespace {

struct CellCase {
  const char* what;
  FileListCellFacts facts;
  FileListColumn column;
  const char* text;
};

FileListCellFacts Facts() {
  FileListCellFacts facts;
  facts.No = 7;
  facts.FileName = "capture.pcapng";
  facts.FileSize = 3'500'000;
  facts.Type = cfPCAPng;
  facts.FirstFrameTime = MakeDateTime(2017, 3, 4, 12, 30, 5);
  facts.CaptureDuration = "00:01:02";
  facts.FrameCount = 1'234'567;
  facts.PacketStatisticsRead = true;
  facts.Status = psNoTaskAssigned;
  return facts;
}

template <typename Change>
FileListCellFacts With(Change change) {
  FileListCellFacts facts = Facts();
  change(facts);
  return facts;
}

TEST(FileListCells, EachColumnShowsItsCachedValue) {
  const CellCase cases[] = {
      {"number", Facts(), FileListColumn::No, "7"},
      {"name", Facts(), FileListColumn::Filename, "capture.pcapng"},
      {"size", Facts(), FileListColumn::Size, "3.34 M"},
      {"small size", With([](auto& f) { f.FileSize = 24; }), FileListColumn::Size, "24"},
      {"type", Facts(), FileListColumn::Type, "PCAPng"},
      {"pcap type", With([](auto& f) { f.Type = cfPCAP; }), FileListColumn::Type, "PCAP"},
      {"first frame", Facts(), FileListColumn::FirstFrameTime, "2017-03-04 12:30:05"},
      {"time zero with frames", With([](auto& f) { f.FirstFrameTime = DateTime{}; }), FileListColumn::FirstFrameTime,
       "unknown"},
      {"time zero without frames",
       With([](auto& f) {
         f.FirstFrameTime = DateTime{};
         f.FrameCount = 0;
       }),
       FileListColumn::FirstFrameTime, "not available"},
      {"duration", Facts(), FileListColumn::Duration, "00:01:02"},
      {"frames", Facts(), FileListColumn::Frames, "1,234,567"},
      {"frames unscanned", With([](auto& f) { f.PacketStatisticsRead = false; }), FileListColumn::Frames,
       "not scanned"},
      {"state", Facts(), FileListColumn::Status, "No task assigned"},
      {"new", With([](auto& f) { f.Status = psNewFile; }), FileListColumn::Status, "New File"},
      {"scanning", With([](auto& f) { f.Status = psScanningPCAPngStruct; }), FileListColumn::Status,
       "Scanning PCAPng"},
      {"odd state", With([](auto& f) { f.Status = static_cast<tProcessingStatus>(99); }), FileListColumn::Status,
       "unknown"},
  };
  for (const CellCase& c : cases) EXPECT_EQ(FileListCellText(c.facts, c.column), c.text) << c.what;
}

TEST(FileListCells, HeadersAndTheStatesWithABar) {
  const char* headers[] = {"No.", "Filename", "Size (Bytes)", "Type", "First Frame Time", "Duration", "Frames", "Status"};
  for (int i = 0; i < kFileListColumnCount; ++i) EXPECT_EQ(FileListHeader(static_cast<FileListColumn>(i)), headers[i]);
  for (tProcessingStatus status : {psScanningBasics, psScanningPCAPngStruct, psScanningConversations, psTaskProcessing})
    EXPECT_TRUE(ShowsProgressBar(status)) << ProcessingStatusName(status);
  for (tProcessingStatus status : {psNewFile, psScanAborted, psReadingDatabase, psNoTaskAssigned, psTaskPending})
    EXPECT_FALSE(ShowsProgressBar(status)) << ProcessingStatusName(status);
}

TEST(FileListAdding, ChecksComeInTheirOrderAtTheirLimits) {
  struct Case {
    const char* name;
    std::int64_t size;
    AddCheck check;
  } cases[] = {
      {"/d/gone.pcap", -1, AddCheck::Missing},
      {"/d/a.pcap", 0, AddCheck::TooSmall},
      {"/d/a.pcap", 23, AddCheck::TooSmall},
      {"/d/a.pcap", 24, AddCheck::Accept},
      {"/d/a.pcap", 2'147'483'647, AddCheck::Accept},
      {"/d/a.pcap", 2'147'483'648, AddCheck::TooBig},
      {"/d/vivuvidare.db", 4096, AddCheck::DatabaseFile},
      {"/d/VIVUVIDARE.DB", 4096, AddCheck::DatabaseFile},
      {"/d/vivuvidare.db/x.pcap", 4096, AddCheck::Accept},
      {"/d/vivuvidare.db", 10, AddCheck::TooSmall},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckFileToAdd(c.name, c.size, "vivuvidare.db"), c.check) << c.name << c.size;
  EXPECT_EQ(CheckFileToAdd("/d/My.DB", 100, "my.db"), AddCheck::DatabaseFile);
}

TEST(FileListAdding, RefusalTextsAreTheDesignedOnes) {
  EXPECT_EQ(MissingFileLogText("/d/x.pcap"), "Cannot find file \"/d/x.pcap\", ignoring");
  EXPECT_EQ(TooSmallFileText("/d/x.pcap"),
            "Error: file \"/d/x.pcap\" is too small, ignoring (and all others with the same problem).");
  EXPECT_EQ(TooBigFileText("/d/x.pcap"),
            "Error: file \"/d/x.pcap\" is too big (max 2,147,483,647 bytes), ignoring (and all others with the same "
            "problem).");
  EXPECT_EQ(UnknownFileTypeText("/d/x.txt"), "Cannot add file \"/d/x.txt\": unknown file type");
  EXPECT_EQ(AddDirectoryQuestion("/d/sub"), "Do you want to add all files in \"/d/sub\"?");
}

TEST(FileListAdding, DroppedPathsAreClassifiedByWhatTheyAre) {
  struct Case {
    const char* path;
    bool isFile;
    bool isFolder;
    DropKind kind;
  } cases[] = {
      {"/d/a.pcap", true, false, DropKind::TraceFile},
      {"/d/run.task", true, false, DropKind::TaskFile},
      {"/d/RUN.TASK", true, false, DropKind::TraceFile},
      {"/d/run.Task", true, false, DropKind::TraceFile},
      {"/d/.task", true, false, DropKind::TraceFile},
      {"/d/vivuvidare.db", true, false, DropKind::Ignored},
      {"/d/Vivuvidare.DB", true, false, DropKind::Ignored},
      {"/d/sub", false, true, DropKind::Folder},
      {"/d/sub.task", false, true, DropKind::Folder},
      {"/d/gone", false, false, DropKind::Ignored},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyDroppedPath(c.path, c.isFile, c.isFolder, "vivuvidare.db"), c.kind) << c.path;
}

// A line of a "/filelist" file names the capture its text names, beside the current folder or
// the list; a line holding a zero byte names nothing (the system would read the name only up to
// that byte, and the list would show a file other than the one read).
TEST(FileListAdding, ListLinesNameTheCaptureTheirTextNames) {
  test::TempDir current;
  test::TempDir list;
  current.writeFile("here.pcap", "x");
  list.writeFile("beside.pcap", "x");
  list.writeFile("vivuvidare.db", "x");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(current.path());
  const std::string folder = list.path().string();
  const std::string here = std::filesystem::current_path().string() + "/here.pcap";
  struct Case {
    std::string line;
    std::string target;
  } cases[] = {
      {"here.pcap", here},
      {"here.pcap\r", here},
      {"beside.pcap", folder + "/beside.pcap"},
      {"", ""},
      {"\r", ""},
      {"missing.pcap", ""},
      {"vivuvidare.db", ""},
      {std::string("here.pcap\0junk", 14), ""},
      {std::string("beside.pcap\0", 12), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileListLineTarget(c.line, folder, "vivuvidare.db"), c.target) << c.line;
  std::filesystem::current_path(previous);
}

TEST(FileListAdding, UnknownTypeWarningsAreDetachedOnlyWhileTheBoxIsEnabledAndUnchecked) {
  EXPECT_TRUE(DetachUnknownTypeWarningsWhileWalking({false, true}));
  EXPECT_FALSE(DetachUnknownTypeWarningsWhileWalking({true, true}));
  EXPECT_FALSE(DetachUnknownTypeWarningsWhileWalking({false, false}));
  EXPECT_FALSE(DetachUnknownTypeWarningsWhileWalking({true, false}));
}

TEST(FileListScanning, StageTextsAndTotalProgress) {
  EXPECT_EQ(ScanStatusLabelText(psScanningBasics), "Scanning (Frame Details)");
  EXPECT_EQ(ScanStatusLabelText(psScanningPCAPngStruct), "Scanning (PCAPng Details)");
  EXPECT_EQ(ScanStatusLabelText(psScanningConversations), "Scanning (Full Scan)");
  EXPECT_EQ(ScanStatusLabelText(psNewFile), "");
  EXPECT_EQ(CompletedScanLogText("a.pcap", psScanningBasics, 3),
            "Completed scanning file \"a.pcap\" for frame details in 3 seconds");
  EXPECT_EQ(CompletedScanLogText("a.pcapng", psScanningPCAPngStruct, 0),
            "Completed scanning file \"a.pcapng\" for PCAPng structure details in 0 seconds");
  EXPECT_EQ(CompletedScanLogText("a.pcap", psScanningConversations, 12),
            "Completed scanning file \"a.pcap\" completely in 12 seconds");
  EXPECT_EQ(CompletedScanLogText("a.pcap", psScanningConversations, 1),
            "Completed scanning file \"a.pcap\" completely in 1 second");
  EXPECT_EQ(CompletedScanLogText("a.pcap", psNoTaskAssigned, 1), "");
  // A stopped read says so, and how far it came: frames (a structure scan counts none) and bytes.
  struct Stopped {
    tProcessingStatus status;
    std::int32_t seconds;
    ScanStopPoint reached;
    const char* text;
  };
  const Stopped stopped[] = {
      {psScanningBasics, 2, {123'456, 45'678'901, 1'073'741'824},
       "Aborted scanning file \"a.pcap\" for frame details after 2 seconds: 123,456 frames, 45,678,901 of "
       "1,073,741,824 bytes read"},
      {psScanningBasics, 1, {1, 100, 2'000}, "Aborted scanning file \"a.pcap\" for frame details after 1 second: 1 frame, "
                                             "100 of 2,000 bytes read"},
      {psScanningBasics, 0, {0, 0, 2'000}, "Aborted scanning file \"a.pcap\" for frame details after 0 seconds: 0 frames, "
                                           "0 of 2,000 bytes read"},
      {psScanningPCAPngStruct, 0, {0, 4'096, 1'000'000},
       "Aborted scanning file \"a.pcap\" for PCAPng structure details after 0 seconds: 4,096 of 1,000,000 bytes read"},
      {psNoTaskAssigned, 1, {1, 1, 1}, ""},
  };
  for (const Stopped& c : stopped) EXPECT_EQ(AbortedScanLogText("a.pcap", c.status, c.seconds, c.reached), c.text);
  EXPECT_EQ(ScanErrorLogText("disk full", "/d/a.pcap"), "Error: disk full (/d/a.pcap)");
  // A reader's own text says "Error" already: one prefix, not two.
  EXPECT_EQ(ScanErrorLogText("Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader).", "/d/a.pcap"),
            "Error: Unsupported PCAP version (PCAPLoader.readTraceFileheader). (/d/a.pcap)");
  EXPECT_EQ(TotalProgressPosition(1, 0), 0);
  EXPECT_EQ(TotalProgressPosition(1, 40), 40);
  EXPECT_EQ(TotalProgressPosition(3, 100), 300);
  EXPECT_EQ(TotalProgressPosition(30'000'000, 50), 2'999'999'950);
}

TEST(FileListScanning, TheRateOfAnEndedScan) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  const struct {
    std::uint64_t frames;
    nanoseconds elapsed;
    const char* text;
  } cases[] = {
      {1'000, milliseconds(500), "2,000"},
      {3, nanoseconds(1'000), "3,000,000"},
      {7, milliseconds(2'000), "4"},  // rounded
      {0, milliseconds(10), "n/a"},   // nothing read: every file from the database
      {5, nanoseconds(0), "n/a"},
      {UINT64_MAX, nanoseconds(1), "9,223,372,036,854,775,807"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScanRateText(c.frames, c.elapsed), c.text) << c.frames;
}

TEST(FileListScanning, ThresholdInformationRule) {
  struct Case {
    bool aborted;
    std::int32_t notFullyScanned;
    CheckBoxValue doNotWarn;
    bool shown;
  } cases[] = {
      {false, 1, {false, true}, true},   {false, 0, {false, true}, false}, {true, 2, {false, true}, false},
      {false, 2, {true, true}, false},   {false, 2, {true, false}, true},  {false, 2, {false, false}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShowThresholdInformation(c.aborted, c.notFullyScanned, c.doNotWarn), c.shown)
        << c.aborted << c.notFullyScanned << c.doNotWarn.checked << c.doNotWarn.enabled;
}

TEST(FileListStates, PendingStatesFollowTheTaskListAndLeaveOtherStates) {
  // Adding two tasks, then removing both.
  tProcessingStatus state = psNoTaskAssigned;
  for (int tasks : {1, 2, 1}) {
    state = PendingStatus(state, tasks);
    EXPECT_EQ(state, psTaskPending);
  }
  EXPECT_EQ(PendingStatus(state, 0), psNoTaskAssigned);
  for (tProcessingStatus other : {psTaskComplete, psTaskFailed, psScanAborted, psTaskProcessing}) {
    EXPECT_EQ(PendingStatus(other, 0), other);
    EXPECT_EQ(PendingStatus(other, 3), other);
  }
}

TEST(FileListStates, ARunStartsWithEveryFileItWillReachPending) {
  // What the last run left on a row is no word of the run that starts: until the run reaches the
  // file, the row says it waits.
  struct Case {
    tProcessingStatus before;
    int tasks;
    tProcessingStatus shown;
  } cases[] = {
      {psTaskComplete, 1, psTaskPending},    {psTaskFailed, 2, psTaskPending},
      {psTaskAborted, 1, psTaskPending},     {psTaskSkipped, 3, psTaskPending},
      {psTaskProcessing, 1, psTaskPending},  {psTaskPending, 1, psTaskPending},
      {psNoTaskAssigned, 1, psTaskPending},
      // The scan's states say what a run cannot: the file lacks its details.
      {psNewFile, 1, psNewFile},             {psScanAborted, 2, psScanAborted},
      // F9 runs an empty list too, and reaches no file.
      {psTaskComplete, 0, psTaskComplete},   {psNoTaskAssigned, 0, psNoTaskAssigned},
  };
  for (const Case& c : cases) {
    const tProcessingStatus shown = RunStartStatus(c.before, c.tasks);
    EXPECT_EQ(shown, c.shown) << static_cast<int>(c.before) << " with " << c.tasks << " tasks";
    FileListCellFacts facts;
    facts.Status = shown;
    if (c.shown == psTaskPending) {
      EXPECT_EQ(FileListCellText(facts, FileListColumn::Status), "Task pending");
    }
  }
}

TEST(FileListStatusBar, FilesAndTotals) {
  EXPECT_EQ(FilesPanelText(0), "Files: 0");
  EXPECT_EQ(FilesPanelText(12345), "Files: 12345");
  EXPECT_EQ(TotalsPanelText(false, 1'234'567, 9'876'543'210), "Total Frames: 1,234,567    Total Bytes: 9,876,543,210");
  EXPECT_EQ(TotalsPanelText(true, 5, 6), "Total Frames: n/a    Total Bytes: n/a");
}

}  // namespace
}  // namespace vvd::desktop
