#pragma once
// The independent readers of written captures (tshark and capinfos, when installed), run as
// few times as possible: capinfos takes many files in one run, tshark one file of many sections.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vvd::test {

bool HaveCapinfos();

// What a reader peer wrote on standard error, less its note about running as root.
std::string PeerWarnings(const std::string& StandardError);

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

// tshark's fields of every frame of a file (-T fields, each field's values joined by commas,
// "" where a frame has none), one list a frame in frame order; Options go before them
// ("-o", "tcp.check_checksum:TRUE").
std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& File, const std::vector<std::string>& Fields,
                                                   const std::vector<std::string>& Options = {});

// tshark's frames of each of the files, PCAPng files of one section each, read as one file of
// many sections (file k is section k) in as few runs as it takes. Where tshark stops at a file
// or complains about one, Unreadable gets the first file it cannot read alone with what tshark
// said, its frames are dropped and the reading goes on after it (after ten such files, or
// twenty files read alone without the one, Unreadable gets the file reached and what tshark
// said, and the reading ends). Warnings of tshark's protocol dissectors (about a packet's
// contents, not the file) are counted in DissectorWarnings, not taken as complaints. Joined
// is where the joined files are written.
std::vector<std::vector<PeerFrame>> TsharkFramesOfFiles(
    const std::vector<std::filesystem::path>& Files, const std::filesystem::path& Joined,
    std::int64_t& DissectorWarnings, const std::function<void(std::size_t File, const std::string& Said)>& Unreadable);

// The time of the clock tick that tshark's time of a frame stands for, in nanoseconds since
// 1970, to the nanosecond (the part below it cut off, as our readers give a tick's time).
// tshark computes the times of a clock's ticks (Sniffer CAP files) in floating point and may
// give a time a few nanoseconds beside its tick; the tick nearest to it is the record's. The
// ticks run at TicksPerSecond from a whole second (a capture start; a rate in whole ticks a
// second puts a tick on every second). A rate of 0 (times that are no ticks) or of a tick a
// nanosecond or less gives the time as it is.
std::int64_t TsharkTimeAtTick(std::int64_t Nanoseconds, std::uint64_t TicksPerSecond);

// "1700000000.575718995" (up to nine decimals) in nanoseconds; false when it does not read.
bool ParseEpochNanoseconds(const std::string& Text, std::int64_t& Nanoseconds);

}  // namespace vvd::test
