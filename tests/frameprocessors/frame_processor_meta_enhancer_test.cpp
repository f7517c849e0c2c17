// The metadata enhancer stage: which frames get an alert's comment.
#include "frameprocessors/frame_processor_meta_enhancer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frameprocessors/process_chain.h"
#include "parser/frame_builder.h"
#include "support/test_frames.h"

namespace vvd {
namespace {

using test::Bytes;
using test::FrameBuilder;

// Fills in just the packet bytes and leaves the rest of the spec at its defaults, so what decides
// a match in these tests is the content of the packet.
std::unique_ptr<tRawFrame> Frame(const Bytes& bytes) {
  test::TestFrameSpec spec;
  spec.bytes = bytes;
  return test::MakeTestFrame(spec);
}

struct TcpSpec {
  test::IPv4Bytes source{10, 0, 0, 1};
  test::IPv4Bytes destination{10, 0, 0, 2};
  std::uint16_t sourcePort = 49152;
  std::uint16_t destinationPort = 80;
  std::uint32_t sequence = 1000;
  std::uint16_t flags = test::kTcpPsh | test::kTcpAck;
  Bytes payload = {1, 2, 3, 4};
};

Bytes Tcp4(const TcpSpec& spec) {
  return FrameBuilder()
      .ethernet()
      .ipv4({.source = spec.source, .destination = spec.destination})
      .tcp({.sourcePort = spec.sourcePort, .destinationPort = spec.destinationPort, .sequence = spec.sequence,
            .flags = spec.flags})
      .payload(spec.payload)
      .build();
}

// Builds an IPv4 entry; the IPv6 test fills its entries by hand. The TCP tests tell segments apart
// by sequence and pass 0 as ipid, while the UDP and ICMP entries carry an ipid and pass 0 as
// sequence.
tMetaDataEntry Entry(std::string_view source, std::string_view destination, tLayer4Protocol protocol,
                     std::uint32_t sequence, std::uint16_t ipid, std::string comment, std::int32_t sid = 2000) {
  tMetaDataEntry entry;
  entry.IPVersion = 4;
  entry.IPv4SocketPair.Source.initialize(source);
  entry.IPv4SocketPair.Destination.initialize(destination);
  entry.Layer4Protocol = protocol;
  entry.TCPSequenceNumber = sequence;
  entry.IPID = ipid;
  entry.RuleDetails.sid = sid;
  entry.RuleDetails.Comment = std::move(comment);
  return entry;
}

// A chain of the stage alone; Push gives the comment lines of the frame that came out.
struct EnhancerChain {
  explicit EnhancerChain(const tMetaDataSet& set) {
    auto stage = std::make_unique<tFrameProcessorMetaEnhancer>("MetaEnhancer", set);
    // The raw pointer has to be taken before the move, because the chain owns the stage from then
    // on. It stays valid as long as the chain member lives.
    enhancer = stage.get();
    chain.AddProcessor(std::move(stage));
  }
  std::vector<std::string> Push(const Bytes& bytes) {
    const auto out = chain.ProcessFrameThroughStub(Frame(bytes));
    // An empty comment list means "passed without a match", so a dropped frame must not look like
    // one. Throwing makes the test fail instead.
    if (!out) throw std::runtime_error("the enhancer dropped a frame");
    return out->Commentlist();
  }
  tProcessChain chain;
  tFrameProcessorMetaEnhancer* enhancer = nullptr;
};

using Comments = std::vector<std::string>;

TEST(MetaEnhancer, BothDirectionsOfTheAlertedSegmentMatch) {
  EnhancerChain chain({Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 1000, 0, "1:2000:1 - alert")});
  EXPECT_EQ(chain.Push(Tcp4({})), Comments{"1:2000:1 - alert"});
  // The same segment with its ends swapped still carries sequence 1000, so the address pair is
  // matched without regard to direction.
  EXPECT_EQ(chain.Push(Tcp4({.source = {10, 0, 0, 2}, .destination = {10, 0, 0, 1}, .sourcePort = 80, .destinationPort = 49152})),
            Comments{"1:2000:1 - alert"});
  // This frame and the next each differ from the entry in one value, the sequence number here and
  // the destination port there. Either is enough to lose the match.
  EXPECT_EQ(chain.Push(Tcp4({.sequence = 1001})), Comments{});
  EXPECT_EQ(chain.Push(Tcp4({.destinationPort = 81})), Comments{});
  // Two of the four frames matched, but all four count as passed: a frame without a match still
  // goes on.
  EXPECT_EQ(chain.enhancer->MetaInfoMatchCount(), 2);
  EXPECT_EQ(chain.enhancer->FramesPassed(), 4);
}

TEST(MetaEnhancer, PureAcknowledgementsAreNotAnnotated) {
  EnhancerChain chain({Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 1000, 0, "seen")});
  // All four segments here have the entry's address pair and sequence 1000, so flags and payload
  // alone decide. With ACK set and no payload there is no comment, even if SYN is set too. A bare
  // SYN gets it, and so does an ACK carrying a single byte.
  EXPECT_EQ(chain.Push(Tcp4({.flags = test::kTcpAck, .payload = {}})), Comments{});
  EXPECT_EQ(chain.Push(Tcp4({.flags = test::kTcpSyn | test::kTcpAck, .payload = {}})), Comments{});
  EXPECT_EQ(chain.Push(Tcp4({.flags = test::kTcpSyn, .payload = {}})), Comments{"seen"});
  EXPECT_EQ(chain.Push(Tcp4({.flags = test::kTcpAck, .payload = {9}})), Comments{"seen"});
}

