#pragma once
// Reads a whole capture through a loader's batches and keeps what the tests compare, or hands
// each batch to a test's own work.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "loader/trace_loader.h"

namespace vvd::test {

struct ReadFrameInfo {
  std::int64_t utcSeconds = 0;  // the frame time moved back by the offset its loader applied
  std::int32_t nanoseconds = 0;
  std::uint32_t captured = 0;
  std::uint32_t wire = 0;
  std::string bytes;
  std::int64_t fileOffset = 0;
  std::uint64_t frameIndex = 0;
  std::uint32_t linkType = 0;
};

struct ReadResult {
  bool opened = false;
  std::optional<std::string> error;  // the text of an exception of the header or batch read
  std::vector<ReadFrameInfo> frames;
  tLoaderStatus status = lsSuccess;
  bool readFailed = false;
  bool eof = false;
  int batches = 0;
  tLoaderMessageList messages;

  // Whether a message holds the text.
  bool hasMessage(const std::string& text) const {
    for (const auto& message : messages)
      if (message.MessageText.find(text) != std::string::npos) return true;
    return false;
  }
};

inline ReadFrameInfo FrameInfo(const tRawFrame& frame) {
  ReadFrameInfo info;
  info.utcSeconds = frame.Timestamp().datetime.seconds - std::int64_t{frame.UTCOffset().value_or(0)} * 60;
  info.nanoseconds = frame.Timestamp().nanoseconds;
  info.captured = frame.FrameSize();
  info.wire = frame.WireSize();
  info.bytes.assign(reinterpret_cast<const char*>(frame.Bytes().data()), frame.Bytes().size());
  info.fileOffset = frame.FileOffset();
  info.frameIndex = frame.FileFrameID();
  info.linkType = frame.LinkType();
  return info;
}

// Opens (with open, openFile when not given), reads the header and reads batches until EOF
// (with a guard against a loader that never reaches it).
inline ReadResult ReadAllFrames(tTraceLoader& loader, const std::function<void(tTraceLoader&)>& configure = {},
                                const std::function<bool(tTraceLoader&)>& open = {}) {
  ReadResult result;
  if (configure) configure(loader);
  result.opened = open ? open(loader) : loader.openFile();
  if (result.opened) {
    try {
      loader.readTraceFileheader();
      for (int guard = 0; !loader.isEOF() && guard < 1'000'000; ++guard) {
        loader.readBatchFromDisk();
        ++result.batches;
        for (std::int32_t i = 1; i <= loader.FramesAvailable(); ++i) result.frames.push_back(FrameInfo(*loader.getRawFrame(i)));
      }
    } catch (const Error& error) {
      result.error = error.what();
    }
  }
  result.status = loader.Status();
  result.readFailed = loader.ReadFailed();
  result.eof = loader.isEOF();
  result.messages = loader.MessageList();
  loader.closeFile();
  return result;
}

// Reads the file batch after batch and calls Batch after each read that gave frames (the
// loader's FramesAvailable()), until the file's end, Batch answers false, or a step of the
// reader throws: a damaged file ends where its reader stops. A batch without frames is no end;
// a reader that neither ends nor moves on fails the test. Only the reader's steps are caught,
// so that what Batch throws (the code under test) reaches the test. False when the file could
// not be opened.
inline bool ReadBatchesToDamage(tTraceLoader& loader, const std::function<bool()>& batch) {
  try {
    if (!loader.openFile()) return false;
    loader.readTraceFileheader();
  } catch (const std::exception&) {
    return true;
  }
  for (int guard = 0; !loader.isEOF() && guard < 1'000'000; ++guard) {
    const std::int64_t before = loader.Position();
    try {
      loader.readBatchFromDisk();
    } catch (const std::exception&) {
      break;
    }
    if (loader.FramesAvailable() == 0) {
      if (loader.isEOF() || loader.Position() != before) continue;
      ADD_FAILURE() << loader.Filename() << ": reading stopped at offset " << before << " before the end of the file";
      break;
    }
    if (!batch()) break;
  }
  return true;
}

}  // namespace vvd::test
