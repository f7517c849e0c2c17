// Beacon files: one filter per flow of a capture's frames, the options that leave frames out,
// the label from frame comments, files that are no captures or are damaged, and the flows
// compared with the conversations an independent reader finds.
#include "filters/beacon_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "filters/beacon_capture.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vvd {
namespace {

using test::TempDir;

// Copies each filter out of the set through its visitor and drops the string that comes with it,
// so that the tests can use a plain range-based loop over a vector that no longer depends on the
// set.
std::vector<tFrameFilter> FiltersOf(const tFilterSet& set) {
  std::vector<tFrameFilter> filters;
  set.forEach([&](const std::string&, const tFrameFilter& filter) { filters.push_back(filter); });
  return filters;
}

// The parts of a filter that tell its flow, as text.
std::string FlowOf(const tFrameFilter& filter) {
  std::ostringstream text;
  text << Layer4ProtocolName(filter.PortFilter.Layer4Protocol) << " ";
  if (filter.IPv4Filter.isActive())
    text << filter.IPv4Filter.SourceAddress.ValueAsString() << ":" << filter.PortFilter.SourcePort << "-"
         << filter.IPv4Filter.DestinationAddress.ValueAsString() << ":" << filter.PortFilter.DestinationPort;
  if (filter.IPv6Filter.isActive())
    text << filter.IPv6Filter.SourceAddress.ValueAsString() << ":" << filter.PortFilter.SourcePort << "-"
         << filter.IPv6Filter.DestinationAddress.ValueAsString() << ":" << filter.PortFilter.DestinationPort;
  text << " " << FilterScopeName(filter.PortFilter.PortScope);
  return text.str();
}

// Filters with the same flow text fall together here, so a comparison of these sets alone can't
// show a duplicate filter. A test that cares has to compare the count of the filter set as well.
std::set<std::string> FlowsOf(const tFilterSet& set) {
  std::set<std::string> flows;
  for (const tFrameFilter& filter : FiltersOf(set)) flows.insert(FlowOf(filter));
  return flows;
}

// Runs the nine frames through all four combinations of the two options. Both frames of the TCP
// flow carry SYN, so ignoring SYN removes that flow entirely; the ARP frame and the frame of IP
// protocol 89 yield no filter in any combination. That leaves five flows with both options off and
// two with both on.
TEST(BeaconFile, OneFilterPerFlowAndTheIgnoreOptions) {
  const TempDir dir;
  const std::string path = dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames())).string();
  const std::set<std::string> tcp{"TCP 10.0.0.1:40000-10.0.0.2:80 Both"};
  const std::set<std::string> icmp{"ICMP 10.0.0.1:0-10.0.0.5:0 Any", "ICMP fe80::1:0-ff02::1:ff00:2:0 Any"};
  const std::set<std::string> always{"UDP 10.0.0.1:5353-10.0.0.2:53 Both", "UDP 10.0.0.3:1000-10.0.0.4:2000 Both"};
  for (const bool ignoreSYN : {false, true}) {
    for (const bool ignoreICMP : {false, true}) {
      tBeaconFile beacon(path);
      beacon.setIgnoreSYN(ignoreSYN);
      beacon.setIgnoreICMP(ignoreICMP);
      const tBeaconReadResult result = beacon.DetermineFilterList();
      std::set<std::string> expected = always;
      if (!ignoreSYN) expected.insert(tcp.begin(), tcp.end());
      if (!ignoreICMP) expected.insert(icmp.begin(), icmp.end());
      EXPECT_EQ(FlowsOf(beacon.FilterList()), expected) << ignoreSYN << ignoreICMP;
      // The count equals the number of distinct flows only if no flow got two filters. The UDP
      // query and its answer run in opposite directions between the same ends and must share one
      // filter.
      EXPECT_EQ(beacon.FilterList().count(), static_cast<int>(expected.size()));
      EXPECT_EQ(result.Filters, static_cast<std::int64_t>(expected.size()));
      EXPECT_TRUE(result.IsCaptureFile);
      // Frames counts what was read, not what became a filter, so it stays at nine whichever
      // options are set.
      EXPECT_EQ(result.Frames, 9);
      EXPECT_EQ(result.ErrorText, "");
      for (const tFrameFilter& filter : FiltersOf(beacon.FilterList())) {
        EXPECT_EQ(filter.SectionCount(), 2) << FlowOf(filter);
        // ICMP has no conversation type of its own here: its filters take the type of the IP
        // version they run over, whereas TCP and UDP filters take the type of their transport
        // protocol.
        EXPECT_EQ(filter.getRecType(), filter.PortFilter.Layer4Protocol == l4ICMP
                                           ? (filter.IPv4Filter.isActive() ? csrIPv4Conversation : csrIPv6conversation)
                                           : (filter.PortFilter.Layer4Protocol == l4TCP ? csrTCPConversation
                                                                                        : csrUDPConversation));
      }
    }
  }
}

