#pragma once
// The captures of the corpus that the independent reader decoded, and their frames as the
// loaders read them, for the decoders' corpus tests. Captures are chosen by what they hold, never
// by their names: the tests run on any captures.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"
#include "loader/capture_frame_walk.h"
#include "parser_test_support.h"
#include "support/test_support.h"

namespace vvd::test {

// A capture with the protocol chains the independent reader decoded in it, one a frame
// (expected/<path>.protos).
struct DecodedCapture {
  std::filesystem::path path;
  std::filesystem::path relative;  // to the corpus root
  std::vector<std::string> protos;
};

// Every capture of the corpus that the independent reader decoded (ReaderDecoded) with its chains.
inline std::vector<DecodedCapture> DecodedCaptures() {
  std::vector<DecodedCapture> captures;
  const std::filesystem::path root = CorpusRoot();
  for (const std::filesystem::path& path : CorpusCaptures(ReaderDecoded))
    captures.push_back({path, path.lexically_relative(root), CorpusChains(path)});
  return captures;
}

// Every frame of a capture in any format the loaders read, in file order (ForEachCaptureFrame):
// onFrame(bytes, wire length, link type, frame number from 1). Ends quietly where the reader of a
// damaged file stops.
template <class OnFrame>
void ForEachNumberedFrame(const std::filesystem::path& path, OnFrame onFrame) {
  std::size_t number = 0;
  try {
    ForEachCaptureFrame(path.string(), [&](const tRawFrame& frame) {
      onFrame(frame.Bytes(), frame.WireSize(), frame.LinkType(), ++number);
    });
  } catch (const Error&) {
    // A damaged file ends where its reader stops.
  }
}

}  // namespace vvd::test
