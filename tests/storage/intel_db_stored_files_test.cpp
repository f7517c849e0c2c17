// The complete rows of a database, read ahead so that the file list finds a file's row by its
// name, folder, size and date without opening the file.
#include "storage/intel_db_stored_files.h"

#include <string>

#include <gtest/gtest.h>

#include "base/file_names.h"
#include "database/sqlite.h"
#include "storage/conversation_database.h"
#include "storage/intel_db_manager.h"
#include "support/test_support.h"

namespace vvd {
namespace {

const DateTime kFileDate = MakeDateTime(2024, 5, 1, 12, 0, 0);
// The nanoseconds are not whole milliseconds, so the exact comparisons below fail if any digits
// are lost in storage.
const tFrameTimeStamp kFirst{MakeDateTime(2024, 5, 1, 10, 0, 0), 123'456'789};
const tFrameTimeStamp kLast{MakeDateTime(2024, 5, 1, 11, 0, 0), 987'654'321};
constexpr std::int64_t kSize = 5'000'000'000;

// Stores a file's row as a full read of the file list does; without conversations when asked.
void StoreFile(const std::string& database, const std::string& file, tCaptureFileType format, bool conversations) {
  tIntelDBManager manager(database, file, kSize, kFileDate, kFirst, kLast, true, false);
  if (conversations) {
    tConversationStorage storage;
    // An empty storage is enough to mark the file's conversations as stored. Without this call the
    // row must not be found later, although statistics and format are still written.
    ASSERT_TRUE(StoreConversationsToDatabase(storage, manager.Database(), file, kSize, kFileDate, kFirst, kLast));
  }
  tGeneralTraceStats statistics;
  // Has to come before the assignments, which set only the fields the tests need.
  statistics.initialize();
  statistics.FirstFrameTime = kFirst;
  statistics.FirstFrameOffset = 40;
  statistics.LastFrameTime = kLast;
  statistics.FrameCount = 7;
  manager.setGeneralStatistics(statistics);
  manager.setFileFormat(std::string(FileNamePart(file)), format);
  // Ends the manager's use of the database before the tests open the same path on their own.
  manager.Disconnect();
}

TEST(IntelDBStoredFiles, AFileIsFoundByItsSpelledNameFolderSizeAndDateOnly) {
  test::TempDir dir;
  const std::string database = (dir / "vivuvidare.db").string();
  StoreFile(database, "/captures/Cap.pcapng", cfPCAPng, true);
  StoreFile(database, "/captures/half.pcap", cfPCAP, false);
  // Created after both files are stored, because the rows are read ahead and later writes would
  // not be seen.
  const tIntelDBStoredFiles stored(database);

  const std::optional<tStoredFileFacts> found = stored.find("/captures/Cap.pcapng", kSize, kFileDate);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Format, cfPCAPng);
  EXPECT_EQ(found->FirstFrameTime, kFirst);
  EXPECT_EQ(found->FirstFrameOffset, 40U);
  EXPECT_EQ(found->LastFrameTime, kLast);

  struct Miss {
    const char* why;
    std::string file;
    std::int64_t size;
    DateTime date;
  };
  // Each case departs from a findable file in one point only: letter case, folder, one byte or one
  // second. The last one matches its row exactly and is still refused because its conversations
  // were not stored.
  for (const Miss& miss : {Miss{"other spelling", "/captures/cap.pcapng", kSize, kFileDate},
                           Miss{"other folder", "/other/Cap.pcapng", kSize, kFileDate},
                           Miss{"other size", "/captures/Cap.pcapng", kSize + 1, kFileDate},
                           Miss{"other date", "/captures/Cap.pcapng", kSize, DateTime{kFileDate.seconds + 1}},
                           Miss{"conversations never stored", "/captures/half.pcap", kSize, kFileDate}}) {
    SCOPED_TRACE(miss.why);
    EXPECT_FALSE(stored.find(miss.file, miss.size, miss.date).has_value());
  }
}

TEST(IntelDBStoredFiles, ADatabaseThatCannotTellDescribesNoFile) {
  test::TempDir dir;
  const std::string written = (dir / "written.db").string();
  StoreFile(written, "/captures/a.pcap", cfPCAP, true);
  {
    // Rows of a database written before formats were recorded: their files are opened.
    db::Connection database(written, db::OpenMode::ReadWrite);
    // The file was stored completely, so the missing table alone makes the result empty. The inner
    // scope closes this connection before the loop opens the database.
    database.execute("DROP TABLE fileformats;");
  }
  const std::string other = dir.writeFile("other.db", "not a database at all, but long enough").string();
  for (const std::string& file : {written, other, (dir / "missing.db").string()}) {
    SCOPED_TRACE(file);
    // The optional lets the object be built inside the no-throw check and still be used after it.
    std::optional<tIntelDBStoredFiles> stored;
    ASSERT_NO_THROW(stored.emplace(file));
    // All three kinds of unusable database give an empty set and no exception, so a caller needs
    // no special handling.
    EXPECT_EQ(stored->size(), 0U);
  }
}

}  // namespace
}  // namespace vvd
