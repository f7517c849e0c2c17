#pragma once
// Every frame of one capture file in file order, read in batches through the loader of its
// format: for programs and tests that look at a capture's frames without a file set.
//
//   ForEachCaptureFrame(path, [&](const tRawFrame& frame) { storage.AddFrame(frame); });
//   ForEachCaptureFrame(path, [&](const tRawFrame& frame) { return ++seen < 1000; });  // stops
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "base/errors.h"
#include "loader/loader_factory.h"

namespace vvd {

// Calls onFrame for every frame of Loader, opened and its header read, batch after batch to the
// end of the file, until onFrame answers false (when it answers at all); false when it did. A
// batch without frames is no end: the blocks it read may hold none (interfaces, statistics, a
// section the reader skips) or only records it could not read. A reader that neither ends nor
// moves on throws IOError, so that the frames after its stop are never passed over in silence;
// a read failure throws as the loader's does.
template <class OnFrame>
bool ForEachLoaderFrame(tTraceLoader& Loader, OnFrame&& onFrame) {
  std::int64_t lastPosition = -1;
  while (!Loader.isEOF()) {
    Loader.readBatchFromDisk();
    const std::int32_t available = Loader.FramesAvailable();
    for (std::int32_t i = 1; i <= available; ++i) {
      const tRawFrame* frame = Loader.peekRawFrame(i);
      if (frame == nullptr) continue;
      if constexpr (std::is_same_v<std::invoke_result_t<OnFrame&, const tRawFrame&>, bool>) {
        if (!onFrame(*frame)) return false;
      } else {
        onFrame(*frame);
      }
    }
    if (available == 0 && !Loader.isEOF() && Loader.Position() == lastPosition)
      throw IOError("Error: reading stopped at offset " + std::to_string(Loader.Position()) +
                    " before the end of the file (ForEachLoaderFrame). File: \"" + Loader.Filename() + "\"");
    lastPosition = Loader.Position();
  }
  return true;
}

// Every frame of the capture file at path, as ForEachLoaderFrame gives them. False when the path
// is no regular file or no capture this program reads; a read failure throws as the loader's
// does.
template <class OnFrame>
bool ForEachCaptureFrame(const std::string& path, OnFrame&& onFrame) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path, 1, cfUnknown);
  if (!loader || !loader->openFile()) return false;
  loader->readTraceFileheader();
  ForEachLoaderFrame(*loader, std::forward<OnFrame>(onFrame));
  return true;
}

}  // namespace vvd
