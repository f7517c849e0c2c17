#pragma once
// tEditStage: the base of the edit stages that take layers out of a frame (GRE, GTP-U, MPLS,
// CAPWAP) or replace its link header (Juniper, ReplaceSLL). What they share:
//   - the opening of the four that remove a tunnel or shims (FindLayers): the edit's parse,
//     the first of the layers they remove, and the frames they leave as they are at once,
//     with their reasons: nothing decoded follows those layers, or an IP fragment holds them (a
//     first fragment holds only the start of what they carry);
//   - the ending of every one (PutEdited): the frame made of the edited bytes in the frame's
//     place, or, when it would be too large to hold, the frame as it was and a report;
//   - the rounds in which the four run (below).
//
// Rounds. Each of the four removes one tunnel or stack of shims a turn, the first it finds, and
// only its own: one that another tunnel holds (after an IP header whose lengths count its bytes)
// or that follows headers no type field names (MPLS shims before a tunnel's outer IP header)
// stays, with its reason. Tunnels nest either way round (GTP-U in GRE, GRE in GTP-U, GRE in
// GRE, a pseudowire in a pseudowire), so no order of the stages meets the outer one first in
// every frame. The stages therefore take turns on a frame in rounds, in chain order, until a
// round removes nothing, or removes something while no stage left anything behind and none saw
// more of its own kind further in: what one stage removes in a round brings what another left
// to the front for the next. A frame is counted once its rounds end, with the reason each stage
// had on its last turn (CountFrameLeft). After kMaxRounds rounds a last one only counts: what a
// stage would still remove stays ("nested more than 8 deep").
//
// The stages of one edit run their rounds together (JoinRounds): the first of them in the chain
// takes every turn, and the others pass the frame on. A stage on its own runs its rounds alone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tEditStage : public tFrameProcessor {
public:
  using tFrameProcessor::tFrameProcessor;

  // Rounds a frame may take before the last one, which only counts.
  static constexpr int kMaxRounds = 8;

  // Lets Stages (tunnel and shim stages, in chain order) run their rounds together.
  static void JoinRounds(std::span<tEditStage* const> Stages);

  // Why a stage leaves a frame at its opening (texts of FramesLeftTexts that live as long as the
  // program); an empty text skips that check.
  struct tOpeningReasons {
    std::string_view NothingFollows;  // no decoded layer follows the layers
    std::string_view Fragment;        // an IP fragment holds them
  };
  // The layers a stage removes, as its opening found them in the edit's parse (valid for the
  // stage's turn only).
  struct tFoundLayers {
    const tParseMaster* Master = nullptr;
    std::span<const tParseEntry> Chain;
    std::size_t First = 0;  // the first entry of a code the stage removes
    std::size_t Last = 0;   // the last of the entries of such codes that follow it one after another
  };

protected:
  // The rounds of the stage's frames (see above), for the stages that remove tunnels and shims
  // (EditOnce); the others override it.
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;
  // One turn: removes the first tunnel or stack of shims of the stage's kind, or leaves it
  // (LeaveFrame with the reason).
  virtual void EditOnce(tFrameContext& Context);

  // Parses the frame (ppmEdit) and finds the first entry whose code Wanted accepts, and the run
  // of such entries after it. None when the frame holds none, and none when the frame is left
  // for one of Reasons (LeaveFrame).
  std::optional<tFoundLayers> FindLayers(tFrameContext& Context, bool (*Wanted)(tHeaderType) noexcept,
                                         const tOpeningReasons& Reasons);

  // Leaves the frame of this turn with what the stage removes, for Reason (a text that lives as
  // long as the program): counted once the frame's rounds end, unless a later turn removes it.
  void LeaveFrame(std::string_view Reason) noexcept { turn_.Left = Reason; }

  // Puts the frame made of bytes_ (link type LinkType; Flags instead of the frame's flags when
  // given) in the place of the context's frame (see BuildEditedFrame). False when it would be
  // too large to hold: the frame stays as it was and the stage reports it. In the last round,
  // which only counts, the frame stays too ("nested more than 8 deep").
  bool PutEdited(tFrameContext& Context, std::uint32_t LinkType, const tFrameFlags* Flags = nullptr);

  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame

private:
  // What the stage's turn on a frame did.
  struct tTurn {
    bool CountOnly = false;      // the last round: nothing is removed
    bool Edited = false;         // the frame was replaced
    bool MoreFurtherIn = false;  // entries of the stage's kind follow what FindLayers found
    std::string_view Left;       // why the stage left what it removes, if it did
  };
  // Runs the rounds of Stages on the context's frame and counts what they left.
  static void RunRounds(std::span<tEditStage* const> Stages, tFrameContext& Context);

  tTurn turn_;
  // The stages whose rounds this stage runs with (the first runs them); none when alone.
  std::shared_ptr<const std::vector<tEditStage*>> rounds_;
};

}  // namespace vvd
