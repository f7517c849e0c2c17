#pragma once
// The link types our readers give the link-type fields of the formats they read, as the
// registered LINKTYPE values that a PCAPng interface then declares: every value the readers
// map, some that pass through, and the Sniffer network types they refuse. The loader test
// checks the readers against it, the converter's round trip shows that an independent reader
// reads every written type as it reads the input.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "loader/pcap_builder.h"
#include "loader/sniffer_cap_builder.h"
#include "loader/sniffer_enc_builder.h"

namespace vvd::test {

enum class LinkTypeSource { Pcap, PcapAIX, SnifferCap, SnifferEnc };

struct LinkTypeRow {
  LinkTypeSource source;
  std::uint32_t code = 0;        // PCAP link-type field, Sniffer network type
  std::uint8_t enhancement = 0;  // Sniffer CAP only
  std::optional<std::uint32_t> written;  // the registered link type read; none: the header is refused
  const char* meaning = "";
};

inline const std::vector<LinkTypeRow>& LinkTypeRows() {
  using enum LinkTypeSource;
  static const std::vector<LinkTypeRow> rows = {
      // Registered types pass through as they are.
      {Pcap, 0, 0, 0, "NULL (BSD loopback)"},
      {Pcap, 1, 0, 1, "ETHERNET"},
      {Pcap, 6, 0, 6, "IEEE802_5 (Token Ring)"},
      {Pcap, 7, 0, 7, "ARCNET_BSD"},
      {Pcap, 8, 0, 8, "SLIP"},
      {Pcap, 9, 0, 9, "PPP"},
      {Pcap, 10, 0, 10, "FDDI"},
      {Pcap, 101, 0, 101, "RAW (IPv4 or IPv6)"},
      {Pcap, 113, 0, 113, "LINUX_SLL (cooked)"},
      {Pcap, 123, 0, 123, "SUNATM"},
      {Pcap, 228, 0, 228, "IPV4"},
      // The field's upper 16 bits: reserved, and the length of a frame check sequence.
      {Pcap, 0x3000'007B, 0, 123, "SUNATM, reserved bits set"},
      {Pcap, 0x2400'0001, 0, 1, "ETHERNET with a 4-byte frame check sequence"},
      // No registered types: raw IP where old systems wrote them.
      {Pcap, 12, 0, 101, "DLT_RAW of most systems: RAW"},
      {Pcap, 14, 0, 101, "DLT_RAW of OpenBSD: RAW"},
      // AIX (format 2.2) numbers its interface types its own way.
      {PcapAIX, 6, 0, 1, "AIX Ethernet: ETHERNET"},
      {PcapAIX, 7, 0, 101, "AIX 802.3: read as raw IP"},
      {PcapAIX, 9, 0, 6, "AIX Token Ring: IEEE802_5"},
      {PcapAIX, 15, 0, 10, "AIX FDDI: FDDI"},
      // Sniffer CAP: network type and enhancement; Ethernet and Token Ring are read.
      {SnifferCap, 0, 0, 1, "Ethernet"},
      {SnifferCap, 1, 0, 6, "Token Ring"},
      {SnifferCap, 1, 2, 1, "Ethernet (enhanced header)"},
      {SnifferCap, 2, 2, 6, "Token Ring (enhanced header)"},
      {SnifferCap, 0, 2, std::nullopt, "refused topology"},
      {SnifferCap, 4, 2, std::nullopt, "refused topology"},
      {SnifferCap, 5, 0, std::nullopt, "refused topology"},
      {SnifferCap, 10, 2, std::nullopt, "refused topology"},
      {SnifferCap, 11, 0, std::nullopt, "refused topology"},
      {SnifferCap, 3, 0, std::nullopt, "unknown network type"},
      // DOS Sniffer ENC: Ethernet and Token Ring are read.
      {SnifferEnc, 1, 0, 1, "Ethernet"},
      {SnifferEnc, 0, 0, 6, "Token Ring"},
      {SnifferEnc, 2, 0, std::nullopt, "refused (ARCNET)"},
      {SnifferEnc, 9, 0, std::nullopt, "refused (FDDI)"},
      {SnifferEnc, 10, 0, std::nullopt, "refused (ATM)"},
      {SnifferEnc, 3, 0, std::nullopt, "unknown network type"},
  };
  return rows;
}

inline std::string LinkTypeRowName(const LinkTypeRow& row) {
  static const char* const kSources[] = {"PCAP", "AIX PCAP", "Sniffer CAP", "Sniffer ENC"};
  char code[16];
  std::snprintf(code, sizeof code, row.code > 0xFFFF ? "0x%08X" : "%u", row.code);
  std::string name = std::string(kSources[static_cast<int>(row.source)]) + " " + code;
  if (row.source == LinkTypeSource::SnifferCap) name += "/" + std::to_string(row.enhancement);
  return name + " (" + row.meaning + ")";
}

// A file name of the row's format.
inline std::string LinkTypeRowFileName(const LinkTypeRow& row, std::size_t index) {
  const char* extension = row.source == LinkTypeSource::SnifferCap   ? ".cap"
                          : row.source == LinkTypeSource::SnifferEnc ? ".enc"
                                                                     : ".pcap";
  return "link" + std::to_string(index) + extension;
}

// A capture of the row's format and link type with two frames of 64 bytes.
inline std::string LinkTypeRowCapture(const LinkTypeRow& row) {
  switch (row.source) {
    case LinkTypeSource::Pcap:
    case LinkTypeSource::PcapAIX: {
      PcapBuilder builder(PcapVariant::Standard, row.code, 2, row.source == LinkTypeSource::PcapAIX ? 2 : 4);
      builder.add(1'700'000'000, 1'000, PcapBuilder::Frame(64, 1));
      builder.add(1'700'000'001, 2'000, PcapBuilder::Frame(64, 2));
      return builder.bytes();
    }
    case LinkTypeSource::SnifferCap: {
      CapHeader header;
      header.network = static_cast<std::uint8_t>(row.code);
      header.enhancement = row.enhancement;
      SnifferCapBuilder builder(header);
      for (unsigned i = 0; i < 2; ++i) {
        CapRecord record;
        record.timestamp = 1'000 * (i + 1);
        record.bytes = SnifferCapBuilder::Frame(64, i);
        builder.add(record);
      }
      return builder.bytes();
    }
    case LinkTypeSource::SnifferEnc: {
      EncVersion version;
      version.network = static_cast<std::uint8_t>(row.code);
      SnifferEncBuilder builder(version);
      for (unsigned i = 0; i < 2; ++i) {
        EncFrame frame;
        frame.ticks = 1'000 * (i + 1);
        frame.bytes = SnifferEncBuilder::Frame(64, i);
        builder.addFrame(frame);
      }
      builder.addEnd();
      return builder.bytes();
    }
  }
  return {};
}

}  // namespace vvd::test
