#include "frameprocessors/edit_stage.h"

#include "frameprocessors/edit_frame_builder.h"

namespace vvd {

namespace {
constexpr std::string_view kNestedTooDeep = "nested more than 8 deep";
static_assert(tEditStage::kMaxRounds == 8, "the text names the number of rounds");
}  // namespace

void tEditStage::JoinRounds(std::span<tEditStage* const> Stages) {
  auto rounds = std::make_shared<const std::vector<tEditStage*>>(Stages.begin(), Stages.end());
  for (tEditStage* stage : Stages) stage->rounds_ = rounds;
}

tFrameVerdict tEditStage::GetProcessedFrame(tFrameContext& Context) {
  if (!rounds_) {
    tEditStage* const self = this;
    RunRounds(std::span<tEditStage* const>(&self, 1), Context);
  } else if (rounds_->front() == this) {
    RunRounds(*rounds_, Context);
  }
  // Else the first stage of the rounds took this stage's turns already.
  return fvPassOn;
}

void tEditStage::EditOnce(tFrameContext&) {}

void tEditStage::RunRounds(std::span<tEditStage* const> Stages, tFrameContext& Context) {
  for (int round = 0; round <= kMaxRounds; ++round) {
    bool edited = false;
    bool further = false;
    bool left = false;
    for (tEditStage* stage : Stages) {
      stage->turn_ = tTurn{};
      stage->turn_.CountOnly = round == kMaxRounds;
      stage->EditOnce(Context);
      edited = edited || stage->turn_.Edited;
      further = further || (stage->turn_.Edited && stage->turn_.MoreFurtherIn);
      left = left || !stage->turn_.Left.empty();
    }
    // Another round only where it may remove more: something was removed, and either a stage
    // left something (another's removal may have brought it to the front) or more of a kind
    // that was removed lies further in.
    if (!edited || (!further && !left)) break;
  }
  for (tEditStage* stage : Stages)
    if (!stage->turn_.Left.empty()) stage->CountFrameLeft(stage->turn_.Left);
}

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
    LeaveFrame(Reasons.NothingFollows);
    return std::nullopt;
  }
  if (!Reasons.Fragment.empty() && FragmentBefore(chain, first)) {
    LeaveFrame(Reasons.Fragment);
    return std::nullopt;
  }
  for (std::size_t i = last + 1; i < chain.size() && !turn_.MoreFurtherIn; ++i)
    turn_.MoreFurtherIn = Wanted(chain[i].Anchor.HeaderType);
  return tFoundLayers{&master, chain, first, last};
}

bool tEditStage::PutEdited(tFrameContext& Context, std::uint32_t LinkType, const tFrameFlags* Flags) {
  if (turn_.CountOnly) {
    LeaveFrame(kNestedTooDeep);
    return false;
  }
  const tRawFrame& frame = Context.Frame();
  std::unique_ptr<tRawFrame> edited = BuildEditedFrame(frame, bytes_, LinkType, Flags);
  if (!edited) {
    ReportProcessingError(EditedFrameTooLargeText(frame));
    return false;
  }
  Context.ReplaceFrame(std::move(edited));
  turn_.Edited = true;
  return true;
}

}  // namespace vvd
