#pragma once
// The one SQLite layer that every database of the system goes through (intelligence
// databases, task files, preferences, the replacement database). Include this header.
//
// Connection — one open database (RAII; closes in its destructor):
//   db::Connection db(path);                           // file, created when missing
//   db::Connection db(path, db::OpenMode::ReadOnly);   // never writes the file
//   db::Connection memory(std::string(db::Connection::kMemory));
//   db.execute(script);        // any number of statements without parameters (schemas)
//   db.tableExists("filelist"); db.queryInt64("SELECT count(*) FROM t;"); db.lastInsertRowId();
//   Opening reads the file's header: a file that is no SQLite database throws at once and is
//   left as it was.
//
// Statement — prepared once, bound by name, run again and again:
//   db::Statement insert = db.prepare("INSERT INTO t (a,b) VALUES (:A,:b);");
//   for (...) { insert.bind("a", 1).bind(":B", text); insert.execute(); }
//   Parameter and column names are matched without regard to letter case (A-Z); the prefix
//   ":" of a parameter may be given or left out. Binding a name the statement does not have
//   throws (a misspelt name never silently stores NULL). Values: 64-bit integers (other
//   integer types convert; unsigned values above INT64_MAX throw), double, bool (0/1), text
//   (std::string_view, bound as UTF-8 bytes, embedded zero bytes kept), Bytes (a BLOB), DateTime,
//   NULL.
//   Binding after a run resets the statement; bound values stay until rebound or
//   clearBindings().
//   A statement run again and again (once per file or row) is prepared once per connection:
//   db.reuse(sql)->bind("id", id).execute(); a lease of the kept statement, nothing bound,
//   reset when the lease ends.
//
//   db::Statement query = db.prepare("SELECT * FROM filelist WHERE filename=:filename;");
//   query.bind("filename", name);
//   while (query.step()) { query.getInt64("id"); query.getText("FilePath"); ... }
//   Columns by name (letter case ignored) or 0-based position: getInt64, getInt32 (range
//   checked), getDouble, getBool, getText, getTextView, getBlob, getDateTime, isNull, type.
//
// Date-times — one encoding everywhere (database/stored_date_time.h): text
//   "yyyy-mm-dd hh:nn:ss.zzz", exact both ways; bind(name, DateTime) and getDateTime.
//
// Transaction — a scope guard (database/transaction.h):
//   { db::Transaction transaction(db); ...statements...; transaction.commit(); }
//   Left without commit() (exception, return) it rolls back. Nested on one connection it
//   becomes a savepoint. Batch inserts: one transaction, one prepared statement.
//
// Backup — whole-database copies (database/backup.h): CopyDatabase(source, destination),
//   LoadDatabaseFromFile(path, memory), SaveDatabaseToFile(memory, path) (temporary file in
//   the same folder, forced to disk, renamed over the old one: the old file survives any
//   failure or a killed process).
//
// Errors — everything throws db::DatabaseError (a vvd::Error): SQLite's message, its extended
//   result code (resultCode(), primaryCode()), the statement (sql()) and the file (file()).
//   what() reads "Error: <message> (SQL: <statement>)" or "Error: <message> (database <file>)".
//
// Threads: a connection and its statements belong to one thread at a time. A statement still
// alive when its connection closes may only be destroyed; SQLite lets the connection go with
// the last of them.
#include "database/backup.h"
#include "database/connection.h"
#include "database/database_error.h"
#include "database/statement.h"
#include "database/stored_date_time.h"
#include "database/transaction.h"