// The limit counts characters, not bytes. "first line" takes 10 and the CR LF after it 2, which
// leaves 52 for the second comment; as "é" is two bytes in UTF-8, the resulting label is 65 bytes
// long.
TEST(BeaconFile, LabelIsTheFirst64CharactersOfTheComments) {
  const TempDir dir;
  tBeaconFile beacon(dir.writeFile("beacon.pcapng", test::BeaconPcapng(test::BeaconFrames())).string());
  beacon.DetermineFilterList();
  std::map<std::string, std::string> labels;
  for (const tFrameFilter& filter : FiltersOf(beacon.FilterList())) labels[FlowOf(filter)] = filter.FilterLabel;
  // "first line", CR LF and 52 characters of the second comment: 51 "a" and one "é".
  EXPECT_EQ(labels["UDP 10.0.0.3:1000-10.0.0.4:2000 Both"], "first line\r\n" + std::string(51, 'a') + "\xC3\xA9");
  EXPECT_EQ(labels["UDP 10.0.0.1:5353-10.0.0.2:53 Both"], "");

  // A second reader over the same file, so that the labels set by the first run can't carry over
  // into this check.
  tBeaconFile unlabelled(beacon.Filename());
  unlabelled.setUseFrameCommentAsFilterLabel(false);
  unlabelled.DetermineFilterList();
  for (const tFrameFilter& filter : FiltersOf(unlabelled.FilterList())) EXPECT_EQ(filter.FilterLabel, "");

  EXPECT_EQ(BeaconLabelOfComments({}), "");
  EXPECT_EQ(BeaconLabelOfComments({std::string(70, 'x')}), std::string(64, 'x'));
  // The line break between two comments counts towards the 64 characters and can itself be split:
  // after 63 "x" there is room for the CR but not for the LF.
  EXPECT_EQ(BeaconLabelOfComments({std::string(63, 'x'), "y"}), std::string(63, 'x') + "\r");
  EXPECT_EQ(BeaconLabelOfComments({std::string(64, 'x'), "y"}), std::string(64, 'x'));
}

// Of several frames of one flow the first labels the filter.
TEST(BeaconFile, TheFirstFrameOfAFlowLabelsIt) {
  std::vector<test::BeaconFrame> frames = test::BeaconFrames();
  // Indexes start at zero: these are frames three and four, the two directions of one UDP
  // exchange. The answer falls to the filter that the query created and must leave its label
  // alone.
  frames[2].comments = {"query"};
  frames[3].comments = {"answer"};
  const TempDir dir;
  tBeaconFile beacon(dir.writeFile("beacon.pcapng", test::BeaconPcapng(frames)).string());
  beacon.DetermineFilterList();
  std::map<std::string, std::string> labels;
  for (const tFrameFilter& filter : FiltersOf(beacon.FilterList())) labels[FlowOf(filter)] = filter.FilterLabel;
  EXPECT_EQ(labels["UDP 10.0.0.1:5353-10.0.0.2:53 Both"], "query");
}

