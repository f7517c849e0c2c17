#include "frameprocessors/edit_stage.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

std::optional<tEditStage::tFoundLayers> tEditStage::FindLayers(tFrameContext& Context,
                                                               bool (*Wanted)(tHeaderType) noexcept,
                                                               const tOpeningReasons& Reasons) {
  const tParseMaster& master = Context.Parse(ppmEdit);
  const std::span<const tParseEntry> chain = master.ParseChain();
  std::size_t first = 0;
  while (first < chain.size() && !Wanted(chain[first].Anchor.HeaderType)) ++first;
  if (first == chain.size()) return std::nullopt;
  std::size_t last = first;
  while (last + 1 < chain.size() && Wanted(chain[last + 1].Anchor.HeaderType)) ++last;
  if (!Reasons.NothingFollows.empty() && last + 1 == chain.size()) {
    CountFrameLeft(Reasons.NothingFollows);
    return std::nullopt;
  }
  if (!Reasons.Fragment.empty() && FragmentBefore(chain, first)) {
    CountFrameLeft(Reasons.Fragment);
    return std::nullopt;
  }
  return tFoundLayers{&master, chain, first, last};
}

bool tEditStage::PutEdited(tFrameContext& Context, std::uint32_t LinkType, const tFrameFlags* Flags) {
  const tRawFrame& frame = Context.Frame();
  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, LinkType, FramesProcessed(), Flags);
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return false;
  }
  Context.ReplaceFrame(std::move(edited));
  return true;
}

}  // namespace vvd
