/*
 * Writes frames into a PCAPng file, has tshark verify their checksums, and turns its output into
 * one record per frame that can be compared with another. FramesPcapngFile builds each block in
 * memory and declares an interface before the first frame that needs it. The file has to be closed
 * before TsharkChecksumVerdicts reads it, or buffered frames may be missing. That function asks
 * for columns in a fixed order and finds them again by position, so the request and the parsing
 * must change together. CompareVerdicts and RightVerdicts rely on each status being stored as one
 * character.
 */
#include "support/checksum_verdicts.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "support/child_process.h"
#include "support/peer_readers.h"

namespace vvd::test {

namespace {

// This block type reads the same in either byte order, so a reader can recognise it before it
// knows the order of the file.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0Au;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;

// Copies the value in the byte order of the machine. No swap is needed, since the magic in the
// section header tells readers which order was used.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  out.insert(out.end(), bytes, bytes + 4);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  std::uint8_t bytes[2];
  std::memcpy(bytes, &value, 2);
  out.insert(out.end(), bytes, bytes + 2);
}

}  // namespace

FramesPcapngFile::FramesPcapngFile(const std::filesystem::path& Path) : out_(Path, std::ios::binary) {
  std::vector<std::uint8_t> body;
  Put32(body, 0x1A2B3C4Du);  // byte-order magic, in the writer's order
  Put16(body, 1);
  Put16(body, 0);
  Put32(body, 0xFFFFFFFFu);  // section length not given
  Put32(body, 0xFFFFFFFFu);
  block(kSectionHeader, body);
}

void FramesPcapngFile::block(std::uint32_t Type, std::span<const std::uint8_t> Body, std::span<const std::uint8_t> Data) {
  // Rounds up to a multiple of four: 61 becomes 64, 60 stays 60, 0 stays 0. Only Data is padded,
  // so Body must already be a multiple of four, as the 16, 8 and 20 bytes passed here are.
  const std::size_t padded = (Data.size() + 3) / 4 * 4;
  // The 12 bytes are the type and the length, which stands at both ends of the block. A 61-byte
  // frame gives 12 + 20 + 64 = 96.
  const auto length = static_cast<std::uint32_t>(12 + Body.size() + padded);
  block_.clear();
  Put32(block_, Type);
  Put32(block_, length);
  block_.insert(block_.end(), Body.begin(), Body.end());
  block_.insert(block_.end(), Data.begin(), Data.end());
  block_.resize(block_.size() + padded - Data.size(), 0);
  Put32(block_, length);
  out_.write(reinterpret_cast<const char*>(block_.data()), static_cast<std::streamsize>(block_.size()));
}

bool FramesPcapngFile::add(std::uint32_t LinkType, std::span<const std::uint8_t> Bytes, std::uint32_t WireSize) {
  // Checked before anything is written, because the cast to 16 bits below would otherwise turn the
  // link type into another one.
  if (LinkType > 0xFFFFu) return false;
  // The position in interfaces_ is the interface number in the file, so link types 1, 105, 1 use
  // interfaces 0, 1, 0.
  auto found = std::find(interfaces_.begin(), interfaces_.end(), LinkType);
  if (found == interfaces_.end()) {
    std::vector<std::uint8_t> body;
    Put16(body, static_cast<std::uint16_t>(LinkType));
    Put16(body, 0);
    Put32(body, 0);  // no snapshot length
    block(kInterfaceDescription, body);
    interfaces_.push_back(LinkType);
    // push_back may move the elements, so the iterator is taken anew.
    found = interfaces_.end() - 1;
  }
  std::vector<std::uint8_t> body;
  // The time is also the frame's number, counted from 1. It is written as two halves, the high one
  // first whatever the byte order.
  const std::uint64_t microseconds = ++frames_;
  Put32(body, static_cast<std::uint32_t>(found - interfaces_.begin()));
  Put32(body, static_cast<std::uint32_t>(microseconds >> 32));
  Put32(body, static_cast<std::uint32_t>(microseconds));
  Put32(body, static_cast<std::uint32_t>(Bytes.size()));
  // The original length is never below the captured one: 60 bytes with a WireSize of 0 are
  // recorded as 60.
  Put32(body, std::max(WireSize, static_cast<std::uint32_t>(Bytes.size())));
  block(kEnhancedPacket, body, Bytes);
  return true;
}

void FramesPcapngFile::close() { out_.close(); }

