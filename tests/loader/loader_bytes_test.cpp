// A capture opened from bytes in memory (openBytes, what the fuzz targets read) reads as the
// same file opened from disk, in every format, whole and cut: the same frames in the same
// batches, the same messages and end state, the same single frames; and one loader goes from
// bytes to the file and back.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/loader_test_checks.h"
#include "loader/loader_test_helpers.h"
#include "loader/pcap_builder.h"
#include "loader/pcap_loader.h"
#include "loader/pcapng_builder.h"
#include "loader/pcapng_loader.h"
#include "loader/shared_bytes.h"
#include "loader/sniffer_cap_builder.h"
#include "loader/sniffer_cap_loader.h"
#include "loader/sniffer_enc_builder.h"
#include "loader/sniffer_enc_loader.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using MakeLoader = std::function<std::unique_ptr<tTraceLoader>(const std::string& path)>;

// Gives a factory that builds the named reader class directly, with file number 3, so the format
// comes from the test case and is not detected from the bytes.
template <class Loader>
MakeLoader LoaderOf() {
  return [](const std::string& path) { return std::make_unique<Loader>(path, 3); };
}

// One row per format: the bytes are written to disk under fileName, and make is called with that
// path both for the loader that reads the file and for the one that switches between memory and
// file.
struct FormatCase {
  const char* name;
  const char* fileName;
  MakeLoader make;
  std::string bytes;  // three frames
};

// Frame sizes grow with the index, 60, 100 and 140 bytes, so frames that are mixed up differ in
// length as well as in content. The other builders below use the same sizes.
std::string PcapBytes() {
  test::PcapBuilder builder;
  for (unsigned i = 0; i < 3; ++i) builder.add(1'700'000'000 + i, 1'000 * i, test::PcapBuilder::Frame(60 + 40 * i, i));
  return builder.bytes();
}

