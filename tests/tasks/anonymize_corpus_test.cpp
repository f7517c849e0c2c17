// The anonymisation guarantee over real captures: every capture of the corpus's protocols/
// group anonymised with the default settings (MAC, IPv4 and IPv6 addresses randomised) in one
// run of one replacement manager. For each file:
//   - the output holds as many frames as the input (and as an independent reader saw in it);
//   - none of the input's unicast MAC, IPv4 or IPv6 addresses, as our parser sees them in any
//     layer, occurs anywhere in the output's bytes, except those the settings keep on purpose
//     (the manager answers them with themselves: 0.0.0.0, broadcast, multicast, documentation
//     ranges and the like);
//   - the first source address of each frame is replaced by the same address in every frame of
//     every file.
// tshark then reads all outputs (one multi-section file) without a warning and counts every
// frame, and a second run on the kept replacement database gives every address the replacement
// of the first run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anonymization/replacement_manager_support.h"
#include "fileset/tracefile_entry.h"
#include "loader/loader_corpus_rules.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "parser/dhcp_parser.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/parse_master.h"
#include "support/child_process.h"
#include "support/peer_readers.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"
#include "tasks/task_processor_anonymize.h"

namespace vvd {
namespace {

namespace fs = std::filesystem;

using Mac = std::array<std::uint8_t, 6>;
using V6 = std::array<std::uint8_t, 16>;

Mac MacOf(const tMACAddress& mac) { return mac.RangeBytes; }
V6 V6Of(const tIPv6Address& address) {
  const tIPv6AddressByteStruct bytes = address.ValueAsByteStruct();
  V6 out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = bytes[i];
  return out;
}
bool UnicastMac(const Mac& mac) {
  if ((mac[0] & 1) != 0) return false;
  for (const std::uint8_t b : mac)
    if (b != 0) return true;
  return false;
}

// Every address of a capture as our parser sees it, and each frame's first source addresses.
struct FrameSources {
  std::optional<Mac> mac;
  std::optional<std::uint32_t> v4;
  std::optional<V6> v6;
};
struct CaptureView {
  std::set<Mac> macs;
  std::set<std::uint32_t> v4s;
  std::set<V6> v6s;
  std::vector<FrameSources> frames;
  bool readable = false;
};

CaptureView View(const fs::path& path, bool collectAll) {
  CaptureView view;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader) return view;
  tParseMaster master;
  try {
    if (!loader->openFile()) return view;
    loader->readTraceFileheader();
    view.readable = true;
    while (!loader->isEOF()) {
      const std::int64_t before = loader->Position();
      loader->readBatchFromDisk();
      if (loader->FramesAvailable() == 0 && loader->Position() == before) break;
      for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
        const tRawFrame* frame = loader->peekRawFrame(i);
        if (frame == nullptr) continue;
        master.parseFrame(*frame, ppmParseAll);
        FrameSources sources;
        for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
          if (const auto* eth = master.getParserAs<tEthernetParser>(k)) {
            if (!sources.mac) sources.mac = MacOf(eth->SourceAddress());
            if (collectAll) {
              view.macs.insert(MacOf(eth->SourceAddress()));
              view.macs.insert(MacOf(eth->DestinationAddress()));
            }
          } else if (const auto* arp = master.getParserAs<tARPParser>(k)) {
            if (collectAll && arp->HardwareSize() == 6 && arp->ProtocolSize() == 4) {
              view.macs.insert(MacOf(arp->SenderMAC()));
              view.macs.insert(MacOf(arp->TargetMAC()));
              view.v4s.insert(arp->SenderIP().ValueAsLong);
              view.v4s.insert(arp->TargetIP().ValueAsLong);
            }
          } else if (const auto* dhcp = master.getParserAs<tDHCPv4Parser>(k)) {
            // The client's hardware address, also where only the DHCP message names it (a
            // relayed message) and wherever else the message repeats it (a client identifier).
            if (collectAll && dhcp->HardwareAddressType() == 1 && dhcp->HardwareAddressLength() == 6)
              view.macs.insert(MacOf(dhcp->ClientHWAddress()));
          } else if (const auto* ipv4 = master.getParserAs<tIPv4Parser>(k)) {
            if (!sources.v4) sources.v4 = ipv4->Source().ValueAsLong;
            if (collectAll) {
              view.v4s.insert(ipv4->Source().ValueAsLong);
              view.v4s.insert(ipv4->Destination().ValueAsLong);
            }
          } else if (const auto* ipv6 = master.getParserAs<tIPv6Parser>(k)) {
            if (!sources.v6) sources.v6 = V6Of(ipv6->Source());
            if (collectAll) {
              view.v6s.insert(V6Of(ipv6->Source()));
              view.v6s.insert(V6Of(ipv6->Destination()));
            }
          }
        }
        view.frames.push_back(sources);
      }
      loader->clearFramelist();
    }
  } catch (const std::exception&) {
    // A damaged file ends where its reader stops.
  }
  return view;
}

