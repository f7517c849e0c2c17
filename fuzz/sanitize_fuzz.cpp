// Frame sanitising with the default anonymisation settings, and with payloads kept (undecoded
// payloads written as captured, where the checksum of an upper layer no parser decoded is found
// and moved). The input is read as for the parse master's target: the first byte picks the link
// type, the second how much longer the frame was on the wire, the rest is the captured frame.
// One replacement manager (in memory, seeded) and one sanitiser per setting serve every input,
// as in a run.
//
// What must hold: nothing crashes or reads outside its bytes; a frame comes out unless it could
// not be parsed or rebuilt; what comes out parses again, is no longer than the input (the
// default settings cut payloads and replace values in place) except by what replaced network
// names of 802.11 beacons add (each at most 32 bytes), and has a wire size of at least its
// captured size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "anonymization/frame_sanitizer.h"
#include "anonymization/replacement_manager.h"
#include "base/base_records.h"
#include "base/random.h"
#include "fuzz_support.h"
#include "loader/raw_frame.h"
#include "parser/link_layer_parsers.h"
#include "parser/parse_master.h"
#include "parser/wireless_parsers.h"

namespace {

using namespace vvd;
using fuzz::Check;

constexpr std::uint32_t kLinkTypes[] = {1, 101, 228, 113, 127, 178, 1, 147};

// How much longer the network names of a frame's beacon body may become.
std::uint32_t SSIDGrowth(tParseMaster& master, const tRawFrame& frame) {
  master.parseFrame(frame, ppmSanitize);
  std::uint32_t growth = 0;
  for (const tParseEntry& entry : master.ParseChain()) {
    const auto* body = dynamic_cast<const t802dot11ManagementParser*>(entry.Parser);
    if (body == nullptr) continue;
    for (const t802dot11TaggedParam& tag : body->TaggedParameters())
      if (tag.ParamType == 0 && tag.ParamLen < 32) growth += 32u - tag.ParamLen;
  }
  return growth;
}

// The link type of what follows a frame's Juniper header as the parser reads it (0 without one):
// a frame that lost that header is written under it.
std::uint32_t LinkTypeAfterJuniper(tParseMaster& master, const tRawFrame& frame) {
  master.parseFrame(frame, ppmSanitize);
  for (const tParseEntry& entry : master.ParseChain())
    if (const auto* juniper = dynamic_cast<const tJuniperParser*>(entry.Parser)) return juniper->LinkTypeAfter();
  return 0;
}

struct Run {
  explicit Run(bool keepPayloads)
      : params(Settings(keepPayloads)),
        manager("sanitize_fuzz.rdb", params, std::make_unique<tRandomGenerator>(1)),
        sanitizer(params, manager) {}
  static tAnonymizeParameters Settings(bool keepPayloads) {
    tAnonymizeParameters p;
    p.PayloadTruncateUnknownLayers = !keepPayloads;
    return p;
  }
  tAnonymizeParameters params;
  tReplacementManager manager;
  tFrameSanitizer sanitizer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static Run cut(false);
  static Run kept(true);
  static tParseMaster check;
  const fuzz::FrameInput in = fuzz::ReadFrameInput(data, size, kLinkTypes);
  const std::uint32_t captured = in.wire.CaptureSize;
  const tRawFrame frame(in.timing, in.wire, in.location, in.bytes);
  const std::uint32_t growth = SSIDGrowth(check, frame);
  const std::uint32_t afterJuniper = LinkTypeAfterJuniper(check, frame);
  for (Run* run : {&cut, &kept}) {
    const std::unique_ptr<tRawFrame> out = run->sanitizer.getSanitizedFrame(frame);
    if (out == nullptr) continue;
    Check(out->FrameSize() <= captured + growth);
    Check(out->WireSize() >= out->FrameSize());
    Check(out->LinkType() == in.wire.LinkType || (afterJuniper != 0 && out->LinkType() == afterJuniper));
    check.parseFrame(*out, ppmSanitize);
  }
  return 0;
}