TEST(BeaconFile, ProgressGrowsByTheFramesOffsets) {
  const TempDir dir;
  std::vector<test::BeaconFrame> frames;
  const std::vector<test::BeaconFrame> one = test::BeaconFrames();
  // Forty copies of the same nine frames make 360 frames, which gives the percentage many steps to
  // climb while the number of distinct flows stays that of a single copy.
  for (int i = 0; i < 40; ++i) frames.insert(frames.end(), one.begin(), one.end());
  tBeaconFile beacon(dir.writeFile("beacon.pcapng", test::BeaconPcapng(frames)).string());
  std::vector<std::int32_t> percentages;
  // The handler runs while the file is being read, so it compares its arguments with the live
  // state of the sender, including the number of filters found up to that moment.
  beacon.setOnBeaconsPercentProcessed([&](tBeaconFile& sender, std::uint64_t size, std::int32_t filters, std::int32_t percentage) {
    EXPECT_EQ(&sender, &beacon);
    EXPECT_EQ(size, sender.FileSize());
    EXPECT_EQ(filters, sender.FilterList().count());
    percentages.push_back(percentage);
  });
  beacon.DetermineFilterList();
  // An assertion that ends the test, because back() below must not be called on an empty vector.
  ASSERT_GT(percentages.size(), 50u);
  // Strictly greater: the handler is expected only when the whole percentage has grown, not once
  // for each frame, so no value may come twice.
  for (std::size_t i = 1; i < percentages.size(); ++i) EXPECT_GT(percentages[i], percentages[i - 1]);
  EXPECT_LT(percentages.back(), 100);  // the offset of the last frame is its start
  // The four are two UDP and two ICMP flows, which shows that ICMP is kept by default and that
  // repeated frames add no filters.
  EXPECT_EQ(beacon.FilterList().count(), 4);  // the reader leaves SYN frames out unless told otherwise
}

TEST(BeaconFile, AbortFromTheProgressHandlerEndsTheReading) {
  const TempDir dir;
  std::vector<test::BeaconFrame> frames;
  const std::vector<test::BeaconFrame> one = test::BeaconFrames();
  for (int i = 0; i < 40; ++i) frames.insert(frames.end(), one.begin(), one.end());
  tBeaconFile beacon(dir.writeFile("beacon.pcapng", test::BeaconPcapng(frames)).string());
  // Aborts from inside the callback. Of the 360 frames about half should have been read by then;
  // the bounds checked below are wide, since the exact frame depends on the frame sizes and on
  // when progress is reported.
  beacon.setOnBeaconsPercentProcessed([](tBeaconFile& sender, std::uint64_t, std::int32_t, std::int32_t percentage) {
    if (percentage >= 50) sender.Abort();
  });
  const tBeaconReadResult result = beacon.DetermineFilterList();
  EXPECT_TRUE(result.Aborted);
  EXPECT_LT(result.Frames, 360);
  EXPECT_GT(result.Frames, 100);
}

TEST(BeaconFile, FilesThatAreNoCapturesOrAreDamagedNeverRaise) {
  const TempDir dir;
  tBeaconFile text(dir.writeFile("notes.txt", "10.0.0.1,10.0.0.2\n").string());
  EXPECT_FALSE(text.isValidFile());
  tBeaconReadResult result;
  // The assignment sits inside the macro so that the same call is checked for exceptions and still
  // hands its result to the checks that follow.
  EXPECT_NO_THROW(result = text.DetermineFilterList());
  EXPECT_FALSE(result.IsCaptureFile);
  EXPECT_EQ(text.FilterList().count(), 0);

  tBeaconFile missing((dir / "missing.pcap").string());
  EXPECT_FALSE(missing.isValidFile());
  EXPECT_NO_THROW(result = missing.DetermineFilterList());
  EXPECT_FALSE(result.IsCaptureFile);

  // The beacon capture cut inside its fifth frame keeps the flows of the frames before.
  const std::string whole = test::BeaconPcapng(test::BeaconFrames());
  tBeaconFile cut(dir.writeFile("cut.pcapng", whole.substr(0, whole.size() * 5 / 9)).string());
  EXPECT_NO_THROW(result = cut.DetermineFilterList());
  EXPECT_TRUE(result.IsCaptureFile);
  // Frames three and four give one UDP flow, and the TCP flow before them is left out by default,
  // hence the lower bound of one. The upper bound stays below the four flows of the whole capture.
  EXPECT_GE(cut.FilterList().count(), 1);
  EXPECT_LE(cut.FilterList().count(), 3);

  // Every capture of the corpus, the damaged ones and those of formats no reader takes among them
  // (none where it holds none).
  for (const std::filesystem::path& path : test::CorpusCaptures()) {
    tBeaconFile beacon(path.string());
    // Keeps the TCP flows that consist of SYN frames, so that their filters are checked too.
    beacon.setIgnoreSYN(false);
    EXPECT_NO_THROW(beacon.DetermineFilterList()) << path;
    for (const tFrameFilter& filter : FiltersOf(beacon.FilterList())) EXPECT_FALSE(filter.isUnspecified()) << path;
  }
}

