// The edit's VLAN removal run over every capture of the corpus in which tshark found a VLAN tag,
// the outputs read by tshark in one run (one section each): a frame of the output in which
// tshark still reads a tag fails, unless tshark's chain puts the tag inside an IP tunnel (an IP
// layer before it: the step cuts nothing an outer length counts) or behind a header the edit's
// parse does not read (the list below); and the output holds every frame tshark read in the
// input. The step's own notes of the frames it left are printed, never taken as the proof.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frameprocessors/capture_file_support.h"
#include "support/child_process.h"
#include "support/peer_readers.h"
#include "support/test_support.h"
#include "tasks/task_processor_edit.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

// The layers of a tshark chain ("eth:ethertype:vlan:ethertype:ip:tcp").
std::vector<std::string_view> Layers(std::string_view chain) {
  std::vector<std::string_view> layers;
  while (!chain.empty()) {
    const std::size_t colon = chain.find(':');
    layers.push_back(chain.substr(0, colon));
    if (colon == std::string_view::npos) break;
    chain.remove_prefix(colon + 1);
  }
  return layers;
}

// Headers between a link header and its tags that the edit's parse does not read, by tshark's
// names: Cisco's VN-Tag and Arista's AVSP time stamp. A tag behind one is not found by the step.
constexpr std::string_view kHeadersNotRead[] = {"vntag", "avsp"};

// What tshark's chain of an output frame says of the VLAN tags left in it: none left, every one
// inside an IP tunnel or behind a header the edit does not read, or one the step should have
// removed.
enum class TagsLeft { None, InsideIPTunnel, BehindHeaderNotRead, Wrong };

TagsLeft JudgeTagsLeft(std::string_view chain) {
  bool afterIP = false, afterNotRead = false;
  TagsLeft found = TagsLeft::None;
  for (const std::string_view layer : Layers(chain)) {
    if (layer == "ip" || layer == "ipv6") afterIP = true;
    if (std::find(std::begin(kHeadersNotRead), std::end(kHeadersNotRead), layer) != std::end(kHeadersNotRead))
      afterNotRead = true;
    if (layer != "vlan") continue;
    if (afterIP) found = TagsLeft::InsideIPTunnel;
    else if (afterNotRead) found = found == TagsLeft::InsideIPTunnel ? found : TagsLeft::BehindHeaderNotRead;
    else return TagsLeft::Wrong;
  }
  return found;
}

TEST(EditVLANCorpusRules, ATagIsLeftOnlyInsideAnIPTunnel) {
  struct Case {
    const char* chain;
    TagsLeft left;
  };
  const Case cases[] = {
      {"eth:ethertype:ip:tcp", TagsLeft::None},
      {"eth:ethertype:vlan:ethertype:ip:tcp", TagsLeft::Wrong},
      {"eth:ethertype:vlan:ethertype:vlan:ethertype:ip:udp:data", TagsLeft::Wrong},
      {"eth:ethertype:pppoes:ppp:ip:udp:data", TagsLeft::None},
      {"eth:ethertype:ip:gre:erspan:eth:ethertype:vlan:ethertype:ip:icmp:data", TagsLeft::InsideIPTunnel},
      {"eth:ethertype:ipv6:udp:vxlan:eth:ethertype:vlan:ethertype:arp", TagsLeft::InsideIPTunnel},
      {"eth:ethertype:ieee8021ah:ethertype:vlan:ethertype:ip:tcp", TagsLeft::Wrong},
      {"eth:ethertype:vntag:ethertype:vlan:ethertype:ip:tcp", TagsLeft::BehindHeaderNotRead},
      {"eth:ethertype:avsp:ethertype:vlan:ethertype:mpls:ip:data", TagsLeft::BehindHeaderNotRead},
      {"eth:ethertype:vlan:ethertype:vntag:ethertype:vlan:ethertype:ip:tcp", TagsLeft::Wrong},
      {"eth:ethertype:vlan", TagsLeft::Wrong},
      {"eth:ethertype:vlanx:ethertype:ip", TagsLeft::None},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeTagsLeft(c.chain), c.left) << c.chain;
}

bool HoldsTags(const fs::path& capture) {
  for (const std::string& chain : test::CorpusChains(capture))
    for (const std::string_view layer : Layers(chain))
      if (layer == "vlan") return true;
  return false;
}

