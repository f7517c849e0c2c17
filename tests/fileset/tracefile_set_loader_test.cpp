// The file-set reader: batches across files, the open and close events, ranges, skipping,
// adding and removing files.
#include "fileset/tracefile_set_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../parser/frame_builder.h"
#include "base/errors.h"
#include "database/sqlite.h"
#include "fileset/fileset_test_files.h"
#include "platform/file_info.h"
#include "storage/intel_db_files.h"
#include "storage/conversation_keys.h"
#include "support/test_support.h"
#include "support/unreadable_files.h"

namespace vvd {
namespace {

// Sets just the switch that turns the database off and leaves the rest of the record as
// constructed; initialize() is not called here, unlike in the fixtures below that work with a
// database.
tIntelDBParameters NoDatabase() {
  tIntelDBParameters params;
  params.DoNotUseIntelDB = true;
  return params;
}

// A reader of its own list holding PCAP (odd positions) and PCAPng files of these frame counts.
struct FileSet {
  // Declared before the reader because members are destroyed in reverse order: the reader is gone
  // before the folder object that holds its files.
  test::TempDir dir;
  tTracefileSetLoader reader;

  FileSet(const std::vector<std::size_t>& frameCounts, std::int32_t batchSize) : reader(batchSize) {
    // Must come before the files are added: an entry takes the set's database record when it is
    // added, and a later change of the record does not reach it (ScannedSet below has to hand it
    // over entry by entry).
    reader.setIntelDBParams(NoDatabase());
    // The number in a name is the 1-based list position: counts {3, 4, 5} give f1.pcap, f2.pcapng
    // and f3.pcap. Tests rely on this when they build a path from a position.
    for (std::size_t i = 0; i < frameCounts.size(); ++i) {
      const std::string name = "f" + std::to_string(i + 1) + (i % 2 == 0 ? ".pcap" : ".pcapng");
      const auto frames = test::AckFrames(frameCounts[i]);
      const auto path = dir.writeFile(name, i % 2 == 0 ? test::PcapBytes(frames) : test::PcapngBytes(frames));
      EXPECT_NE(reader.AddFile(path.string()), nullptr);
    }
  }
};

// With a batch size of 10'000 the first batch takes 6'000 + 10 frames from files 1 and 2 and 3'990
// from file 3; the remaining 7'000 - 3'990 = 3'010 form the second batch. Recording both events in
// one vector shows how opens and closes interleave, which two separate counters could not.
TEST(TracefileSetLoader, BatchesSpanFilesAndCloseEventsComeInOrder) {
  FileSet set({6'000, 10, 7'000}, 10'000);
  std::vector<std::string> events;
  set.reader.setOnNextFile([&](tTracefileSetLoader&, std::int32_t index, tTracefileEntry&, bool&) {
    events.push_back("open " + std::to_string(index));
  });
  set.reader.setOnCloseFile([&](tTracefileSetLoader&, std::int32_t index, tTracefileEntry&) {
    events.push_back("close " + std::to_string(index));
  });
  // Both bounds zero select the whole list, so the three files are to be processed.
  set.reader.reset(0, 0);
  EXPECT_EQ(set.reader.FilesToProcess(), 3);
  set.reader.readBatch();
  EXPECT_EQ(set.reader.FramesAvailable(), 10'000);
  EXPECT_FALSE(set.reader.isEOF());
  // File 3 has been opened but not closed, because the batch filled up in the middle of it. The
  // next batch continues in the open file, without a second open event.
  EXPECT_EQ(events, (std::vector<std::string>{"open 1", "close 1", "open 2", "close 2", "open 3"}));
  // Every frame carries its file's list position; the frames of file 3 start at its frame 1.
  EXPECT_EQ(set.reader.getFrameByIndex(6'000)->TracefileID(), 1);
  // The index counts within the batch from 1, so 6'010 is the tenth and last frame of file 2 and
  // 6'011 the first of file 3.
  EXPECT_EQ(set.reader.getFrameByIndex(6'010)->TracefileID(), 2);
  EXPECT_EQ(set.reader.getFrameByIndex(6'011)->TracefileID(), 3);
  EXPECT_EQ(set.reader.getFrameByIndex(6'011)->FileFrameID(), 1U);
  EXPECT_EQ(set.reader.CurrentFileIndex(), 3);
  EXPECT_EQ(set.reader.CurrentFileFrameReadCount(), 3'990);

  // Emptied so that the comparison below sees just what the second batch adds, a single close.
  events.clear();
  set.reader.readBatch();
  EXPECT_EQ(set.reader.FramesAvailable(), 3'010);
  EXPECT_TRUE(set.reader.isEOF());
  EXPECT_EQ(events, (std::vector<std::string>{"close 3"}));
  EXPECT_EQ(set.reader.FilesProcessed(), 3);
  // The totals run over both batches, 10'000 + 3'010 frames, whereas FramesAvailable() speaks of
  // the current batch alone.
  EXPECT_EQ(set.reader.TotalFrameReadCount(), 13'010);
  EXPECT_EQ(set.reader.TotalFrameByteCount(), 13'010 * 54);

  // Reading on at the end is allowed: it gives an empty batch and leaves the end-of-stream state
  // as it was.
  set.reader.readBatch();
  EXPECT_EQ(set.reader.FramesAvailable(), 0);
  EXPECT_TRUE(set.reader.isEOF());
}

// A byte bound ends batches early; borrowing frames outlive their batch. Every frame still
// comes once, in order.
TEST(TracefileSetLoader, ByteBoundedBatchesAndBorrowedFramesDeliverEveryFrameOnce) {
  // Both ways of holding frame bytes must give the same result, so the whole check runs once with
  // the frames borrowing their bytes and once without.
  for (const bool borrow : {false, true}) {
    SCOPED_TRACE(borrow);
    FileSet set({6'000, 10, 7'000}, 10'000);
    // 65'536 bytes, far below what 10'000 frames take, so here the byte bound and not the frame
    // count closes the batches.
    const std::int64_t bound = 64 * 1024;
    set.reader.setMaxBatchBytes(bound);
    set.reader.setBorrowFrameBytes(borrow);
    set.reader.reset(0, 0);
    // Declared after the set and therefore destroyed before it, so the kept frames are released
    // while the reader still exists.
    std::vector<std::unique_ptr<tRawFrame>> kept;
    std::int32_t batches = 0;
    while (!set.reader.isEOF()) {
      set.reader.readBatch();
      std::int64_t bytes = 0;
      for (std::int32_t i = 1; i <= set.reader.FramesAvailable(); ++i) {
        // Counts a frame as the bound does, the object itself plus its captured bytes. This has to
        // happen before the frame is taken, since a taken frame's place in the batch reads as
        // null.
        bytes += static_cast<std::int64_t>(sizeof(tRawFrame)) + set.reader.getFrameByIndex(i)->FrameSize();
        kept.push_back(set.reader.takeFrameByIndex(i));
      }
      // The frame that passes the bound stays in its batch.
      const std::int64_t last = sizeof(tRawFrame) + 54;
      // A batch goes on until its sum reaches the bound, so it can exceed the bound by less than
      // one frame. The check allows exactly that overshoot.
      EXPECT_LT(bytes, bound + last);
      ++batches;
    }
    // The captured bytes alone are 13'010 * 54 = 702'540, which is 10 whole bounds and a rest, so
    // at least 11 batches are required. Batches limited by frame count alone would number two.
    EXPECT_GT(batches, 13'010 * 54 / bound);
    // An assertion that ends the test, because the loops below index kept without a check of their
    // own.
    ASSERT_EQ(kept.size(), 13'010u);
    const std::vector<std::pair<std::int32_t, std::size_t>> expected = {{1, 6'000}, {2, 10}, {3, 7'000}};
    // Runs on across the files while frame restarts at 1 for each, which ties the position in the
    // whole stream to the frame number inside a file. A lost, doubled or swapped frame breaks the
    // match at once.
    std::size_t at = 0;
    for (const auto& [file, count] : expected)
      for (std::size_t frame = 1; frame <= count; ++frame, ++at) {
        ASSERT_EQ(kept[at]->TracefileID(), file);
        ASSERT_EQ(kept[at]->FileFrameID(), frame);
      }
    // Frames kept past their batch still hold their bytes, the same as the first frame's.
    EXPECT_EQ(std::string(kept.back()->Bytes().begin(), kept.back()->Bytes().end()),
              std::string(kept.front()->Bytes().begin(), kept.front()->Bytes().end()));
  }
}

// Files hold 3, 4, 5 and 6 frames, all different, so a frame count tells which files were read.
TEST(TracefileSetLoader, ARangeReadsOnlyItsFiles) {
  FileSet set({3, 4, 5, 6}, 100);
  // First and last position, both included and counted from 1: this selects file 2 alone.
  set.reader.reset(2, 2);
  EXPECT_EQ(set.reader.FilesToProcess(), 1);
  std::vector<std::int32_t> files;
  while (!set.reader.isEOF()) {
    set.reader.readBatch();
    for (std::int32_t i = 1; i <= set.reader.FramesAvailable(); ++i) files.push_back(set.reader.getFrameByIndex(i)->TracefileID());
  }
  // The frames carry position 2 in the full list, not position 1 within the range.
  EXPECT_EQ(files, (std::vector<std::int32_t>{2, 2, 2, 2}));
  EXPECT_EQ(set.reader.FilesProcessed(), 1);

  // From file 3 to the end; a stop beyond the list is the list's end.
  set.reader.reset(3, 99);
  // Files 3 and 4 remain, with 5 + 6 = 11 frames. A second reset on the same reader starts over
  // with new bounds, even after the stream has reached its end.
  EXPECT_EQ(set.reader.FilesToProcess(), 2);
  set.reader.readBatch();
  EXPECT_EQ(set.reader.FramesAvailable(), 11);
  EXPECT_TRUE(set.reader.isEOF());
}

TEST(TracefileSetLoader, SkippingEveryFileGivesAnEmptyBatchAtTheEnd) {
  FileSet set({3, 4}, 100);
  // The handler answers through its last parameter. With both files skipped, a single readBatch()
  // passes over the list and arrives at the end without a frame.
  set.reader.setOnNextFile([](tTracefileSetLoader&, std::int32_t, tTracefileEntry&, bool& skip) { skip = true; });
  set.reader.reset();
  set.reader.readBatch();
  EXPECT_EQ(set.reader.FramesAvailable(), 0);
  EXPECT_TRUE(set.reader.isEOF());
  // An empty batch has no first frame and says so with null, whereas getFrameByIndex() throws for
  // an index outside the batch.
  EXPECT_EQ(set.reader.getFirstFrame(), nullptr);
}

// A file that vanished or is no capture when the stream reaches it is an error naming it and
// why (the caller counts it against that file); the frames before it stay in the batch and the
// next batch goes on with the following file.
TEST(TracefileSetLoader, AFileThatCannotBeReadIsNamedAndTheStreamGoesOn) {
  // Each case spoils the second of three files after it was listed, so the failure arises when the
  // stream opens the file and not when it is added. The error text consists of the reason followed
  // by the quoted full path.
  const struct {
    const char* name;
    const char* why;
  } cases[] = {{"vanished", "Error: file not found."}, {"no capture", "Error: file of unknown format."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileSet set({3, 4, 5}, 100);
    const std::filesystem::path second = set.dir / "f2.pcapng";
    std::filesystem::remove(second);
    // Written under the same name after the removal, so the entry finds a file again, but its 64
    // bytes are no capture format.
    if (std::string(c.name) == "no capture") set.dir.writeFile("f2.pcapng", std::string(64, 'x'));
    set.reader.reset();
    try {
      set.reader.readBatch();
      // Reached only if readBatch() did not throw. It records the failure and lets the test go on
      // with the checks after the handler.
      ADD_FAILURE() << "no error";
    } catch (const IOError& error) {
      EXPECT_EQ(std::string(error.what()), std::string(c.why) + " File: \"" + second.string() + "\"");
    }
    // The position stays on the file that failed, while the batch holds the 3 frames of file 1
    // that were read before it.
    EXPECT_EQ(set.reader.CurrentFileIndex(), 2);
    EXPECT_EQ(set.reader.FramesAvailable(), 3);
    set.reader.readBatch();
    EXPECT_EQ(set.reader.FramesAvailable(), 5);
    EXPECT_TRUE(set.reader.isEOF());
    // The file that failed is counted as processed too, so the number reaches FilesToProcess()
    // even though one file gave no frames.
    EXPECT_EQ(set.reader.FilesProcessed(), 3);
  }
}

// A listed file that can no longer be read when its turn comes is named with the system's
// reason, not as a file of unknown format.
TEST(TracefileSetLoader, AListedFileThatCannotBeReadWhenItsTurnComesIsNamedWithTheSystemsReason) {
  FileSet set({3, 4, 5}, 100);
  const std::filesystem::path second = set.dir / "f2.pcapng";
  test::ScopedUnreadable scope({second});
  // Some accounts can read a file whatever its permissions say, root for one. There the situation
  // cannot be set up and the test is skipped with the reason.
  if (!scope.Active()) GTEST_SKIP() << scope.Why();
  set.reader.reset();
  try {
    set.reader.readBatch();
    ADD_FAILURE() << "no error";
  } catch (const IOError& error) {
    EXPECT_EQ(std::string(error.what()), "Error: file cannot be read: Permission denied. File: \"" + second.string() + "\"");
  }
  set.reader.readBatch();
  // The second call goes on with file 3 and its 5 frames; the unreadable file is not tried again.
  EXPECT_EQ(set.reader.FramesAvailable(), 5);
  EXPECT_EQ(set.reader.FilesProcessed(), 3);
}

// Two ways to the frames of a batch: by index from 1, and with a cursor that getFirstFrame() sets
// and getNextFrame() advances.
TEST(TracefileSetLoader, FramesOfTheBatch) {
  FileSet set({3}, 100);
  set.reader.reset();
  set.reader.readBatch();
  ASSERT_EQ(set.reader.FramesAvailable(), 3);
  // With three frames the valid indexes are 1 to 3. The values are the one just below, the one
  // just above and a negative one.
  for (const std::int32_t index : {0, 4, -1}) {
    try {
      set.reader.getFrameByIndex(index);
      FAIL() << index;
    } catch (const IOError& error) {
      EXPECT_STREQ(error.what(), "Error: frame index out of bounds (tFrameCollector.getFrameByIndex).");
    }
  }
  EXPECT_EQ(set.reader.getFirstFrame()->FileFrameID(), 1U);
  EXPECT_EQ(set.reader.getNextFrame()->FileFrameID(), 2U);
  EXPECT_EQ(set.reader.getNextFrame()->FileFrameID(), 3U);
  // The cursor reports the end of the batch with null instead of throwing, so it can serve as a
  // loop condition.
  EXPECT_EQ(set.reader.getNextFrame(), nullptr);
  // A frame taken is the consumer's; the batch shows it as gone.
  std::unique_ptr<tRawFrame> taken = set.reader.takeFrameByIndex(2);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->FileFrameID(), 2U);
  EXPECT_EQ(set.reader.getFrameByIndex(2), nullptr);
  // Replaces the batch the frame came from. The taken frame has to survive this, since its owner
  // is now the unique_ptr held by the test.
  set.reader.readBatch();
  EXPECT_EQ(taken->FileFrameID(), 2U);  // still alive after the next batch
}

TEST(TracefileSetLoader, AddingDuplicatesAndUnknownFiles) {
  test::TempDir dir;
  tTracefileSetLoader reader;
  reader.setIntelDBParams(NoDatabase());
  const auto path = dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(2)));
  tTracefileEntry* first = reader.AddFile(path.string());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reader.FileCount(), 1);
  EXPECT_EQ(reader.PCAPFileCount(), 1);
  // Without a handler the setting decides.
  EXPECT_EQ(reader.AddFile(path.string()), nullptr);
  // The same path in other letters is taken for the same file. The comparison is one of names, so
  // it holds even on a file system where no file A.PCAP exists.
  const std::string otherCase = dir.path().string() + "/A.PCAP";
  EXPECT_EQ(reader.AddFile(otherCase), nullptr);
  reader.setDiscardDuplicateFiles(false);
  EXPECT_NE(reader.AddFile(path.string()), nullptr);
  EXPECT_EQ(reader.FileCount(), 2);
  // A handler may decide otherwise; it starts from the setting.
  reader.setDiscardDuplicateFiles(true);
  bool seen = true;
  // The third parameter arrives holding the setting, and its value on return decides. Here the
  // handler clears it, so the file is listed a third time although the setting says to discard.
  reader.setOnAddDuplicateFile([&](tTracefileSetLoader&, const std::string&, bool& discard) {
    seen = discard;
    discard = false;
  });
  EXPECT_NE(reader.AddFile(path.string()), nullptr);
  EXPECT_TRUE(seen);
  EXPECT_EQ(reader.FileCount(), 3);

  std::vector<std::string> unknown;
  reader.setOnAddUnknownFileType([&](tTracefileSetLoader&, const std::string& name) { unknown.push_back(name); });
  const auto text = dir.writeFile("notes.txt", "just text, not a capture");
  EXPECT_EQ(reader.AddFile(text.string()), nullptr);
  EXPECT_EQ(unknown, std::vector<std::string>{text.string()});
  // Just the text file counts as ignored. The duplicates turned away above are not included in
  // this number.
  EXPECT_EQ(reader.IgnoredFilesWhenAdding(), 1);
  EXPECT_EQ(reader.FileCount(), 3);
}

// A capture that cannot be read is not taken for a file of no known format: it is named with the
// system's reason, and the entry says why.
TEST(TracefileSetLoader, AFileThatCannotBeReadIsNamedWithTheSystemsReason) {
  test::TempDir dir;
  tTracefileSetLoader reader;
  reader.setIntelDBParams(NoDatabase());
  const auto locked = dir.writeFile("locked.pcap", test::PcapBytes(test::AckFrames(2)));
  std::vector<std::string> unknown;
  std::vector<std::pair<std::string, int>> unreadable;
  reader.setOnAddUnknownFileType([&](tTracefileSetLoader&, const std::string& name) { unknown.push_back(name); });
  // Unreadable files have their own event with the system's error number, apart from unknown
  // formats, so a caller can tell a permission problem from a file that is no capture.
  reader.setOnAddUnreadableFile(
      [&](tTracefileSetLoader&, const std::string& name, int error) { unreadable.emplace_back(name, error); });
  {
    // Limited to this block: when the scope ends the file can be read again, which the last part
    // of the test needs.
    test::ScopedUnreadable scope({locked});
    if (!scope.Active()) GTEST_SKIP() << scope.Why();
    EXPECT_EQ(reader.AddFile(locked.string()), nullptr);
    // An entry made directly, outside a set, does not throw for such a file. It comes into being
    // with an unknown type and keeps the error number, from which its text is made.
    tTracefileEntry entry(locked.string(), NoDatabase(), 0);
    EXPECT_EQ(entry.TracefileType(), cfUnknown);
    EXPECT_EQ(entry.ReadError(), EACCES);
    EXPECT_EQ(entry.ErrorText(), "\"" + locked.string() + "\" cannot be read: Permission denied");
  }
  EXPECT_TRUE(unknown.empty());
  EXPECT_EQ(unreadable, (std::vector<std::pair<std::string, int>>{{locked.string(), EACCES}}));
  // Counted with the ignored files, like one of unknown format, although it was reported through
  // the other event.
  EXPECT_EQ(reader.IgnoredFilesWhenAdding(), 1);
  EXPECT_EQ(reader.FileCount(), 0);
  // A file passed over is not listed, so it is no duplicate: readable now, it is added (and
  // added again by a caller that names it, which must not take it as listed already).
  EXPECT_FALSE(reader.FileNameKnown(locked.string()));
  EXPECT_NE(reader.AddFile(locked.string()), nullptr);
  EXPECT_EQ(reader.FileCount(), 1);
}

TEST(TracefileSetLoader, RemovingFiles) {
  FileSet set({1, 1}, 10);
  // A name that is not listed is passed over without an error and without a change to the list.
  set.reader.RemoveFile((set.dir / "none.pcap").string());
  EXPECT_EQ(set.reader.FileCount(), 2);
  // Letter case is ignored; the name may be added again afterwards.
  std::string name = (set.dir / "f1.pcap").string();
  std::string upper = name;
  // "f1.pcap" has 7 characters, so just the file name at the end is replaced and the folder part
  // keeps its letters.
  upper.replace(upper.size() - 7, 7, "F1.PCAP");
  set.reader.RemoveFile(upper);
  EXPECT_EQ(set.reader.FileCount(), 1);
  // Positions close up after a removal: the former second file is now at position 1. A caller must
  // not keep positions across a removal.
  EXPECT_EQ(set.reader.getFile(1).FileName(), "f2.pcapng");
  EXPECT_EQ(set.reader.PCAPFileCount(), 0);
  EXPECT_NE(set.reader.AddFile(name), nullptr);

  tTracefileSetLoader empty;
  EXPECT_NO_THROW(empty.RemoveFile(name));
  EXPECT_EQ(empty.FileCount(), 0);
}

// The list starts as f1.pcap, f2.pcapng, f3.pcap, f4.pcapng, f5.pcap and a second f1.pcap. The
// command mixes a name in other letters, an unknown name, a repeated name and one that is listed
// twice.
TEST(TracefileSetLoader, RemovingManyFilesAsOneCommand) {
  FileSet set({1, 1, 1, 1, 1}, 10);
  const auto name = [&](const char* file) { return (set.dir / file).string(); };
  // Needed for the second f1.pcap, which would otherwise be turned away as a duplicate.
  set.reader.setDiscardDuplicateFiles(false);
  ASSERT_NE(set.reader.AddFile(name("f1.pcap")), nullptr);  // listed twice
  std::string upper = name("f4.pcapng");
  upper.replace(upper.size() - 9, 9, "F4.PCAPNG");
  // Each name takes the first entry of that name still listed; unknown names change nothing.
  set.reader.RemoveFiles({name("f2.pcapng"), upper, name("none.pcap"), name("f2.pcapng"), name("f1.pcap")});
  std::vector<std::string> left;
  for (std::int32_t i = 1; i <= set.reader.FileCount(); ++i) left.push_back(set.reader.getFile(i).FileName());
  EXPECT_EQ(left, (std::vector<std::string>{"f3.pcap", "f5.pcap", "f1.pcap"}));
  EXPECT_EQ(set.reader.PCAPFileCount(), 3);
  EXPECT_EQ(set.reader.PCAPngFileCount(), 0);
  EXPECT_FALSE(set.reader.FileNameKnown(name("f2.pcapng")));
  EXPECT_FALSE(set.reader.FileNameKnown(name("f4.pcapng")));
  // The names known to the set must follow the number of entries: as long as one entry of a name
  // is left, the name stays known.
  EXPECT_TRUE(set.reader.FileNameKnown(name("F1.pcap"))) << "added twice, removed once";
  set.reader.setDiscardDuplicateFiles(true);
  // With duplicates discarded again, what is known decides: f2.pcapng is free and gets listed,
  // f1.pcap is still there and is refused.
  EXPECT_NE(set.reader.AddFile(name("f2.pcapng")), nullptr);
  EXPECT_EQ(set.reader.AddFile(name("f1.pcap")), nullptr);

  // The folders are probed once per command: a folder gone meanwhile is seen by RemoveFiles,
  // not by RemoveFile.
  std::filesystem::create_directory(set.dir / "sub");
  ASSERT_NE(set.reader.AddFile(set.dir.writeFile("sub/g.pcap", test::PcapBytes(test::AckFrames(1))).string()), nullptr);
  std::filesystem::remove_all(set.dir / "sub");
  // The removal succeeds, but the answer about the folders remains the one from before "sub" was
  // deleted.
  set.reader.RemoveFile(name("f3.pcap"));
  EXPECT_TRUE(set.reader.FileList().AllDirectoriesAreWriteable());
  // This command probes the folders again and finds "sub" missing, which g.pcap, still listed,
  // needs.
  set.reader.RemoveFiles({name("f5.pcap")});
  EXPECT_FALSE(set.reader.FileList().AllDirectoriesAreWriteable());
  // With g.pcap gone no entry refers to the missing folder any more, so the answer turns true
  // again.
  set.reader.RemoveFiles({name("sub/g.pcap")});
  EXPECT_TRUE(set.reader.FileList().AllDirectoriesAreWriteable());
}

TEST(TracefileSetLoader, RenamingThroughTheSetKeepsItsNamesInStep) {
  FileSet set({2, 2}, 10);
  // A reference to the entry itself. Renaming changes the entry in place, so the new name is read
  // through the same reference afterwards.
  tTracefileEntry& entry = set.reader.getFile(1);
  const std::string oldName = entry.FullName();
  tRenameParams params;
  // The placeholder stands for the file's present extension, so f1.pcap becomes renamed.pcap.
  params.FilePattern = "renamed.<extension>";
  // Done through the set and not on the entry, because the set keeps its own record of names for
  // FileNameKnown() and the duplicate check. That record has to change together with the entry.
  ASSERT_TRUE(set.reader.RenameFile(entry, params));
  EXPECT_EQ(entry.FullName(), (set.dir / "renamed.pcap").string());
  EXPECT_TRUE(set.reader.FileNameKnown(entry.FullName()));
  EXPECT_FALSE(set.reader.FileNameKnown(oldName));
  // Added again under its new name it is a duplicate: listed once.
  EXPECT_EQ(set.reader.AddFile(entry.FullName()), nullptr);
  EXPECT_EQ(set.reader.FileCount(), 2);
  // A rename the entry refuses (the target exists) changes no name.
  params.FilePattern = "f2.pcapng";
  // The file f2.pcapng exists in the folder, so the rename is refused. The set must then leave its
  // record alone, or the entry would be known under a name it does not have.
  EXPECT_FALSE(set.reader.RenameFile(entry, params));
  EXPECT_TRUE(set.reader.FileNameKnown(entry.FullName()));
  // The old name is free again: a new file of that name is listed.
  set.dir.writeFile("f1.pcap", test::PcapBytes(test::AckFrames(1)));
  EXPECT_NE(set.reader.AddFile(oldName), nullptr);
  EXPECT_EQ(set.reader.FileCount(), 3);
}

TEST(TracefileSetLoader, ASharedListIsReadNotOwned) {
  test::TempDir dir;
  // The list takes ownership of its entries. The reader below gets a reference to the list, so the
  // list has to live longer than the reader.
  tTracefileList list;
  list.addFile(std::make_unique<tTracefileEntry>(dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(4))).string(),
                                                 NoDatabase(), 0));
  {
    tTracefileSetLoader reader(list, 3);
    reader.reset();
    reader.readBatch();
    // The file has 4 frames and the batch size is 3, so the reader is destroyed in the middle of
    // an open file.
    EXPECT_EQ(reader.FramesAvailable(), 3);
    EXPECT_EQ(reader.CurrentFilename(), list.getFile(1).FullName());
  }
  // The list still holds its entry after the reader is gone.
  EXPECT_EQ(list.Count(), 1);
}

TEST(TracefileSetLoader, TotalsAndTheEntriesEvents) {
  FileSet set({2, 3}, 10);
  // Adding a file does not count its frames. Until the details are read the total is 0 and marked
  // incomplete, so a caller can tell this from a set of empty files.
  EXPECT_EQ(set.reader.TotalFrameCount(), 0);
  EXPECT_TRUE(set.reader.TotalStatsIncomplete());
  std::vector<std::string> events;
  // Set on the reader, yet the sender is the entry: the set passes on the events of its entries,
  // those that were added before the handler was set as well.
  set.reader.setOnStartScanOfFile([&](tTracefileEntry& sender, tProcessingStatus status) {
    events.push_back("start " + sender.FileName() + " " + std::string(ProcessingStatusName(status)));
  });
  set.reader.setOnFileStatusChange([&](tTracefileEntry& sender, tProcessingStatus status) {
    events.push_back("status " + sender.FileName() + " " + std::string(ProcessingStatusName(status)));
  });
  for (std::int32_t i = 1; i <= set.reader.FileCount(); ++i) set.reader.getFile(i).ReadFileDetails();
  EXPECT_EQ(set.reader.TotalFrameCount(), 5);
  EXPECT_FALSE(set.reader.TotalStatsIncomplete());
  EXPECT_EQ(set.reader.TotalFrameBytes(), 5 * 54);
  EXPECT_EQ(set.reader.MaxPCAPngSectionCount(), 1);
  ASSERT_FALSE(events.empty());
  // The start of the scan is announced ahead of any change of status, and the last event brings
  // the last file back to having no task.
  EXPECT_EQ(events.front(), "start f1.pcap " + std::string(ProcessingStatusName(psScanningBasics)));
  EXPECT_EQ(events.back(), "status f2.pcapng " + std::string(ProcessingStatusName(psNoTaskAssigned)));
}

// A TCP segment between 10.0.0.1:50000 (the client) and 10.0.0.2:80, milliseconds after the
// start.
test::CaptureFrame Segment(bool fromClient, std::uint16_t flags, std::uint32_t sequence, std::size_t payload,
                           std::int64_t milliseconds) {
  const test::IPv4Bytes client{10, 0, 0, 1};
  const test::IPv4Bytes server{10, 0, 0, 2};
  test::FrameBuilder builder;
  builder.ethernet({})
      .ipv4({.source = fromClient ? client : server, .destination = fromClient ? server : client})
      .tcp({.sourcePort = std::uint16_t(fromClient ? 50000 : 80),
            .destinationPort = std::uint16_t(fromClient ? 80 : 50000),
            .sequence = sequence,
            .flags = flags});
  if (payload != 0) builder.payload(payload, 0x61);
  test::CaptureFrame frame;
  // Splits the offset into whole seconds and a rest in microseconds: 5001 ms gives 5 seconds more
  // and 1 * 1000 = 1000 microseconds.
  frame.seconds = 1'700'000'000 + milliseconds / 1000;
  frame.microseconds = static_cast<std::uint32_t>(milliseconds % 1000 * 1000);
  frame.bytes = builder.build();
  return frame;
}

TEST(TracefileSetLoader, TheSetStorageMergesTheFilesConversations) {
  // One TCP session: the handshake in the first file, 100 bytes from the client, 200 from the
  // server and the client's FIN in the second.
  test::TempDir dir;
  tTracefileSetLoader reader(10);
  reader.setIntelDBParams(NoDatabase());
  const std::uint16_t syn = test::kTcpSyn;
  const std::uint16_t ack = test::kTcpAck;
  const std::uint16_t fin = test::kTcpFin | test::kTcpAck;
  // The sequence numbers follow TCP: a SYN uses up one number, so the client continues at 1001 and
  // the server at 7001. After 100 bytes of payload the client's FIN stands at 1101.
  const auto first = dir.writeFile("first.pcap", test::PcapBytes({Segment(true, syn, 1000, 0, 0),
                                                                  Segment(false, syn | ack, 7000, 0, 1),
                                                                  Segment(true, ack, 1001, 0, 2)}));
  const auto second = dir.writeFile("second.pcapng", test::PcapngBytes({Segment(true, ack, 1001, 0, 5000),
                                                                        Segment(true, ack, 1001, 100, 5001),
                                                                        Segment(false, ack, 7001, 200, 5002),
                                                                        Segment(true, fin, 1101, 0, 5003)}));
  ASSERT_NE(reader.AddFile(first.string()), nullptr);
  ASSERT_NE(reader.AddFile(second.string()), nullptr);
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
    // Fills each file's own conversation storage. The merge works from these and does not read the
    // captures for itself, so files without this step are left out.
    reader.getFile(i).ReadFileDetails();
    ASSERT_TRUE(reader.getFile(i).ConversationsScanned());
  }

  tIPv4Address client;
  tIPv4Address server;
  client.setValueFromString("10.0.0.1", 32);
  server.setValueFromString("10.0.0.2", 32);
  tIPSocket clientSocket;
  clientSocket.initialize(client, 50000, 0);
  // Built twice: a rebuild of the set's storage gives the same totals.
  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE(build);
    // Builds the set's storage from the start. If a second call added to the result of the first,
    // the frames would come to 14 instead of 7.
    reader.UpdateConversationStore();
    tConversationStorage& set = reader.ConversationStore();
    // Both files have a conversation between the same sockets, and the merge has to join them into
    // one record.
    ASSERT_EQ(set.TCPConversations().size(), 1U);
    const tTCPConversation& session = set.TCPConversations().at(0);
    EXPECT_EQ(session.FramesSrcToDst + session.FramesDstToSrc, 7);
    // Each frame has 14 bytes of Ethernet, 20 of IPv4 and 20 of TCP header, 54 in all. Seven of
    // them and 100 + 200 bytes of payload make 678.
    EXPECT_EQ(session.BytesSrcToDst + session.BytesDstToSrc, 7 * 54 + 300);
    EXPECT_EQ(session.ClientPayloadBytes, 100);
    EXPECT_EQ(session.ServerPayloadBytes, 200);
    EXPECT_EQ(session.SessionStatus, 7);
    // The time from the client's SYN at 0 ms to its ACK at 2 ms, in nanoseconds. It comes from the
    // first file, as the second has no handshake.
    EXPECT_EQ(session.InitialRTTns, 2'000'000);
    EXPECT_TRUE(session.Attributes.contains(caSpansMultipleFiles));
    // One item for each file the session was seen in. The merge has to keep them apart, since they
    // carry the list position of their file.
    ASSERT_EQ(session.InterfaceList.size(), 2U);
    EXPECT_EQ(session.InterfaceList[0].FileIndex, 1);  // list positions
    EXPECT_EQ(session.InterfaceList[1].FileIndex, 2);
    EXPECT_EQ(session.FirstFileID, 1);
    EXPECT_EQ(session.LastFileID, 2);

    const tIPv4Conversation* pair = set.IPv4Conversations().find(IPv4PairKey(client, server));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->FramesSrcToDst + pair->FramesDstToSrc, 7);
    // The pair saw one flow, not one per file, and it has one round-trip sample.
    EXPECT_EQ(pair->FlowCount, 1);
    EXPECT_EQ(pair->RTTSampleCount, 1);
    EXPECT_EQ(pair->AggregatedRTTns, 2'000'000);
    // Counts how often an address was the client of a session. The roles come from the handshake,
    // so the server stays at 0 although it sends frames too.
    EXPECT_EQ(set.IPv4Endpoints().find(IPv4EndpointKey(client))->ClientCount, 1);
    EXPECT_EQ(set.IPv4Endpoints().find(IPv4EndpointKey(server))->ClientCount, 0);
    EXPECT_EQ(set.IPv4Endpoints().find(IPv4EndpointKey(server))->PartnerCount, 1);
    const tSocketDetails* socket = set.TCPSockets().find(SocketKey(6, clientSocket));
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(socket->UseCount, 1);
    // The client's socket sends SYN and ACK in the first file and three frames in the second, 5
    // together. It receives the SYN-ACK and the 200 bytes, 2 frames.
    EXPECT_EQ(socket->NumPacketsOut, 5);
    EXPECT_EQ(socket->NumPacketsIn, 2);
  }

  // A file whose conversations were not scanned adds nothing.
  ASSERT_NE(reader.AddFile(dir.writeFile("third.pcap", test::PcapBytes({Segment(true, ack, 1, 0, 9000)})).string()),
            nullptr);
  // The third file was added but ReadFileDetails() was not called for it, so its storage has
  // nothing to merge and the session stays at 7 frames.
  EXPECT_FALSE(reader.getFile(3).ConversationsScanned());
  reader.UpdateConversationStore();
  EXPECT_EQ(reader.ConversationStore().TCPConversations().at(0).FramesSrcToDst +
                reader.ConversationStore().TCPConversations().at(0).FramesDstToSrc,
            7);
}

TEST(TracefileSetLoader, MergingTheSetsConversationsReportsProgressAndCanBeAborted) {
  FileSet set({3, 4}, 10);
  for (std::int32_t i = 1; i <= set.reader.FileCount(); ++i) set.reader.getFile(i).ReadFileDetails();
  std::vector<std::int32_t> percents;
  bool abortAtStart = true;
  // The handler can stop the merge through its last parameter. The first run sets it at the first
  // report, the second lets the merge go through.
  set.reader.setOnAdvancePercentageMerged([&](tTracefileSetLoader& sender, std::int32_t percent, bool& abort) {
    EXPECT_EQ(&sender, &set.reader);
    percents.push_back(percent);
    abort = abortAtStart;
  });
  EXPECT_FALSE(set.reader.UpdateConversationStore());
  // The abort takes effect at once: after the report of 0 percent no further one follows.
  EXPECT_EQ(percents, std::vector<std::int32_t>{0});
  EXPECT_FALSE(set.reader.ConversationStore().HasRecords()) << "nothing rather than half";
  // The request remains set after the aborted merge, so a caller can ask why it returned false.
  // The next merge clears it at its start.
  EXPECT_TRUE(set.reader.ScanAbortRequested());

  // A new merge is a new request.
  percents.clear();
  abortAtStart = false;
  EXPECT_TRUE(set.reader.UpdateConversationStore());
  // At least two reports are needed for the comparison of first and last to mean anything.
  ASSERT_GE(percents.size(), 2U);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // The frames of both files belong to the same TCP session, so the set has one conversation.
  EXPECT_EQ(set.reader.ConversationStore().TCPConversations().size(), 1U);
  EXPECT_FALSE(set.reader.TotalStatsIncomplete());
}

// A reader with the database of the files' folder in use.
struct ScannedSet : FileSet {
  ScannedSet(const std::vector<std::size_t>& frameCounts) : FileSet(frameCounts, 10) {
    tIntelDBParameters params;
    // Gives a record with the database in use, in contrast to the one from NoDatabase() that the
    // base constructor has set.
    params.initialize();
    reader.setIntelDBParams(params);
    // Entries made by FileSet have no database: each gets the set's record, as when added.
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) reader.getFile(i).setIntelDBParameters(params);
  }
  std::string Database() const { return (dir / LocalIntelDBFileName()).string(); }
  std::int64_t Rows(const std::string& sql) const {
    // A connection of its own, opened for reading, sees what has really been written to the file
    // and not what the set still holds in memory.
    db::Connection connection(Database(), db::OpenMode::ReadOnly);
    return connection.queryInt64(sql);
  }
};

// Between begin and end the files share one database that is held back and written at intervals.
// With one hour nothing reaches the disk before the end; with zero it is written after each file.
TEST(TracefileSetLoader, AScanOfManyFilesWritesItsDatabaseBackWhenItEnds) {
  struct Case {
    std::chrono::milliseconds interval;
    bool writtenOnTheWay;
  };
  for (const Case c : {Case{std::chrono::hours(1), false}, Case{std::chrono::milliseconds(0), true}}) {
    SCOPED_TRACE(c.interval.count());
    ScannedSet set({3, 4, 5});
    set.reader.setScanWriteBackInterval(c.interval);
    set.reader.BeginScanOfFiles();
    EXPECT_TRUE(set.reader.ScanOfFilesRunning());
    for (std::int32_t i = 1; i <= set.reader.FileCount(); ++i) {
      tTracefileEntry& entry = set.reader.getFile(i);
      set.reader.ScanFile(entry);
      EXPECT_TRUE(entry.PacketStatisticsRead());
      EXPECT_EQ(entry.ProcessingStatus(), psNoTaskAssigned);
      // The entry gets back the set's record, without the scan's manager.
      EXPECT_FALSE(entry.IntelDBParameters().IntelDB);
      EXPECT_FALSE(entry.IntelDBParameters().UsePersistentIntelDB);
      // Checked after each file, so the zero interval has to produce the database with the first
      // file already.
      EXPECT_EQ(std::filesystem::exists(set.Database()), c.writtenOnTheWay);
    }
    set.reader.EndScanOfFiles();
    EXPECT_FALSE(set.reader.ScanOfFilesRunning());
    EXPECT_EQ(set.Rows("SELECT COUNT(*) FROM filestatistics"), 3);
    // 3 + 4 + 5 frames: the sum shows that each row holds the figures of its own file.
    EXPECT_EQ(set.Rows("SELECT SUM(framecount) FROM filestatistics"), 12);
    EXPECT_NO_THROW(set.reader.EndScanOfFiles());  // nothing more to end
  }
}

// A folder of captures as the file list adds and scans it: listed, sorted by first frame,
// scanned with one database manager, the set's conversations merged.
struct ListedFolder {
  tTracefileSetLoader reader;
  std::vector<std::string> refused;
  int fullReads = 0;

  explicit ListedFolder(const std::vector<std::filesystem::path>& files) {
    tIntelDBParameters params;
    params.initialize();
    reader.setIntelDBParams(params);
    // Counts how often a file's packets are actually read. A file whose figures come from the
    // database does not start this kind of scan. The handler captures this, so the object must
    // stay where it was constructed.
    reader.setOnStartScanOfFile([this](tTracefileEntry&, tProcessingStatus status) {
      if (status == psScanningBasics) ++fullReads;
    });
    for (const auto& file : files)
      if (reader.AddFile(file.string()) == nullptr) refused.push_back(file.filename().string());
    // Sorted before scanning and merging, because the merge records files by their list position.
    reader.SortFilelist(stFirstFrameTime);
    reader.BeginScanOfFiles();
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) reader.ScanFile(reader.getFile(i));
    // Writes the database. A later ListedFolder on the same folder finds the results there, so
    // this has to happen before the object is of use to the next one.
    reader.EndScanOfFiles();
    EXPECT_TRUE(reader.UpdateConversationStore());
  }
  // Name, format, first-frame second, frames, TCP sessions and whether it counts as scanned,
  // in list order.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
      tTracefileEntry& entry = reader.getFile(i);
      // Gives rows such as "C.pcap PCAP 1700000000 5 1 scanned". One string per file lets a test
      // compare a whole listing, order included, in a single check.
      rows.push_back(entry.FileName() + " " + std::string(CaptureFileTypeName(entry.TracefileType())) + " " +
                     std::to_string(entry.FirstFrameTime().datetime.seconds) + " " +
                     std::to_string(entry.GeneralStatistics().FrameCount) + " " +
                     std::to_string(entry.ConversationStore().TCPConversations().size()) +
                     (entry.PacketStatisticsRead() && entry.ConversationsScanned() ? " scanned" : " pending"));
    }
    return rows;
  }
};

// Three captures of one folder, listed in the order C, b, a by their first frames.
struct ThreeCaptures {
  // Has to stand before files, whose initialisers write into this folder; members are initialised
  // in the order of declaration.
  test::TempDir dir;
  std::vector<std::filesystem::path> files = {
      dir.writeFile("a.pcap", test::PcapBytes(test::AckFrames(3, 1'700'000'020))),
      dir.writeFile("b.pcapng", test::PcapngBytes(test::AckFrames(4, 1'700'000'010))),
      dir.writeFile("C.pcap", test::PcapBytes(test::AckFrames(5, 1'700'000'000)))};

  // Every byte of the file spoilt, its size and modification time kept: whoever reads it finds
  // no capture, whoever trusts size and date cannot tell.
  void Spoil(const std::filesystem::path& file) const {
    // Read before the content is replaced, since writing gives the file a new modification time.
    const auto time = platform::FileModificationTime(file.string());
    ASSERT_TRUE(time.has_value());
    // The size is taken while the argument is built, before the file is overwritten, so the new
    // content has the same length.
    dir.writeFile(file.filename().string(), std::string(std::filesystem::file_size(file), 'x'));
    ASSERT_TRUE(platform::SetFileModificationTime(file.string(), *time));
  }
};

TEST(TracefileSetLoader, AFolderWhoseDatabaseHoldsEveryFileIsListedAgainWithoutReadingItsCaptures) {
  ThreeCaptures folder;
  const std::vector<std::string> expected = {"C.pcap PCAP 1700000000 5 1 scanned",
                                             "b.pcapng PCAPng 1700000010 4 1 scanned",
                                             "a.pcap PCAP 1700000020 3 1 scanned"};
  std::vector<std::string> rows;
  {
    // In a block of its own, so the reader and its database are closed before the files are
    // spoilt.
    ListedFolder first(folder.files);
    rows = first.Rows();
    ASSERT_EQ(rows, expected);
  }
  for (const auto& file : folder.files) folder.Spoil(file);
  {
    ListedFolder again(folder.files);
    EXPECT_TRUE(again.refused.empty());
    // The rows can only come from the database now: the files consist of the letter x and hold no
    // frames.
    EXPECT_EQ(again.Rows(), expected);
    EXPECT_EQ(again.fullReads, 0);
    EXPECT_EQ(again.reader.ConversationStore().TCPConversations().size(), 1U);
    // The format's own statistics are restored as well, here for b.pcapng, which is second in the
    // sorted list.
    EXPECT_EQ(again.reader.getFile(2).PCAPngStatistics().FilePacketCount, 4);
  }
  // A file whose date changed is a file the database does not know: it is read, and refused.
  const auto time = platform::FileModificationTime(folder.files[0].string());
  // Ten seconds later than recorded, with the size unchanged: the date alone makes the stored
  // record unfit for this file.
  ASSERT_TRUE(platform::SetFileModificationTime(folder.files[0].string(), {time->seconds + 10, 0}));
  ListedFolder changed(folder.files);
  EXPECT_EQ(changed.refused, std::vector<std::string>{"a.pcap"});
  // The two files with unchanged dates are still listed from the database, in the same order; just
  // the last row is missing.
  EXPECT_EQ(changed.Rows(), std::vector<std::string>(expected.begin(), expected.begin() + 2));
}

TEST(TracefileSetLoader, ADatabaseWithoutRecordedFormatsIsReadAndLearnsThemForTheNextListing) {
  ThreeCaptures folder;
  std::vector<std::string> expected;
  {
    ListedFolder first(folder.files);
    expected = first.Rows();
  }
  {
    // As a database written before the formats were recorded.
    db::Connection database((folder.dir / LocalIntelDBFileName()).string(), db::OpenMode::ReadWrite);
    // Removes the formats but leaves the statistics. The enclosing block closes the connection
    // before the next listing opens the database.
    database.execute("DROP TABLE fileformats;");
  }
  {
    ListedFolder again(folder.files);
    EXPECT_EQ(again.Rows(), expected);
    EXPECT_EQ(again.fullReads, 0) << "the files' rows are read, not the files";
  }
  // Spoilt after the second listing, so the third can succeed only if that one has recorded the
  // formats again.
  for (const auto& file : folder.files) folder.Spoil(file);
  ListedFolder third(folder.files);
  EXPECT_TRUE(third.refused.empty());
  EXPECT_EQ(third.Rows(), expected);
}

TEST(TracefileSetLoader, AnAbortedScanOfManyFilesKeepsWhatItCompleted) {
  ScannedSet set({3, 200, 5});
  set.reader.setScanWriteBackInterval(std::chrono::hours(1));
  // Requests the abort from inside the scan, once the second file is half read. Comparing
  // addresses keeps the reports of the other files from triggering it.
  set.reader.setOnAdvancePercentageScanned([&](tTracefileEntry& sender, std::int32_t percent, std::int32_t, bool&) {
    if (&sender == &set.reader.getFile(2) && percent >= 50) set.reader.RequestAbortScan();
  });
  set.reader.BeginScanOfFiles();
  // The third file is handed to ScanFile() as well. Within a scan of many files the abort request
  // stays in force, so that call returns without starting.
  for (std::int32_t i = 1; i <= set.reader.FileCount(); ++i) set.reader.ScanFile(set.reader.getFile(i));
  set.reader.EndScanOfFiles();
  EXPECT_TRUE(set.reader.getFile(1).PacketStatisticsRead());
  EXPECT_FALSE(set.reader.getFile(2).PacketStatisticsRead());
  // The count shows how far the reading came: it broke off before the 200th frame.
  EXPECT_LT(set.reader.getFile(2).FrameCount(), 200U);
  EXPECT_FALSE(set.reader.getFile(3).PacketStatisticsRead());
  EXPECT_EQ(set.reader.getFile(3).ProcessingStatus(), psNewFile) << "not scanned at all";
  // The one-hour interval left all writing to the end of the scan. An abort must not lose the
  // finished file, and the half-read one must not be stored.
  EXPECT_EQ(set.Rows("SELECT COUNT(*) FROM filestatistics"), 1);
  EXPECT_EQ(set.Rows("SELECT framecount FROM filestatistics"), 3);

  // The next scan is a new request.
  set.reader.BeginScanOfFiles();
  set.reader.setOnAdvancePercentageScanned({});
  set.reader.ScanFile(set.reader.getFile(3));
  set.reader.EndScanOfFiles();
  EXPECT_TRUE(set.reader.getFile(3).PacketStatisticsRead());
}

TEST(TracefileSetLoader, AnAbortFromAnotherThreadReachesTheFileBeingScanned) {
  test::TempDir dir;
  tTracefileSetLoader reader;
  reader.setIntelDBParams(NoDatabase());
  tTracefileEntry* entry =
      reader.AddFile(dir.writeFile("big.pcap", test::PcapBytes(test::AckFrames(60'000))).string());
  ASSERT_NE(entry, nullptr);
  // Two promises fix the order between the threads: the scan reports that it is under way, the
  // other thread requests the abort, and the scan waits until that is done. Without this the file
  // might be finished before the request arrives.
  std::promise<void> reached;
  std::promise<void> requested;
  std::future<void> requestedFuture = requested.get_future();
  bool first = true;
  reader.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) {
    // A promise can be set once; a second set_value() would throw. So the handler acts on the
    // first report from 25 percent on and ignores the rest.
    if (!first || percent < 25) return;
    first = false;
    reached.set_value();
    requestedFuture.wait();
  });
  std::thread other([&] {
    reached.get_future().wait();
    reader.RequestAbortScan();
    requested.set_value();
  });
  reader.ScanFile(*entry, true);
  other.join();
  EXPECT_EQ(entry->ProcessingStatus(), psScanAborted);
  EXPECT_FALSE(entry->PacketStatisticsRead());
  // The request is there from the first report at 25 percent or more, about 15'000 frames. Ending
  // below 20'000 shows that the scan stops soon after it and does not read the file to its end.
  EXPECT_LT(entry->FrameCount(), 60'000U / 3);
  // Outside a scan of many files the next ScanFile is a new request.
  reader.setOnAdvancePercentageScanned({});
  reader.ScanFile(*entry, true);
  EXPECT_TRUE(entry->PacketStatisticsRead());
}

TEST(TracefileSetLoader, AStructureScanReportsProgressAndStopsOnAbort) {
  test::TempDir dir;
  tTracefileSetLoader reader;
  reader.setIntelDBParams(NoDatabase());
  tTracefileEntry* entry =
      reader.AddFile(dir.writeFile("big.pcapng", test::PcapngBytes(test::AckFrames(30'000))).string());
  ASSERT_NE(entry, nullptr);
  std::vector<std::int32_t> percents;
  // Aborts at the first report, through the set and not through the handler's own parameter.
  reader.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool&) {
    percents.push_back(percent);
    reader.RequestAbortScan();
  });
  reader.RequestAbortScan();  // left from an earlier command: cleared by the new scan
  reader.ScanPCAPngStructure(*entry);
  ASSERT_FALSE(percents.empty()) << "no progress before the end";
  // The first report comes while the file is still being read, which gives the abort something to
  // stop.
  EXPECT_LT(percents.front(), 100);
  EXPECT_FALSE(entry->PCAPngStructRead());
  // The abort is not kept: the next structure scan runs through.
  reader.setOnAdvancePercentageScanned({});
  reader.ScanPCAPngStructure(*entry);
  EXPECT_TRUE(entry->PCAPngStructRead());
  EXPECT_FALSE(entry->ScanAbortRequested());
}

TEST(TracefileSetLoader, AStoppedReadForTheLastFrameLeavesItsTimeUnknown) {
  test::TempDir dir;
  tTracefileSetLoader reader;
  reader.setIntelDBParams(NoDatabase());
  tTracefileEntry* entry =
      reader.AddFile(dir.writeFile("big.pcap", test::PcapBytes(test::AckFrames(60'000))).string());
  ASSERT_NE(entry, nullptr);
  // Here the abort goes through the handler's parameter, so this way of stopping is covered as
  // well as RequestAbortScan().
  reader.setOnAdvancePercentageScanned([&](tTracefileEntry&, std::int32_t percent, std::int32_t, bool& abort) {
    if (percent >= 10) abort = true;
  });
  // A stopped read has seen some last frame, but not the file's. It returns an empty time stamp
  // and not the time of the frame where it stopped.
  EXPECT_EQ(reader.ReadLastFrameTime(*entry), tFrameTimeStamp{});
  // The same handler stops this read too. The result tells the caller that the time is unknown, so
  // no wrong date is put on the file.
  EXPECT_EQ(entry->SetFiletimeToLastFrameTime(), tTracefileEntry::kFrameTimeUnknown);
  // A stale abort of the set is forgotten by the next read, which finds the real last frame.
  reader.setOnAdvancePercentageScanned({});
  reader.RequestAbortScan();
  const tFrameTimeStamp last = reader.ReadLastFrameTime(*entry);
  // Finding the last frame took a read of the whole file, and its statistics are kept with the
  // entry.
  EXPECT_TRUE(entry->PacketStatisticsRead());
  EXPECT_EQ(last, entry->GeneralStatistics().LastFrameTime);
  EXPECT_GT(last.datetime.seconds, entry->FirstFrameTimestamp().datetime.seconds);
}

TEST(TracefileSetLoader, AFolderWhoseDatabaseCannotBeWrittenLeavesTheScanOfTheOthersAlone) {
  // Two folders; in the first "vivuvidare.db" is a folder (which stops root as well).
  test::TempDir blocked;
  test::TempDir open;
  // A folder under the database's name makes it impossible to create a file there, whatever rights
  // the account has.
  std::filesystem::create_directory(blocked / LocalIntelDBFileName());
  tTracefileSetLoader reader;
  tIntelDBParameters params;
  params.initialize();
  reader.setIntelDBParams(params);
  for (const char* name : {"a.pcap", "b.pcap"})
    ASSERT_NE(reader.AddFile(blocked.writeFile(name, test::PcapBytes(test::AckFrames(2))).string()), nullptr);
  ASSERT_NE(reader.AddFile(open.writeFile("c.pcap", test::PcapBytes(test::AckFrames(2))).string()), nullptr);
  std::vector<std::string> messages;
  reader.setOnScanMessage([&](tTracefileEntry& sender, const std::string& text, bool&) {
    messages.push_back(sender.FileName() + ": " + text);
  });
  reader.BeginScanOfFiles();
  // The failure to write must reach the user as a message and not as an exception, which would end
  // the scan for the remaining files.
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) EXPECT_NO_THROW(reader.ScanFile(reader.getFile(i)));
  EXPECT_NO_THROW(reader.EndScanOfFiles());
  for (std::int32_t i = 1; i <= reader.FileCount(); ++i) {
    EXPECT_TRUE(reader.getFile(i).PacketStatisticsRead()) << i;
    EXPECT_EQ(reader.getFile(i).ProcessingStatus(), psNoTaskAssigned) << i;
  }
  ASSERT_EQ(messages.size(), 2U);
  // rfind with position 0 tests for a prefix: the first message belongs to a.pcap, the first file
  // of the blocked folder.
  EXPECT_EQ(messages[0].rfind("a.pcap: ", 0), 0U);
  EXPECT_NE(messages[1].find("\"" + blocked.path().string() + "/\""), std::string::npos) << messages[1];
  db::Connection database((open / LocalIntelDBFileName()).string(), db::OpenMode::ReadOnly);
  // The other folder's database is written as usual and holds the row of c.pcap.
  EXPECT_EQ(database.queryInt64("SELECT COUNT(*) FROM filestatistics"), 1);
}

TEST(TracefileSetLoader, WithTheDatabaseSwitchedOffAScanWritesNone) {
  FileSet set({2, 3}, 10);  // the set's record: no database
  set.reader.BeginScanOfFiles();
  for (std::int32_t i = 1; i <= set.reader.FileCount(); ++i) set.reader.ScanFile(set.reader.getFile(i));
  // Covers the repeated scan of a file already done, and below it the forced read of the PCAPng
  // details; neither may create a database.
  set.reader.ScanFile(set.reader.getFile(1), true);
  set.reader.EndScanOfFiles();
  set.reader.getFile(2).ForceReadPCAPngDetails();
  EXPECT_TRUE(set.reader.getFile(1).PacketStatisticsRead());
  EXPECT_TRUE(set.reader.getFile(2).PacketStatisticsRead());
  EXPECT_FALSE(std::filesystem::exists(set.dir / LocalIntelDBFileName()));
}

}  // namespace
}  // namespace vvd
