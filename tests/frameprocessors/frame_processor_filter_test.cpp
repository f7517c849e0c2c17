// The filter stage: which frames pass, with which label, and how the filters are looked up.
#include "frameprocessors/frame_processor_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/log.h"
#include "filters/filter_test_support.h"
#include "frameprocessors/process_chain.h"
#include "parser/frame_builder.h"
#include "support/test_frames.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::Bytes;
using test::FrameBuilder;
using test::MacPart;
using test::PortPart;
using test::TCPPart;
using test::V4;
using test::V4Part;

const Bytes kGRE = {0x00, 0x00, 0x08, 0x00};  // no flags, IPv4 inside
constexpr const char* kDefaultSourceMac = "00:66:77:88:99:AA";  // the frame builder's

std::unique_ptr<tRawFrame> Frame(const Bytes& bytes, std::uint64_t index = 1) {
  test::TestFrameSpec spec;
  spec.frameIndex = index;
  spec.bytes = bytes;
  return test::MakeTestFrame(spec);
}

Bytes Tcp4(test::IPv4Bytes source, test::IPv4Bytes destination, std::uint16_t sourcePort, std::uint16_t destinationPort,
           test::MacBytes mac = {0x00, 0x66, 0x77, 0x88, 0x99, 0xAA}, std::uint16_t flags = test::kTcpAck) {
  return FrameBuilder()
      .ethernet({.source = mac})
      .ipv4({.source = source, .destination = destination})
      .tcp({.sourcePort = sourcePort, .destinationPort = destinationPort, .flags = flags})
      .build();
}

// A TCP conversation between 10.0.x.y:1024+n and 192.168.0.1:443.
tFrameFilter Conversation(std::uint32_t n, std::string label) {
  tFrameFilter filter;
  tIPv4Address client;
  client.ValueAsLong = 0x0A000000u + n;
  filter.IPv4Filter = V4Part(fsBoth, client, V4("192.168.0.1"));
  filter.PortFilter = PortPart(l4TCP, fsBoth, static_cast<std::int32_t>(1024 + n), 443);
  filter.FilterLabel = std::move(label);
  return filter;
}

