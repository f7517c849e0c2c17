#include "loader/file_window.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "loader/shared_bytes.h"
#include "support/test_support.h"

namespace vvd {
namespace {

// Byte i of the test file: a pattern that differs at every offset of a window.
std::uint8_t PatternAt(std::uint64_t offset) { return static_cast<std::uint8_t>((offset * 7 + offset / 251) & 0xFF); }

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternAt(i));
  return bytes;
}

void ExpectPattern(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != PatternAt(offset + i)) {
      ADD_FAILURE() << "byte at file offset " << offset + i;
      return;
    }
}

struct Request {
  std::uint64_t offset;
  std::uint64_t length;
  std::uint64_t expected;  // bytes given
};

struct WindowCase {
  const char* name;
  std::size_t capacity;
  std::vector<Request> requests;  // in order, on one window
};

TEST(FileWindow, GivesTheFileBytesOfEveryRequest) {
  constexpr std::size_t kFileSize = 10'000;
  const WindowCase cases[] = {
      {"front to back inside the window", 4'096, {{0, 16, 16}, {16, 100, 100}, {116, 3'000, 3'000}}},
      {"a request across the window end slides it", 4'096, {{0, 16, 16}, {4'000, 200, 200}, {4'100, 50, 50}}},
      {"backwards", 4'096, {{8'000, 10, 10}, {10, 10, 10}, {7'999, 2, 2}}},
      {"larger than the capacity grows the window", 1'024, {{100, 5'000, 5'000}, {0, 10'000, 10'000}}},
      {"the file end gives fewer bytes", 4'096, {{9'990, 16, 10}, {9'999, 1, 1}, {10'000, 4, 0}, {20'000, 4, 0}}},
      {"nothing asked", 4'096, {{50, 0, 0}, {10'000, 0, 0}}},
      {"a tiny window", 1, {{0, 1, 1}, {1, 1, 1}, {3, 8, 8}, {9'999, 1, 1}}},
  };
  test::TempDir dir;
  const auto path = dir.writeFile("window.bin", Pattern(kFileSize));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tFileWindow window(c.capacity);
    window.attach(&file);
    for (const auto& request : c.requests) {
      SCOPED_TRACE(std::to_string(request.offset) + "+" + std::to_string(request.length));
      const auto bytes = window.Bytes(request.offset, request.length);
      EXPECT_EQ(bytes.size(), request.expected);
      ExpectPattern(bytes, request.offset);
      EXPECT_FALSE(window.Failed());
    }
    EXPECT_LE(window.BufferSize(), std::max<std::size_t>(c.capacity, kFileSize));
  }
}

TEST(FileWindow, MemoryStaysAtTheCapacityOverAWholeFile) {
  constexpr std::size_t kFileSize = 300'000;
  test::TempDir dir;
  const auto path = dir.writeFile("long.bin", Pattern(kFileSize));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  tFileWindow window(8'192);
  window.attach(&file);
  for (std::uint64_t offset = 0; offset < kFileSize; offset += 1'000) {
    const auto bytes = window.Bytes(offset, 1'500);
    ASSERT_EQ(bytes.size(), std::min<std::uint64_t>(1'500, kFileSize - offset));
    ExpectPattern(bytes, offset);
  }
  EXPECT_EQ(window.BufferSize(), 8'192u);
}

TEST(FileWindow, AFileCutWhileReadGivesWhatIsLeft) {
  test::TempDir dir;
  const auto path = dir.writeFile("cut.bin", Pattern(50'000));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  tFileWindow window(4'096);
  window.attach(&file);
  ASSERT_EQ(window.Bytes(0, 100).size(), 100u);
  ASSERT_EQ(::truncate(path.c_str(), 20'000), 0);
  // Bytes read before the cut stay; past it there are fewer or none.
  EXPECT_EQ(window.Bytes(4'000, 96).size(), 96u);
  const auto across = window.Bytes(19'990, 100);
  EXPECT_EQ(across.size(), 10u);
  ExpectPattern(across, 19'990);
  EXPECT_TRUE(window.Bytes(30'000, 100).empty());
  EXPECT_FALSE(window.Failed());
}

// Read ahead on a thread of the window's own, requests front to back, across stretches, back
// again and larger than the room kept in front of a stretch give the file's bytes alike.
TEST(FileWindow, ReadAheadGivesTheSameBytes) {
  constexpr std::size_t kFileSize = 3'000'000;
  test::TempDir dir;
  const auto path = dir.writeFile("ahead.bin", Pattern(kFileSize));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  struct Walk {
    const char* name;
    std::uint64_t step;
    std::uint64_t length;
  };
  const Walk walks[] = {{"records of 1,500", 1'500, 1'516},
                        {"steps of 200,000 bytes", 200'000, 200'016},
                        {"requests past the room in front", 300'000, 700'000}};
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.name);
    tFileWindow window(65'536);
    window.setReadAhead(true);
    window.attach(&file);
    for (std::uint64_t offset = 0; offset < kFileSize; offset += walk.step) {
      const auto bytes = window.Bytes(offset, walk.length);
      ASSERT_EQ(bytes.size(), std::min<std::uint64_t>(walk.length, kFileSize - offset)) << offset;
      ExpectPattern(bytes, offset);
    }
    // Back to the start and a jump ahead: the stretch read ahead is not used.
    ExpectPattern(window.Bytes(10, 100), 10);
    ExpectPattern(window.Bytes(2'000'000, 100), 2'000'000);
    EXPECT_FALSE(window.Failed());
  }
}

TEST(FileWindow, ReadAheadOfAFileCutWhileReadGivesWhatIsLeft) {
  test::TempDir dir;
  const auto path = dir.writeFile("cut-ahead.bin", Pattern(1'000'000));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  tFileWindow window(65'536);
  window.setReadAhead(true);
  window.attach(&file);
  ASSERT_EQ(window.Bytes(0, 1'000).size(), 1'000u);
  ASSERT_EQ(::truncate(path.c_str(), 300'000), 0);
  std::uint64_t offset = 1'000;
  for (; offset < 1'000'000; offset += 1'000) {
    const auto bytes = window.Bytes(offset, 1'000);
    ExpectPattern(bytes, offset);
    if (bytes.size() < 1'000) break;
  }
  // The stretch read ahead before the cut may still be given; the end comes within one of it.
  EXPECT_LE(offset, 300'000u + 2 * 65'536u);
  EXPECT_FALSE(window.Failed());
}

// Bytes whose block is held (a copy of Holder(), or a reference lent in bulk as frames get
// theirs) stay as read while the window goes on over many stretches, with and without
// read-ahead, and after the window is gone; blocks no longer held are used again, and the
// references a window counted and did not lend go back (a leak or an early free fails under
// the sanitizers).
TEST(FileWindow, AHeldBlockIsNeverWrittenAgainAndOutlivesTheWindow) {
  constexpr std::size_t kFileSize = 2'000'000;
  test::TempDir dir;
  const auto path = dir.writeFile("held.bin", Pattern(kFileSize));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  for (bool ahead : {false, true}) {
    for (bool lend : {false, true}) {
      SCOPED_TRACE(std::string(ahead ? "read-ahead" : "no read-ahead") + (lend ? ", lent" : ", copied"));
      struct Held {
        std::uint64_t offset;
        std::span<const std::uint8_t> bytes;
        tSharedBytes block;
      };
      std::vector<Held> held;
      {
        tFileWindow window(65'536);
        window.setReadAhead(ahead);
        window.attach(&file);
        for (std::uint64_t offset = 0; offset + 1'600 <= kFileSize; offset += 1'600) {
          const auto bytes = window.Bytes(offset, 1'600);
          ASSERT_EQ(bytes.size(), 1'600u);
          tSharedBytes block = lend ? window.Lend() : window.Holder();
          ASSERT_EQ(block.data(), window.Holder().data());
          // Every 50th request is held for a while, the rest let go at once.
          if (offset / 1'600 % 50 == 0) held.push_back({offset, bytes, std::move(block)});
          if (held.size() > 8) held.erase(held.begin());
          for (const auto& h : held) ExpectPattern(h.bytes, h.offset);
        }
        EXPECT_LE(window.BufferSize(), 2 * (65'536 + tFileWindow::kReadAheadHeadroom));
        window.release();
        EXPECT_FALSE(window.Lend()) << "a released window lends nothing";
      }
      ASSERT_FALSE(held.empty());
      for (const auto& h : held) ExpectPattern(h.bytes, h.offset);
    }
  }
  // A window destroyed while it still counts references it has not lent gives them back.
  auto window = std::make_unique<tFileWindow>(65'536);
  window->attach(&file);
  ASSERT_EQ(window->Bytes(0, 100).size(), 100u);
  tSharedBytes lent = window->Lend();
  const std::uint8_t* first = lent.data();
  window.reset();
  ExpectPattern({first, 100}, 0);
}

// Loading bytes ahead of a walk is a hint: any offset, held or not, forwards or back, on an
// empty window or a full one, leaves what the window gives as it was.
TEST(FileWindow, PrefetchingAnywhereLeavesTheBytes) {
  constexpr std::size_t kFileSize = 20'000;
  test::TempDir dir;
  const auto path = dir.writeFile("prefetch.bin", Pattern(kFileSize));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  tFileWindow window(4'096);
  window.attach(&file);
  const std::uint64_t offsets[] = {0, 5, 4'095, 4'096, 100, 19'999, 20'000, 1'000'000, UINT64_MAX - 1, UINT64_MAX, 0, 3};
  for (const std::uint64_t offset : offsets) window.PrefetchAhead(offset);  // nothing held yet
  std::uint64_t walk = 0;
  for (const std::uint64_t offset : offsets) {
    SCOPED_TRACE(offset);
    const auto bytes = window.Bytes(walk, 300);
    ASSERT_EQ(bytes.size(), 300u);
    ExpectPattern(bytes, walk);
    window.PrefetchAhead(walk + 300);
    window.PrefetchAhead(offset);
    ExpectPattern(window.Bytes(walk, 300), walk);
    walk = (walk + 3'000) % (kFileSize - 300);
  }
  window.release();
  window.PrefetchAhead(10);
}

// Bytes held in memory answer like a file of them: requests inside, across the end and past it
// (none, and no failure), the caller's block lent to borrowers; attached to a file afterwards,
// the window reads the file and never writes into that block.
TEST(FileWindow, BytesInMemoryAnswerAsAFileOfThem) {
  constexpr std::size_t kSize = 10'000;
  const std::string pattern = Pattern(kSize);
  tSharedBytes bytes = tSharedBytes::CopyOf(std::span(reinterpret_cast<const std::uint8_t*>(pattern.data()), kSize));
  const std::uint8_t* const held = bytes.data();
  tFileWindow window(1'024);
  window.setReadAhead(true);
  window.attachBytes(bytes);
  const Request requests[] = {{0, 16, 16}, {9'990, 16, 10}, {5'000, 5'000, 5'000}, {10'000, 4, 0}, {20'000, 4, 0},
                              {3, 0, 0},   {0, 10'000, 10'000}};
  for (const auto& request : requests) {
    SCOPED_TRACE(std::to_string(request.offset) + "+" + std::to_string(request.length));
    const auto got = window.Bytes(request.offset, request.length);
    EXPECT_EQ(got.size(), request.expected);
    if (!got.empty()) {
      EXPECT_EQ(got.data(), held + request.offset);
    }
    EXPECT_FALSE(window.Failed());
  }
  const tSharedBytes lent = window.Lend();
  EXPECT_EQ(lent.data(), held);
  EXPECT_EQ(window.BufferSize(), kSize);

  test::TempDir dir;
  const auto path = dir.writeFile("other.bin", std::string(kSize, '\x5A'));
  platform::ReadOnlyFile file;
  ASSERT_EQ(file.open(path.string()), platform::ReadOnlyFile::OpenResult::Opened);
  window.attach(&file);
  const auto fromFile = window.Bytes(0, 100);
  ASSERT_EQ(fromFile.size(), 100u);
  EXPECT_EQ(fromFile[0], 0x5A);
  EXPECT_NE(fromFile.data(), held);
  ExpectPattern({held, kSize}, 0);
}

TEST(FileWindow, AWindowWithoutFileFails) {
  tFileWindow window;
  EXPECT_TRUE(window.Bytes(0, 10).empty());
  EXPECT_TRUE(window.Failed());
}

TEST(ReadOnlyFile, OpenResults) {
  test::TempDir dir;
  platform::ReadOnlyFile file;
  EXPECT_EQ(file.open((dir / "missing").string()), platform::ReadOnlyFile::OpenResult::NotFound);
  EXPECT_EQ(file.open(dir.writeFile("empty", "").string()), platform::ReadOnlyFile::OpenResult::Empty);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.open(dir.path().string()), platform::ReadOnlyFile::OpenResult::OpenFailed);
  EXPECT_EQ(file.errorText(), "not a regular file");
  ASSERT_EQ(file.open(dir.writeFile("three", "abc").string()), platform::ReadOnlyFile::OpenResult::Opened);
  EXPECT_EQ(file.size(), 3u);
}

}  // namespace
}  // namespace vvd