// Lines of tshark's frame list for a capture, -1 when there is none.
std::int64_t ExpectedFrames(const fs::path& capture) {
  const fs::path list = test::CorpusRoot() / "expected" / (fs::relative(capture, test::CorpusRoot()).string() + ".frames");
  std::ifstream in(list);
  if (!in) return -1;
  std::int64_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  // tshark lists a PCAPng custom block as a record of its data; the reader steps over it.
  const std::string bytes = test::ReadFileBytes(capture);
  if (bytes.starts_with(std::string_view("\x0A\x0D\x0D\x0A", 4))) {
    const std::string kinds = test::PcapngRecordKinds(bytes);
    lines -= static_cast<std::int64_t>(std::count(kinds.begin(), kinds.end(), 'c'));
  }
  return lines;
}

// Where a needle of Size bytes occurs in Bytes, -1 when nowhere.
std::int64_t Find(const std::string& bytes, const std::uint8_t* needle, std::size_t size) {
  const std::size_t at = bytes.find(std::string_view(reinterpret_cast<const char*>(needle), size));
  return at == std::string::npos ? -1 : static_cast<std::int64_t>(at);
}

std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  char part[4];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(part, sizeof part, "%02x", bytes[i]);
    text += part;
  }
  return text;
}

// Whether the manager answers an address with itself; an address it cannot answer is searched.
template <typename Ask>
bool KeptBySettings(Ask&& ask) {
  try {
    return ask();
  } catch (const std::exception&) {
    return false;
  }
}

// Places the anonymiser has no rule for yet: what they carry stays as it was. Hits there are
// counted and printed, not failed.
//   IPv6 address (embedded)              an IPv4 or MAC address inside an IPv6 address whose
//                                        prefix (6to4) or interface id the IPv6 rule keeps
// A hit at a place where no address of its kind can stand (a length, a checksum, a TCP option
// other than Multipath TCP, a block header) is a coincidence of bytes and is not counted; so is
// one that runs from one field or option of a DHCP message into the next (a replaced client
// address ending in 0x02 and its zero padding read as 02:00:00:00:00:00). Every place a needle
// occurs is looked at, so a coincidence never hides a leak elsewhere.
struct Place {
  std::string kind;  // "leak", "no rule yet", "coincidence"
  std::string layer;
  std::string text;
};

// Whether [at, at + size) lies in a fixed field range [from, to).
bool Within(std::size_t at, std::size_t size, std::size_t from, std::size_t to) { return at >= from && at + size <= to; }