TEST(MetaEnhancer, TheFirstEntryOfAKeyWinsWhateverItsRule) {
  // The second entry is the first with its ends swapped, so both have the same key and the later
  // one is left out although its sid differs. The third repeats sid 100 but has sequence 2000,
  // which makes it a key of its own. That leaves two entries out of three.
  EnhancerChain chain({Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 1000, 0, "first", 100),
                       Entry("10.0.0.2:80", "10.0.0.1:49152", l4TCP, 1000, 0, "second", 200),
                       Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 2000, 0, "other segment", 100)});
  EXPECT_EQ(chain.enhancer->MetaDataCount(), 2);
  EXPECT_EQ(chain.Push(Tcp4({})), Comments{"first"});
  EXPECT_EQ(chain.Push(Tcp4({.sequence = 2000})), Comments{"other segment"});
}

// With the separators of the addresses and ports removed, both pairs would read "10001180".
TEST(MetaEnhancer, APairThatOnlyLooksAlikeWithoutSeparatorsDoesNotMatch) {
  EnhancerChain chain({Entry("1.0.0.11:80", "192.168.0.1:443", l4TCP, 1000, 0, "alert")});
  EXPECT_EQ(chain.Push(Tcp4({.source = {10, 0, 0, 1}, .destination = {192, 168, 0, 1}, .sourcePort = 180,
                             .destinationPort = 443})),
            Comments{});
  // The counterpart of the check above: the entry's own pair does get the comment, so the empty
  // result there does not come from an entry that could not be matched at all.
  EXPECT_EQ(chain.Push(Tcp4({.source = {1, 0, 0, 11}, .destination = {192, 168, 0, 1}, .sourcePort = 80,
                             .destinationPort = 443})),
            Comments{"alert"});
}

TEST(MetaEnhancer, OtherProtocolsMatchByIPIdentification) {
  EnhancerChain chain({Entry("10.0.0.1:40000", "10.0.0.2:53", l4UDP, 0, 0x1234, "udp"),
                       Entry("10.0.0.1", "10.0.0.2", l4ICMP, 0, 0x4321, "icmp"),
                       Entry("10.0.0.1:1", "10.0.0.2:2", l4unknown, 0, 0x1234, "never")});
  // The entry of unknown protocol is not taken into the set, which leaves the UDP and the ICMP
  // entry.
  EXPECT_EQ(chain.enhancer->MetaDataCount(), 2);
  // Travels from port 53 back to port 40000, against the direction of the entry, so UDP pairs are
  // matched both ways as well.
  const Bytes udp = FrameBuilder()
                        .ethernet()
                        .ipv4({.source = {10, 0, 0, 2}, .destination = {10, 0, 0, 1}, .identification = 0x1234})
                        .udp({.sourcePort = 53, .destinationPort = 40000})
                        .payload({1, 2})
                        .build();
  EXPECT_EQ(chain.Push(udp), Comments{"udp"});
  const Bytes icmp = FrameBuilder()
                         .ethernet()
                         .ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}, .identification = 0x4321})
                         .icmpv4()
                         .build();
  EXPECT_EQ(chain.Push(icmp), Comments{"icmp"});
  // Same addresses and protocol as the ICMP entry, but the identification is one higher, 0x4322
  // instead of 0x4321.
  const Bytes otherId = FrameBuilder()
                            .ethernet()
                            .ipv4({.source = {10, 0, 0, 1}, .destination = {10, 0, 0, 2}, .identification = 0x4322})
                            .icmpv4()
                            .build();
  EXPECT_EQ(chain.Push(otherId), Comments{});
}

