#pragma once
// A transaction as a scope: begun by the constructor, committed by commit(), rolled back by
// the destructor when commit() was not reached (an exception, an early return).
//
// Inside another transaction of the same connection it becomes a savepoint: its rollback
// undoes only its own changes, its commit keeps them for the outer transaction to commit.
// See database/sqlite.h for the whole layer.
#include <cstdint>
#include <string>

namespace vvd::db {

class Connection;

class Transaction {
public:
  enum class Kind {
    Immediate,  // takes the write lock at once: the kind for every writer
    Deferred    // takes locks on first use: for a run of reads that must see one state
  };

  explicit Transaction(Connection& connection, Kind kind = Kind::Immediate);
  ~Transaction();  // rolls back when still open; never throws
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Makes the changes permanent (or, as a savepoint, part of the outer transaction).
  // Throws DatabaseError; the transaction is then rolled back.
  void commit();
  // Undoes the changes now.
  void rollback();
  bool isOpen() const noexcept { return open_; }

private:
  void rollbackNoThrow() noexcept;

  Connection& connection_;
  std::string savepoint_;  // empty for a top-level transaction
  bool open_ = false;
};

}  // namespace vvd::db