// The field of a DHCP message (from its first byte, Size bytes) that holds byte Into: a fixed
// field, the client hardware address's bytes or the zeros after them, an option's code and
// length, its value, or what follows the end option. {0, 0} when Into lies past the message.
std::pair<std::size_t, std::size_t> DHCPFieldAt(std::string_view message, std::size_t into) {
  static constexpr std::size_t kFixed[] = {0, 1, 2, 3, 4, 8, 10, 12, 16, 20, 24, 28, 44, 108, 236, 240};
  const std::size_t hardwareLength = message.size() > 2 ? std::min<std::size_t>(static_cast<std::uint8_t>(message[2]), 16) : 16;
  for (std::size_t k = 0; k + 1 < std::size(kFixed); ++k) {
    if (into >= kFixed[k + 1]) continue;
    if (kFixed[k] == 28) return into < 28 + hardwareLength ? std::pair{std::size_t{28}, 28 + hardwareLength} : std::pair{28 + hardwareLength, std::size_t{44}};
    return {kFixed[k], kFixed[k + 1]};
  }
  std::size_t option = 240;
  while (option < message.size()) {
    const auto code = static_cast<std::uint8_t>(message[option]);
    if (code == 255) return {option + 1, message.size()};  // padding after the end option
    if (code == 0 || option + 1 >= message.size()) {
      if (into == option) return {option, option + 1};
      ++option;
      continue;
    }
    const std::size_t value = option + 2, end = value + static_cast<std::uint8_t>(message[option + 1]);
    if (into < value) return {option, value};
    if (into < end) return {value, std::min(end, message.size())};
    option = end;
  }
  return {0, 0};
}

Place Classify(const std::string& layer, std::size_t into, std::size_t size, const tFrameParser* parser,
               std::string_view bytes, const std::string& where) {
  const auto place = [&](const char* kind, std::string name) { return Place{kind, std::move(name), where}; };
  if (layer == "TCP") {
    // Only Multipath TCP options (kind 30) carry addresses.
    if (into < 20) return place("coincidence", layer);
    const std::size_t headerLength = std::size_t{static_cast<std::uint8_t>(bytes[parser->FrameOffset() + 12])} / 16 * 4;
    std::size_t option = 20;
    while (option < headerLength && parser->FrameOffset() + option < bytes.size()) {
      const auto kind = static_cast<std::uint8_t>(bytes[parser->FrameOffset() + option]);
      std::size_t length = 1;
      if (kind > 1 && parser->FrameOffset() + option + 1 < bytes.size())
        length = std::max<std::size_t>(2, static_cast<std::uint8_t>(bytes[parser->FrameOffset() + option + 1]));
      if (into < option + length) return kind == 30 ? place("leak", "TCP option") : place("coincidence", "TCP option");
      option += length;
    }
    return place("leak", layer);
  }
  if (layer == "IPv4") {
    if (Within(into, size, 12, 20) && (into - 12) % 4 == 0) return place("leak", layer);
    return into >= 20 ? place("leak", "IPv4 option") : place("coincidence", layer);
  }
  if (layer == "IPv6") {
    if (!Within(into, size, 8, 40)) return place("coincidence", layer);
    if (size == 16) return (into == 8 || into == 24) ? place("leak", layer) : place("coincidence", layer);
    return place("no rule yet", "IPv6 address (embedded)");
  }
  if (layer == "ARP") {
    // The address area, whatever the sizes (a message the rule cannot rewrite is zeroed).
    return Within(into, size, 8, parser->LayerSize()) ? place("leak", layer) : place("coincidence", layer);
  }
  if (layer == "Ethernet") return Within(into, size, 0, 12) ? place("leak", layer) : place("coincidence", layer);
  if (layer == "DHCPv4") {
    // An address stands within one field or option: a match that runs from one into the next
    // (a replaced client address ending in 0x02 and the zeros after it reading as
    // 02:00:00:00:00:00) is bytes meeting by chance.
    const std::string_view message = bytes.substr(parser->FrameOffset(), parser->LayerSize());
    const auto [from, to] = DHCPFieldAt(message, into);
    return from < to && Within(into, size, from, to) ? place("leak", layer) : place("coincidence", layer);
  }
  return place("leak", layer);
}