// --- against tshark's conversations ------------------------------------------------------------

// One end of a conversation: address bytes of either family and the port.
using End = std::tuple<std::uint8_t, std::array<std::uint16_t, 8>, std::int32_t>;
using Flow = std::tuple<std::string, End, End>;  // protocol, the smaller end first

End EndOf(std::string_view address, std::int32_t port) {
  std::array<std::uint16_t, 8> words{};
  if (IsIPv4Text(address)) {
    tIPv4Address v4;
    v4.setValueFromString(address, 32);
    words[6] = static_cast<std::uint16_t>(v4.ValueAsLong >> 16);
    words[7] = static_cast<std::uint16_t>(v4.ValueAsLong);
    return {4, words, port};
  }
  tIPv6Address v6;
  v6.setValueFromString(address, 64);
  std::copy(v6.ValueAsWordStruct.begin(), v6.ValueAsWordStruct.end(), words.begin());
  return {6, words, port};
}

Flow FlowOfEnds(std::string protocol, End a, End b) {
  if (b < a) std::swap(a, b);
  return {std::move(protocol), a, b};
}

// The TCP and UDP conversations tshark lists: lines "address:port <-> address:port ...".
std::set<Flow> TsharkConversations(const std::string& capture) {
  // The -n option keeps addresses and ports numeric, which EndOf and std::stoi need, and -q
  // suppresses the line for each packet.
  const test::ProgramRun run = test::RunProgram("/usr/bin/tshark", {"-q", "-n", "-r", capture, "-z", "conv,tcp", "-z", "conv,udp"});
  std::set<Flow> flows;
  std::string protocol;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // The protocol is named only in the heading of each table, so it is remembered for the rows
    // that follow, whichever table comes first.
    if (line.starts_with("TCP Conversations")) protocol = "TCP";
    if (line.starts_with("UDP Conversations")) protocol = "UDP";
    std::istringstream words(line);
    std::string left, arrow, right;
    // Rows are recognised by "<->" as their second word. Headings, rulers and blank lines either
    // have too few words or something else in that place.
    if (!(words >> left >> arrow >> right) || arrow != "<->") continue;
    const auto end = [](const std::string& text) {
      // Splits at the last colon because IPv6 addresses contain colons themselves: "fe80::1:5353"
      // gives the address fe80::1 and port 5353.
      const std::size_t colon = text.rfind(':');
      return EndOf(text.substr(0, colon), std::stoi(text.substr(colon + 1)));
    };
    flows.insert(FlowOfEnds(protocol, end(left), end(right)));
  }
  return flows;
}

// The number of frames of a capture when every one is plain traffic as the independent reader
// decoded it (Ethernet, IPv4 or IPv6, TCP or UDP, and no tunnel, ICMP error or second IP header
// above them), else 0.
std::size_t PlainTcpAndUdpFrames(const std::filesystem::path& protos) {
  static const std::set<std::string> kNotAbove = {"ip",     "ipv6", "icmp",   "icmpv6", "eth",    "gre",
                                                  "vxlan",  "gtp",  "teredo", "ayiya",  "geneve", "erspan"};
  std::ifstream in(protos);
  std::size_t frames = 0;
  // Each line lists the protocols of one frame, separated by colons. The counter advances only
  // after a line has passed the checks, and a file that can't be opened gives 0, which the caller
  // takes as not plain.
  for (std::string line; std::getline(in, line); ++frames) {
    std::vector<std::string> names;
    std::istringstream chain(line);
    for (std::string name; std::getline(chain, name, ':');) names.push_back(name);
    // The length is tested first, which keeps the four index accesses in range. TCP or UDP has to
    // follow the IP header directly; one frame with anything between them rules out the whole
    // capture.
    if (names.size() < 4 || names[0] != "eth" || names[1] != "ethertype" || (names[2] != "ip" && names[2] != "ipv6") ||
        (names[3] != "tcp" && names[3] != "udp"))
      return 0;
    for (std::size_t i = 4; i < names.size(); ++i)
      if (kNotAbove.count(names[i]) != 0 || names[i].starts_with("capwap")) return 0;
  }
  return frames;
}

