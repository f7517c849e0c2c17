#pragma once
// Where the frames of one input file go in an output interface list, for the programs that
// write the frames of several files into one section (merge, extraction).
//
// tInterfaceRoutes is a table by input interface id (0..255), filled once from the file's
// interfaces as the interface mapper mapped them, so the frame loop only indexes it: a route
// tells whether the interface is known at all and, when it has a target, the output entry's
// id and link id (targets that share an output entry share its link id).
//
// An interface the mapping did not see - one a file declares after its first packets, in a
// later section, or in a file whose interfaces were not read when the mapping was made - is
// routed when the reader meets it (MapLateInterface): the mapper maps it by its mode, and a
// target without an output entry gets one appended to the output list (the caller writes its
// block before any frame that names it). A frame whose interface was never declared has no
// known route.
#include <array>
#include <cstdint>

#include "base/base_records.h"
#include "frameprocessors/interface_mapper.h"
#include "loader/capture_interfaces.h"

namespace vvd {

struct tInterfaceRoute {
  bool known = false;   // declared by the file (mapped when the mapping was made, or met later)
  bool mapped = false;  // its frames go to OutputID
  std::uint32_t outputID = 0;
  Guid linkID{};
};

class tInterfaceRoutes {
public:
  // Every interface unknown.
  void clear() noexcept { routes_.fill(tInterfaceRoute{}); }
  // The routes of the file's interfaces as mapped (tInterfaceMapper), onto OutputInterfaces,
  // the list the mapper gave (getTargetInterfaceList). An interface the mapping left without
  // target is known and stays out.
  void assign(const tCaptureInterfaceList& FileInterfaces, const tCaptureInterfaceList& OutputInterfaces);

  // The route of an input interface id; null outside 0..255.
  const tInterfaceRoute* find(std::uint32_t InterfaceID) const noexcept {
    return InterfaceID < routes_.size() ? &routes_[InterfaceID] : nullptr;
  }
  bool isKnown(std::uint32_t InterfaceID) const noexcept {
    return InterfaceID < routes_.size() && routes_[InterfaceID].known;
  }
  // An interface declared without a description to map: known, its frames stay out.
  void markKnown(std::uint32_t InterfaceID) noexcept {
    if (InterfaceID < routes_.size()) routes_[InterfaceID].known = true;
  }

  // Routes an interface of file FileIndex (from 1) that the reader met and the table does not
  // know (see above); an interface known already keeps its route. The output entry added for
  // it, if any, is returned through Added (null otherwise): its block must be written before
  // its first frame. Null for an interface id outside 0..255.
  const tInterfaceRoute* MapLateInterface(tInterfaceMapper& Mapper, std::int32_t FileIndex,
                                          const tCaptureInterface& Input, tCaptureInterfaceList& OutputInterfaces,
                                          const tCaptureInterface*& Added);

private:
  // Sends Route's frames to the output entry Output.
  static void routeTo(tInterfaceRoute& Route, const tCaptureInterface& Output) noexcept;

  std::array<tInterfaceRoute, tCaptureInterfaceList::kMaxInterfaceID + 1> routes_{};
};

}  // namespace vvd
