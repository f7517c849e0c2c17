// What a task writes keeps what its input holds: every frame's time to the nanosecond (the
// output declares the resolution of the input's interface), the frames of a link type with a
// pseudo-header whole enough for readers, and a valid file also for an input that declares no
// interface; an input cut inside its section header is named as unreadable input, never as a
// failure of the output; another capture put under the input's name while a task reads it is
// never mixed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "loader/pcap_builder.h"
#include "loader/pcapng_builder.h"
#include "loader/sniffer_cap_builder.h"
#include "loader/sniffer_enc_builder.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_bench.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::PcapBuilder;
using test::PcapngBuilder;
using test::PcapVariant;
using test::TaskBench;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kFirstSecond = 1'700'000'000;
// Parts of a second that microseconds cannot hold.
constexpr std::int64_t kParts[] = {575'718'995, 1, 999'999'999, 123'456'789};

std::string UdpFrame(std::uint16_t id) {
  const test::Bytes bytes =
      test::FrameBuilder().ethernet().ipv4({.identification = id}).udp().payload("fidelity").build();
  return std::string(bytes.begin(), bytes.end());
}

// The time of frame i (from 0) of the captures below, in nanoseconds since 1970.
std::int64_t FrameTime(std::size_t i) { return (kFirstSecond + static_cast<std::int64_t>(i)) * kSecond + kParts[i % 4]; }

std::string NanosecondPcap(PcapVariant variant) {
  PcapBuilder builder(variant, 1);
  for (std::size_t i = 0; i < 4; ++i)
    builder.add(static_cast<std::uint32_t>(FrameTime(i) / kSecond), static_cast<std::uint32_t>(FrameTime(i) % kSecond),
                UdpFrame(static_cast<std::uint16_t>(i)));
  return builder.bytes();
}

