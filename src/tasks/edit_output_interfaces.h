#pragma once
// The interfaces of an edit's output file, and which of them each edited frame is written on.
//
// Editing can change a frame's link type (a cooked frame becomes Ethernet, a Juniper frame
// Ethernet or raw IP), and not every frame of an interface changes alike (a cooked frame too
// short to parse stays cooked). A frame must be written on an interface of its own link type,
// so the output interface is chosen by the pair (input interface, frame's link type):
// - the header's interfaces are written with the link type the edit gives most of their frames
//   (EditedHeaderLinkType) and keep their ids;
// - a frame whose link type differs from its interface's gets an interface of its own: a copy
//   of the input interface with the frame's link type, under the lowest id still free, its
//   block written before the frame (PCAPng allows interface blocks anywhere in a section);
// - an interface met only later (declared in a later section of the input, or named by a
//   frame without a declaration) is written when its first frame comes.
// At most 256 output interfaces exist; a frame that would need more raises Error.
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "loader/capture_interfaces.h"
#include "loader/pcapng_writer.h"
#include "tasks/edit_parameters.h"

namespace vvd {

// The link type an input interface of that link type gets in the output's header: Ethernet for
// a cooked interface (either version) when cooked headers are replaced, and for a Juniper
// interface when the Juniper header is removed and a pseudo Ethernet header is added where
// layer 2 was stripped. Every other link type stays.
std::uint32_t EditedHeaderLinkType(std::uint32_t LinkType, const tEditParameters& Parameters) noexcept;

class tEditOutputInterfaces {
public:
  // Writer: the output, whose header (section and interfaces) is written already; the ids
  // it holds then map to themselves. InputInterfaces: the reader's list (it may grow while
  // the file is read); borrowed, both must outlive this object.
  tEditOutputInterfaces(tPCAPngWriter& Writer, const tCaptureInterfaceList& InputInterfaces);

  // The output interface id for a frame of input interface InputID and link type LinkType;
  // writes the interface's block first when it is new (see above).
  std::uint32_t OutputInterfaceFor(std::uint32_t InputID, std::uint32_t LinkType);

  // The output interface an input interface was written as first (its header interface, or the
  // one written when its first frame came); -1 when none.
  std::int32_t FirstOutputOf(std::uint32_t InputID) const noexcept;

  // Called before an interface block is written (a writer used by another thread waits for it).
  void setOnBeforeWriteBlock(std::function<void()> Handler) { beforeWrite_ = std::move(Handler); }

  // Interfaces written after the header.
  std::int32_t AddedInterfaces() const noexcept { return added_; }

private:
  struct Route {
    std::uint32_t input = 0;
    std::uint32_t linkType = 0;
    std::uint32_t output = 0;
  };
  std::uint32_t AddInterface(std::uint32_t InputID, std::uint32_t LinkType);

  tPCAPngWriter* writer_;
  const tCaptureInterfaceList* input_;
  std::vector<Route> routes_;
  // The last route taken per input id (ids above 255 use the list alone).
  std::array<Route, tCaptureInterfaceList::kMaxInterfaceID + 1> recent_{};
  std::array<bool, tCaptureInterfaceList::kMaxInterfaceID + 1> haveRecent_{};
  std::int32_t added_ = 0;
  std::function<void()> beforeWrite_;
};

}  // namespace vvd
