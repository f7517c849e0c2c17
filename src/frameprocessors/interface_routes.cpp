#include "frameprocessors/interface_routes.h"

#include <memory>
#include <string>

#include "base/log.h"

namespace vvd {

namespace {

// Maps an interface of file FileIndex that the mapping did not see onto OutputInterfaces by
// the mapper's mode: the output entry it goes to, appended (Added true) when its target has
// none yet; null when it stays out (excluded by the relevant interfaces, or no output id is
// left).
const tCaptureInterface* MapLateInterfaceToOutput(tInterfaceMapper& Mapper, std::int32_t FileIndex,
                                                  const tCaptureInterface& Input,
                                                  tCaptureInterfaceList& OutputInterfaces, bool& Added) {
  log::MethodScope scope("tInterfaceMapper.MapLateInterface");
  Added = false;
  tCaptureInterface* target = Mapper.MapLateInterface(FileIndex, Input);
  if (target == nullptr) return nullptr;
  const tCaptureInterface* output = FindOutputInterface(OutputInterfaces, *target);
  if (output == nullptr) {
    const std::int32_t next = OutputInterfaces.Count();
    if (next > tCaptureInterfaceList::kMaxInterfaceID) {
      log::Warning("More than 256 output interfaces: interface " + std::to_string(Input.InterfaceID) + " of file " +
                   std::to_string(FileIndex) + " cannot be written");
      return nullptr;
    }
    output = &AddOutputInterface(OutputInterfaces, *target, next);
    Added = true;
  }
  log::WriteLazy(log::Level::Verbose, [&] {
    return "Interface " + std::to_string(Input.InterfaceID) + " of file " + std::to_string(FileIndex) +
           " met while reading goes to output interface " + std::to_string(output->InterfaceID);
  });
  return output;
}

}  // namespace

void tInterfaceRoutes::routeTo(tInterfaceRoute& Route, const tCaptureInterface& Output) noexcept {
  Route.mapped = true;
  Route.outputID = static_cast<std::uint32_t>(Output.InterfaceID);
  Route.linkID = Output.PacketLinkID;
}

void tInterfaceRoutes::assign(const tCaptureInterfaceList& FileInterfaces,
                              const tCaptureInterfaceList& OutputInterfaces) {
  clear();
  for (std::int32_t i = 0; i < FileInterfaces.Count(); ++i) {
    const tCaptureInterface& input = *FileInterfaces.Items(i);
    if (input.InterfaceID < 0 || input.InterfaceID > tCaptureInterfaceList::kMaxInterfaceID) continue;
    tInterfaceRoute& route = routes_[static_cast<std::size_t>(input.InterfaceID)];
    // An interface the mapping saw and left without target stays out (that was its choice).
    route.known = true;
    if (input.MappedToInterface == nullptr) continue;
    // The output entry, not the target itself: targets that share an entry share its link id.
    const tCaptureInterface* output = OutputInterfaces.getInterfaceByIndex(input.MappedToInterface->InterfaceID);
    if (output == nullptr) continue;
    routeTo(route, *output);
  }
}

const tInterfaceRoute* tInterfaceRoutes::MapLateInterface(tInterfaceMapper& Mapper, std::int32_t FileIndex,
                                                          const tCaptureInterface& Input,
                                                          tCaptureInterfaceList& OutputInterfaces,
                                                          const tCaptureInterface*& Added) {
  Added = nullptr;
  if (Input.InterfaceID < 0 || Input.InterfaceID > tCaptureInterfaceList::kMaxInterfaceID) return nullptr;
  tInterfaceRoute& route = routes_[static_cast<std::size_t>(Input.InterfaceID)];
  if (route.known) return &route;
  route.known = true;
  bool added = false;
  const tCaptureInterface* output = MapLateInterfaceToOutput(Mapper, FileIndex, Input, OutputInterfaces, added);
  if (output == nullptr) return &route;
  if (added) Added = output;
  routeTo(route, *output);
  return &route;
}

}  // namespace vvd