// Two sections, each with a microsecond interface and a nanosecond one, frames alternating
// between them (the microsecond frames at whole microseconds).
struct MixedPcapng {
  MixedPcapng() {
    std::size_t i = 0;
    for (int section = 0; section < 2; ++section) {
      builder.section();
      builder.interface(1, 65535, {PcapngBuilder::U8(9, 6)});
      builder.interface(1, 65535, {PcapngBuilder::U8(9, 9)});
      for (int k = 0; k < 4; ++k, ++i) {
        const bool nano = k % 2 == 1;
        const std::int64_t time = nano ? FrameTime(i) : FrameTime(i) / 1'000 * 1'000;
        builder.enhanced(nano ? 1 : 0, static_cast<std::uint64_t>(nano ? time : time / 1'000),
                         UdpFrame(static_cast<std::uint16_t>(i)));
        times.push_back(time);
      }
    }
  }
  PcapngBuilder builder;
  std::vector<std::int64_t> times;
};

// The times of every frame of every output file (files in name order), by the strict walker.
std::vector<std::int64_t> OutputTimes(const TaskBench& bench) {
  std::vector<std::int64_t> times;
  for (const std::string& name : bench.OutputNames()) {
    const test::WalkResult walked = test::WalkPcapng(test::ReadFileBytes(bench.Out() / name));
    EXPECT_EQ(walked.error, "") << name;
    for (const test::WalkedSection& section : walked.sections)
      for (const test::WalkedPacket& packet : section.packets) times.push_back(test::PacketNanoseconds(section, packet));
  }
  return times;
}

TEST(OutputTimes, EveryTaskKeepsEveryFramesNanoseconds) {
  test::ScopedTimeZone zone("Europe/Berlin");
  const MixedPcapng mixed;
  std::vector<std::int64_t> pcapTimes;
  for (std::size_t i = 0; i < 4; ++i) pcapTimes.push_back(FrameTime(i));
  struct Input {
    const char* name;
    std::string bytes;
    std::vector<std::int64_t> times;
  };
  const std::vector<Input> inputs = {
      {"nano.pcap", NanosecondPcap(PcapVariant::Nanosecond), pcapTimes},
      {"swapped-nano.pcap", NanosecondPcap(PcapVariant::NanosecondSwapped), pcapTimes},
      {"mixed.pcapng", mixed.builder.bytes(), mixed.times},
  };
  const std::vector<test::TaskCase> tasks = {
      test::AllTasks()[0], test::AllTasks()[1], test::AllTasks()[2], test::AllTasks()[3], test::AllTasks()[4],
      {"extract into one interface", [](TaskBench& bench) { return bench.Extract(immSingleIFace); }},
      {"extract into an interface each", [](TaskBench& bench) { return bench.Extract(immDistinctIFace); }},
      {"merge into one interface", [](TaskBench& bench) { return bench.Merge(immSingleIFace); }},
      {"merge into an interface each", [](TaskBench& bench) { return bench.Merge(immDistinctIFace); }},
  };
  for (const Input& input : inputs) {
    for (const test::TaskCase& task : tasks) {
      // Separation cuts a file of several sections into one file each, copying their bytes.
      if (test::Separating(task) && std::string(input.name).ends_with(".pcap")) continue;
      SCOPED_TRACE(std::string(input.name) + ", " + task.name);
      TaskBench bench(input.bytes, input.name);
      const test::Outcome outcome = task.run(bench);
      ASSERT_EQ(outcome.result, ecSuccess) << outcome.raised;
      EXPECT_EQ(OutputTimes(bench), input.times);
    }
  }
}

// The Sniffer formats count time in ticks that are no whole number of microseconds: every task
// keeps the time of each frame's ticks to the nanosecond (the part below it cut off, as the
// independent reader does), on interfaces that declare nanoseconds.
TEST(OutputTimes, EveryTaskKeepsTheNanosecondsOfSnifferTicks) {
  // ENC files hold local time: read in UTC it is the time written.
  test::ScopedTimeZone zone("UTC");
  const std::uint64_t ticks[] = {1, 1'193'001, 86'107'222'683, 99'999'999'999};

  // An NDIS capture on two channels with a clock of 1,193,000 ticks a second.
  test::CapHeader header;
  header.timeUnit = 1;
  header.channelCount = 2;
  test::SnifferCapBuilder cap(header);
  std::vector<std::int64_t> capTimes;
  for (std::size_t i = 0; i < std::size(ticks); ++i) {
    test::CapRecord record;
    record.timestamp = ticks[i];
    record.bytes = UdpFrame(static_cast<std::uint16_t>(i));
    record.channel = static_cast<std::uint8_t>(i % 2);
    cap.add(record);
    capTimes.push_back(std::int64_t{header.startSeconds} * kSecond +
                       static_cast<std::int64_t>(ticks[i] / 1'193'000 * 1'000'000'000 + ticks[i] % 1'193'000 * 1'000'000'000 / 1'193'000));
  }
  // An ENC capture with ticks of 838.096 nanoseconds, the second half a day later.
  test::SnifferEncBuilder enc;
  constexpr std::int64_t kEncStartDay = 1'490'832'000;  // the builder's 2017-03-30
  std::vector<std::int64_t> encTimes;
  for (std::size_t i = 0; i < std::size(ticks); ++i) {
    test::EncFrame frame;
    frame.ticks = ticks[i];
    frame.days = i < 2 ? 0 : 1;
    frame.bytes = UdpFrame(static_cast<std::uint16_t>(i));
    enc.addFrame(frame);
    encTimes.push_back((kEncStartDay + frame.days * 86'400) * kSecond + static_cast<std::int64_t>(ticks[i] * 838'096 / 1'000));
  }
  enc.addEnd();

  const std::vector<std::pair<std::string, std::string>> inputs = {{"ticks.cap", cap.bytes()}, {"ticks.enc", enc.bytes()}};
  const std::vector<std::vector<std::int64_t>> times = {capTimes, encTimes};
  const std::vector<test::TaskCase> tasks = {
      test::AllTasks()[0], test::AllTasks()[1], test::AllTasks()[2], test::AllTasks()[3],
      {"extract into one interface", [](TaskBench& bench) { return bench.Extract(immSingleIFace); }},
      {"merge into an interface each", [](TaskBench& bench) { return bench.Merge(immDistinctIFace); }},
  };
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    for (const test::TaskCase& task : tasks) {
      SCOPED_TRACE(inputs[k].first + ", " + task.name);
      TaskBench bench(inputs[k].second, inputs[k].first);
      const test::Outcome outcome = task.run(bench);
      ASSERT_EQ(outcome.result, ecSuccess) << outcome.raised;
      EXPECT_EQ(OutputTimes(bench), times[k]);
    }
  }
}

// A capture put under the input's name while a task reads it (a capture tool rotating its
// files) is not mixed in: every task writes the frames of the file as it was when the task
// opened it, and opens it once. The input was looked at when it was listed, as the file list
// does; the other capture has the same sections and blocks, of the same sizes, with other times.
TEST(ReplacedInput, EveryTaskWritesTheFramesTheFileHeldWhenTheTaskOpenedIt) {
  test::ScopedTimeZone zone("UTC");
  const auto capture = [](std::int64_t firstSecond, std::vector<std::int64_t>& times) {
    PcapngBuilder builder;
    for (int section = 0; section < 2; ++section) {
      builder.section();
      builder.interface(1, 65535, {PcapngBuilder::U8(9, 9)});
      for (int k = 0; k < 3; ++k) {
        const std::int64_t time = (firstSecond + section * 10 + k) * kSecond + kParts[k];
        builder.enhanced(0, static_cast<std::uint64_t>(time), UdpFrame(static_cast<std::uint16_t>(section * 3 + k)));
        times.push_back(time);
      }
    }
    return builder.bytes();
  };
  std::vector<std::int64_t> times;
  std::vector<std::int64_t> otherTimes;
  const std::string first = capture(kFirstSecond, times);
  const std::string other = capture(kFirstSecond + 1'000, otherTimes);
  ASSERT_EQ(first.size(), other.size());
  for (const test::TaskCase& task : test::AllTasks()) {
    SCOPED_TRACE(task.name);
    TaskBench bench(first, "a.pcapng");
    bench.setLookWhenListed(true);
    const fs::path replacement = bench.Input().parent_path() / "b.pcapng";
    {
      std::ofstream out(replacement, std::ios::binary);
      out << other;
    }
    std::optional<test::ReplacedAfterFirstOpen> replaced;
    bench.setBeforeRun([&] { replaced.emplace(bench.Input(), replacement); });
    const test::Outcome outcome = task.run(bench);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->Replaced());
    EXPECT_EQ(replaced->Opens(), 1);
    replaced.reset();
    EXPECT_EQ(outcome.result, ecSuccess) << outcome.raised;
    EXPECT_EQ(OutputTimes(bench), times);
  }
}

}  // namespace
}  // namespace vvd

