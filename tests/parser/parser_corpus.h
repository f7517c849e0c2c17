#pragma once
// The captures of the corpus that the independent reader decoded, and their frames as the
// loaders read them, for the decoders' corpus tests. Captures are chosen by what they hold, never
// by their names: the tests run on any captures.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
// onFrame(bytes, wire length, link type, frame number from 1); the number of frames walked. Ends
// where the reader of a damaged file stops; a reader that stops with an error in a capture the
// independent reader read to its end fails the test, naming the capture and where it stopped,
// so that the frames after it are never left unjudged in silence.
template <class OnFrame>
std::size_t ForEachNumberedFrame(const std::filesystem::path& path, OnFrame onFrame) {
  std::size_t number = 0;
  try {
    ForEachCaptureFrame(path.string(), [&](const tRawFrame& frame) {
      onFrame(frame.Bytes(), frame.WireSize(), frame.LinkType(), ++number);
    });
  } catch (const Error& error) {
    if (!ReaderFailed(path))
      ADD_FAILURE() << path.string() << ": reading stopped after frame " << number
                    << " of a capture the independent reader read to its end: " << error.what();
  }
  return number;
}

}  // namespace vvd::test
