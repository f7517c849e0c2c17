// What the tasks write keeps what every capture of the corpus holds: each capture anonymised,
// extracted (no filter) and edited with default settings (one test a task, so that they run side
// by side), and every output checked by the independent readers. tshark reads a task's outputs
// as one file of many sections (one run) without a message about the file, and gives every
// frame's time, which must be the time it gave the input's frame (expected/<capture>.frames) to
// the nanosecond (for a Sniffer CAP file the time of the clock tick that time stands for);
// capinfos (one run for the inputs, one for the outputs) gives each output the encapsulation it
// gives the input.
//
// Where the system and the other readers define a thing differently, the difference is named
// in kDefinedDifferently and counted; nothing else is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "loader/format_detection.h"
#include "loader/loader_factory.h"
#include "loader/sniffer_cap_loader.h"
#include "support/peer_readers.h"
#include "support/test_support.h"
#include "tasks/task_bench.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// The differences the system defines on purpose, by name, with the reason.
struct DefinedDifference {
  const char* name;
  const char* reason;
};
constexpr DefinedDifference kRefusedInput{
    "refused input", "our readers refuse the file (no capture format they read, a header too damaged to read, or "
                     "Sniffer CAP 1.1, refused by design): no task writes an output"};
constexpr DefinedDifference kNothingRead{
    "no frame for damage", "our reader gives no frame of the damaged input, nor does tshark: the task fails the file "
                           "and leaves no output, as for any input that gives no frame for its damage"};
constexpr DefinedDifference kDamagedInput{
    "damaged input", "the input is damaged (tshark complained about it, or our reader reported damage): the readers "
                     "end or go on at different records and may read a damaged record's values differently, so the "
                     "output holds at least every frame tshark read before the damage (before the first frame our "
                     "reader reports, or all when it reports none), and the frames are compared as far as both read "
                     "them and up to the first frame our reader reports"};
constexpr DefinedDifference kSnifferCapTime{
    "Sniffer CAP time", "tshark computes the times of Sniffer CAP files in floating point, nanoseconds beside the time "
                        "of the record's clock tick for about a third of the frames: the output's time is the time of "
                        "the tick nearest to tshark's (the header names the clock's rate), to the nanosecond; counted "
                        "are the frames whose time tshark gives otherwise"};
constexpr DefinedDifference kNoInputTime{
    "record without time", "tshark lists a record without a time (a custom block, which holds no packet, or a simple "
                           "packet block): the frames of the output are matched with the timed records by time"};
constexpr DefinedDifference kUnknownToPeer{
    "link type unknown to the other readers", "they know the input's link type as little as the output's: the "
                                              "output keeps it, and they read its frames as of unknown "
                                              "encapsulation, as they do the input's"};
constexpr DefinedDifference kPeerCannotReadInput{
    "input capinfos cannot read", "capinfos gives the damaged input no encapsulation: the output's frames must be of "
                                  "encapsulations tshark knows"};
constexpr DefinedDifference kHeaderLeftOut{
    "header left out in front", "the anonymisation has no rule for a Juniper header and leaves it out: each frame tshark "
                                "read with one in front is of the link type of what tshark read after it (Ethernet, "
                                "raw IPv4, raw IPv6), frame by frame, instead of the input's"};
constexpr DefinedDifference kDissectorWarning{
    "tshark dissector warning", "a warning of one of tshark's protocol dissectors about a packet's contents: about "
                                "the traffic, not the file"};
const DefinedDifference* const kDefinedDifferently[] = {&kRefusedInput,   &kNothingRead,         &kDamagedInput,
                                                        &kSnifferCapTime, &kNoInputTime,         &kUnknownToPeer,
                                                        &kPeerCannotReadInput, &kHeaderLeftOut,
                                                        &kDissectorWarning};

// A record of the input without a time.
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

