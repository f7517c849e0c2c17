#pragma once
// The independent readers of written captures (tshark and capinfos, when installed), run as
// few times as possible: capinfos takes many files in one run, tshark one file of many sections.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vvd::test {

bool HaveCapinfos();

// capinfos's encapsulation of each file, by the path as given ("ether", "slip", "per-packet",
// "unknown", ...; a file it cannot read is missing), and what it wrote on standard error.
struct PeerEncapsulations {
  std::map<std::string, std::string> byFile;
  std::string errors;
};
PeerEncapsulations CapinfosEncapsulations(const std::vector<std::filesystem::path>& Files);

// One frame as tshark reads it: the section it lies in (from 1), its time in nanoseconds since
// 1970 and its encapsulation number.
struct PeerFrame {
  std::uint32_t section = 0;
  std::int64_t nanoseconds = 0;
  std::int32_t encapsulation = 0;
};
struct PeerFrames {
  std::vector<PeerFrame> frames;
  int exitCode = 0;
  std::string errors;  // standard error, less the note about running as root
};
PeerFrames TsharkFrames(const std::filesystem::path& File);

// "1700000000.575718995" (up to nine decimals) in nanoseconds; false when it does not read.
bool ParseEpochNanoseconds(const std::string& Text, std::int64_t& Nanoseconds);

}  // namespace vvd::test
