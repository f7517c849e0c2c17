#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "database/sqlite.h"

namespace vvd::db {
namespace {

class TransactionTest : public testing::Test {
protected:
  TransactionTest() : db_(std::string(Connection::kMemory)) { db_.execute("CREATE TABLE t (x INTEGER);"); }
  std::int64_t Count() { return db_.queryInt64("SELECT count(*) FROM t;"); }
  void Insert(int value) { db_.prepare("INSERT INTO t VALUES (:x);").bind("x", value).execute(); }

  Connection db_;
};

TEST_F(TransactionTest, CommitKeepsLeavingWithoutCommitRollsBack) {
  {
    Transaction transaction(db_);
    EXPECT_TRUE(db_.inTransaction());
    Insert(1);
    transaction.commit();
    EXPECT_FALSE(transaction.isOpen());
  }
  EXPECT_FALSE(db_.inTransaction());
  EXPECT_EQ(Count(), 1);
  {
    Transaction transaction(db_);
    Insert(2);
  }
  EXPECT_EQ(Count(), 1);
  EXPECT_THROW(
      {
        Transaction transaction(db_);
        Insert(3);
        throw std::runtime_error("failure in the middle of a batch");
      },
      std::runtime_error);
  EXPECT_EQ(Count(), 1);
  EXPECT_FALSE(db_.inTransaction());
}

TEST_F(TransactionTest, NestedScopesAreSavepoints) {
  Transaction outer(db_);
  Insert(1);
  {
    Transaction inner(db_);
    Insert(2);
  }  // only the inner change goes
  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(db_.inTransaction());
  {
    Transaction inner(db_);
    Insert(3);
    inner.commit();
  }
  EXPECT_TRUE(db_.inTransaction());
  outer.commit();
  EXPECT_EQ(db_.queryInt64("SELECT sum(x) FROM t;"), 4);
}

TEST_F(TransactionTest, BatchInsertWithOneStatement) {
  constexpr int kRows = 20'000;
  Transaction transaction(db_);
  Statement insert = db_.prepare("INSERT INTO t (x) VALUES (:x);");
  for (int i = 1; i <= kRows; ++i) {
    insert.bind("x", i);
    insert.execute();
  }
  transaction.commit();
  EXPECT_EQ(Count(), kRows);
  EXPECT_EQ(db_.queryInt64("SELECT sum(x) FROM t;"), std::int64_t{kRows} * (kRows + 1) / 2);
}

TEST_F(TransactionTest, ExplicitRollbackAndCommitAfterwards) {
  Transaction transaction(db_);
  Insert(1);
  transaction.rollback();
  EXPECT_EQ(Count(), 0);
  EXPECT_FALSE(db_.inTransaction());
  EXPECT_THROW(transaction.commit(), DatabaseError);
}

}  // namespace
}  // namespace vvd::db
