// mervix's conversion on arbitrary bytes, twice: with the PCAP records that need no repair
// copied straight from the file into blocks, and with every record read as a frame. Both runs
// give the same exit code, the same lines and the same output bytes (or both no output).
//
// What the conversion gives is held to what the input's reader alone gives (read from memory,
// as the converter reads it):
// - no capture: exit 1, no output, the line every program gives for it (console::NotACaptureText);
// - a PCAPng file: skipped, exit 0, no output;
// - a header the reader refuses: exit 1, no output, the reader's text naming the file;
// - otherwise the output is read back with the PCAPng reader: it is whole (no damage that costs
//   a frame; a value kept as the input gave it may be warned of again) and holds exactly the
//   reader's frames (sizes, times, bytes); the exit code is 1 exactly when the
//   reader's damage lost frames or stopped the reading, and every line on standard error is a
//   damage line naming the input.
// A failure for any other cause, or with any other text, is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/user_texts.h"
#include "console/console.h"
#include "converter/converter.h"
#include "fuzz_support.h"
#include "loader/capture_formats.h"
#include "loader/loader_factory.h"
#include "loader/pcapng_loader.h"

namespace {

using namespace vvd;
using fuzz::Check;

struct Outcome {
  int exitCode = 0;
  std::string output;
  std::string errors;
  std::string bytes;
  bool written = false;

  bool operator==(const Outcome&) const = default;
};

Outcome Convert(const std::string& input, const std::string& output, bool copyPlainRecords) {
  Outcome outcome;
  {
    console::tConsole console(outcome.output, outcome.errors);
    tConverter converter(console);
    converter.setCopyPlainRecords(copyPlainRecords);
    outcome.exitCode = converter.RunConverter({input, output});
  }
  std::ifstream in(output, std::ios::binary);
  outcome.written = in.is_open();
  if (outcome.written) outcome.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  std::remove(output.c_str());
  return outcome;
}

// One frame as a reader gives it.
struct Frame {
  std::uint32_t captured = 0;
  std::uint32_t wire = 0;
  std::int64_t seconds = 0;
  std::int32_t nanoseconds = 0;
  std::uint32_t crc = 0;

  bool operator==(const Frame&) const = default;
};

// Every frame of a reader set up and opened, batch by batch as the converter reads them; false
// when the reader neither moved nor ended.
bool ReadFrames(tTraceLoader& loader, std::vector<Frame>& frames) {
  std::int64_t lastPosition = -1;
  while (!loader.isEOF()) {
    loader.readBatchFromDisk();
    const std::int32_t available = loader.FramesAvailable();
    for (std::int32_t i = 1; i <= available; ++i)
      if (const tRawFrame* frame = loader.peekRawFrame(i))
        frames.push_back({frame->FrameSize(), frame->WireSize(), frame->Timestamp().datetime.seconds,
                          frame->Timestamp().nanoseconds, frame->CRC32()});
    if (available == 0 && loader.Position() == lastPosition) return false;
    lastPosition = loader.Position();
  }
  return true;
}

// What the input's reader alone gives.
struct Reading {
  bool capture = false;
  bool pcapng = false;
  std::string headerRefused;  // the converter's line for a header the reader refuses
  std::vector<Frame> frames;
  bool fails = false;  // damage that lost frames, or reading that stopped
};

Reading ReadAlone(const std::string& input, const std::uint8_t* data, std::size_t size) {
  Reading reading;
  std::unique_ptr<tTraceLoader> loader;
  try {
    loader = CreateTraceLoader(input, 0, cfUnknown);
    if (!loader) return reading;
    reading.capture = true;
    reading.pcapng = loader->FileFormat() == cfPCAPng;
    if (reading.pcapng) return reading;
    loader->setMaxFramesInMem(tConverter::kMaxFramesInMem, tConverter::kMaxFramesInMem);
    loader->setMaxBatchBytes(tConverter::kMaxBatchBytes);
    Check(loader->openBytes(fuzz::InputBytes(data, size)));
    loader->readTraceFileheader();
  } catch (const std::exception& error) {
    // The converter names the file after the reader's text (as every console line, without
    // routine names).
    reading.capture = true;
    reading.headerRefused = WithoutRoutineNames(console::ErrorLine(error) + " File: " + console::Quoted(input));
    return reading;
  }
  const bool ended = ReadFrames(*loader, reading.frames);
  bool lost = loader->DamageFailsFile() || loader->ReadFailed() || !ended;
  for (const tLoaderDamage& damage : loader->DamageList()) lost = lost || damage.Fails();
  reading.fails = lost;
  loader->closeFile();
  return reading;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void CheckAgainstReader(const Outcome& outcome, const Reading& reading, const std::string& input) {
  Check(outcome.exitCode == 0 || outcome.exitCode == 1);
  const std::vector<std::string> errors = Lines(outcome.errors);
  if (!reading.capture) {
    Check(outcome.exitCode == 1 && !outcome.written);
    Check(errors == std::vector<std::string>{console::NotACaptureText(input)});
    return;
  }
  if (reading.pcapng) {
    Check(outcome.exitCode == 0 && !outcome.written && errors.empty());
    return;
  }
  if (!reading.headerRefused.empty()) {
    Check(outcome.exitCode == 1 && !outcome.written);
    Check(errors == std::vector<std::string>{reading.headerRefused});
    return;
  }
  const std::string named = console::Quoted(input) + ": ";
  // An input that gave no frame for its damage leaves no output: what the reader found, and
  // that nothing was written.
  if (reading.frames.empty() && reading.fails) {
    Check(outcome.exitCode == 1 && !outcome.written);
    Check(errors.size() >= 2 && errors.back() == "Error: " + named + "no frame could be read, nothing written");
    for (const std::string& line : errors)
      Check(line.starts_with("Error: " + named) || line.starts_with("Warning: " + named));
    return;
  }
  Check(outcome.written);
  // The output, read back, is whole and holds the reader's frames.
  tPCAPNGLoader back("output.pcapng", 0);
  Check(back.openBytes(fuzz::InputBytes(reinterpret_cast<const std::uint8_t*>(outcome.bytes.data()),
                                        outcome.bytes.size())));
  back.readTraceFileheader();
  std::vector<Frame> written;
  Check(ReadFrames(back, written));
  // Values kept as the input gave them (an implausible original length) are warned of again;
  // nothing may be lost.
  Check(!back.DamageFailsFile() && !back.ReadFailed());
  for (const tLoaderDamage& damage : back.DamageList()) Check(!damage.Fails());
  Check(written == reading.frames);
  // A failure only for damage, told only in damage lines naming the input.
  Check(outcome.exitCode == (reading.fails ? 1 : 0));
  for (const std::string& line : errors)
    Check(line.starts_with("Error: " + named) || line.starts_with("Warning: " + named));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::WriteRunFile("input.pcap", data, size);
  const std::string output = fuzz::RunFolder() + "output.pcapng";
  const Outcome copied = Convert(input, output, true);
  const Outcome framed = Convert(input, output, false);
  Check(copied == framed);
  CheckAgainstReader(copied, ReadAlone(input, data, size), input);
  return 0;
}
