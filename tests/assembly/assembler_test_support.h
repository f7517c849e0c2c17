// Small helpers the assembler tests share: a frame made of given bytes, the bytes of an
// assembly, big-endian words, joined byte runs and the verdict on a checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "assembly/frame_assembler.h"
#include "loader/raw_frame.h"
#include "parser/frame_builder.h"
#include "parser/protocol_table.h"

namespace vvd::test {

// A frame of the given bytes on the given link type; wireSize 0 means captured whole.
inline std::unique_ptr<tRawFrame> MakeFrame(const Bytes& bytes, std::uint32_t linkType = 1, std::uint32_t wireSize = 0) {
  tTimingDetails timing;
  tWireDetails wire;
  wire.LinkType = linkType;
  wire.CaptureSize = static_cast<std::uint32_t>(bytes.size());
  wire.WireSize = wireSize != 0 ? wireSize : static_cast<std::uint32_t>(bytes.size());
  tFileFrameLocation location;
  location.initialize(1, 1, 0);
  return tRawFrame::Create(timing, wire, location, bytes);
}

inline Bytes ToBytes(std::span<const std::uint8_t> span) { return {span.begin(), span.end()}; }

inline Bytes Assembled(tFrameAssembler& assembler) {
  const tFrameChunk chunk = assembler.GetAssembly();
  return {chunk.bytes().begin(), chunk.bytes().end()};
}

inline std::uint16_t Word(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Whether the checksum of the first layer of the kind (IPv4 for the header's) is right in the
// bytes, by the test's own computation (FrameVerdict), not by the parsers that read what the
// assemblers wrote.
inline bool ChecksumVerifies(const Bytes& bytes, tProtocolKind kind) {
  const CheckedSum what = kind == pkICMPv4 ? CheckedSum::ICMPv4
                          : kind == pkICMPv6 ? CheckedSum::ICMPv6
                          : kind == pkTCP    ? CheckedSum::TCP
                          : kind == pkUDP    ? CheckedSum::UDP
                                             : CheckedSum::IPv4Header;
  return FrameVerdict(bytes, what) == SumVerdict::Right;
}

}  // namespace vvd::test
