#pragma once
// The captures of the corpus that the independent reader decoded, and their frames as the
// loaders read them, for the decoders' corpus tests. Captures are chosen by what they hold, never
// by their names: the tests run on any captures.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/errors.h"
#include "loader/loader_factory.h"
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

// Every capture of the groups formats/ and protocols/ (the intact files) with its chains, those
// without a list of chains left out.
inline std::vector<DecodedCapture> DecodedCaptures() {
  std::vector<DecodedCapture> captures;
  const std::filesystem::path root = CorpusRoot();
  for (const char* group : {"formats", "protocols"})
    for (const std::filesystem::path& path : CorpusFiles(group)) {
      const std::filesystem::path relative = path.lexically_relative(root);
      std::vector<std::string> protos = Lines(root / "expected" / (relative.string() + ".protos"));
      if (!protos.empty()) captures.push_back({path, relative, std::move(protos)});
    }
  return captures;
}

// Every frame of a capture in any format the loaders read, in file order: onFrame(bytes, wire
// length, link type, frame number from 1). Ends quietly where the reader stops.
template <class OnFrame>
void ForEachCaptureFrame(const std::filesystem::path& path, OnFrame onFrame) {
  const std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader) return;
  std::size_t number = 0;
  try {
    if (!loader->openFile()) return;
    loader->readTraceFileheader();
    for (int guard = 0; !loader->isEOF() && guard < 1'000'000; ++guard) {
      loader->readBatchFromDisk();
      if (loader->FramesAvailable() == 0 && !loader->isEOF()) break;
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
        const tRawFrame* frame = loader->peekRawFrame(i);
        if (frame == nullptr) continue;
        onFrame(frame->Bytes(), frame->WireSize(), frame->LinkType(), ++number);
      }
    }
  } catch (const Error&) {
    // A damaged file ends where its reader stops.
  }
}

}  // namespace vvd::test