TEST(MetaEnhancer, IPv6FramesAndFramesWithoutIP) {
  tMetaDataEntry v6;
  v6.IPVersion = 6;
  v6.IPv6SocketPair.Source.initialize("[2001:db8::1]:40000");
  v6.IPv6SocketPair.Destination.initialize("[2001:db8::2]:80");
  v6.Layer4Protocol = l4TCP;
  v6.TCPSequenceNumber = 1000;
  v6.RuleDetails.Comment = "v6";
  // An entry of the empty IPv6 pair: what a frame without IP would key to if it were looked up.
  tMetaDataEntry empty;
  empty.IPVersion = 6;
  empty.Layer4Protocol = l4Any;
  empty.RuleDetails.Comment = "no IP";
  EnhancerChain chain({v6, empty});
  // No addresses or ports are given, so the builder's defaults must agree with the pair of the v6
  // entry. Changing either side alone breaks this match.
  const Bytes tcp6 = FrameBuilder().ethernet().ipv6().tcp({.sequence = 1000, .flags = test::kTcpPsh}).payload({1}).build();
  EXPECT_EQ(chain.Push(tcp6), Comments{"v6"});
  const Bytes arp = FrameBuilder().ethernet({.type = 0x0806}).raw(Bytes(28, 0)).build();
  EXPECT_EQ(chain.Push(arp), Comments{});
}

TEST(MetaEnhancer, TellsEachMatchAndKeepsTheLast) {
  EnhancerChain chain({Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 1000, 0, "a"),
                       Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 2000, 0, "b")});
  std::vector<std::string> told;
  chain.enhancer->setOnMetaInfoEnhance([&](tFrameProcessorMetaEnhancer&, std::int32_t size, std::int32_t count,
                                           const tMetaDataEntry& entry) {
    // Writes the size of the set, the number of matches so far and the comment of the entry: "2/1
    // a" is the first match in a set of two.
    told.push_back(std::to_string(size) + "/" + std::to_string(count) + " " + entry.RuleDetails.Comment);
  });
  // Before the first match there is still an entry to read, one with an empty comment.
  EXPECT_EQ(chain.enhancer->MetaInfoLastMatch().RuleDetails.Comment, "");
  chain.Push(Tcp4({}));
  // Sequence 5 belongs to neither entry: the handler is not called, and the next match is counted
  // as 2, not 3.
  chain.Push(Tcp4({.sequence = 5}));
  chain.Push(Tcp4({.sequence = 2000}));
  EXPECT_EQ(told, (std::vector<std::string>{"2/1 a", "2/2 b"}));
  EXPECT_EQ(chain.enhancer->MetaInfoLastMatch().RuleDetails.Comment, "b");
}

// The stage uses the chain's parse and passes the frame itself on.
TEST(MetaEnhancer, SharesTheParseAndPassesTheSameFrame) {
  tProcessChain chain;
  chain.AddProcessor(
      std::make_unique<tFrameProcessorMetaEnhancer>("MetaEnhancer", tMetaDataSet{Entry("10.0.0.1:49152", "10.0.0.2:80", l4TCP, 1000, 0, "a")}));
  const tRawFrame* seen = nullptr;
  std::int64_t parses = -1;
  class After : public tFrameProcessor {
  public:
    After(const tRawFrame*& seen, std::int64_t& parses) : tFrameProcessor("After"), seen_(seen), parses_(parses) {}

  protected:
    tFrameVerdict GetProcessedFrame(tFrameContext& context) override {
      context.Parse(ppmUpToLayer3);
      seen_ = &context.Frame();
      parses_ = context.ParseCount();
      return fvPassOn;
    }

  private:
    const tRawFrame*& seen_;
    std::int64_t& parses_;
  };
  chain.AddProcessor(std::make_unique<After>(seen, parses));
  auto frame = Frame(Tcp4({}));
  // Ownership moves into the chain below, so the address is kept for comparison. Getting the same
  // address back together with the comment "a" shows that the comment is written into the pushed
  // frame and not into a copy.
  const tRawFrame* original = frame.get();
  const auto out = chain.ProcessFrameThroughStub(std::move(frame));
  EXPECT_EQ(seen, original);
  EXPECT_EQ(out.get(), original);
  EXPECT_EQ(parses, 1);
  EXPECT_EQ(out->Commentlist(), Comments{"a"});
}

TEST(MetaEnhancer, AnEmptySetPassesFramesUnparsed) {
  tProcessChain chain;
  chain.AddProcessor(std::make_unique<tFrameProcessorMetaEnhancer>("MetaEnhancer", tMetaDataSet{}));
  // Starts at -1 so that the expected 0 can come only from the probe having run.
  std::int64_t parses = -1;
  class Probe : public tFrameProcessor {
  public:
    explicit Probe(std::int64_t& parses) : tFrameProcessor("Probe"), parses_(parses) {}

  protected:
    tFrameVerdict GetProcessedFrame(tFrameContext& context) override {
      parses_ = context.ParseCount();
      return fvPassOn;
    }

  private:
    std::int64_t& parses_;
  };
  chain.AddProcessor(std::make_unique<Probe>(parses));
  const auto out = chain.ProcessFrameThroughStub(Frame(Tcp4({})));
  // The stub gives back null for a dropped frame, so this checks that a stage with nothing to look
  // up still passes frames on.
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(parses, 0);
}

}  // namespace
}  // namespace vvd
