// The record of the factory task file, written and loaded by forms never shown, drives a whole
// anonymisation over real captures: every frame written, none of the input's unicast MAC, IPv4 or IPv6
// addresses left anywhere in the output, echo payloads gone; a listed IPv4 pair stands where
// its original stood.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "anonymization/replacement_manager.h"
#include "anonymization/replacement_manager_support.h"
#include "desktop/forms/anonymize/anon_form_state.h"
#include "desktop/forms/anonymize/task_anonymize_form.h"
#include "frameprocessors/capture_file_support.h"
#include "loader/loader_factory.h"
#include "parser/icmp_parsers.h"
#include "parser/ip_parsers.h"
#include "parser/link_layer_parsers.h"
#include "parser/parse_master.h"
#include "support/test_support.h"
#include "tasks/task_processor_anonymize.h"

namespace vvd::desktop::anon {
namespace {

namespace fs = std::filesystem;

// What a capture holds, as our parser sees it: its frames, the byte texts of its unicast
// addresses and of its ICMP echo payloads.
struct CaptureContent {
  std::size_t frames = 0;
  std::vector<tMACAddress> macs;
  std::vector<tIPv4Address> v4s;
  std::vector<tIPv6Address> v6s;
  std::set<std::string> echoPayloads;
};

std::string Bytes(const std::uint8_t* data, std::size_t size) { return {reinterpret_cast<const char*>(data), size}; }

std::string V6Bytes(const tIPv6Address& address) {
  const tIPv6AddressByteStruct bytes = address.ValueAsByteStruct();
  std::string text;
  for (std::size_t b = 0; b < 16; ++b) text.push_back(static_cast<char>(bytes[b]));
  return text;
}

std::string V4Bytes(const tIPv4Address& address) {
  const std::uint32_t x = address.ValueAsLong;
  return {static_cast<char>(x >> 24), static_cast<char>(x >> 16), static_cast<char>(x >> 8), static_cast<char>(x)};
}

CaptureContent Read(const fs::path& path) {
  CaptureContent content;
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(path.string(), 1, cfUnknown);
  if (!loader || !loader->openFile()) return content;
  loader->readTraceFileheader();
  tParseMaster master;
  while (!loader->isEOF()) {
    const std::int64_t before = loader->Position();
    loader->readBatchFromDisk();
    if (loader->FramesAvailable() == 0 && loader->Position() == before) break;
    for (std::int32_t i = 1; i <= loader->FramesAvailable(); ++i) {
      const tRawFrame* frame = loader->peekRawFrame(i);
      if (frame == nullptr) continue;
      ++content.frames;
      master.parseFrame(*frame, ppmParseAll);
      for (std::int32_t k = 1; k <= master.ParserCount(); ++k) {
        if (const auto* eth = master.getParserAs<tEthernetParser>(k)) {
          for (const tMACAddress& mac : {eth->SourceAddress(), eth->DestinationAddress()}) {
            if ((mac.RangeBytes[0] & 1) == 0) content.macs.push_back(mac);
          }
        } else if (const auto* ipv4 = master.getParserAs<tIPv4Parser>(k)) {
          for (const tIPv4Address& v4 : {ipv4->Source(), ipv4->Destination()}) {
            const std::uint32_t value = v4.ValueAsLong;
            if ((value >> 28) != 0xE && value != 0 && value != 0xFFFFFFFFu) content.v4s.push_back(v4);
          }
        } else if (const auto* ipv6 = master.getParserAs<tIPv6Parser>(k)) {
          for (const tIPv6Address& v6 : {ipv6->Source(), ipv6->Destination()}) {
            if (V6Bytes(v6)[0] != static_cast<char>(0xFF)) content.v6s.push_back(v6);
          }
        } else if (const auto* icmp = master.getParserAs<tICMPv4Parser>(k)) {
          const std::size_t payload = std::size_t{icmp->FrameOffset()} + 8;
          if ((icmp->ICMPType() == 0 || icmp->ICMPType() == 8) && frame->FrameSize() >= payload + 16) {
            content.echoPayloads.insert(Bytes(frame->Data() + payload, frame->FrameSize() - payload));
          }
        }
      }
    }
    loader->clearFramelist();
  }
  return content;
}

// Anonymises the capture into the folder with the record; the output's path.
fs::path Anonymize(const fs::path& capture, const fs::path& folder, tReplacementManager& manager,
                   const tAnonymizeParameters& record) {
  const std::unique_ptr<tTracefileEntry> entry = test::ListEntry(capture);
  tOutputlocation location;
  location.initialize(ltAbsoluteDirectory, capture.string(), folder.string(), "out");
  tTaskProcessorAnonymize processor(entry.get(), location, manager, record);
  EXPECT_EQ(processor.Execute(), ecSuccess) << processor.LastErrorText();
  return processor.OutputFilename();
}

AnonFormState CreatedForm() {
  AnonFormState state = DesignedAnonFormState();
  applyRules(state);
  return state;
}

// The factory task as the program writes it at start, and as a run loads it: both forms never
// shown.
tAnonymizeParameters FactoryTaskRecord(const fs::path& folder) {
  const std::string file = (folder / "anonymize.task").string();
  {
    TFormTaskAnonymize author;
    EXPECT_TRUE(author.SaveSettings(file)) << author.LastError();
  }
  TFormTaskAnonymize reader;
  EXPECT_TRUE(reader.LoadSettings(file)) << reader.LastError();
  return reader.getAnonymizationParameters();
}

// Captures whose every frame is ICMP over IPv4 over Ethernet (pings), and ICMPv6 over Ethernet.
bool PingChain(std::string_view chain) { return chain == "eth:ethertype:ip:icmp" || chain == "eth:ethertype:ip:icmp:data"; }
bool ICMPv6Chain(std::string_view chain) {
  return chain == "eth:ethertype:ipv6:icmpv6" || chain == "eth:ethertype:ipv6:icmpv6:data";
}

// Whether the settings keep an address on purpose: the manager answers it with itself
// (documentation ranges, the zero MAC address and the like).
bool Kept(tReplacementManager& manager, const tMACAddress& mac) { return manager.getReplacementForAddress(mac) == mac; }
bool Kept(tReplacementManager& manager, const tIPv4Address& v4) {
  return manager.getReplacementForAddress(v4).ValueAsLong == v4.ValueAsLong;
}
bool Kept(tReplacementManager& manager, const tIPv6Address& v6) {
  return V6Bytes(manager.getReplacementForAddress(v6)) == V6Bytes(v6);
}

// The addresses of the content that the settings do not keep.
std::size_t AddressesToSearch(const CaptureContent& content, tReplacementManager& manager) {
  std::size_t count = 0;
  for (const tMACAddress& mac : content.macs) count += Kept(manager, mac) ? 0U : 1U;
  for (const tIPv4Address& v4 : content.v4s) count += Kept(manager, v4) ? 0U : 1U;
  for (const tIPv6Address& v6 : content.v6s) count += Kept(manager, v6) ? 0U : 1U;
  return count;
}

// The smallest capture of pings and the smallest of ICMPv6 that hold an address the record does
// not keep, chosen by what they hold; a kind the corpus has none of is left out.
std::vector<fs::path> CapturesToSearch(const tAnonymizeParameters& record) {
  test::TempDir probeFolder;
  tReplacementManager probe((probeFolder.path() / "probe.rdb").string(), record, std::make_unique<tRandomGenerator>(7));
  std::vector<fs::path> captures;
  for (const auto wanted : {PingChain, ICMPv6Chain}) {
    for (const fs::path& capture : test::CorpusCapturesOf(wanted, 64 * 1024)) {
      if (AddressesToSearch(Read(capture), probe) == 0) continue;
      captures.push_back(capture);
      break;
    }
  }
  return captures;
}

TEST(AnonFormRun, TheFactoryTasksRecordLeavesNoAddressAndNoEchoPayload) {
  test::TempDir tasks;
  const tAnonymizeParameters record = FactoryTaskRecord(tasks.path());
  EXPECT_TRUE(record.EthernetRandomizeMACAddress);
  EXPECT_EQ(record.IPv6RandomizeAddressMode, iprRandomizeAndKeepPrefix);
  const std::vector<fs::path> captures = CapturesToSearch(record);
  if (captures.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no small capture of ICMP or ICMPv6";
  for (const fs::path& capture : captures) {
    const std::string name = capture.lexically_relative(test::CorpusRoot()).string();
    test::TempDir out;
    const CaptureContent input = Read(capture);
    tReplacementManager manager((out.path() / "run.rdb").string(), record, std::make_unique<tRandomGenerator>(7));
    const fs::path output = Anonymize(capture, out.path(), manager, record);
    EXPECT_EQ(Read(output).frames, input.frames) << name;
    const std::string bytes = test::ReadFileBytes(output);
    // Every address the settings do not keep on purpose must be gone.
    EXPECT_GT(AddressesToSearch(input, manager), 0u) << name;
    for (const tMACAddress& mac : input.macs) {
      if (Kept(manager, mac)) continue;
      EXPECT_EQ(bytes.find(Bytes(mac.RangeBytes.data(), 6)), std::string::npos) << name << ": a MAC address is left";
    }
    for (const tIPv4Address& v4 : input.v4s) {
      if (Kept(manager, v4)) continue;
      EXPECT_EQ(bytes.find(V4Bytes(v4)), std::string::npos) << name << ": IPv4 " << v4.ValueAsString() << " is left";
    }
    for (const tIPv6Address& v6 : input.v6s) {
      if (Kept(manager, v6)) continue;
      EXPECT_EQ(bytes.find(V6Bytes(v6)), std::string::npos) << name << ": an IPv6 address is left";
    }
    for (const std::string& payload : input.echoPayloads) {
      EXPECT_EQ(bytes.find(payload), std::string::npos) << name << ": an echo payload is left";
    }
  }
}

TEST(AnonFormRun, AListedIPv4PairStandsWhereItsOriginalStood) {
  const std::vector<fs::path> pings = test::CorpusCapturesOf(PingChain, 64 * 1024);
  if (pings.empty()) GTEST_SKIP() << "the corpus at " << test::CorpusRoot() << " holds no small capture of ICMP";
  const fs::path& capture = pings.front();
  // The first IPv4 address of the capture becomes 192.0.2.77.
  std::unique_ptr<tTraceLoader> loader = CreateTraceLoader(capture.string(), 1, cfUnknown);
  ASSERT_TRUE(loader && loader->openFile());
  loader->readTraceFileheader();
  loader->readBatchFromDisk();
  ASSERT_GT(loader->FramesAvailable(), 0);
  tParseMaster master;
  master.parseFrame(*loader->peekRawFrame(1), ppmParseAll);
  std::optional<tIPv4Address> original;
  for (std::int32_t k = 1; k <= master.ParserCount() && !original; ++k) {
    if (const auto* ipv4 = master.getParserAs<tIPv4Parser>(k)) original = ipv4->Source();
  }
  ASSERT_TRUE(original.has_value());

  AnonFormState state = CreatedForm();
  tIPv4AddressPair pair;
  pair.initialize(original->ValueAsString() + "=192.0.2.77", false);
  state.Lists.IPv4Address = {{pair.Source, pair.Destination, false}};
  // Through a task file, as a run takes it.
  test::TempDir out;
  SaveAnonTaskState(state, (out.path() / "pair.task").string());
  const tAnonymizeParameters record = LoadAnonTaskRunSettings((out.path() / "pair.task").string()).Record;
  ASSERT_EQ(record.IPv4AddressList.size(), 1u);

  tReplacementManager manager((out.path() / "run.rdb").string(), record, std::make_unique<tRandomGenerator>(7));
  const std::string bytes = test::ReadFileBytes(Anonymize(capture, out.path(), manager, record));
  EXPECT_EQ(bytes.find(V4Bytes(*original)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("\xC0\x00\x02\x4D", 4)), std::string::npos);
}

}  // namespace
}  // namespace vvd::desktop::anon
