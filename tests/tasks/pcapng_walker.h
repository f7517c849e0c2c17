#pragma once
// A strict walker over PCAPng bytes for checking written files: every block's length (at
// least 12, a multiple of 4, within the file, repeated at its end), option lists that end
// inside their block, packets whose captured length is at most their original length and
// whose data fits the block, interface ids below the section's interface count, and link
// types from the registry's range. It collects what it saw so tests can compare.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/peer_readers.h"
#include "support/test_support.h"

namespace vvd::test {

struct WalkedInterface {
  std::uint16_t linkType = 0;
  std::string name;
  std::uint8_t resolution = 6;  // if_tsresol
  std::size_t packetsBefore = 0;  // packets of the section written before its block
};

struct WalkedPacket {
  std::uint32_t interfaceId = 0;
  std::uint64_t timestamp = 0;  // in the interface's units
  std::string data;
  std::vector<std::string> comments;
};

struct WalkedSection {
  std::vector<std::string> comments;
  std::vector<WalkedInterface> interfaces;
  std::vector<WalkedPacket> packets;
};

struct WalkResult {
  std::vector<WalkedSection> sections;
  std::string error;  // empty when the file is sound
};

namespace walker_detail {

struct Reader {
  std::string_view bytes;
  bool big = false;
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(big ? i : 3 - i)]);
      v = v << 8 | b;
    }
    return v;
  }
  std::uint16_t u16(std::size_t at) const {
    const auto b0 = static_cast<std::uint8_t>(bytes[at]);
    const auto b1 = static_cast<std::uint8_t>(bytes[at + 1]);
    return static_cast<std::uint16_t>(big ? (b0 << 8 | b1) : (b1 << 8 | b0));
  }
};

// Options from Start to End of the block body; false when one runs past End or is not padded.
template <class OnOption>
bool WalkOptions(const Reader& r, std::size_t start, std::size_t end, OnOption&& onOption) {
  std::size_t at = start;
  while (at < end) {
    if (end - at < 4) return false;
    const std::uint16_t code = r.u16(at);
    const std::uint16_t length = r.u16(at + 2);
    at += 4;
    if (code == 0) return length == 0 && at == end;
    const std::size_t padded = (std::size_t{length} + 3) & ~std::size_t{3};
    if (end - at < padded) return false;
    onOption(code, r.bytes.substr(at, length));
    at += padded;
  }
  return true;
}

}  // namespace walker_detail

