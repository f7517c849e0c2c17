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

#include "loader/loader_factory.h"

namespace vvd {

// Calls onFrame for every frame until it answers false (when it answers at all). False when the
// path is no regular file or no capture this program reads; a read failure throws as the
// loader's does.
template <class OnFrame>
bool ForEachCaptureFrame(const std::string& path, OnFrame&& onFrame) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path, 1, cfUnknown);
  if (!loader || !loader->openFile()) return false;
  loader->readTraceFileheader();
  while (!loader->isEOF()) {
    loader->readBatchFromDisk();
    if (loader->FramesAvailable() == 0) break;
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      if (frame == nullptr) continue;
      if constexpr (std::is_same_v<std::invoke_result_t<OnFrame&, const tRawFrame&>, bool>) {
        if (!onFrame(*frame)) return true;
      } else {
        onFrame(*frame);
      }
    }
  }
  return true;
}

}  // namespace vvd
