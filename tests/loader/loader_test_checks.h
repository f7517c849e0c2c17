#pragma once
// Checks the loader tests share: the corpus's expected frame lists and how ours compare with
// them, single-frame reads against a batch read, and refused headers. Helpers that stop with
// ASSERT are meant to be called inside ASSERT_NO_FATAL_FAILURE.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "loader/loader_test_helpers.h"
#include "loader/trace_loader.h"
#include "support/peer_readers.h"
#include "support/test_support.h"

namespace vvd::test {

// The frame's time (moved back to UTC) in nanoseconds since 1970.
inline std::int64_t TotalNanoseconds(const ReadFrameInfo& frame) {
  return frame.utcSeconds * 1'000'000'000 + frame.nanoseconds;
}

// --- the corpus's expected frame lists ----------------------------------------------------------

// One line of expected/<path>.frames: UTC time with up to nine decimals, captured length, wire
// length. A damaged PCAP record whose fraction of a second is a second or more is printed by
// tshark as it holds it (see pcap_corpus_test.cpp), with ten decimals from a second on: such a
// time keeps its seconds and no nanoseconds here, and its text as printed.
struct ExpectedFrame {
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  std::uint32_t captured = 0;
  std::uint32_t wire = 0;
  std::string time;  // as printed

  std::int64_t totalNanoseconds() const { return seconds * 1'000'000'000 + nanoseconds; }
};

// expected/<relative>.frames below root, for the corpus file at root/relative.
inline std::filesystem::path ExpectedFramesPath(const std::filesystem::path& root, const std::filesystem::path& relative) {
  return root / "expected" / (relative.string() + ".frames");
}

// The lines of an expected frame list; a line that does not read is a test failure.
inline std::vector<ExpectedFrame> ReadExpectedFrames(const std::filesystem::path& path) {
  std::vector<ExpectedFrame> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    long long seconds = 0;
    char fraction[16] = {};
    unsigned captured = 0, wire = 0;
    if (std::sscanf(line.c_str(), "%lld.%10[0-9]\t%u\t%u", &seconds, fraction, &captured, &wire) != 4) {
      ADD_FAILURE() << path << ": " << line;
      continue;
    }
    std::string digits(fraction);
    ExpectedFrame frame;
    frame.time = line.substr(0, line.find('\t'));
    frame.seconds = seconds;
    if (digits.size() <= 9) {
      digits.resize(9, '0');
      frame.nanoseconds = std::stoi(digits);
    }
    frame.captured = captured;
    frame.wire = wire;
    frames.push_back(frame);
  }
  return frames;
}

// A frame as a line of the expected lists, with the fraction written out to nine digits.
inline std::string FrameLine(std::int64_t seconds, std::int32_t nanoseconds, std::uint32_t captured, std::uint32_t wire) {
  char text[96];
  std::snprintf(text, sizeof text, "%" PRId64 ".%09d\t%u\t%u", seconds, nanoseconds, captured, wire);
  return text;
}

// Our frames against the expected ones of the same count: each time the expected one, or for
// a file of clock ticks (TicksPerSecond, 0 for none) the time of the tick the expected time
// stands for (TsharkTimeAtTick), to the nanosecond; the captured and wire lengths equal. One
// failure, for the first frame that differs.
inline void ExpectFramesAtExpectedTimes(const std::vector<ReadFrameInfo>& ours, const std::vector<ExpectedFrame>& expected,
                                        std::uint64_t TicksPerSecond) {
  for (std::size_t i = 0; i < expected.size() && i < ours.size(); ++i) {
    const std::int64_t time = TsharkTimeAtTick(expected[i].totalNanoseconds(), TicksPerSecond);
    if (TotalNanoseconds(ours[i]) == time && ours[i].captured == expected[i].captured && ours[i].wire == expected[i].wire)
      continue;
    ADD_FAILURE() << "frame " << i + 1 << ": " << TotalNanoseconds(ours[i]) << " ns, " << ours[i].captured << "/"
                  << ours[i].wire << " bytes; expected " << time << " ns (tshark read "
                  << expected[i].totalNanoseconds() << "), " << expected[i].captured << "/" << expected[i].wire
                  << " bytes";
    return;
  }
}

// Our frame lines against the expected ones: on a difference one failure naming both counts
// and the first line that differs.
inline void ExpectSameFrameLines(const std::string& file, const std::vector<std::string>& ours,
                                 const std::vector<std::string>& theirs) {
  if (ours == theirs) return;
  std::size_t first = 0;
  while (first < ours.size() && first < theirs.size() && ours[first] == theirs[first]) ++first;
  ADD_FAILURE() << file << ": ours " << ours.size() << " frames, expected " << theirs.size()
                << "; first difference at frame " << first + 1 << ": " << (first < ours.size() ? ours[first] : "-")
                << " | " << (first < theirs.size() ? theirs[first] : "-");
}

// A capture file of the corpus: its path and its path relative to the corpus root.
struct CorpusFile {
  std::filesystem::path path;
  std::filesystem::path relative;
};

// The capture files below root (not its expected/ folder) that isFormat accepts, in the order
// of the directory walk.
inline std::vector<CorpusFile> CorpusCaptureFiles(const std::filesystem::path& root,
                                                  bool (*isFormat)(const std::filesystem::path&)) {
  std::vector<CorpusFile> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path relative = std::filesystem::relative(entry.path(), root);
    if (*relative.begin() == "expected" || !isFormat(entry.path())) continue;
    files.push_back({entry.path(), relative});
  }
  return files;
}

