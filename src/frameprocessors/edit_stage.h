#pragma once
// tEditStage: the base of the edit stages that take layers out of a frame (GRE, GTP-U, MPLS,
// CAPWAP) or replace its link header (Juniper, ReplaceSLL). What they share:
//   - the opening of the four that remove a tunnel or shims (FindLayers): the edit's parse,
//     the first of the layers they remove, and the frames they leave as they are at once,
//     counted with their reasons: nothing decoded follows those layers, or an IP fragment holds
//     them (a first fragment holds only the start of what they carry);
//   - the ending of every one (PutEdited): the frame made of the edited bytes in the frame's
//     place, or, when it would be too large to hold, the frame as it was and a report.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frameprocessors/frame_processor.h"

namespace vvd {

class tEditStage : public tFrameProcessor {
public:
  using tFrameProcessor::tFrameProcessor;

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

  // Parses the frame (ppmEdit) and finds the first entry whose code Wanted accepts, and the run
  // of such entries after it. None when the frame holds none, and none when the frame is left
  // for one of Reasons, which is then counted (CountFrameLeft).
  std::optional<tFoundLayers> FindLayers(tFrameContext& Context, bool (*Wanted)(tHeaderType) noexcept,
                                         const tOpeningReasons& Reasons);

  // Puts the frame made of bytes_ (link type LinkType; Flags instead of the frame's flags when
  // given) in the place of the context's frame (see BuildEditedFrame). False when it would be
  // too large to hold: the frame stays as it was and the stage reports it.
  bool PutEdited(tFrameContext& Context, std::uint32_t LinkType, const tFrameFlags* Flags = nullptr);

  std::vector<std::uint8_t> bytes_;  // the edited bytes, reused from frame to frame
};

}  // namespace vvd