test::IPv4Bytes ClientOf(std::uint32_t n) {
  const std::uint32_t value = 0x0A000000u + n;
  return {10, static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// A chain of the stage alone, ending in the stub that catches what passes.
struct StageChain {
  explicit StageChain(std::unique_ptr<tFrameProcessorFilter> stage) : filter(*stage) {
    chain.AddProcessor(std::move(stage));
  }
  // The label of the frame that passed; "dropped" when the stage dropped it.
  std::string Push(const Bytes& bytes, std::uint64_t index = 1) {
    const auto out = chain.ProcessFrameThroughStub(Frame(bytes, index));
    return out ? out->FilterLabel() : "dropped";
  }
  tProcessChain chain;
  tFrameProcessorFilter& filter;
};

tFilterSet SetOf(std::initializer_list<tFrameFilter> filters) {
  tFilterSet set;
  for (const auto& filter : filters) set.AddFilter(filter);
  return set;
}

TEST(FilterStage, ConversationsAreLookedUpAndOtherFiltersTriedOnAMiss) {
  tFilterSet set;
  for (std::uint32_t n = 0; n < 10'000; ++n) set.AddFilter(Conversation(n, "conversation " + std::to_string(n)));
  tFrameFilter mac;
  mac.MACFilter = MacPart(fsSource, kDefaultSourceMac);
  mac.FilterLabel = "mac";
  set.AddFilter(mac);
  StageChain s(std::make_unique<tFrameProcessorFilter>("FilterSet", set, false));
  EXPECT_EQ(s.filter.TupleFilterCount(), 10'000);
  EXPECT_EQ(s.filter.OtherFilterCount(), 1);
  EXPECT_FALSE(s.filter.OnlyTupleFilters());

  // The frame would match the MAC filter too: the lookup comes first.
  EXPECT_EQ(s.Push(Tcp4(ClientOf(1234), {192, 168, 0, 1}, 1024 + 1234, 443)), "conversation 1234");
  EXPECT_EQ(s.Push(Tcp4({192, 168, 0, 1}, ClientOf(9999), 443, 1024 + 9999)), "conversation 9999");
  EXPECT_EQ(s.filter.Statistics().TupleHits, 2);
  // No conversation: the MAC filter decides.
  EXPECT_EQ(s.Push(Tcp4(ClientOf(1234), {192, 168, 0, 1}, 1024, 443)), "mac");
  EXPECT_EQ(s.Push(Tcp4(ClientOf(1), {192, 168, 0, 1}, 1026, 443, {0x02, 0, 0, 0, 0, 9})), "dropped");
  const tFilterStatistics& statistics = s.filter.Statistics();
  EXPECT_EQ(statistics.TotalCompares, 4);
  EXPECT_EQ(statistics.TotalHits, 3);
  EXPECT_EQ(statistics.TotalMisses, 1);
  EXPECT_EQ(statistics.TupleHits, 2);
  EXPECT_EQ(s.filter.FramesPassed(), 3);
  EXPECT_EQ(s.filter.FramesFiltered(), 1);
}

TEST(FilterStage, TunnelledFrameMatchesByItsInnerFlow) {
  StageChain s(std::make_unique<tFrameProcessorFilter>("FilterSet", SetOf({Conversation(5, "inner")}), false));
  const Bytes gre = FrameBuilder()
                        .ethernet()
                        .ipv4({.source = {1, 1, 1, 1}, .destination = {2, 2, 2, 2}})
                        .raw({.bytes = kGRE, .ipProtocol = 47})
                        .ipv4({.source = ClientOf(5), .destination = {192, 168, 0, 1}})
                        .tcp({.sourcePort = 1029, .destinationPort = 443})
                        .build();
  EXPECT_EQ(s.Push(gre), "inner");
  EXPECT_EQ(s.filter.Statistics().TupleHits, 1);
}

// Two filters of one flow that differ as filters (their pairs written the other way round):
// frames get the label of the first in set order.
TEST(FilterStage, FirstFilterOfAFlowGivesTheLabel) {
  tFrameFilter forward = Conversation(7, "forward");
  tFrameFilter backward = forward;
  std::swap(backward.IPv4Filter.SourceAddress, backward.IPv4Filter.DestinationAddress);
  std::swap(backward.PortFilter.SourcePort, backward.PortFilter.DestinationPort);
  backward.FilterLabel = "backward";
  const tFilterSet set = SetOf({forward, backward});
  ASSERT_EQ(set.count(), 2);
  tFilterSet walk = set;
  const std::string first = walk.getFirst().FilterLabel;
  StageChain s(std::make_unique<tFrameProcessorFilter>("FilterSet", set, false));
  EXPECT_EQ(s.filter.TupleFilterCount(), 1);
  EXPECT_EQ(s.Push(Tcp4(ClientOf(7), {192, 168, 0, 1}, 1031, 443)), first);
  EXPECT_EQ(s.Push(Tcp4({192, 168, 0, 1}, ClientOf(7), 443, 1031)), first);
}

TEST(FilterStage, EmptySetPassesOrDropsEverything) {
  StageChain accept(std::make_unique<tFrameProcessorFilter>("FilterSet", true));
  StageChain discard(std::make_unique<tFrameProcessorFilter>("FilterSet", tFilterSet{}, false));
  for (std::uint64_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(accept.Push(Tcp4(ClientOf(1), {192, 168, 0, 1}, 1, 2), i), "");
    EXPECT_EQ(discard.Push(Tcp4(ClientOf(1), {192, 168, 0, 1}, 1, 2), i), "dropped");
  }
  EXPECT_EQ(accept.filter.FramesPassed(), 3);
  EXPECT_EQ(discard.filter.FramesFiltered(), 3);
  EXPECT_TRUE(discard.chain.FrameWasDiscarded());
  EXPECT_EQ(discard.filter.Statistics().TotalCompares, 0);
}

// Filters a flow lookup would get wrong are tried part by part.
TEST(FilterStage, OnlyExactConversationsAreLookedUp) {
  tFrameFilter subnets = Conversation(0, "subnets");
  subnets.IPv4Filter.SourceAddress = V4("10.0.0.0", 8);
  tFrameFilter withMac = Conversation(1, "with MAC");
  withMac.MACFilter = MacPart(fsAny, "02:00:00:00:00:01");
  tFrameFilter withFlags = Conversation(2, "with SYN");
  withFlags.TCPFilter = TCPPart({tcpSYN});
  tFrameFilter portsIgnored = Conversation(3, "ports ignored");
  portsIgnored.PortFilter.PortFilterType = ftIgnore;
  portsIgnored.IPv4Filter.SourceAddress = V4("10.0.0.3");
  portsIgnored.IPv4Filter.DestinationAddress = V4("192.168.9.9");
  StageChain s(std::make_unique<tFrameProcessorFilter>("FilterSet", SetOf({subnets, withMac, withFlags, portsIgnored}), false));
  EXPECT_EQ(s.filter.TupleFilterCount(), 0);
  EXPECT_EQ(s.filter.OtherFilterCount(), 4);

  EXPECT_EQ(s.Push(Tcp4({10, 9, 8, 7}, {192, 168, 0, 1}, 1024, 443)), "subnets");
  // The flow of "with MAC" from another MAC address is not its frame.
  EXPECT_EQ(s.Push(Tcp4(ClientOf(1), {192, 168, 0, 1}, 1025, 443)), "dropped");
  EXPECT_EQ(s.Push(Tcp4(ClientOf(1), {192, 168, 0, 1}, 1025, 443, {0x02, 0, 0, 0, 0, 1})), "with MAC");
  // Port pair or flag: a SYN of the same hosts on other ports passes.
  EXPECT_EQ(s.Push(Tcp4(ClientOf(2), {192, 168, 0, 1}, 5555, 80, {0x00, 0x66, 0x77, 0x88, 0x99, 0xAA}, test::kTcpSyn)),
            "with SYN");
  EXPECT_EQ(s.Push(Tcp4({192, 168, 9, 9}, {10, 0, 0, 3}, 1, 2)), "ports ignored");
  EXPECT_EQ(s.filter.Statistics().TupleHits, 0);
}

TEST(FilterStage, ParseGoesAsDeepAsTheFiltersNeed) {
  tFrameFilter mac;
  mac.MACFilter = MacPart(fsAny, kDefaultSourceMac);
  tFrameFilter host;
  host.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
  tFrameFilter port;
  port.PortFilter = PortPart(l4TCP, fsAny, 80);

  tFrameProcessorFilter stage("FilterSet", SetOf({mac}), false);
  EXPECT_EQ(stage.ParseMode(), ppmUpToLayer2);
  stage.AddFilter(host);
  EXPECT_EQ(stage.ParseMode(), ppmUpToLayer3);
  stage.AddFilter(port);
  EXPECT_EQ(stage.ParseMode(), ppmUpToLayer4);
  EXPECT_EQ(stage.FilterCount(), 3);
  stage.setAutoLimitParser(false);
  EXPECT_EQ(stage.ParseMode(), ppmParseAll);

  // A set of MAC filters alone matches on a parse up to layer 2.
  tParseProcessMode seen = ppmParseAll;
  auto onlyMac = std::make_unique<tFrameProcessorFilter>("FilterSet", SetOf({mac}), false);
  tProcessChain chain;
  class ModeProbe : public tFrameProcessor {
  public:
    explicit ModeProbe(tParseProcessMode& seen) : tFrameProcessor("probe"), seen_(seen) {}

  protected:
    tFrameVerdict GetProcessedFrame(tFrameContext& context) override {
      seen_ = context.HasParse() ? context.ParseMode() : ppmParseAll;
      return fvPassOn;
    }

  private:
    tParseProcessMode& seen_;
  };
  chain.AddProcessor(std::make_unique<ModeProbe>(seen));
  chain.AddProcessor(std::move(onlyMac));
  chain.ProcessFrame(Frame(Tcp4(ClientOf(1), {192, 168, 0, 1}, 1, 2)));
  EXPECT_FALSE(chain.FrameWasDiscarded());
  EXPECT_EQ(seen, ppmUpToLayer2);
}

TEST(FilterStage, AddingAFilterKeepsTheLookupInStep) {
  tFrameProcessorFilter stage("FilterSet", true);
  stage.AddFilter(Conversation(1, "one"));
  stage.AddFilter(Conversation(1, "again"));  // the set holds it already
  stage.AddFilter(tFrameFilter{});            // unspecified
  EXPECT_EQ(stage.FilterCount(), 1);
  EXPECT_EQ(stage.TupleFilterCount(), 1);
  EXPECT_EQ(stage.OtherFilterCount(), 0);
  // A new set replaces the old one and its lookup.
  stage.SetFilterList(SetOf({Conversation(2, "two"), Conversation(3, "three")}));
  EXPECT_EQ(stage.FilterCount(), 2);
  EXPECT_EQ(stage.TupleFilterCount(), 2);
  EXPECT_TRUE(stage.OnlyTupleFilters());
}

TEST(FilterStage, DebugLinesNameTheFrameAndEachPart) {
  test::TempDir dir;
  const std::string logFile = (dir / "filter.log").string();
  tFrameFilter host;
  host.IPv4Filter = V4Part(fsAny, V4("10.0.0.1"));
  host.FilterLabel = "host";
  {
    StageChain s(std::make_unique<tFrameProcessorFilter>("FilterSet", SetOf({host}), false));
    StageChain empty(std::make_unique<tFrameProcessorFilter>("FilterSet", true));
    log::Enable(logFile);
    s.Push(Tcp4(ClientOf(1), {192, 168, 0, 1}, 1, 2), 17);
    s.Push(Tcp4(ClientOf(2), {192, 168, 0, 1}, 1, 2), 18);
    empty.Push(Tcp4(ClientOf(2), {192, 168, 0, 1}, 1, 2), 19);
    log::Disable();
  }
  const std::string text = test::ReadFileBytes(logFile);
  for (const char* line :
       {"Frame #17 passed filter processor by filter match", "Frame #18 discarded by filter processor with no filter match",
        "Frame #19 passed filter processor because of emtpy list -> accept all", "Frame matches IPv4 filter: True",
        "Frame matches IPv4 filter: False", "Frame matches TCP or Port filter: True", "tFrameProcessorFilter.FrameMatchesFilter"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace vvd
