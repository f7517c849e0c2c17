#pragma once
// The edit stage "VLAN": removes every stack of VLAN tags that follows a header whose type field
// announces it (Ethernet, a Linux cooked header of either version, LLC with SNAP, Cisco HDLC),
// whatever follows the tags: that field gets the ether type of the last tag. The headers before
// it stay, and so does the link type; a frame check sequence is computed anew over the Ethernet
// frame (a wrong one stays wrong). Tags in the customer's frame of 802.1ah and behind Ethernet
// pseudowires, with or without control word, go too: the edit's parse finds them (a pseudowire's
// Ethernet header names MPLS once the tag before it is gone).
//
// Tags that stay are counted (FramesLeftTexts) by why: tags inside a tunnel (after an IP layer,
// whose lengths count them; also in the mirror of ERSPAN type I), a tag cut short by the
// capture, the tag a Linux cooked header carries in itself (the "ReplaceSLL" stage makes an
// Ethernet tag of it), tags no type field announces, or stacks beyond the last of the stage's
// eight passes (one stack a pass).
//
// The common frame, Ethernet with 802.1Q tags over an IPv4 or IPv6 packet that fills the frame
// exactly (no padding, no frame check sequence), is recognised from its bytes without the
// shared parse: the parse would find the same layers and no trailer, so the result is the
// same. Every other frame goes through the parse.
//
// Without a new check sequence the tags are cut out of the frame where it stands
// (tRawFrame::EraseBytes): no new frame, no copy of its bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "frameprocessors/edit_frame_builder.h"
#include "frameprocessors/frame_processor.h"

namespace vvd {

class tParseMaster;

class tFrameProcessorVLAN : public tFrameProcessor {
public:
  static constexpr const char* kName = "VLAN";

  explicit tFrameProcessorVLAN(std::string Name = kName) : tFrameProcessor(std::move(Name)) {}

protected:
  tFrameVerdict GetProcessedFrame(tFrameContext& Context) override;
  std::string_view KeptPart() const noexcept override { return "VLAN tags"; }

private:
  // The offset of the packet after the tags of such a frame, with its ether type; 0 when the
  // frame is not one.
  static std::size_t PlainTaggedPacketStart(std::span<const std::uint8_t> Data, std::uint16_t& EtherType) noexcept;
  // What follows a stack of tags removed.
  enum class tNextStack {
    None,          // nothing more to do: no tags further in, or the stack stayed (counted why)
    FurtherIn,     // tags further in, not inside a tunnel: for another pass
    InsideTunnel,  // tags further in, inside an IP tunnel: they stay
  };
  // Removes the first stack of tags the parse finds, or counts why it stays, and tells what
  // follows a stack removed.
  tNextStack RemoveFirstStack(tFrameContext& Context, const tParseMaster& Master);
  // The parse that tells the frame's tags (see ParseForTags in the source).
  static const tParseMaster& ParseForTags(tFrameContext& Context);
  // Makes the frame its headers before the tags with TypeField naming EtherType, and the bytes
  // from InnerStart to End (with a new frame check sequence over the bytes from FCSStart when
  // asked, wrong when asked): in place when no sequence is added and the field ends where the
  // tags begin, else as a new frame. False when the frame could not be edited (reported).
  bool Rebuild(tFrameContext& Context, const tTypeField& TypeField, std::uint16_t EtherType, std::size_t InnerStart,
               std::size_t End, bool AppendFCS, std::size_t FCSStart, bool WrongFCS);
  // Puts Edited in the frame's place, or reports an edited frame too large (null: false).
  bool Replace(tFrameContext& Context, std::unique_ptr<tRawFrame> Edited);

  std::vector<std::uint8_t> bytes_;  // the edited bytes before a new check sequence, reused from frame to frame
};

}  // namespace vvd
