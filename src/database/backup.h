#pragma once
// Whole-database copies with SQLite's online backup: memory to file, file to memory, file to
// file. See database/sqlite.h for the whole layer.
#include <functional>
#include <string>

namespace vvd::db {

class Connection;

// Called after each slice of pages copied, with the pages left and the pages in all.
using BackupProgress = std::function<void(int remainingPages, int totalPages)>;

// Replaces the content of destination's database with source's. Throws DatabaseError (with
// destination's file); destination is then as it was before (SQLite rolls the copy back).
void CopyDatabase(Connection& source, Connection& destination, const BackupProgress& progress = {});

// Writes source's database as the file path, safely: the copy goes to a new temporary file in
// the same folder, is forced to the disk and only then renamed over path. When anything fails
// the temporary file is removed, the file under path is left exactly as it was, and
// DatabaseError is thrown (naming path). A process killed at any point leaves at path either
// the old database or the new one, whole.
// A path that is a temporary file this run made and holds (platform::HoldsTemporary: a scan's
// database in the making) is written straight into and forced to the disk; its maker puts it in
// place or removes it.
void SaveDatabaseToFile(Connection& source, const std::string& path, const BackupProgress& progress = {});

// Copies the database file path into destination (typically ":memory:"), opening the file
// read-only: the file is never changed.
void LoadDatabaseFromFile(const std::string& path, Connection& destination);

}  // namespace vvd::db