namespace vvd {
namespace {

// A section of custom blocks only: valid, with nothing a reader could show.
std::string SectionOfCustomBlocks() {
  PcapngBuilder builder;
  builder.section();
  builder.custom(0xBAD, 32473, "copy me");
  builder.custom(0x40000BAD, 32473, "do not copy me");
  return builder.bytes();
}

TEST(InterfacelessInput, EveryTaskWritesAValidFileWithoutFrames) {
  for (const test::TaskCase& task : test::AllTasks()) {
    SCOPED_TRACE(task.name);
    TaskBench bench(SectionOfCustomBlocks());
    const test::Outcome outcome = task.run(bench);
    EXPECT_EQ(outcome.raised, "");
    EXPECT_EQ(outcome.result, ecSuccess);
    EXPECT_EQ(outcome.errors, std::vector<tATErrorLocation>{});
    if (test::Separating(task)) continue;  // one section: nothing to separate
    const test::WalkResult walked = bench.WalkOutput();
    ASSERT_EQ(walked.sections.size(), 1U);
    EXPECT_TRUE(walked.sections[0].interfaces.empty());
    EXPECT_TRUE(walked.sections[0].packets.empty());
    test::ExpectPeerReadsCleanly(bench.OutputFile());
  }
}

// Cut inside the fixed part of the section header and inside its trailing length: the input's
// damage, named like any cut, and no output (no frame came of the input), which is no error of
// an output. The merge, which reports its errors by raising them, says so.
TEST(InterfacelessInput, ASectionHeaderCutShortIsDamagedInputAndLeavesNoOutput) {
  for (const std::size_t cut : {std::size_t{16}, std::size_t{26}}) {
    for (const test::TaskCase& task : test::AllTasks()) {
      SCOPED_TRACE(task.name + (", cut at " + std::to_string(cut)));
      TaskBench bench(SectionOfCustomBlocks().substr(0, cut));
      const test::Outcome outcome = task.run(bench);
      EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), ateWriter), 0);
      EXPECT_EQ(bench.OutputNames(), std::vector<std::string>{});
      if (test::Separating(task)) continue;  // a file of fewer than two sections is not separated
      if (std::string(task.name) == "merge")
        EXPECT_TRUE(outcome.raised.ends_with("; no frame could be read, nothing written")) << outcome.raised;
      else
        EXPECT_EQ(outcome.raised, "");
      EXPECT_EQ(outcome.result, ecFailure);
      ASSERT_EQ(outcome.damage.size(), 1U);
      EXPECT_TRUE(outcome.damage[0].starts_with("Error: \"" + bench.Input().string() + "\": offset 0: truncated: "))
          << outcome.damage[0];
      EXPECT_TRUE(outcome.damage[0].ends_with("; reading stopped here")) << outcome.damage[0];
    }
  }
}