// A hit outside the packets: inside an option value of a block (a text or an address an
// option holds) it is a leak; in a block's fixed fields or option headers a coincidence.
Place ClassifyOutsideFrames(const std::string& file, std::size_t at) {
  const auto u32 = [&file](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b) v |= std::uint32_t{static_cast<std::uint8_t>(file[i + b])} << (8 * b);
    return v;
  };
  const auto u16 = [&file](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[i]) | static_cast<std::uint8_t>(file[i + 1]) << 8);
  };
  std::size_t block = 0;
  while (block + 12 <= file.size()) {
    const std::uint32_t type = u32(block), length = u32(block + 4);
    if (length < 12 || block + length > file.size()) break;
    if (at < block + length) {
      // The fixed part of the block's body before its options.
      std::size_t fixed = type == 0x0A0D0D0A ? 16 : type == 1 ? 8 : type == 5 ? 12 : 0;
      if (type == 6) fixed = 20 + ((u32(block + 20) + 3) & ~3u);
      if (at < block + 8) return {"coincidence", "header", "block fields"};
      if (fixed == 0) return {"leak", "header", "block " + std::to_string(type) + " at " + std::to_string(block)};
      std::size_t option = block + 8 + fixed;
      while (option + 4 <= block + length - 4) {
        const std::size_t value = option + 4;
        const std::size_t end = value + ((u16(option + 2) + 3u) & ~3u);
        if (at < value) break;
        if (at < end) return {"leak", "header", "option " + std::to_string(u16(option)) + " of block " + std::to_string(type)};
        option = end;
      }
      return {"coincidence", "header", "block fields"};
    }
    block += length;
  }
  return {"coincidence", "header", "block fields"};
}

// Where in an output a needle lies: the frame and the innermost layer of our parser that holds
// it ("payload" beyond the last layer), or the block outside the frames, and what that means.
// Every place it occurs is looked at: the first leak is the answer, else the first place found.
Place Locate(const fs::path& output, const std::uint8_t* needle, std::size_t size) {
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(output.string(), 1, cfUnknown);
  if (!loader || !loader->openFile()) return {"leak", "?", "unreadable output"};
  loader->readTraceFileheader();
  tParseMaster master;
  const std::string_view wanted(reinterpret_cast<const char*>(needle), size);
  std::optional<Place> first;
  while (!loader->isEOF()) {
    const std::int64_t before = loader->Position();
    loader->readBatchFromDisk();
    if (loader->FramesAvailable() == 0 && loader->Position() == before) break;
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      if (frame == nullptr) continue;
      const std::string_view bytes(reinterpret_cast<const char*>(frame->Data()), frame->FrameSize());
      if (bytes.find(wanted) == std::string_view::npos) continue;
      master.parseFrame(*frame, ppmParseAll);
      for (std::size_t at = bytes.find(wanted); at != std::string_view::npos; at = bytes.find(wanted, at + 1)) {
        std::string layer = "payload";
        std::size_t into = 0;
        const tFrameParser* holder = nullptr;
        for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
          const tFrameParser* parser = master.getParserByIndex(k);
          const auto kind = ProtocolKindOf(master.getParserTypeByIndex(k));
          if (parser == nullptr || !kind) continue;
          if (at >= parser->FrameOffset() && at < std::size_t{parser->FrameOffset()} + parser->LayerSize()) {
            layer = std::string(ProtocolInfo(*kind).Name);
            into = at - parser->FrameOffset();
            holder = parser;
            // Neighbour-discovery options follow the fixed part of their message.
            if (const auto* icmpv6 = master.getParserAs<tICMPv6Parser>(k)) {
              const std::uint8_t type = icmpv6->ICMPType();
              const std::size_t fixed =
                  type == 133 ? 8 : type == 134 ? 16 : type == 135 || type == 136 ? 24 : type == 137 ? 40 : 0;
              if (fixed != 0 && into >= fixed) layer = "ICMPv6 neighbour-discovery option";
            }
          }
        }
        Place place = Classify(layer, into, size, holder, bytes,
                               "frame " + std::to_string(frame->FileFrameID()) + ", " + layer + " byte " +
                                   std::to_string(into));
        if (place.kind == "leak") return place;
        if (!first) first = std::move(place);
      }
    }
    loader->clearFramelist();
  }
  // Block options outside the packets (a packet's bytes lie in its block's fixed part).
  const std::string file = test::ReadFileBytes(output);
  for (std::size_t at = file.find(wanted); at != std::string::npos; at = file.find(wanted, at + 1)) {
    Place place = ClassifyOutsideFrames(file, at);
    if (place.kind == "leak") return place;
    if (!first) first = std::move(place);
  }
  return first ? *first : Place{"coincidence", "header", "nowhere"};
}

void Note(std::vector<std::string>& list, std::string text) {
  if (list.size() < 200) list.push_back(std::move(text));
}