TsharkVerdictRun TsharkChecksumVerdicts(const std::filesystem::path& File) {
  std::vector<std::string> arguments = {"-n", "-r", File.string()};
  for (const char* option : {"ip.check_checksum:TRUE", "tcp.check_checksum:TRUE", "udp.check_checksum:TRUE",
                             "udplite.check_checksum:TRUE", "eth.check_fcs:TRUE", "wlan.check_fcs:TRUE",
                             "wlan.check_checksum:TRUE", "sctp.checksum:Automatic", "ip.defragment:FALSE",
                             "ipv6.defragment:FALSE", "tcp.desegment_tcp_streams:FALSE", "sctp.reassembly:FALSE",
                             "tcp.analyze_sequence_numbers:FALSE"})
    arguments.insert(arguments.end(), {"-o", option});
  arguments.insert(arguments.end(), {"-T", "fields", "-E", "separator=|"});
  for (const char* field : kChecksumFields) arguments.insert(arguments.end(), {"-e", field});
  // The parsing below reads these at kChecksumFields.size() plus their place here, 0 to 8; a new
  // field belongs at the end.
  constexpr const char* kFrameFields[] = {"_ws.malformed", "_ws.expert.group", "frame.protocols", "_ws.expert.message",
                                          "ip.flags.mf", "ip.frag_offset", "ip.len", "ip.hdr_len", "udp.length"};
  for (const char* field : kFrameFields) arguments.insert(arguments.end(), {"-e", field});
  const ProgramRun run = RunProgram("/usr/bin/tshark", arguments);

  TsharkVerdictRun result;
  result.ExitCode = run.exitCode;
  std::istringstream errors(PeerWarnings(run.err));
  for (std::string line; std::getline(errors, line);)
    if (line.find("[Epan WARNING] -- Dissector bug") == std::string::npos) result.Errors += line + "\n";

  constexpr const char* kMalformedGroup = "117440512";  // PI_MALFORMED
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
    // Splitting yields no field after a trailing separator, so missing ones are filled in as empty
    // to keep every index valid.
    fields.resize(kChecksumFields.size() + std::size(kFrameFields));
    ChecksumVerdicts frame;
    for (std::size_t i = 0; i < kChecksumFields.size(); ++i) {
      // Dropping the commas makes "1,0" into "10", so that a character's position is its
      // occurrence.
      for (const char c : fields[i])
        if (c >= '0' && c <= '9') frame.Fields[i] += c;
    }
    const std::string& malformed = fields[kChecksumFields.size()];
    std::size_t exceptions = 0;
    for (std::size_t at = malformed.find("[Malformed Packet"); at != std::string::npos;
         at = malformed.find("[Malformed Packet", at + 1))
      ++exceptions;
    std::size_t malformedNotes = 0;
    std::istringstream groups(fields[kChecksumFields.size() + 1]);
    for (std::string group; std::getline(groups, group, ',');)
      if (group == kMalformedGroup) ++malformedNotes;
    // Each exception is taken to account for one malformed note, so only a surplus counts: two
    // notes and one exception set it, one of each does not.
    frame.MalformedField = malformedNotes > exceptions;
    frame.Protocols = fields[kChecksumFields.size() + 2];
    const std::string& messages = fields[kChecksumFields.size() + 3];
    const std::string& moreFragments = fields[kChecksumFields.size() + 4];
    const std::string& fragmentOffset = fields[kChecksumFields.size() + 5];
    // The added colons let the name match as a whole protocol, also at either end of the list.
    frame.Fragment = moreFragments.find('1') != std::string::npos ||
                     fragmentOffset.find_first_of("123456789") != std::string::npos ||
                     (":" + frame.Protocols + ":").find(":ipv6.fraghdr:") != std::string::npos;
    const std::string& ipLength = fields[kChecksumFields.size() + 6];
    const std::string& ipHeader = fields[kChecksumFields.size() + 7];
    const std::string& udpLength = fields[kChecksumFields.size() + 8];
    // A tunnelled packet lists several lengths, such as "60,40", which cannot be paired up. The
    // size limit keeps std::stol within range, and an empty value would make it throw.
    const auto single = [](const std::string& value) {
      return !value.empty() && value.find(',') == std::string::npos && value.size() < 9;
    };
    // An IP length of 60 with a 20-byte header calls for a UDP length of 40; 30 would be at odds.
    frame.LengthsAtOdds = messages.find("total length exceeds packet length") != std::string::npos ||
                          messages.find("payload length exceeds framing length") != std::string::npos ||
                          messages.find("Bad length value") != std::string::npos ||
                          (single(ipLength) && single(ipHeader) && single(udpLength) &&
                           std::stol(udpLength) != std::stol(ipLength) - std::stol(ipHeader));
    frame.Line = std::move(line);
    result.Frames.push_back(std::move(frame));
  }
  return result;
}

std::string VerdictChange::Text() const {
  std::string text = Field;
  // Occurrences are stored from 0 but shown from 1, and the first is left unnumbered:
  // "ip.checksum.status #2 1 -> 0".
  if (Occurrence > 0) text += " #" + std::to_string(Occurrence + 1);
  return text + " " + Before + " -> " + After;
}

std::vector<VerdictChange> CompareVerdicts(const ChecksumVerdicts& Before, const ChecksumVerdicts& After) {
  std::vector<VerdictChange> changes;
  for (std::size_t f = 0; f < kChecksumFields.size(); ++f) {
    const std::string& a = Before.Fields[f];
    const std::string& b = After.Fields[f];
    if (a == b) continue;
    // Runs to the longer string so that lost and added occurrences show: "11" against "1" gives
    // '1' to '-' at occurrence 1.
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
      const char before = k < a.size() ? a[k] : '-';
      const char after = k < b.size() ? b[k] : '-';
      if (before != after) changes.push_back({kChecksumFields[f], k, before, after});
    }
  }
  return changes;
}

std::array<std::int64_t, kChecksumFields.size()> RightVerdicts(const ChecksumVerdicts& Frame) {
  std::array<std::int64_t, kChecksumFields.size()> right{};
  for (std::size_t f = 0; f < kChecksumFields.size(); ++f)
    right[f] = static_cast<std::int64_t>(std::count(Frame.Fields[f].begin(), Frame.Fields[f].end(), '1'));
  return right;
}

}  // namespace vvd::test