// Frame times of an expected/<capture>.frames list in nanoseconds (kNoTime where tshark gave
// none). tshark writes nine decimals, or more when a record's fraction of a second is a second
// or more (it prints the nanoseconds as they are): the decimals are then that many nanoseconds.
std::vector<std::int64_t> ExpectedTimes(const fs::path& list, bool& found) {
  std::vector<std::int64_t> times;
  std::ifstream in(list);
  found = static_cast<bool>(in);
  for (std::string line; std::getline(in, line);) {
    const std::string time = line.substr(0, line.find('\t'));
    if (time.empty()) {
      times.push_back(kNoTime);
      continue;
    }
    const std::size_t dot = time.find('.');
    std::string fraction = dot == std::string::npos ? "" : time.substr(dot + 1);
    if (fraction.size() < 9) fraction.resize(9, '0');
    times.push_back(std::stoll(time.substr(0, dot)) * 1'000'000'000 + std::stoll(fraction));
  }
  return times;
}

// Whether an output frame's time is the one tshark gave the input's frame: the same nanosecond,
// or for a file whose times are ticks of a clock (TicksPerSecond, 0 for none) the time of the
// tick tshark's time stands for.
bool SameTime(std::int64_t ours, std::int64_t tshark, std::uint64_t ticksPerSecond) {
  return ours == test::TsharkTimeAtTick(tshark, ticksPerSecond);
}

// The clock rate a Sniffer CAP file's header names (0 when our reader does not take the header).
std::uint64_t TicksPerSecondOf(const fs::path& path) {
  tCAPLoader loader(path.string(), 1);
  if (!loader.openFile()) return 0;
  try {
    loader.readTraceFileheader();
  } catch (const Error&) {
    return 0;
  }
  return loader.TicksPerSecond();
}

// Whether our readers take the file at all: a reader for its format that reads its header.
bool ReadersTakeIt(const fs::path& path) {
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader || !loader->openFile()) return false;
  try {
    loader->readTraceFileheader();
  } catch (const Error&) {
    return false;
  }
  return true;
}

// The first frame a damage text names ("... frame 12 at offset ..."), 0 when it names none.
std::int64_t DamagedFrame(const std::string& text) {
  const std::size_t at = text.find(": frame ");
  if (at == std::string::npos) return 0;
  return std::strtoll(text.c_str() + at + 8, nullptr, 10);
}

// What is wrong with the number of frames an output holds ("" when nothing): written frames for
// an input tshark read tshark frames from, damaged or not, with the first damaged frame our
// reader named (0 when none). An intact input's output holds every frame; a damaged input's at
// least every frame before the damage, as tshark counts them: those before the frame our reader
// named, or all tshark read when our reader named none (the damage lies after them, or only
// tshark complained). Where the readers part after the damage, ours may give more.
std::string FrameCountFault(std::size_t written, std::size_t tshark, bool damaged, std::int64_t firstDamagedFrame) {
  if (!damaged) {
    if (written == tshark) return {};
    return std::to_string(written) + " frames written, tshark read " + std::to_string(tshark) + " from the input";
  }
  const std::size_t beforeDamage =
      firstDamagedFrame > 0 ? std::min(tshark, static_cast<std::size_t>(firstDamagedFrame - 1)) : tshark;
  if (written >= beforeDamage) return {};
  return std::to_string(written) + " frames written, tshark read " + std::to_string(beforeDamage) +
         " from the input before the damage" +
         (firstDamagedFrame > 0 ? " (frame " + std::to_string(firstDamagedFrame) + ")" : std::string());
}

// tshark's name of a header that the anonymisation leaves out in front of a frame (it has no
// rule for it), as its protocol chains name it first.
constexpr std::string_view kLeftOutInFront = "juniper";

// Whether tshark's protocol chain of an input frame starts with a header the anonymisation leaves
// out in front.
bool StartsWithHeaderLeftOut(std::string_view chain) {
  return chain.substr(0, chain.find(':')) == kLeftOutInFront;
}

// What is wrong with the encapsulation tshark gives an anonymised frame whose input frame it read
// with a header in front that the anonymisation leaves out ("" when nothing): the frame must be
// of the link type of what tshark read after that header (by tshark's encapsulation numbers:
// Ethernet 1; raw IP 7, or raw IPv4 129 and raw IPv6 130 by version); where tshark named
// nothing after it or what no link type of its own starts (MPLS), of one tshark knows.
std::string LeftOutHeaderFault(std::string_view chain, std::int32_t encapsulation) {
  std::string_view after = chain.substr(std::min(chain.size(), kLeftOutInFront.size() + 1));
  after = after.substr(0, after.find(':'));
  std::vector<std::int32_t> right;
  if (after == "eth") right = {1};
  if (after == "ip") right = {7, 129};
  if (after == "ipv6") right = {7, 130};
  if (right.empty() ? encapsulation > 0 : std::find(right.begin(), right.end(), encapsulation) != right.end()) return {};
  return "encapsulation " + std::to_string(encapsulation) + ", where the input held " +
         (after.empty() ? std::string("nothing tshark read") : std::string(after)) + " behind its " +
         std::string(kLeftOutInFront) + " header";
}

