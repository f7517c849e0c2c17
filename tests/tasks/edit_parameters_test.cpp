// The editing-steps comment and the edit chain built from the settings.
#include "tasks/edit_parameters.h"

#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frameprocessors/frame_processor_juniper.h"
#include "frameprocessors/frame_processor_meta_update.h"
#include "frameprocessors/frame_processor_replace_sll.h"
#include "parser/frame_builder.h"
#include "support/child_process.h"
#include "support/test_frames.h"
#include "support/test_support.h"
#include "tasks/pcapng_walker.h"

namespace vvd {
namespace {

constexpr const char* kHead = "Corvane v1.2.3 build 4 performed the following editing steps:\r\n";

TEST(EditSectionComment, OneLinePerStepInFixedOrder) {
  struct Case {
    const char* name;
    std::function<void(tEditParameters&)> set;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no comment asked", [](tEditParameters& p) { p.AddSHBComment = false; p.RemoveVLANs = true; }, ""},
      {"VLAN removal", [](tEditParameters& p) { p.RemoveVLANs = true; },
       std::string(kHead) + " - Removing all VLAN headers\r\n"},
      {"FixEtherTypes only: no comment", [](tEditParameters& p) { p.FixEtherTypes = true; }, ""},
      {"nothing enabled", [](tEditParameters&) {}, ""},
      {"every step",
       [](tEditParameters& p) {
         p.FixFrameSizeMetaData = p.RemoveCAPWAP = p.RemoveMPLSShims = p.RemoveJuniperHeader = p.RemoveGTPUHeader =
             p.RemoveGREHeader = p.RemoveVLANs = p.ReorderFrames = p.ReplaceCookedHdrWithEthernet = p.FixEtherTypes = true;
       },
       std::string(kHead) + " - Replacing Linux Cooked header with Ethernet header\r\n" +
           " - Reordering frames by timestamp\r\n - Removing all VLAN headers\r\n" +
           " - Removing the GRE header, including the preceding IP layer\r\n" +
           " - Removing the GTP-U header, including the preceding IP layer\r\n" +
           " - Removing the Juniper header\r\n - Removing MPLS shims\r\n" +
           " - Removing CAPWAP header and preceeding layers\r\n - Fixing Frame size metadata\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tEditParameters parameters;
    parameters.AddSHBComment = true;
    c.set(parameters);
    EXPECT_EQ(EditSectionComment(parameters, "1.2.3 build 4"), c.expected);
  }
}

std::vector<std::string> RunOrder(const tProcessChain& chain) {
  std::vector<std::string> names;
  for (std::int32_t i = 1; i <= chain.ProcessorCount(); ++i) {
    EXPECT_EQ(chain.Processor(i)->ChainIndex(), i);
    names.push_back(chain.Processor(i)->ProcessorName());
  }
  return names;
}

TEST(BuildEditProcessChain, EnabledStagesInRunOrderBeforeTheWriter) {
  test::TempDir dir;
  tPCAPngWriter writer((dir / "never-opened.pcapng").string(), true);
  tEditParameters parameters;
  tProcessChain plain;
  BuildEditProcessChain(plain, parameters, &writer);
  EXPECT_EQ(RunOrder(plain), (std::vector<std::string>{"Writer"}));
  EXPECT_EQ(plain.Processor(1)->MaxFrameCountBeforeWrite(), 5'000);
  EXPECT_EQ(plain.Processor(1)->TraceWriter(), &writer);

  parameters.ReplaceCookedHdrWithEthernet = parameters.RemoveMPLSShims = parameters.RemoveGREHeader =
      parameters.RemoveGTPUHeader = parameters.RemoveJuniperHeader = parameters.RemoveCAPWAP = parameters.RemoveVLANs =
          parameters.FixEtherTypes = parameters.FixFrameSizeMetaData = true;
  parameters.FixFrameSizeMetaNonHardSliced = true;
  parameters.AddPseudoL2HeaderForJuniper = plmWithFrameComment;
  parameters.ForceSLLMACReplacement = true;
  parameters.ReplaceEtherType = true;
  parameters.OriginalEtherType = 0x0800;
  parameters.ReplacementEtherType = 0x86DD;
  parameters.ReplacementSLLMACAddress.RangeBytes = {2, 0, 0, 0, 0, 9};
  tProcessChain all;
  BuildEditProcessChain(all, parameters, &writer);
  // VLAN last: the tags other stages bring to the front go too. Juniper before the stages that
  // take tunnels and shims out in rounds: the link header it replaces names what they remove.
  EXPECT_EQ(RunOrder(all), (std::vector<std::string>{"MetaData", "FixEtherTypes", "Juniper", "CAPWAP", "GTPu", "GRE",
                                                     "MPLS", "ReplaceSLL", "VLAN", "Writer"}));
  const auto* meta = dynamic_cast<const tFrameProcessorMetaUpdate*>(all.Processor(1));
  ASSERT_NE(meta, nullptr);
  EXPECT_TRUE(meta->FixFrameLengthMeta());
  EXPECT_TRUE(meta->FixFrameLengthWhenNotHardSliced());
  const auto* juniper = dynamic_cast<const tFrameProcessorJuniper*>(all.Processor(3));
  ASSERT_NE(juniper, nullptr);
  EXPECT_EQ(juniper->AddPseudoL2Header(), plmWithFrameComment);
  const auto* sll = dynamic_cast<const tFrameProcessorReplaceSLL*>(all.Processor(8));
  ASSERT_NE(sll, nullptr);
  EXPECT_TRUE(sll->ForceMACReplacement());
  EXPECT_TRUE(sll->ReplaceEtherType());
  EXPECT_EQ(sll->OriginalEtherType(), 0x0800);
  EXPECT_EQ(sll->ReplacementEtherType(), 0x86DD);
  EXPECT_EQ(sll->ReplacementMACAddress().RangeBytes, parameters.ReplacementSLLMACAddress.RangeBytes);

  parameters.RemoveGREHeader = parameters.RemoveCAPWAP = parameters.FixEtherTypes = false;
  tProcessChain some;
  BuildEditProcessChain(some, parameters, &writer);
  EXPECT_EQ(RunOrder(some),
            (std::vector<std::string>{"MetaData", "Juniper", "GTPu", "MPLS", "ReplaceSLL", "VLAN", "Writer"}));
}

// Tagged frames pushed through every stage land in the file untagged, readable by tshark.
TEST(BuildEditProcessChain, TaggedFramesWrittenUntagged) {
  test::TempDir dir;
  const std::string path = (dir / "edited.pcapng").string();
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = parameters.RemoveMPLSShims = parameters.RemoveGREHeader =
      parameters.RemoveGTPUHeader = parameters.RemoveJuniperHeader = parameters.RemoveCAPWAP = parameters.RemoveVLANs =
          parameters.FixEtherTypes = parameters.FixFrameSizeMetaData = true;
  {
    tPCAPngWriter writer(path, true);
    ASSERT_TRUE(writer.Open());
    writer.WriteSectionHeaderBlock();
    writer.WriteInterfaceDescriptionBlock(tCaptureInterface(0, 1, ioAutogenerated));
    tProcessChain chain;
    BuildEditProcessChain(chain, parameters, &writer);
    for (std::uint64_t i = 1; i <= 3; ++i) {
      test::TestFrameSpec spec;
      spec.frameIndex = i;
      spec.seconds += static_cast<std::int64_t>(i);
      spec.bytes = test::FrameBuilder().ethernet().vlan({.id = 7}).vlan({.id = 8}).ipv4().udp().payload(10, 0x42).build();
      chain.ProcessFrame(test::MakeTestFrame(spec));
    }
    chain.Finish();
    writer.Flush();
    writer.Close();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const test::WalkResult walked = test::WalkPcapng(bytes);
  EXPECT_EQ(walked.error, "");
  if (test::HaveTshark()) {
    const test::ProgramRun run = test::RunProgram("/usr/bin/tshark", {"-n", "-r", path, "-T", "fields", "-e", "frame.protocols"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(test::PeerWarnings(run.err), "");
    EXPECT_EQ(run.out, "eth:ethertype:ip:udp:dns\neth:ethertype:ip:udp:dns\neth:ethertype:ip:udp:dns\n");
  }
}

}  // namespace
}  // namespace vvd
