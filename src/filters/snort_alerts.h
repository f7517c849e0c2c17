#pragma once
// The records of the Snort alert import: a rule of a rule file, one alert as read from a text
// alert log or a Unified2 file, and the alert file formats.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/frame_time_stamp.h"
#include "base/sockets.h"
#include "base/tcp_values.h"

namespace vvd {

enum class tSnortAlertFileFormat : std::uint8_t { sfUnknownFormat, sfTextAlerts, sfUnified2 };
using enum tSnortAlertFileFormat;

// One rule line of a Snort rule file.
struct tSnortRule {
  std::uint32_t SignatureID = 0;
  std::string RuleName;
  std::string Definition;  // the whole rule line

  // Definition := Line; SignatureID := the number between the first "sid:" (any letter case)
  // and the next ";", read leniently (0 when it does not fit 32 bits unsigned); RuleName :=
  // the text between the first "msg:" followed by a double quote and the next double quote
  // (to the end of the line when there is none). True when SignatureID is not 0.
  bool ParseFromLine(std::string_view Line);
};

// Rules by signature id.
using tSnortRuleDictionary = std::map<std::uint32_t, tSnortRule>;

struct tSnortAlert {
  std::int32_t gid = 0;
  std::int32_t sid = 0;
  std::int32_t revision = 0;
  std::string rulename;
  std::string classification;
  std::int32_t priority = 0;
  tFrameTimeStamp timestamp;
  tIPv4SocketPair IPv4SocketPair;
  tIPv6SocketPair IPv6SocketPair;
  tLayer4Protocol Layer4Protocol = l4Any;
  std::uint8_t TTL = 0;
  std::uint8_t IPVersion = 4;
  std::uint16_t IPID = 0;
  std::int32_t IPHdrLen = 0;
  std::int32_t IPTotalLen = 0;
  std::uint32_t TCPSequenceNo = 0;
  std::uint32_t TCPAcknowledge = 0;
  std::uint32_t TCPWindow = 0;
  tTCPFlagSet TCPFlags;
  std::uint8_t ICMPType = 0;
  std::uint8_t ICMPCode = 0;
  std::uint16_t ICMPSequence = 0;
  std::string Reference;

  // Numbers 0, texts empty, no flags, time 0, empty pairs, protocol Any, IP version 4.
  void initialize() noexcept { *this = tSnortAlert{}; }

  // The template without its surrounding blanks, with every "<sid>" replaced by the sid in
  // decimal, every "<rulename>" by the rule name and every "<classification>" by the
  // classification (placeholders in any letter case; replaced texts are not searched again).
  std::string getFilterLabel(std::string_view Template) const;
  // The metadata match key (filters/metadata_entry.h) of the alert's socket pair of its IP
  // version, IPID, protocol, sequence number and sid.
  std::string DictionaryKey() const;
};

using tSnortAlertList = std::vector<tSnortAlert>;

// The metadata comment of an alert: "<gid>:<sid>:<revision> - <rule name>".
std::string SnortAlertComment(const tSnortAlert& Alert);

}  // namespace vvd