struct Capture {
  fs::path path;
  std::string name;  // relative to the corpus root
  std::vector<std::int64_t> expected;
  bool expectedFound = false;
  bool peerComplained = false;  // expected/<capture>.err
  std::uint64_t ticksPerSecond = 0;  // a Sniffer CAP file's clock rate
  bool damaged = false;               // our reader reported damage
  std::int64_t firstDamagedFrame = 0;  // the first frame it named, 0 when none
};

struct Output {
  std::size_t capture = 0;
  fs::path path;
};

enum class Task { Anonymise, Extract, Edit };

// Runs the task over every capture of the corpus and checks its outputs.
void CheckEveryOutputOf(Task which) {
  if (!test::HaveTshark() || !test::HaveCapinfos()) GTEST_SKIP() << "tshark or capinfos not installed";
  const fs::path root = test::CorpusRoot();
  if (!fs::is_directory(root / "expected")) GTEST_SKIP() << "no corpus at " << root;
  const auto started = std::chrono::steady_clock::now();
  // ENC files hold local time: read in UTC they mean the times tshark gave.
  test::ScopedTimeZone utc("UTC");
  test::TempDir folder;

  std::vector<Capture> captures;
  for (const auto& group : fs::directory_iterator(root)) {
    if (!group.is_directory() || group.path().filename() == "expected") continue;
    for (const fs::path& path : test::CorpusFiles(group.path().filename().string())) {
      Capture capture;
      capture.path = path;
      capture.name = fs::relative(path, root).string();
      capture.expected = ExpectedTimes(root / "expected" / (capture.name + ".frames"), capture.expectedFound);
      capture.peerComplained = fs::exists(root / "expected" / (capture.name + ".err"));
      if (GetCaptureFileType(path.string()) == cfCAP) capture.ticksPerSecond = TicksPerSecondOf(path);
      captures.push_back(std::move(capture));
    }
  }
  std::sort(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) { return a.name < b.name; });
  if (captures.empty()) GTEST_SKIP() << "the corpus at " << root << " holds no capture";

  std::map<std::string, std::int64_t> counted;  // by difference name
  std::vector<std::string> faults;
  const auto fault = [&faults](std::string text) {
    if (faults.size() < 100) faults.push_back(std::move(text));
  };

  // The task over every capture; the outputs kept in capture order.
  const std::string task = which == Task::Anonymise ? "anonymise" : which == Task::Extract ? "extract" : "edit";
  std::vector<Output> outputs;
  double taskSeconds = 0;
  for (std::size_t c = 0; c < captures.size(); ++c) {
    Capture& capture = captures[c];
    if (!ReadersTakeIt(capture.path)) {
      ++counted[kRefusedInput.name];
      continue;
    }
    if (!capture.expectedFound) fault(capture.name + ": no expected frame list");
    test::TaskBench bench(capture.path);
    const auto begun = std::chrono::steady_clock::now();
    const test::Outcome outcome = which == Task::Anonymise ? bench.Anonymize()
                                  : which == Task::Extract ? bench.Extract()
                                                           : bench.Edit();
    taskSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    for (const std::string& text : outcome.damage) {
      capture.damaged = true;
      const std::int64_t frame = DamagedFrame(text);
      if (frame > 0 && (capture.firstDamagedFrame == 0 || frame < capture.firstDamagedFrame))
        capture.firstDamagedFrame = frame;
    }
    const std::vector<std::string> names = bench.OutputNames();
    if (outcome.raised.empty() && outcome.result == ecFailure && names.empty() && capture.damaged &&
        capture.expectedFound && capture.expected.empty() &&
        std::count(outcome.errors.begin(), outcome.errors.end(), ateWriter) == 0) {
      ++counted[kNothingRead.name];
      continue;
    }
    if (!outcome.raised.empty() || outcome.result == ecFailure || names.size() != 1) {
      fault(capture.name + ", " + task + ": result " + std::to_string(static_cast<int>(outcome.result)) + " " +
            outcome.raised + ", " + std::to_string(names.size()) + " outputs");
      for (const std::string& name : names) fs::remove(bench.Out() / name);
      continue;
    }
    const fs::path kept = folder / (std::to_string(c) + ".pcapng");
    fs::rename(bench.Out() / names[0], kept);
    outputs.push_back({c, kept});
  }

  // The inputs' encapsulations, all in one run. An input capinfos cannot read for its link type
  // is unknown to it and to tshark (the same library reads both).
  std::vector<fs::path> inputPaths;
  for (const Capture& capture : captures) inputPaths.push_back(capture.path);
  const test::PeerEncapsulations inputEncapsulations = test::CapinfosEncapsulations(inputPaths);
  const auto unknownToPeer = [&](const Capture& capture) {
    const auto found = inputEncapsulations.byFile.find(capture.path.string());
    if (found != inputEncapsulations.byFile.end()) return found->second == "unknown";
    return inputEncapsulations.errors.find("\"" + capture.path.string() +
                                           "\" contains record data that capinfos doesn't support.\n(pcap: network type ") !=
           std::string::npos;
  };

  std::int64_t framesCompared = 0;
  std::int64_t dissectorWarnings = 0;
  std::vector<fs::path> outputPaths;
  for (const Output& output : outputs) outputPaths.push_back(output.path);
  // Our writer writes one section a file: every task's outputs are one file for tshark.
  const std::vector<std::vector<test::PeerFrame>> bySection = test::TsharkFramesOfFiles(
      outputPaths, folder / (task + ".all.pcapng"), dissectorWarnings, [&](std::size_t k, const std::string& said) {
        fault(captures[outputs[k].capture].name + ", " + task + ": tshark: " + said);
      });
  const test::PeerEncapsulations outputEncapsulations = test::CapinfosEncapsulations(outputPaths);
  // capinfos complains about every frame it does not know: only outputs of inputs it does
  // not know either may hold such frames.
  std::istringstream complaints(outputEncapsulations.errors);
  for (std::string line; std::getline(complaints, line);) {
    bool explained = false;
    for (const Output& output : outputs)
      if (line.find("\"" + output.path.string() + "\"") != std::string::npos)
        explained = line.find("Unknown packet encapsulation 0") != std::string::npos &&
                    unknownToPeer(captures[output.capture]);
    if (!explained) fault(task + ": capinfos: " + line);
  }

  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const Capture& capture = captures[outputs[k].capture];
    const std::vector<test::PeerFrame>& frames = bySection[k];
    const std::string where = capture.name + ", " + task;

    // Times.
    const auto same = [&](std::int64_t ours, std::int64_t theirs) {
      if (!SameTime(ours, theirs, capture.ticksPerSecond)) return false;
      if (ours != theirs) ++counted[kSnifferCapTime.name];
      return true;
    };
    const bool damaged = capture.damaged || capture.peerComplained;
    if (damaged) ++counted[kDamagedInput.name];
    const std::size_t untimed =
        static_cast<std::size_t>(std::count(capture.expected.begin(), capture.expected.end(), kNoTime));
    if (untimed > 0) {
      // Each timed record's time is an output frame's; the other frames are untimed records.
      counted[kNoInputTime.name] += static_cast<std::int64_t>(untimed);
      std::vector<std::int64_t> ours;
      for (const test::PeerFrame& frame : frames) ours.push_back(frame.nanoseconds);
      for (const std::int64_t time : capture.expected) {
        if (time == kNoTime) continue;
        const auto match = std::find_if(ours.begin(), ours.end(), [&](std::int64_t our) { return same(our, time); });
        ++framesCompared;
        if (match == ours.end()) {
          fault(where + ": no frame written at " + std::to_string(time) + ", the time of a record of the input");
          break;
        }
        ours.erase(match);
      }
      if (ours.size() > untimed) fault(where + ": " + std::to_string(ours.size()) + " frames written at other times");
    } else {
      if (const std::string wrong =
              FrameCountFault(frames.size(), capture.expected.size(), damaged, capture.firstDamagedFrame);
          !wrong.empty())
        fault(where + ": " + wrong);
      std::size_t compare = std::min(frames.size(), capture.expected.size());
      if (capture.firstDamagedFrame > 0)
        compare = std::min(compare, static_cast<std::size_t>(capture.firstDamagedFrame - 1));
      for (std::size_t i = 0; i < compare; ++i) {
        ++framesCompared;
        if (same(frames[i].nanoseconds, capture.expected[i])) continue;
        fault(where + ": frame " + std::to_string(i + 1) + " at " + std::to_string(frames[i].nanoseconds) +
              ", tshark read the input's at " + std::to_string(capture.expected[i]));
        break;
      }
    }

    // Link types. A frame whose header in front the anonymisation left out is of the link type
    // of what tshark read after that header, frame by frame.
    if (which == Task::Anonymise) {
      const std::vector<std::string> chains = test::CorpusChains(capture.path);
      if (std::any_of(chains.begin(), chains.end(), StartsWithHeaderLeftOut)) {
        ++counted[kHeaderLeftOut.name];
        std::size_t compare = std::min(frames.size(), chains.size());
        if (capture.firstDamagedFrame > 0)
          compare = std::min(compare, static_cast<std::size_t>(capture.firstDamagedFrame - 1));
        for (std::size_t i = 0; i < compare; ++i) {
          const std::string wrong = StartsWithHeaderLeftOut(chains[i])
                                        ? LeftOutHeaderFault(chains[i], frames[i].encapsulation)
                                        : frames[i].encapsulation > 0 ? "" : "a frame of unknown encapsulation";
          if (wrong.empty()) continue;
          fault(where + ": frame " + std::to_string(i + 1) + ": " + wrong);
          break;
        }
        continue;
      }
    }
    const bool unknown = unknownToPeer(capture);
    if (unknown) ++counted[kUnknownToPeer.name];
    const auto written = outputEncapsulations.byFile.find(outputs[k].path.string());
    const auto original = inputEncapsulations.byFile.find(capture.path.string());
    if (unknown) {
      for (const test::PeerFrame& frame : frames)
        if (frame.encapsulation != 0) {
          fault(where + ": a frame of encapsulation " + std::to_string(frame.encapsulation) +
                " where the input's link type is unknown to the other readers");
          break;
        }
    } else if (written == outputEncapsulations.byFile.end()) {
      fault(where + ": capinfos gives the output no encapsulation");
    } else if (original == inputEncapsulations.byFile.end()) {
      ++counted[kPeerCannotReadInput.name];
      for (const test::PeerFrame& frame : frames)
        if (frame.encapsulation <= 0) {
          fault(where + ": a frame of unknown encapsulation");
          break;
        }
    } else if (written->second != original->second) {
      fault(where + ": encapsulation " + written->second + ", the input's " + original->second);
    }
  }
  counted[kDissectorWarning.name] = dissectorWarnings;

  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %zu captures, %lld output frames compared, %lld s (the task %.0f s)\n", task.c_str(),
              captures.size(), static_cast<long long>(framesCompared), static_cast<long long>(seconds), taskSeconds);
  for (const DefinedDifference* difference : kDefinedDifferently)
    std::printf("defined differently, %s: %lld (%s)\n", difference->name,
                static_cast<long long>(counted[difference->name]), difference->reason);
  for (const std::string& text : faults) ADD_FAILURE() << text;
  if (framesCompared == 0) GTEST_SKIP() << "the corpus at " << root << " holds no frame the " << task << " task writes";
}