inline WalkResult WalkPcapng(std::string_view bytes) {
  using walker_detail::Reader;
  WalkResult result;
  Reader r{bytes, false};
  std::size_t at = 0;
  const auto fail = [&](const std::string& why) {
    result.error = why + " at offset " + std::to_string(at);
    return result;
  };
  if (bytes.size() < 28) return fail("too short for a section header");
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) return fail("block header cut");
    if (r.u32(at) == 0x0A0D0D0A) {
      const auto magic = static_cast<std::uint8_t>(bytes[at + 8]);
      r.big = magic == 0x1A;
      if (r.u32(at + 8) != 0x1A2B3C4D) return fail("bad byte-order magic");
      result.sections.emplace_back();
    } else if (result.sections.empty()) {
      return fail("block before the first section header");
    }
    const std::uint32_t type = r.u32(at);
    const std::uint32_t length = r.u32(at + 4);
    if (length < 12 || length % 4 != 0) return fail("bad block length " + std::to_string(length));
    if (length > bytes.size() - at) return fail("block runs past the end");
    if (r.u32(at + length - 4) != length) return fail("trailing length differs");
    const std::size_t body = at + 8;
    const std::size_t end = at + length - 4;
    WalkedSection& section = result.sections.back();
    switch (type) {
      case 0x0A0D0D0A:
        if (length < 28) return fail("section header too short");
        if (!walker_detail::WalkOptions(r, body + 16, end, [&](std::uint16_t code, std::string_view value) {
              if (code == 1) section.comments.emplace_back(value);
            }))
          return fail("section header options");
        break;
      case 1: {
        if (length < 20) return fail("interface block too short");
        WalkedInterface walked;
        walked.packetsBefore = section.packets.size();
        walked.linkType = r.u16(body);
        if (walked.linkType == 0xFFFF) return fail("link type out of range");
        if (!walker_detail::WalkOptions(r, body + 8, end, [&](std::uint16_t code, std::string_view value) {
              if (code == 2) walked.name = std::string(value);
              if (code == 9 && value.size() == 1) walked.resolution = static_cast<std::uint8_t>(value[0]);
            }))
          return fail("interface options");
        section.interfaces.push_back(walked);
        break;
      }
      case 6: {
        if (length < 32) return fail("enhanced packet block too short");
        WalkedPacket packet;
        packet.interfaceId = r.u32(body);
        if (packet.interfaceId >= section.interfaces.size()) return fail("interface id beyond the interfaces");
        packet.timestamp = std::uint64_t{r.u32(body + 4)} << 32 | r.u32(body + 8);
        const std::uint32_t captured = r.u32(body + 12);
        const std::uint32_t original = r.u32(body + 16);
        if (captured > original) return fail("captured length above original length");
        const std::size_t padded = (std::size_t{captured} + 3) & ~std::size_t{3};
        if (end - (body + 20) < padded) return fail("packet data beyond its block");
        packet.data = std::string(bytes.substr(body + 20, captured));
        if (!walker_detail::WalkOptions(r, body + 20 + padded, end, [&](std::uint16_t code, std::string_view value) {
              if (code == 1) packet.comments.emplace_back(value);
            }))
          return fail("packet options");
        section.packets.push_back(std::move(packet));
        break;
      }
      case 3:
        if (section.interfaces.empty()) return fail("simple packet without interface");
        break;
      default: break;
    }
    at += length;
  }
  if (result.sections.empty()) return fail("no section");
  return result;
}

// The packets of every section of a PCAPng file written by a test's program; a file the walker
// refuses fails the test and counts what it walked before the fault.
inline std::size_t FramesInPcapng(const std::filesystem::path& path) {
  const WalkResult walked = WalkPcapng(ReadFileBytes(path));
  EXPECT_EQ(walked.error, "") << path;
  std::size_t frames = 0;
  for (const WalkedSection& section : walked.sections) frames += section.packets.size();
  return frames;
}

// Where each packet block of a PCAPng file written by our writer (little-endian) begins, in
// file order: a test places a file-size limit inside a chosen frame's block with it.
inline std::vector<std::size_t> PacketBlockOffsets(std::string_view bytes) {
  const walker_detail::Reader r{bytes, false};
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at + 12 <= bytes.size();) {
    const std::uint32_t type = r.u32(at);
    const std::uint32_t length = r.u32(at + 4);
    if (length < 12 || length > bytes.size() - at) break;
    if (type == 6 || type == 3 || type == 2) offsets.push_back(at);
    at += length;
  }
  return offsets;
}

// A packet's time in nanoseconds since 1970 by its interface's resolution (6 or 9); -1 for any
// other resolution, which no output of ours declares.
inline std::int64_t PacketNanoseconds(const WalkedSection& section, const WalkedPacket& packet) {
  switch (section.interfaces.at(packet.interfaceId).resolution) {
    case 6: return static_cast<std::int64_t>(packet.timestamp) * 1'000;
    case 9: return static_cast<std::int64_t>(packet.timestamp);
    default: return -1;
  }
}

// Where tshark is installed: it reads the file to its end and says nothing about it.
inline void ExpectPeerReadsCleanly(const std::filesystem::path& path) {
  if (!HaveTshark()) return;
  const ProgramRun read = RunProgram("/usr/bin/tshark", {"-n", "-r", path.string()});
  EXPECT_EQ(read.exitCode, 0) << path;
  EXPECT_EQ(PeerWarnings(read.err), "") << path;
}

}  // namespace vvd::test
