// The storage's hot path: a frame whose records all exist costs no heap allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "storage/conversation_storage.h"
#include "storage_test_support.h"

// Counts the allocations made while a test asks for it.
namespace {
bool gCountAllocations = false;
long gAllocations = 0;
}  // namespace

// Out of line as well, so that the compiler does not pair the inlined malloc with a delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (gCountAllocations) ++gAllocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Kept out of line: inlined, the compiler pairs the free() with operator new and warns.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace vvd {
namespace {

using test::FrameBuilder;

TEST(ConversationStorageAllocation, KnownRecordsCostNothing) {
  const test::IPv6Bytes one{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const test::IPv6Bytes two{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  std::vector<std::unique_ptr<tRawFrame>> frames;
  frames.push_back(test::MakeFrame(FrameBuilder().ethernet().ipv4().tcp().payload("x").build()));
  frames.push_back(test::MakeFrame(
      FrameBuilder().ethernet().ipv4({.source = {198, 51, 100, 2}, .destination = {192, 0, 2, 1}}).tcp({.sourcePort = 80, .destinationPort = 40000}).build()));
  frames.push_back(test::MakeFrame(FrameBuilder().ethernet().ipv6({.source = one, .destination = two}).udp({.destinationPort = 9}).build()));
  frames.push_back(test::MakeFrame(FrameBuilder().ethernet().vlan().ipv4({.options = {1, 1, 1, 0}}).tcp().padTo(90).build()));

  tConversationStorage storage;
  storage.setCurrentFileIndex(1);
  for (const auto& frame : frames) ASSERT_TRUE(storage.AddFrame(*frame));

  gAllocations = 0;
  gCountAllocations = true;
  for (int round = 0; round < 3; ++round)
    for (const auto& frame : frames) storage.AddFrame(*frame);
  gCountAllocations = false;
  EXPECT_EQ(gAllocations, 0);
  // The first, second and last frame are one flow (the last frame in another VLAN).
  EXPECT_EQ(storage.TCPConversations().at(0).FramesSrcToDst, 8);
  EXPECT_EQ(storage.TCPConversations().at(0).FramesDstToSrc, 4);
}

TEST(ConversationStorageAllocation, KnownNamesCostNoStorageBlock) {
  // The DNS parser keeps its records in lists of its own; the storage adds nothing for a name
  // it already holds.
  const auto query = test::MakeFrame(FrameBuilder()
                                         .ethernet()
                                         .ipv4()
                                         .udp({.destinationPort = 53})
                                         .payload(test::DnsMessage(false, 0, {{"a.example", 1}}))
                                         .build());
  tConversationStorage storage;
  ASSERT_TRUE(storage.AddFrame(*query));
  ASSERT_TRUE(storage.AddFrame(*query));
  tParseMaster master;
  master.parseFrame(*query, ppmParseAll);
  master.parseFrame(*query, ppmParseAll);

  gAllocations = 0;
  gCountAllocations = true;
  master.parseFrame(*query, ppmParseAll);
  gCountAllocations = false;
  const long parserOnly = gAllocations;

  gAllocations = 0;
  gCountAllocations = true;
  storage.AddFrame(*query);
  gCountAllocations = false;
  EXPECT_EQ(gAllocations, parserOnly);
  EXPECT_EQ(storage.NameResolutions().at(0).FrameCount, 3);
}

}  // namespace
}  // namespace vvd