TEST(EditVLANCorpus, NoTagIsLeftOutsideATunnel) {
  if (!test::HaveTshark()) GTEST_SKIP() << "tshark is needed to read the outputs independently";
  const std::vector<fs::path> captures = test::CorpusCaptures(HoldsTags);
  if (captures.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no capture tshark finds a VLAN tag in";
  const test::TempDir dir;
  const fs::path joined = dir / "edited.pcapng";
  std::ofstream sections(joined, std::ios::binary);
  std::vector<fs::path> edited;                  // the captures, section k + 1 the output of edited[k]
  std::vector<std::string> names;                // their names in the corpus
  std::vector<std::vector<std::string>> inputs;  // tshark's chains of each capture's frames
  std::map<std::string, std::int64_t> notes;     // the step's own words, printed only
  std::int64_t faults = 0;
  const auto fault = [&faults](const std::string& text) {
    if (++faults <= 50) ADD_FAILURE() << text;
  };
  for (std::size_t c = 0; c < captures.size(); ++c) {
    const fs::path& capture = captures[c];
    const std::string name = capture.lexically_relative(test::CorpusRoot()).string();
    const fs::path out = dir / std::to_string(c);
    fs::create_directories(out);
    auto entry = test::ListEntry(capture);
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, capture.string(), out.string(), "edited");
    tEditParameters parameters;
    parameters.RemoveVLANs = true;
    tTaskProcessorEdit task(entry.get(), location, parameters);
    const tTaskErrorCode result = task.Execute();
    for (const std::string& note : task.Notes()) ++notes[note];
    if (result == ecFailure || task.OutputFile().empty() || !fs::exists(task.OutputFile())) {
      fault(name + ": the edit wrote no output (result " + std::to_string(static_cast<int>(result)) + ")");
      fs::remove_all(out);
      continue;
    }
    // Our writer writes one section a file: the outputs joined are one file of many sections.
    sections << test::ReadFileBytes(task.OutputFile());
    edited.push_back(capture);
    names.push_back(name);
    inputs.push_back(test::CorpusChains(capture));
    fs::remove_all(out);
  }
  sections.close();
  ASSERT_TRUE(sections.good()) << "could not write " << joined;

  std::vector<std::vector<std::string>> outputs(names.size());  // tshark's chains, by section
  for (const std::vector<std::string>& frame : test::TsharkFields(joined, {"frame.section_number", "frame.protocols"})) {
    const std::size_t section = frame.size() == 2 && !frame[0].empty() ? std::stoul(frame[0]) : 0;
    if (section < 1 || section > outputs.size()) {
      fault("tshark reads a frame in no section of the outputs: " + (frame.empty() ? std::string() : frame[0]));
      continue;
    }
    outputs[section - 1].push_back(frame[1]);
  }
  std::int64_t frames = 0, tagged = 0, inTunnels = 0, behindNotRead = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::vector<std::string>& input = inputs[k];
    const std::vector<std::string>& output = outputs[k];
    if (!test::ReaderFailed(edited[k]) && output.size() != input.size())
      fault(names[k] + ": " + std::to_string(output.size()) + " frames written, tshark read " +
            std::to_string(input.size()) + " in the input");
    for (std::size_t i = 0; i < output.size(); ++i) {
      ++frames;
      const std::string before = i < input.size() ? input[i] : std::string("?");
      if (JudgeTagsLeft(before) != TagsLeft::None) ++tagged;
      switch (JudgeTagsLeft(output[i])) {
        case TagsLeft::None: break;
        case TagsLeft::InsideIPTunnel: ++inTunnels; break;
        case TagsLeft::BehindHeaderNotRead: ++behindNotRead; break;
        case TagsLeft::Wrong:
          fault(names[k] + " frame " + std::to_string(i + 1) + ": tshark still reads a VLAN tag outside a tunnel: \"" +
                output[i] + "\" (the input's \"" + before + "\")");
          break;
      }
    }
  }
  std::printf("%zu captures, %lld frames written, %lld of them tagged in the input; tags left inside an IP tunnel in "
              "%lld, behind a header the edit does not read in %lld; %lld faults\n",
              names.size(), static_cast<long long>(frames), static_cast<long long>(tagged),
              static_cast<long long>(inTunnels), static_cast<long long>(behindNotRead), static_cast<long long>(faults));
  for (const auto& [note, count] : notes)
    std::printf("  the step's note (%lld captures): %s\n", static_cast<long long>(count), note.c_str());
}

}  // namespace
}  // namespace vvd
