#pragma once
// tshark's verdicts on the checksums of frames that a test wrote, frame by frame: frames of any
// link type collected from many captures into one PCAPng file (FramesPcapngFile), read by tshark
// in one run with checksum validation switched on (TsharkChecksumVerdicts), and the verdicts of
// two frames compared occurrence by occurrence (CompareVerdicts), so that one frame whose right
// checksum went wrong cannot hide behind another whose wrong one went right.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vvd::test {

// A PCAPng file of one section written as frames are added: an interface for each link type met
// (link types above 65535, which PCAPng cannot name, are refused), frame k of the file the k-th
// added, its time k microseconds after 1970. Reassembly in tshark is switched off by
// TsharkChecksumVerdicts, so frames of many captures side by side do not join.
class FramesPcapngFile {
public:
  explicit FramesPcapngFile(const std::filesystem::path& Path);
  // False (nothing written) for a link type PCAPng cannot hold.
  bool add(std::uint32_t LinkType, std::span<const std::uint8_t> Bytes, std::uint32_t WireSize);
  // Writes what is buffered; the file is complete after it (and at destruction).
  void close();
  std::size_t frames() const { return frames_; }

private:
  void block(std::uint32_t Type, std::span<const std::uint8_t> Body, std::span<const std::uint8_t> Data = {});

  std::ofstream out_;
  std::vector<std::uint32_t> interfaces_;  // the link type of each interface, by its number
  std::vector<std::uint8_t> block_;
  std::size_t frames_ = 0;
};

// The checksum fields whose verdicts are compared, in the order of ChecksumVerdicts::Fields.
inline constexpr std::array<const char*, 20> kChecksumFields = {
    "eth.fcs.status",     "wlan.fcs.status",  "ip.checksum.status",    "tcp.checksum.status",   "udp.checksum.status",
    "icmp.checksum.status", "icmpv6.checksum.status", "icmp.ext.checksum.status", "igmp.checksum.status",
    "dccp.checksum.status", "pim.cksum.status", "gre.checksum.status",   "sctp.checksum.status",  "vrrp.checksum.status",
    "carp.checksum.status", "eigrp.checksum.status", "pgm.hdr.cksum.status", "shim6.checksum.status",
    "hip.checksum.status", "mrdisc.checksum.status"};

// One frame as tshark read it: for each checksum field, the statuses of its occurrences in order
// ("1,0": 0 wrong, 1 right, 2 not verified, 3 not present, 4 illegal), whether tshark found a
// field of the frame malformed and read on past it, the protocols it decoded, and its line.
// A malformed field is an expert note of tshark's malformed group that no exception made: an
// exception ends tshark's reading of the layer it met it in ("[Malformed Packet: DNS]"), after
// any checksum it verified before, so it cannot change one.
struct ChecksumVerdicts {
  std::array<std::string, kChecksumFields.size()> Fields;
  bool MalformedField = false;
  // An IP fragment (IPv4 with more fragments or an offset, IPv6 with a fragment header).
  bool Fragment = false;
  // tshark finds the lengths of the packet at odds: an IP length past the packet's end, a UDP
  // length it calls bad, or a UDP length other than its IPv4 packet's payload.
  bool LengthsAtOdds = false;
  std::string Protocols;
  std::string Line;
};

struct TsharkVerdictRun {
  std::vector<ChecksumVerdicts> Frames;
  int ExitCode = 0;
  std::string Errors;  // standard error, less the note about running as root and dissector warnings
};

// tshark's verdicts on every frame of File, with every checksum it can verify verified and its
// reassembly switched off (IP fragments, TCP segments), so that each frame is read alone.
TsharkVerdictRun TsharkChecksumVerdicts(const std::filesystem::path& File);

// How one verdict of a frame changed: the field (its name in kChecksumFields), its occurrence,
// and the statuses before and after ('-' where the occurrence is missing).
struct VerdictChange {
  const char* Field = "";
  std::size_t Occurrence = 0;
  char Before = '-';
  char After = '-';
  bool RightToWrong() const { return Before == '1' && After == '0'; }
  bool WrongToRight() const { return Before == '0' && After == '1'; }
  // A verdict, right or wrong, that tshark no longer reaches: not verified, or the occurrence gone.
  bool Unreached() const { return After != '0' && After != '1'; }
  std::string Text() const;
};

// Every verdict that differs between a frame before and after, occurrence by occurrence.
std::vector<VerdictChange> CompareVerdicts(const ChecksumVerdicts& Before, const ChecksumVerdicts& After);

// The right verdicts of a frame, by field (kChecksumFields order).
std::array<std::int64_t, kChecksumFields.size()> RightVerdicts(const ChecksumVerdicts& Frame);

}  // namespace vvd::test