TEST(FidelityCorpusRules, AnOutputHoldsEveryFrameTsharkReadBeforeTheDamage) {
  struct Case {
    const char* what;
    std::size_t written, tshark;
    bool damaged;
    std::int64_t firstDamagedFrame;
    bool fault;
  };
  const Case cases[] = {
      {"intact, every frame", 10, 10, false, 0, false},
      {"intact, a frame lost", 9, 10, false, 0, true},
      {"intact, a frame more", 11, 10, false, 0, true},
      {"damaged at frame 5, the four before it", 4, 10, true, 5, false},
      {"damaged at frame 5, the damaged frame kept too", 5, 10, true, 5, false},
      {"damaged at frame 5, our reader going on after it", 12, 10, true, 5, false},
      {"damaged at frame 5, an empty output", 0, 10, true, 5, true},
      {"damaged at frame 5, a frame before it lost", 3, 10, true, 5, true},
      {"damaged at frame 5 after tshark stopped at 3, its three", 3, 3, true, 5, false},
      {"damaged at frame 5 after tshark stopped at 3, an empty output", 0, 3, true, 5, true},
      {"damaged where no frame is named, every frame tshark read", 18, 18, true, 0, false},
      {"damaged where no frame is named, an empty output", 0, 18, true, 0, true},
      {"only tshark complained, an empty output", 0, 18, true, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!FrameCountFault(c.written, c.tshark, c.damaged, c.firstDamagedFrame).empty(), c.fault) << c.what;
}

// A frame read with a Juniper header in front, which the anonymisation leaves out, is judged by
// what tshark read after the header.
TEST(FidelityCorpusRules, AFrameWhoseHeaderInFrontWasLeftOutIsOfTheLinkTypeOfWhatFollowedIt) {
  struct Case {
    const char* chain;
    std::int32_t encapsulation;
    bool fault;
  };
  const Case cases[] = {
      {"juniper:eth:ethertype:ip:tcp:bgp", 1, false},
      {"juniper:eth:llc:osi:isis", 83, true},  // kept as Juniper Ethernet
      {"juniper:eth:ethertype:ip:tcp", 129, true},
      {"juniper:ip:udp", 129, false},
      {"juniper:ip:udp", 7, false},
      {"juniper:ip:udp", 1, true},
      {"juniper:ip:udp", 130, true},
      {"juniper:ipv6:udp", 130, false},
      {"juniper:ipv6:udp", 129, true},
      {"juniper:mpls:data", 83, false},  // no link type of its own: any tshark knows
      {"juniper", 83, false},
      {"juniper", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(StartsWithHeaderLeftOut(c.chain)) << c.chain;
    EXPECT_EQ(!LeftOutHeaderFault(c.chain, c.encapsulation).empty(), c.fault) << c.chain << ", " << c.encapsulation;
  }
  EXPECT_FALSE(StartsWithHeaderLeftOut("eth:ethertype:ip:udp"));
  EXPECT_FALSE(StartsWithHeaderLeftOut("juniperx:eth"));
}

// A Sniffer CAP file's times are ticks of its clock: an output time is the time of the tick
// nearest to tshark's, to the nanosecond, however far tshark's floating point puts it from the
// tick (less than half a tick), and nothing beside it.
TEST(FidelityCorpusRules, AnOutputTimeIsTheTimeOfTheTickTsharksTimeStandsFor) {
  constexpr std::int64_t kSecond = 1'703'132'756LL * 1'000'000'000;
  struct Case {
    const char* what;
    std::int64_t ours, tshark;
    std::uint64_t ticksPerSecond;
    bool same;
  };
  const Case cases[] = {
      {"1 MHz, tshark two nanoseconds below the tick", kSecond + 328'165'000, kSecond + 328'164'998, 1'000'000, true},
      {"1 MHz, tshark on the tick", kSecond + 328'165'000, kSecond + 328'165'000, 1'000'000, true},
      {"1 MHz, tshark above the tick", kSecond + 328'170'000, kSecond + 328'170'001, 1'000'000, true},
      {"1 MHz, tshark below the tick on a whole second", kSecond + 1'000'000'000, kSecond + 999'999'998, 1'000'000, true},
      {"1 MHz, the output a nanosecond past the tick", kSecond + 328'165'001, kSecond + 328'165'000, 1'000'000, false},
      {"1 MHz, the output a nanosecond below the tick, where tshark is too", kSecond + 328'164'999,
       kSecond + 328'164'999, 1'000'000, false},
      {"1 MHz, the output a tick later", kSecond + 328'166'000, kSecond + 328'164'998, 1'000'000, false},
      // 1,193,182 Hz: tick 5 lies 4,190.47 ns into the second, its time cut to 4,190 ns.
      {"1,193,182 Hz, tshark a nanosecond above", kSecond + 4'190, kSecond + 4'191, 1'193'182, true},
      {"1,193,182 Hz, the output rounded instead of cut", kSecond + 4'191, kSecond + 4'191, 1'193'182, false},
      {"no clock, the same nanosecond", kSecond + 7, kSecond + 7, 0, true},
      {"no clock, a nanosecond apart", kSecond + 7, kSecond + 6, 0, false},
      {"1 GHz, a nanosecond apart", kSecond + 7, kSecond + 6, 1'000'000'000, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameTime(c.ours, c.tshark, c.ticksPerSecond), c.same) << c.what;
}

TEST(FidelityCorpus, EveryAnonymisedOutputOpensCleanlyAndKeepsEveryFramesTimeAndLinkType) {
  CheckEveryOutputOf(Task::Anonymise);
}

TEST(FidelityCorpus, EveryExtractedOutputOpensCleanlyAndKeepsEveryFramesTimeAndLinkType) {
  CheckEveryOutputOf(Task::Extract);
}

TEST(FidelityCorpus, EveryEditedOutputOpensCleanlyAndKeepsEveryFramesTimeAndLinkType) {
  CheckEveryOutputOf(Task::Edit);
}

}  // namespace
}  // namespace vvd