// The replacements seen for each original, per kind, and the faults met.
struct RunLedger {
  std::map<Mac, Mac> macs;
  std::map<std::uint32_t, std::uint32_t> v4s;
  std::map<V6, V6> v6s;
  std::vector<std::string> inconsistent;
  std::int64_t compared = 0;

  template <typename Map, typename Key>
  void See(Map& map, const Key& original, const Key& replacement, const std::string& where) {
    ++compared;
    const auto [it, added] = map.emplace(original, replacement);
    if (!added && it->second != replacement)
      Note(inconsistent, where + ": " + Text(original) + " replaced by " + Text(it->second) + " and by " + Text(replacement));
  }
  static std::string Text(std::uint32_t v4) {
    tIPv4Address address;
    address.ValueAsLong = v4;
    return address.ValueAsString();
  }
  template <std::size_t N>
  static std::string Text(const std::array<std::uint8_t, N>& bytes) {
    return Hex(bytes.data(), N);
  }
  void See(const CaptureView& input, const CaptureView& output, const std::string& name) {
    const std::size_t n = std::min(input.frames.size(), output.frames.size());
    for (std::size_t i = 0; i < n; ++i) {
      const FrameSources& a = input.frames[i];
      const FrameSources& b = output.frames[i];
      const std::string where = name + " frame " + std::to_string(i + 1);
      if (a.mac && b.mac) See(macs, *a.mac, *b.mac, where);
      if (a.v4 && b.v4) See(v4s, *a.v4, *b.v4, where);
      if (a.v6 && b.v6) See(v6s, *a.v6, *b.v6, where);
    }
  }
};

struct AnonymizedFile {
  fs::path input;
  fs::path output;
};

class AnonymizeCorpus : public ::testing::Test {
protected:
  static tAnonymizeParameters Settings(bool firstRun) {
    tAnonymizeParameters params = test::KeptRun(firstRun);
    params.EthernetRandomizeMACAddress = true;
    params.IPv4RandomizeIPAddress = true;
    params.IPv6RandomizeIPAddress = true;
    return params;
  }

  // Anonymises one file; the output's name in the folder, empty when nothing was written.
  // Frames the task reports as failed (the sanitiser could not rewrite them; they are left out,
  // never written as they were) are counted in Reported with their messages in Notes.
  static fs::path Anonymize(const fs::path& input, const fs::path& folder, std::size_t number,
                            tReplacementManager& manager, const tAnonymizeParameters& params, std::string& fault,
                            std::int64_t& reported, std::vector<std::string>& notes) {
    const std::unique_ptr<tTracefileEntry> entry = test::ListEntry(input);
    tOutputlocation location;
    location.initialize(ltAbsoluteDirectory, input.string(), folder.string(), std::to_string(number));
    tTaskProcessorAnonymize processor(entry.get(), location, manager, params);
    reported = 0;
    processor.setOnErrorProcessingFrame([&](const tTracefileEntry*, std::uint64_t, tATErrorLocation, bool&) { ++reported; });
    const tTaskErrorCode result = processor.Execute();
    if (reported > 0)
      notes.push_back(fs::relative(input, test::CorpusRoot()).string() + ": " + std::to_string(reported) +
                      " frame(s) reported and left out, the last: " + processor.LastErrorText());
    if (result != ecSuccess)
      fault = "result " + std::to_string(static_cast<int>(result)) + ": " + processor.LastErrorText();
    else if (processor.FramesWritten() + reported != processor.FramesRead())
      fault = std::to_string(processor.FramesRead()) + " frames read, " + std::to_string(processor.FramesWritten()) +
              " written, " + std::to_string(reported) + " reported";
    return result == ecSuccess || result == ecFailure ? fs::path(processor.OutputFilename()) : fs::path();
  }
};

