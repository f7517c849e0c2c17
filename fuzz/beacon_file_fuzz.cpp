// Capture files given to the filter import as beacons, from arbitrary bytes written as a file:
// the import's classification of the file and the filters of its frames. The input's last byte
// picks IgnoreSYN, IgnoreICMP and whether frame comments become labels.
//
// No crash, no hang, nothing raised; a file is a beacon file exactly when a capture reader takes
// it; every filter of the list is specified, under its own key, with a label of at most 64
// code points cut at a character's end; the count of filters added is the list's. The import
// tells an error (ErrorText) only for a file whose reader alone raises too, and then the same
// text; otherwise it reads every frame the reader alone gives.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "filters/beacon_file.h"
#include "filters/import_file_type.h"
#include "fuzz_support.h"
#include "loader/format_detection.h"
#include "loader/loader_factory.h"

namespace {

using namespace vvd;
using fuzz::Check;

// Code points of valid UTF-8 text; -1 when a sequence is cut or broken.
std::int64_t CodePoints(const std::string& text) {
  std::int64_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return -1;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) return -1;
    i += length;
    ++count;
  }
  return count;
}

// What the file's reader alone gives, read as the import reads it (batches of the same sizes):
// the frames, or the text of what it raised.
struct ReaderAlone {
  std::int64_t frames = 0;
  std::string raised;
};

ReaderAlone ReadAlone(const std::string& path) {
  ReaderAlone alone;
  try {
    const std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path, 0, cfUnknown);
    if (!loader) return alone;
    loader->setMaxFramesInMem(10'000, 10'000);
    loader->setMaxBatchBytes(1 << 20);
    if (!loader->openFile()) return alone;
    loader->readTraceFileheader();
    std::int64_t lastPosition = -1;
    while (!loader->isEOF()) {
      loader->readBatchFromDisk();
      const std::int32_t available = loader->FramesAvailable();
      for (std::int32_t i = 1; i <= available; ++i)
        if (loader->peekRawFrame(i) != nullptr) ++alone.frames;
      if (available == 0 && loader->Position() == lastPosition) break;
      lastPosition = loader->Position();
    }
    loader->closeFile();
  } catch (const std::exception& error) {
    alone.raised = error.what();
  }
  return alone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteRunFile("beacon", data, size);
  const std::uint8_t knob = size != 0 ? data[size - 1] : 0;
  const bool capture = GetCaptureFileType(path) != cfUnknown;
  Check((ClassifyImportFile(path) == iftBeacon) == capture);

  tBeaconFile beacon(path);
  beacon.setIgnoreSYN((knob & 1) != 0);
  beacon.setIgnoreICMP((knob & 2) != 0);
  beacon.setUseFrameCommentAsFilterLabel((knob & 4) != 0);
  Check(beacon.isValidFile() == capture);
  const tBeaconReadResult result = beacon.DetermineFilterList();
  Check(!result.Aborted);
  if (!result.IsCaptureFile) {
    Check(result.Frames == 0 && result.Filters == 0 && beacon.FilterList().count() == 0);
    return 0;
  }
  Check(capture);
  // An error of the import is one of its reader; every frame the reader gives is looked at.
  const ReaderAlone alone = ReadAlone(path);
  Check(result.ErrorText == alone.raised);
  if (alone.raised.empty()) Check(result.Frames == alone.frames);
  Check(result.Filters == beacon.FilterList().count());
  Check(result.Filters <= result.Frames);
  beacon.FilterList().forEach([&](const std::string& key, const tFrameFilter& filter) {
    Check(!filter.isUnspecified() && filter.DictionaryKey() == key);
    if ((knob & 4) == 0) {
      Check(filter.FilterLabel.empty());
    } else if (!filter.FilterLabel.empty()) {
      const std::int64_t characters = CodePoints(filter.FilterLabel);
      // Comments are stored as the file gives them: only a label of valid text is counted.
      if (characters >= 0) Check(characters <= static_cast<std::int64_t>(tBeaconFile::kMaxLabelCharacters));
    }
  });
  return 0;
}
