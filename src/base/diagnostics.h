#pragma once
// Diagnostics of frame data: a problem a parser found is recorded as a message naming an entry
// of a fixed catalogue, with up to four text parameters and a severity, and turned into text
// only when it is shown. The writer's failures use the same numbers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/base_enums.h"
#include "base/date_time.h"

namespace vvd {

// The catalogue numbers.
inline constexpr std::int32_t MSG_LOADER_PREMATURE_EOF = 100;
inline constexpr std::int32_t MSG_WRITER_INTERFACE_UNDEFINED = 101;
inline constexpr std::int32_t MSG_WRITER_LINKID_MISMATCH = 102;
inline constexpr std::int32_t MSG_WRITER_ERROR_WRITING_FRAME = 103;
inline constexpr std::int32_t MSG_PARSER_PARSING_ABORTED = 200;
inline constexpr std::int32_t MSG_PARSER_OUT_OF_DATA = 201;
inline constexpr std::int32_t MSG_PARSER_OUT_OF_DATA_FOR_LENGTH = 202;
inline constexpr std::int32_t MSG_IP_TOTAL_LENGTH_ZERO = 300;
// An IP header whose version field is not its parser's (an IPv6 header of version 4, say):
// the protocol ("IPv6"), the header's offset in the frame and the version found. Decoding ends
// before the header; its bytes and all after them are payload.
inline constexpr std::int32_t MSG_IP_VERSION_MISMATCH = 301;
inline constexpr std::int32_t MSG_TCP_BAD_MSS_OPTION_LEN = 400;
inline constexpr std::int32_t MSG_TCP_BAD_SACK_OPTION_LEN = 401;
inline constexpr std::int32_t MSG_TCP_MULTIPLE_EOL_OPTION_SPECIFIED = 402;
inline constexpr std::int32_t MSG_TCP_MULTIPLE_MSS_OPTIONS_SPECIFIED = 403;
inline constexpr std::int32_t MSG_TCP_MULTIPLE_SACK_OPTIONS_SPECIFIED = 404;
inline constexpr std::int32_t MSG_TCP_MULTIPLE_SCALE_OPTIONS_SPECIFIED = 405;
inline constexpr std::int32_t MSG_TCP_MULTIPLE_TS_OPTIONS_SPECIFIED = 406;
inline constexpr std::int32_t MSG_TCP_OPTION_CODE_INVALID = 407;
inline constexpr std::int32_t MSG_TCP_OPTION_DATA_AFTER_EOL = 408;
inline constexpr std::int32_t MSG_TCP_OPTION_NOT_IMPLEMENTED = 409;
inline constexpr std::int32_t MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH = 410;
// A TCP option value or length outside its range (a Fast Open option of an impossible length,
// an option shorter than its kind needs, a window-scale shift above 14): the allowed length or
// range and the value found.
inline constexpr std::int32_t MSG_TCP_OPTION_VALUE_OUT_OF_RANGE = 411;
// A window-scale option whose length is not 3: the length it should have and the one found.
inline constexpr std::int32_t MSG_TCP_BAD_WSCALE_OPTION_LEN = 412;
inline constexpr std::int32_t MSG_DNS_ANSWER_PARSE_ERROR = 500;
inline constexpr std::int32_t MSG_DNS_BROKEN_IPV4_RECORD = 501;
inline constexpr std::int32_t MSG_DNS_BROKEN_IPV6_RECORD = 502;
inline constexpr std::int32_t MSG_DNS_FQDN_OFFSET_OUT_OF_BOUNDS = 503;
inline constexpr std::int32_t MSG_DNS_PARSE_ERROR = 504;
inline constexpr std::int32_t MSG_DNS_POINTER_LOOP_EXCEEDED = 505;
inline constexpr std::int32_t MSG_DNS_RECORD_TYPE_SKIPPED = 506;
inline constexpr std::int32_t MSG_DNS_TXT_RECORD_LENGTH_INVALID = 507;
inline constexpr std::int32_t MSG_FLOWHNDLR_PARSEFAILED = 600;

// Every number of the catalogue, in ascending order.
std::span<const std::int32_t> MessageIDs() noexcept;
// The catalogue name of a number ("MSG_PARSER_OUT_OF_DATA"); empty outside the catalogue.
std::string_view MessageIDToName(std::int32_t id) noexcept;
// The catalogue text (the name where there is no text of its own); empty outside the
// catalogue. "%s" marks the places of the parameters.
std::string_view MessageIDToText(std::int32_t id) noexcept;

struct tDiagnosticMsg {
  std::int32_t id = 0;
  std::int32_t parsertype = 0;  // set by the creator; initialize leaves it
  DateTime timestamp{};         // local time when the message was made
  tMsgSeverity severity = msNone;
  std::string messagehandle;    // catalogue name of id
  std::int64_t frameindex = 0;  // set by the creator
  std::string param1;
  std::string param2;
  std::string param3;
  std::string param4;

  // id 0, timestamp 0, msNone, texts empty, frameindex 0; parsertype stays.
  void initialize();
  // id, the current local time, severity, the catalogue name, frameindex 0, the parameters
  // given (the others empty); parsertype stays.
  void initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID);
  void initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1);
  void initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1,
                  std::string_view MsgParam2);
  void initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1,
                  std::string_view MsgParam2, std::string_view MsgParam3);
  void initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1,
                  std::string_view MsgParam2, std::string_view MsgParam3, std::string_view MsgParam4);

  // The catalogue text with its "%s" places filled in order by param1 to param4 (places beyond
  // the four get empty texts; parameters are inserted as they are, never read as formats);
  // empty outside the catalogue.
  std::string DisplayText() const;
};

using tDiagnosticMsgList = std::vector<tDiagnosticMsg>;

}  // namespace vvd
