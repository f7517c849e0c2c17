/*
 * Checks that a dictionary finds each record by its key, keeps the records in the order of
 * insertion and can be used again after clearing. Binary keys test growth and order with thousands
 * of records, text keys test unusual lengths and near-equal strings.
 */
#include "storage/record_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vvd {
namespace {

// Writes both words lowest byte first. Key(7, 977) has 7 in byte 0 and, as 977 is 0x3D1, D1 in
// byte 8 and 03 in byte 9.
tBinaryKey<16> Key(std::uint64_t a, std::uint64_t b = 0) {
  tBinaryKey<16> key;
  for (int i = 0; i < 8; ++i) {
    key.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (8 * i));
    key.bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  return key;
}

TEST(RecordDictionary, FindsWhatWasFiledInCreationOrder) {
  tRecordDictionary<tBinaryKey<16>, int> dictionary;
  EXPECT_EQ(dictionary.find(Key(1)), nullptr);
  // Keys that differ only in their second word, and many enough to grow the table often.
  for (int i = 0; i < 5000; ++i) dictionary.insert(Key(7, static_cast<std::uint64_t>(i) * 977), i);
  ASSERT_EQ(dictionary.size(), 5000U);
  for (int i = 0; i < 5000; i += 37) {
    int* value = dictionary.find(Key(7, static_cast<std::uint64_t>(i) * 977));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, i);
  }
  // The second words are multiples of 977, so 1 was never inserted.
  EXPECT_EQ(dictionary.find(Key(7, 1)), nullptr);
  EXPECT_EQ(dictionary.find(Key(8, 0)), nullptr);
  int expected = 0;
  // Growing the table must not disturb the order: values come out as 0, 1, 2 and so on.
  for (const int value : dictionary) EXPECT_EQ(value, expected++);
  EXPECT_EQ(dictionary.keyAt(3), Key(7, 3 * 977));

  // Changed in place.
  *dictionary.find(Key(7, 0)) = -1;
  // Position and key lead to the same stored value, not to copies.
  EXPECT_EQ(dictionary.at(0), -1);

  dictionary.clear();
  EXPECT_TRUE(dictionary.empty());
  EXPECT_EQ(dictionary.find(Key(7, 0)), nullptr);
  dictionary.insert(Key(7, 0), 3);
  EXPECT_EQ(*dictionary.find(Key(7, 0)), 3);
}

TEST(RecordDictionary, TextKeys) {
  tRecordDictionary<std::string, std::string> dictionary;
  // Includes the empty key, lengths of 8 and 9, and two long keys that differ only in their last
  // character.
  const std::vector<std::string> keys = {"", "a", "ab.cde-1-1:192.0.2.7-0", "ab.cde-1-1:192.0.2.7-3", "12345678",
                                         "123456789"};
  for (const auto& key : keys) dictionary.insert(key, key + "!");
  for (const auto& key : keys) {
    const std::string* value = dictionary.find(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(*value, key + "!");
  }
  EXPECT_EQ(dictionary.find("ab.cde-1-1:192.0.2.7-1"), nullptr);
}

}  // namespace
}  // namespace vvd
