// The edit chain with every stage on. The input is read as for the parse master's target: the
// first byte picks the link type (Ethernet, cooked, Juniper, raw IP, PPP, Cisco HDLC, loopback,
// cooked version 2, PPPoE), the second how much longer the frame was on the wire, the rest is
// the captured frame. One chain serves every input, as in a run.
//
// What must hold: nothing crashes or reads outside its bytes; every frame comes out (no stage
// drops one); what comes out is at most 14 bytes longer than what went in (the most a stage
// adds: a pseudo Ethernet header in place of a Juniper header, an Ethernet header in place of
// a cooked one), within the largest frame, and has a wire size of at least its captured size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "frameprocessors/frame_processor.h"
#include "fuzz_support.h"
#include "frameprocessors/process_chain.h"
#include "loader/raw_frame.h"
#include "tasks/edit_parameters.h"

namespace {

using namespace vvd;
using fuzz::Check;

// The first eight as they always were (a seed's first byte below 8 keeps its link type), then
// the links whose headers only the edit's parse reads (a seed's first byte below 16 keeps its
// link type too).
constexpr std::uint32_t kLinkTypes[] = {1, 113, 178, 1, 101, 113, 178, 1, 9, 204, 50, 104, 0, 108, 229, 276, 51};

std::unique_ptr<tProcessChain> MakeChain(tPseudoL2HeaderMode Mode) {
  tEditParameters parameters;
  parameters.ReplaceCookedHdrWithEthernet = parameters.RemoveJuniperHeader = parameters.RemoveVLANs =
      parameters.RemoveGREHeader = parameters.RemoveGTPUHeader = parameters.RemoveMPLSShims = parameters.RemoveCAPWAP =
          parameters.FixFrameSizeMetaData = parameters.FixFrameSizeMetaNonHardSliced = parameters.FixEtherTypes = true;
  parameters.ReplaceEtherType = true;
  parameters.OriginalEtherType = 0x0800;
  parameters.ReplacementEtherType = 0x86DD;
  parameters.AddPseudoL2HeaderForJuniper = Mode;
  auto chain = std::make_unique<tProcessChain>();
  chain->setDoNotAddStub(true);
  BuildEditProcessChain(*chain, parameters, std::make_unique<tFrameProcessorStub>());
  return chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::unique_ptr<tProcessChain> chains[] = {MakeChain(plmNone), MakeChain(plmWithFrameComment)};
  const fuzz::FrameInput in = fuzz::ReadFrameInput(data, size, kLinkTypes);
  const std::uint32_t captured = in.wire.CaptureSize;
  tProcessChain& chain = *chains[data[1] & 1];
  std::unique_ptr<tRawFrame> out =
      chain.ProcessFrameThroughStub(tRawFrame::Create(in.timing, in.wire, in.location, in.bytes));
  Check(out != nullptr);
  Check(out->FrameSize() <= captured + 14);
  Check(out->FrameSize() <= tRawFrame::kMaxCaptureSize);
  Check(out->WireSize() >= out->FrameSize());
  return 0;
}