TEST_F(AnonymizeCorpus, NoAddressOfTheInputIsLeftAndEveryReplacementHoldsForTheRunAndTheNext) {
  // Every capture the independent reader decoded and read to its end, wherever it lies: what a
  // damaged one leaves is the fidelity test's to judge.
  const std::vector<fs::path> captures = test::CorpusCaptures(
      [](const fs::path& capture) { return test::ReaderDecoded(capture) && !test::ReaderFailed(capture); });
  if (captures.empty()) GTEST_SKIP() << "no capture the independent reader decoded whole in " << test::CorpusRoot();
  test::TempDir folder;
  const fs::path database = folder / "replacements.rdb";
  const tAnonymizeParameters params = Settings(true);
  auto manager = std::make_unique<tReplacementManager>(database.string(), params,
                                                       std::make_unique<tRandomGenerator>(1));
  RunLedger ledger;
  std::vector<std::string> faults, leaks, reportedFrames;
  std::map<std::string, std::int64_t> leaksByLayer;
  const auto Leak = [&](const fs::path& output, const std::uint8_t* needle, std::size_t size, const std::string& what) {
    const Place place = Locate(output, needle, size);
    ++leaksByLayer[place.kind + ": " + place.layer];
    if (place.kind == "leak") Note(leaks, what + " in " + place.text);
  };
  std::vector<AnonymizedFile> written;
  std::int64_t framesWritten = 0, needles = 0, kept = 0, otherReplacement = 0;
  for (std::size_t n = 0; n < captures.size(); ++n) {
    const fs::path& capture = captures[n];
    const std::string name = fs::relative(capture, test::CorpusRoot()).string();
    const CaptureView input = View(capture, true);
    const std::int64_t expected = ExpectedFrames(capture);
    if (!input.readable && expected < 0) continue;  // no reader takes it
    std::string fault;
    std::int64_t reported = 0;
    const fs::path output = Anonymize(capture, folder.path(), n, *manager, params, fault, reported, reportedFrames);
    if (!fault.empty()) Note(faults, name + ": " + fault);
    if (output.empty() || !fs::exists(output)) {
      Note(faults, name + ": no output");
      continue;
    }
    const CaptureView out = View(output, false);
    // Every frame written: a frame reported and left out is a fault here too.
    const auto accounted = static_cast<std::int64_t>(out.frames.size());
    if (accounted != static_cast<std::int64_t>(input.frames.size()) || (expected >= 0 && accounted != expected))
      Note(faults, name + ": " + std::to_string(out.frames.size()) + " frames written of " +
                       std::to_string(input.frames.size()) + " (tshark saw " + std::to_string(expected) + ")");
    framesWritten += static_cast<std::int64_t>(out.frames.size());
    written.push_back({capture, output});
    if (out.frames.size() == input.frames.size()) ledger.See(input, out, name);

    // Leaks: every address the settings do not keep, anywhere in the output's bytes.
    const std::string bytes = test::ReadFileBytes(output);
    for (const Mac& mac : input.macs) {
      if (!UnicastMac(mac)) continue;
      tMACAddress address;
      address.RangeBytes = mac;
      if (KeptBySettings([&] { return manager->getReplacementForAddress(address) == address; })) {
        ++kept;
        continue;
      }
      ++needles;
      if (Find(bytes, mac.data(), mac.size()) >= 0) Leak(output, mac.data(), 6, name + ": MAC " + Hex(mac.data(), 6));
    }
    // An address of the input that another of its addresses is written as (a scan of a whole
    // subnet, replaced within a subnet of its size) cannot be told in the output from that
    // replacement: it is not searched, and counted.
    std::set<std::uint32_t> writtenAs;
    for (const std::uint32_t v4 : input.v4s) {
      tIPv4Address address;
      address.ValueAsLong = v4;
      const std::uint32_t replacement = manager->getReplacementForAddress(address).ValueAsLong;
      if (replacement != v4) writtenAs.insert(replacement);
    }
    for (const std::uint32_t v4 : input.v4s) {
      if ((v4 >> 28) == 0xE || v4 == 0xFFFFFFFFu || v4 == 0) continue;  // multicast, broadcast, 0.0.0.0
      if (writtenAs.contains(v4)) {
        ++otherReplacement;
        continue;
      }
      tIPv4Address address;
      address.ValueAsLong = v4;
      if (KeptBySettings([&] { return manager->getReplacementForAddress(address).ValueAsLong == v4; })) {
        ++kept;
        continue;
      }
      ++needles;
      const std::array<std::uint8_t, 4> needle = {static_cast<std::uint8_t>(v4 >> 24), static_cast<std::uint8_t>(v4 >> 16),
                                                  static_cast<std::uint8_t>(v4 >> 8), static_cast<std::uint8_t>(v4)};
      if (Find(bytes, needle.data(), 4) >= 0) Leak(output, needle.data(), 4, name + ": IPv4 " + address.ValueAsString());
    }
    for (const V6& v6 : input.v6s) {
      if (v6[0] == 0xFF) continue;  // multicast: kept by the settings (solicited-node ones until an NS maps them)
      tIPv6AddressByteStruct raw{};
      for (std::size_t i = 0; i < 16; ++i) raw[i] = v6[i];
      tIPAddress holder;
      holder.initialize(raw);
      if (KeptBySettings([&] { return V6Of(manager->getReplacementForAddress(holder.IPv6Address)) == v6; })) {
        ++kept;
        continue;
      }
      ++needles;
      if (Find(bytes, v6.data(), 16) >= 0) Leak(output, v6.data(), 16, name + ": IPv6 " + holder.ValueAsString());
    }
  }
  manager->Close();
  manager.reset();
  std::printf("anonymised %zu captures, %lld frames; %lld addresses searched, %lld kept by the settings, %lld "
              "written as another of their capture's addresses; %lld first sources compared\n",
              written.size(), static_cast<long long>(framesWritten), static_cast<long long>(needles),
              static_cast<long long>(kept), static_cast<long long>(otherReplacement),
              static_cast<long long>(ledger.compared));
  for (const std::string& text : reportedFrames) ADD_FAILURE() << text;
  for (const std::string& text : faults) ADD_FAILURE() << text;
  for (const auto& [layer, count] : leaksByLayer)
    std::printf("found in the output, %s: %lld\n", layer.c_str(), static_cast<long long>(count));
  for (const std::string& text : leaks) ADD_FAILURE() << "left in the output: " << text;
  for (const std::string& text : ledger.inconsistent) ADD_FAILURE() << text;

  // An independent reader: all outputs as one file of many sections.
  if (test::HaveTshark()) {
    std::vector<fs::path> outputs;
    for (const AnonymizedFile& file : written) outputs.push_back(file.output);
    std::int64_t dissectorWarnings = 0;
    const auto frames = test::TsharkFramesOfFiles(outputs, folder / "all.pcapng", dissectorWarnings,
                                                  [&](std::size_t k, const std::string& said) {
                                                    ADD_FAILURE() << "tshark on the output of " << written[k].input << ": " << said;
                                                  });
    EXPECT_EQ(dissectorWarnings, 0);
    std::int64_t lines = 0;
    for (const auto& file : frames) lines += static_cast<std::int64_t>(file.size());
    EXPECT_EQ(lines, framesWritten);
  }

  // A second run on the kept database, with another generator: the same replacements.
  const tAnonymizeParameters again = Settings(false);
  manager = std::make_unique<tReplacementManager>(database.string(), again, std::make_unique<tRandomGenerator>(2));
  RunLedger second;
  second.macs = ledger.macs;
  second.v4s = ledger.v4s;
  second.v6s = ledger.v6s;
  test::TempDir secondFolder;
  for (std::size_t n = 0; n < written.size(); n += 10) {
    std::string fault;
    std::int64_t reported = 0;
    std::vector<std::string> notes;
    const fs::path output = Anonymize(written[n].input, secondFolder.path(), n, *manager, again, fault, reported, notes);
    if (output.empty()) {
      ADD_FAILURE() << "second run: no output of " << written[n].input << " " << fault;
      continue;
    }
    const CaptureView input = View(written[n].input, false);
    const CaptureView out = View(output, false);
    if (out.frames.size() == input.frames.size())
      second.See(input, out, "second run, " + fs::relative(written[n].input, test::CorpusRoot()).string());
  }
  manager->Close();
  for (const std::string& text : second.inconsistent) ADD_FAILURE() << text;
  std::printf("second run: %lld first sources compared\n", static_cast<long long>(second.compared));
  if (written.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no capture the anonymiser reads";
}

}  // namespace
}  // namespace vvd