// The order of calls matters: each enhanced block refers to interface 0, which has to be declared
// in the section before it.
std::string PcapngBytes() {
  test::PcapngBuilder builder;
  builder.section();
  builder.interface(1);
  for (unsigned i = 0; i < 3; ++i)
    builder.enhanced(0, 1'700'000'000'000'000ull + i, test::PcapBuilder::Frame(60 + 40 * i, i));
  return builder.bytes();
}

std::string SnifferCapBytes() {
  test::SnifferCapBuilder builder;
  for (unsigned i = 0; i < 3; ++i) {
    test::CapRecord record;
    record.timestamp = 1'000'000ull * i;
    record.bytes = test::SnifferCapBuilder::Frame(60 + 40 * i, i);
    builder.add(record);
  }
  return builder.bytes();
}

// The end record follows the last frame, so bytes cut from the tail of this capture take that
// record first and then reach into the frame.
std::string SnifferEncBytes() {
  test::SnifferEncBuilder builder;
  for (unsigned i = 0; i < 3; ++i) {
    test::EncFrame frame;
    frame.ticks = 1'000'000ull * i;
    frame.bytes = test::SnifferEncBuilder::Frame(60 + 40 * i, i);
    builder.addFrame(frame);
  }
  builder.addEnd();
  return builder.bytes();
}

// The length comes from size(), so zero bytes inside a capture do not end it early.
tSharedBytes SharedOf(const std::string& bytes) {
  return tSharedBytes::CopyOf(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The file's read is the reference. Fields are compared one by one so that a failure names the one
// that differs; messages are compared by their text only.
void ExpectSameRead(const test::ReadResult& fromBytes, const test::ReadResult& fromFile) {
  EXPECT_EQ(fromBytes.opened, fromFile.opened);
  EXPECT_EQ(fromBytes.error, fromFile.error);
  EXPECT_EQ(fromBytes.status, fromFile.status);
  EXPECT_EQ(fromBytes.readFailed, fromFile.readFailed);
  EXPECT_EQ(fromBytes.eof, fromFile.eof);
  EXPECT_EQ(fromBytes.batches, fromFile.batches);
  ASSERT_EQ(fromBytes.messages.size(), fromFile.messages.size());
  for (std::size_t i = 0; i < fromBytes.messages.size(); ++i)
    EXPECT_EQ(fromBytes.messages[i].MessageText, fromFile.messages[i].MessageText);
  // Sizes are asserted before the loop because it indexes both lists with one counter. A failed
  // assertion leaves only this function, and the calling test goes on.
  ASSERT_EQ(fromBytes.frames.size(), fromFile.frames.size());
  for (std::size_t i = 0; i < fromBytes.frames.size(); ++i) {
    const test::ReadFrameInfo& a = fromBytes.frames[i];
    const test::ReadFrameInfo& b = fromFile.frames[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_EQ(test::TotalNanoseconds(a), test::TotalNanoseconds(b));
    EXPECT_EQ(a.captured, b.captured);
    EXPECT_EQ(a.wire, b.wire);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.fileOffset, b.fileOffset);
    EXPECT_EQ(a.frameIndex, b.frameIndex);
    EXPECT_EQ(a.linkType, b.linkType);
  }
}

TEST(LoaderBytes, BytesInMemoryReadAsTheFile) {
  const FormatCase formats[] = {
      {"PCAP", "capture.pcap", LoaderOf<tPCAPLoader>(), PcapBytes()},
      {"PCAPng", "capture.pcapng", LoaderOf<tPCAPNGLoader>(), PcapngBytes()},
      {"Sniffer CAP", "capture.cap", LoaderOf<tCAPLoader>(), SnifferCapBytes()},
      {"Sniffer ENC", "capture.enc", LoaderOf<tENCLoader>(), SnifferEncBytes()},
  };
  test::ScopedTimeZone utc("UTC");
  // Two frames in memory are fewer than the three of a whole capture, so the read has to cross a
  // batch boundary.
  const auto smallBatches = [](tTraceLoader& loader) { loader.setMaxFramesInMem(2); };
  for (const FormatCase& format : formats) {
    // Whole, and cut inside the last frame (damage reported alike).
    for (const std::size_t cut : {std::size_t{0}, std::size_t{25}}) {
      SCOPED_TRACE(std::string(format.name) + (cut ? ", cut" : ", whole"));
      const std::string bytes = format.bytes.substr(0, format.bytes.size() - cut);
      test::TempDir dir;
      const std::string path = dir.writeFile(format.fileName, bytes).string();
      const auto fileLoader = format.make(path);
      const test::ReadResult fromFile = test::ReadAllFrames(*fileLoader, smallBatches);
      ASSERT_TRUE(fromFile.opened);
      // Fixes the reference itself, since two reads that both gave nothing would also compare
      // equal. With 25 bytes cut, the 140-byte third frame is incomplete and only two frames are
      // expected.
      ASSERT_EQ(fromFile.frames.size(), cut ? 2u : 3u);

      // One loader: bytes, the file, bytes again (each open forgets the one before).
      const auto loader = format.make(path);
      // Passed to ReadAllFrames as the way to open the loader; each call makes a new shared buffer
      // from the same string.
      const auto openBytes = [&](tTraceLoader& l) { return l.openBytes(SharedOf(bytes)); };
      ExpectSameRead(test::ReadAllFrames(*loader, smallBatches, openBytes), fromFile);
      // Leaves the bytes open and unread, so the file read that follows starts on a loader that
      // already has a source.
      ASSERT_TRUE(loader->openBytes(SharedOf(bytes)));
      ExpectSameRead(test::ReadAllFrames(*loader, smallBatches), fromFile);
      ExpectSameRead(test::ReadAllFrames(*loader, smallBatches, openBytes), fromFile);

      // Frames read alone from the bytes are the batch's frames.
      ASSERT_TRUE(loader->openBytes(SharedOf(bytes)));
      // Only the file header is read after this open, with no batch loaded before single frames
      // are asked for.
      loader->readTraceFileheader();
      EXPECT_EQ(loader->Filesize(), static_cast<std::int64_t>(bytes.size()));
      // Frame indexes start at 1, so a whole capture checks 1 to 3 and a cut one 1 and 2. The
      // macro ends the test when the helper fails fatally, which would otherwise only leave the
      // helper.
      for (std::int64_t index = 1; index <= static_cast<std::int64_t>(fromFile.frames.size()); ++index)
        ASSERT_NO_FATAL_FAILURE(test::ExpectSingleFrameMatchesBatch(*loader, fromFile, index));
      loader->closeFile();
      EXPECT_FALSE(loader->isOpen());
    }
  }
}

// Covers both forms of emptiness, a default-constructed buffer and a copy of an empty range.
// Opening either must fail, leave the loader closed and report exactly one message.
TEST(LoaderBytes, NoBytesAreAnEmptyFile) {
  for (tSharedBytes empty : {tSharedBytes{}, tSharedBytes::CopyOf({})}) {
    tPCAPLoader loader("empty.pcap", 1);
    EXPECT_FALSE(loader.openBytes(std::move(empty)));
    EXPECT_FALSE(loader.isOpen());
    EXPECT_EQ(loader.Status(), lsIncompleteFile);
    ASSERT_EQ(loader.MessageList().size(), 1u);
    EXPECT_EQ(loader.MessageList()[0].MessageText, "file is empty");
  }
}

}  // namespace
}  // namespace vvd
