#include "database/backup.h"

#include <sqlite3.h>

#include "database/connection.h"
#include "database/database_error.h"
#include "platform/file_replace.h"
#include "platform/stop_probe.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace vvd::db {

namespace {
// Pages per backup step: small enough for progress, large enough to cost nothing.
constexpr int kPagesPerStep = 256;
// Steps that find the destination locked are retried this often (each after a short sleep)
// before the copy gives up with SQLITE_BUSY.
constexpr int kBusyRetries = 100;
constexpr int kBusySleepMs = 50;

class BackupHandle {
public:
  BackupHandle(sqlite3* destination, sqlite3* source)
      : backup_(sqlite3_backup_init(destination, "main", source, "main")) {}
  ~BackupHandle() {
    if (backup_) sqlite3_backup_finish(backup_);
  }
  BackupHandle(const BackupHandle&) = delete;
  BackupHandle& operator=(const BackupHandle&) = delete;
  sqlite3_backup* get() const { return backup_; }
  int finish() { return sqlite3_backup_finish(std::exchange(backup_, nullptr)); }

private:
  sqlite3_backup* backup_;
};
}  // namespace

void CopyDatabase(Connection& source, Connection& destination, const BackupProgress& progress) {
  sqlite3* target = destination.handle();
  // An in-memory destination cannot change its page size during the copy: give it the
  // source's before it starts (an empty memory database takes any page size).
  if (destination.isMemory()) {
    const std::int64_t pageSize = source.queryInt64("PRAGMA page_size;");
    destination.execute("PRAGMA page_size=" + std::to_string(pageSize) + ";");
  }
  BackupHandle backup(target, source.handle());
  if (!backup.get()) destination.throwError(sqlite3_errcode(target));
  // The bytes copied count as work for the stop probe, step by step: a run stopped in the middle
  // of saving a database is tested so.
  const std::int64_t probePageSize = platform::StopProbeArmed() ? source.queryInt64("PRAGMA page_size;") : 0;
  std::int64_t pagesCounted = 0;
  const auto countCopied = [&] {
    if (probePageSize <= 0) return;
    const std::int64_t copied = sqlite3_backup_pagecount(backup.get()) - sqlite3_backup_remaining(backup.get());
    if (copied > pagesCounted)
      platform::CountWork(platform::tProbeWork::DatabaseBytes, static_cast<std::uint64_t>((copied - pagesCounted) * probePageSize));
    pagesCounted = std::max(pagesCounted, copied);
  };
  int busyRetries = 0;
  for (;;) {
    const int result = sqlite3_backup_step(backup.get(), kPagesPerStep);
    if (result == SQLITE_DONE || result == SQLITE_OK) countCopied();
    if (result == SQLITE_DONE) break;
    if (result == SQLITE_OK) {
      if (progress) progress(sqlite3_backup_remaining(backup.get()), sqlite3_backup_pagecount(backup.get()));
      continue;
    }
    if ((result == SQLITE_BUSY || result == SQLITE_LOCKED) && ++busyRetries <= kBusyRetries) {
      sqlite3_sleep(kBusySleepMs);
      continue;
    }
    backup.finish();
    throw DatabaseError(result, sqlite3_errstr(result) + SystemReason(target, result), {}, destination.path());
  }
  if (progress) progress(0, sqlite3_backup_pagecount(backup.get()));
  const int finished = backup.finish();
  if (finished != SQLITE_OK) destination.throwError(finished);
}

void SaveDatabaseToFile(Connection& source, const std::string& path, const BackupProgress& progress) {
  int error = 0;
  if (platform::HoldsTemporary(path)) {
    // A temporary file this run made and holds (a scan's new database, made whole there and put
    // in place by its maker): no one else knows it, so it is written straight into, never through
    // a temporary file of its own, which a run killed meanwhile would leave under a temporary
    // name of a temporary name. On a failure its maker removes it.
    {
      Connection copy(path, OpenMode::ReadWrite);
      copy.execute("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
      CopyDatabase(source, copy, progress);
    }
    // On the disk before its maker gives it the real name, as below.
    error = platform::SyncFile(path);
    if (error != 0) throw DatabaseError(SQLITE_IOERR, "cannot write the file: " + platform::ErrorText(error), {}, path);
    return;
  }
  const std::string temporary = platform::CreateTemporarySibling(path, &error);
  if (temporary.empty())
    throw DatabaseError(SQLITE_CANTOPEN, "cannot create a file next to it: " + platform::ErrorText(error), {}, path);
  try {
    {
      Connection copy(temporary, OpenMode::ReadWrite);
      // The copy is a new file nobody else knows yet: no journal is needed while it is
      // written, ReplaceFileWith makes it durable before it takes the real name.
      copy.execute("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
      CopyDatabase(source, copy, progress);
    }
    // Forced to the disk before it takes the name (also a new file: it was written without
    // SQLite's own syncs).
    error = platform::ReplaceFileWith(temporary, path);
    if (error != 0)
      throw DatabaseError(SQLITE_IOERR, "cannot replace the file: " + platform::ErrorText(error), {}, path);
  } catch (const DatabaseError& failure) {
    platform::RemoveFile(temporary);
    if (failure.file() == path) throw;
    throw DatabaseError(failure.resultCode(), failure.message(), failure.sql(), path);
  } catch (...) {
    platform::RemoveFile(temporary);
    throw;
  }
}

void LoadDatabaseFromFile(const std::string& path, Connection& destination) {
  Connection file(path, OpenMode::ReadOnly);
  CopyDatabase(file, destination);
}

}  // namespace vvd::db