// SunATM (link type 123): a 4-byte pseudo-header (flags, VPI, VCI) before the ATM payload, here
// LLC/SNAP and an IPv4 packet.
constexpr char kSunATMHeader[] = "\x02\x00\x00\x20";

std::string SunATMCapture() {
  const test::Bytes packet = test::FrameBuilder().ipv4({.source = {10, 1, 1, 1}}).udp().payload("atm").build();
  PcapBuilder builder(PcapVariant::Standard, 123);
  for (std::uint32_t i = 0; i < 2; ++i)
    builder.add(kFirstSecond + i, 0,
                std::string(kSunATMHeader, 4) + "\xAA\xAA\x03\x00\x00\x00\x08\x00"s +
                    std::string(packet.begin(), packet.end()));
  // The pseudo-header alone, of a frame captured with a short snapshot length.
  builder.add({kFirstSecond + 2, 0, std::string(kSunATMHeader, 4), 262'144, {}});
  return builder.bytes();
}

// Readers refuse a SunATM frame shorter than its pseudo-header: the anonymiser, which cannot
// decode what follows it, keeps it as it is and treats the rest as payload (cut by default);
// the edit task keeps the frames whole.
TEST(PseudoHeaders, ASunATMFrameKeepsItsPseudoHeaderInEveryTask) {
  for (const test::TaskCase& task : test::AllTasks()) {
    if (test::Separating(task)) continue;  // one section: nothing to separate
    SCOPED_TRACE(task.name);
    TaskBench bench(SunATMCapture(), "atm.pcap");
    const test::Outcome outcome = task.run(bench);
    ASSERT_EQ(outcome.result, ecSuccess) << outcome.raised;
    const test::WalkResult walked = bench.WalkOutput();
    ASSERT_EQ(walked.sections.size(), 1U);
    ASSERT_EQ(walked.sections[0].packets.size(), 3U);
    for (const test::WalkedPacket& packet : walked.sections[0].packets) {
      EXPECT_EQ(walked.sections[0].interfaces.at(packet.interfaceId).linkType, 123);
      EXPECT_EQ(packet.data.substr(0, 4), std::string(kSunATMHeader, 4));
    }
    test::ExpectPeerReadsCleanly(bench.OutputFile());
  }
}

}  // namespace
}  // namespace vvd
