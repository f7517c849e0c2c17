#include "frameprocessors/frame_processor_meta_update.h"

#include <algorithm>

#include "parser/ip_parsers.h"

namespace vvd {

tFrameProcessorMetaUpdate::tFrameProcessorMetaUpdate(std::string Name)
    : tFrameProcessor(std::move(Name)), master_(std::make_unique<tParseMaster>()) {}

tFrameProcessorMetaUpdate::~tFrameProcessorMetaUpdate() = default;

tFrameVerdict tFrameProcessorMetaUpdate::GetProcessedFrame(tFrameContext& Context) {
  tRawFrame& frame = Context.Frame();
  if (!priv_forcefixframelengthmeta && frame.FrameSize() != frame.WireSize()) return fvPassOn;
  master_->parseFrame(frame, ppmEdit);
  for (const tParseEntry& entry : master_->ParseChain()) {
    if (entry.Parser == nullptr || ProtocolKindOf(entry.Anchor.HeaderType) != pkIPv4) continue;
    const auto& ipv4 = ParserAs<pkIPv4>(*entry.Parser);
    if (ipv4.FramePayloadLengthDelta() != 0 && ipv4.TotalLength() != 0) {
      const std::uint64_t wire = std::uint64_t{entry.Anchor.Offset} + ipv4.TotalLength();
      const auto size = static_cast<std::uint32_t>(std::max<std::uint64_t>(wire, frame.FrameSize()));
      if (size != frame.WireSize()) {
        frame.setWireSize(size);
        Context.ForgetParse();  // a held parse judged the frame by its old wire size
      }
    }
    break;
  }
  return fvPassOn;
}

}  // namespace vvd
