#pragma once
// Small PCAPng files with named interfaces and a file list over them, for the mapper, merge and
// separation tests.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileset/tracefile_list.h"
#include "loader/pcapng_builder.h"

namespace vvd::test {

struct InterfaceSpec {
  std::string name;
  std::uint16_t linkType = 1;
  std::uint32_t snapLength = 65535;
};

struct PacketSpec {
  std::uint32_t interfaceId = 0;
  std::uint64_t microseconds = 0;  // since 1970, UTC
  std::string data;
};

// One section: the interfaces (microsecond resolution), then the packets in the given order.
inline std::string NamedInterfacePcapng(const std::vector<InterfaceSpec>& interfaces,
                                        const std::vector<PacketSpec>& packets = {}) {
  PcapngBuilder builder;
  builder.section();
  for (const InterfaceSpec& spec : interfaces) {
    PcapngBuilder::Options options;
    if (!spec.name.empty()) options.push_back(PcapngBuilder::Text(2, spec.name));
    builder.interface(spec.linkType, spec.snapLength, options);
  }
  for (const PacketSpec& packet : packets) builder.enhanced(packet.interfaceId, packet.microseconds, packet.data);
  return builder.bytes();
}

// An Ethernet frame of 60 bytes whose first byte is Marker.
inline std::string MarkedFrame(std::uint8_t Marker) {
  std::string frame(60, '\0');
  frame[0] = static_cast<char>(Marker);
  frame[12] = '\x08';
  return frame;
}

inline std::unique_ptr<tTracefileEntry> ListEntry(const std::filesystem::path& path) {
  tIntelDBParameters params;
  params.DoNotUseIntelDB = true;
  return std::make_unique<tTracefileEntry>(path.string(), params, 0);
}

}  // namespace vvd::test