// Files we read differently from the independent reader on purpose, with the frames we keep.
struct ReadDifferently {
  const char* path;
  std::size_t frames;
  const char* reason;
};

// The files read differently, by corpus-relative path; remembers which were looked up, so that
// a listed file the corpus holds but the test did not read as its format fails. A listed file
// the corpus does not hold is no failure: the tests run on any captures, a part of this corpus
// among them. Nor can a misspelt name hide a difference: the file under its real name is
// compared with the independent reader's frames like any other.
class ReadDifferentlyFiles {
public:
  ReadDifferentlyFiles(std::filesystem::path root, std::span<const ReadDifferently> entries) : root_(std::move(root)) {
    for (const auto& entry : entries) entries_[entry.path] = &entry;
  }
  // The entry of the file, or nullptr.
  const ReadDifferently* find(const std::string& path) {
    const auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    seen_.insert(it->first);
    return it->second;
  }
  void expectAllSeen() const {
    for (const auto& [path, entry] : entries_) {
      std::error_code error;
      if (!seen_.count(path) && std::filesystem::exists(root_ / path, error))
        ADD_FAILURE() << "in the corpus but not read as a file of the list's format: " << path;
    }
  }
  // How many listed files were read.
  std::size_t seen() const { return seen_.size(); }

private:
  std::filesystem::path root_;
  std::map<std::string, const ReadDifferently*> entries_;
  std::set<std::string> seen_;
};

// --- reads of one loader --------------------------------------------------------------------

// A fixture for the tests of one loader: capture files written to a fresh folder under one
// name, read with one file index, with UTC as the time zone.
template <class Loader>
class LoaderFileTest : public ::testing::Test {
protected:
  LoaderFileTest(const char* fileName, std::int32_t fileIndex) : fileName_(fileName), fileIndex_(fileIndex) {}

  std::string WriteFile(const std::string& bytes) { return dir_.writeFile(fileName_, bytes).string(); }
  ReadResult Read(const std::string& bytes, const std::function<void(tTraceLoader&)>& configure = {}) {
    Loader loader(WriteFile(bytes), fileIndex_);
    return ReadAllFrames(loader, configure);
  }

  TempDir dir_;
  ScopedTimeZone utc_{"UTC"};

private:
  const char* fileName_;
  std::int32_t fileIndex_;
};

// The frame read alone by index, and then by its offset, is the batch's frame of that index.
inline void ExpectSingleFrameMatchesBatch(tTraceLoader& loader, const ReadResult& batch, std::int64_t index) {
  const auto frame = loader.readSingleFrameFromDisk(index);
  ASSERT_NE(frame, nullptr);
  const auto info = FrameInfo(*frame);
  const auto& expected = batch.frames[static_cast<std::size_t>(index - 1)];
  EXPECT_EQ(info.fileOffset, expected.fileOffset);
  EXPECT_EQ(info.frameIndex, expected.frameIndex);
  EXPECT_EQ(info.bytes, expected.bytes);
  EXPECT_EQ(TotalNanoseconds(info), TotalNanoseconds(expected));
  const auto byOffset = loader.readSingleFrameByOffset(expected.fileOffset, index);
  ASSERT_NE(byOffset, nullptr);
  EXPECT_TRUE(byOffset->isEqualTo(*frame));
}

// The file opens, and its header read throws error, which is also the last message; the header
// stays unread with the status given.
inline void ExpectHeaderRefused(tTraceLoader& loader, const char* error, tLoaderStatus status) {
  ASSERT_TRUE(loader.openFile());
  try {
    loader.readTraceFileheader();
    ADD_FAILURE() << "header read";
  } catch (const IOError& thrown) {
    EXPECT_STREQ(thrown.what(), error);
  }
  EXPECT_FALSE(loader.HeaderRead());
  EXPECT_EQ(loader.Status(), status);
  ASSERT_GE(loader.MessageCount(), 1);
  EXPECT_EQ(loader.MessageList().back().MessageText, error);
}

}  // namespace vvd::test