// Captures of plain TCP and UDP traffic (as the independent reader decoded every frame, without
// a complaint), chosen by what they hold: the kCaptures of at most kMaxSize bytes with the most
// frames, or every one with VVD_BEACON_CORPUS_FILES=all.
std::vector<std::string> PlainCaptures() {
  constexpr std::size_t kCaptures = 8;
  constexpr std::uintmax_t kMaxSize = 256 * 1024;
  const std::filesystem::path root = test::CorpusRoot();
  std::vector<std::pair<std::size_t, std::string>> candidates;  // frames, path
  for (const std::filesystem::path& path : test::CorpusCaptures(test::ReaderSilent)) {
    // The path relative to the corpus root is kept for short failure messages; the test joins it
    // to the root again before opening the file.
    const std::string relative = path.lexically_relative(root).string();
    std::error_code error;
    // The size is read first and sets the error code that the second operand tests, so a file
    // whose size can't be determined is passed over instead of throwing.
    if (std::filesystem::file_size(path, error) > kMaxSize || error) continue;
    if (const std::size_t frames = PlainTcpAndUdpFrames(test::CorpusExpected(path, "protos")); frames > 0)
      candidates.emplace_back(frames, relative);
  }
  const char* all = std::getenv("VVD_BEACON_CORPUS_FILES");
  // The null check has to come first, as a string_view must not be built from a null pointer. The
  // value "all" lifts the limit on the number of captures, but not the one on their size.
  const bool everyOne = all != nullptr && std::string_view(all) == "all";
  // Largest frame count first. The stable sort leaves captures with equal counts in the order the
  // corpus listed them, so ties don't change the choice between runs.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> chosen;
  for (const auto& [frames, relative] : candidates)
    if (everyOne || chosen.size() < kCaptures) chosen.push_back(relative);
  return chosen;
}

TEST(BeaconFile, TcpAndUdpFlowsAreTsharksConversations) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark is not installed";
  const std::vector<std::string> captures = PlainCaptures();
  if (captures.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no capture of plain TCP and UDP";
  std::size_t flows = 0;
  for (const std::string& name : captures) {
    const std::string capture = (test::CorpusRoot() / name).string();
    tBeaconFile beacon(capture);
    // tshark counts SYN frames as well, so with the default setting a conversation captured only
    // in its handshake would be absent on our side.
    beacon.setIgnoreSYN(false);
    const tBeaconReadResult result = beacon.DetermineFilterList();
    ASSERT_TRUE(result.IsCaptureFile) << name;
    std::set<Flow> ours;
    for (const tFrameFilter& filter : FiltersOf(beacon.FilterList())) {
      const tLayer4Protocol protocol = filter.PortFilter.Layer4Protocol;
      // tshark was asked for TCP and UDP conversations only, so filters of other protocols have no
      // counterpart to compare with.
      if (protocol != l4TCP && protocol != l4UDP) continue;
      const bool v4 = filter.IPv4Filter.isActive();
      const std::string a = v4 ? filter.IPv4Filter.SourceAddress.ValueAsString() : filter.IPv6Filter.SourceAddress.ValueAsString();
      const std::string b = v4 ? filter.IPv4Filter.DestinationAddress.ValueAsString()
                               : filter.IPv6Filter.DestinationAddress.ValueAsString();
      ours.insert(FlowOfEnds(std::string(Layer4ProtocolName(protocol)), EndOf(a, filter.PortFilter.SourcePort),
                             EndOf(b, filter.PortFilter.DestinationPort)));
    }
    const std::set<Flow> theirs = TsharkConversations(capture);
    // Equality of the sets works both ways: a flow only the reader finds fails the test just as
    // one that only tshark lists. Several tshark rows with the same ends count as one flow.
    EXPECT_EQ(ours, theirs) << name;
    flows += theirs.size();
  }
  // Prints how much was compared, since a pass alone doesn't tell how many captures and flows the
  // corpus supplied.
  std::printf("beacon corpus: %zu captures, %zu flows of tshark's compared\n", captures.size(), flows);
}

}  // namespace
}  // namespace vvd
