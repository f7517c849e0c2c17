#include "base/diagnostics.h"

#include <array>
#include <iterator>

namespace vvd {

namespace {

struct CatalogueEntry {
  std::int32_t id;
  std::string_view name;
  std::string_view text;  // empty: the name is the text
};

constexpr CatalogueEntry kCatalogue[] = {
    {MSG_LOADER_PREMATURE_EOF, "MSG_LOADER_PREMATURE_EOF", {}},
    {MSG_WRITER_INTERFACE_UNDEFINED, "MSG_WRITER_INTERFACE_UNDEFINED", {}},
    {MSG_WRITER_LINKID_MISMATCH, "MSG_WRITER_LINKID_MISMATCH", {}},
    {MSG_WRITER_ERROR_WRITING_FRAME, "MSG_WRITER_ERROR_WRITING_FRAME", {}},
    {MSG_PARSER_PARSING_ABORTED, "MSG_PARSER_PARSING_ABORTED", {}},
    {MSG_PARSER_OUT_OF_DATA, "MSG_PARSER_OUT_OF_DATA",
     "Parser for %s had to abort parsing at offset %s due to lack of data. Last available offset was %s"},
    {MSG_PARSER_OUT_OF_DATA_FOR_LENGTH, "MSG_PARSER_OUT_OF_DATA_FOR_LENGTH",
     "Parser for %s had to abort parsing at offset %s due to lack of data, trying to read %s more bytes. "
     "Last available offset was %s"},
    {MSG_IP_TOTAL_LENGTH_ZERO, "MSG_IP_TOTAL_LENGTH_ZERO",
     "IP total length is zero, which was probably caused by segment offloading"},
    {MSG_IP_VERSION_MISMATCH, "MSG_IP_VERSION_MISMATCH",
     "%s header at offset %s carries version %s; the rest of the frame is kept as payload"},
    {MSG_TCP_BAD_MSS_OPTION_LEN, "MSG_TCP_BAD_MSS_OPTION_LEN",
     "Bad length for \"TCP MSS\" option encountered. Should be %s bytes but was %s instead"},
    {MSG_TCP_BAD_SACK_OPTION_LEN, "MSG_TCP_BAD_SACK_OPTION_LEN",
     "Bad length for \"TCP SACK permitted\" option encountered. Should be %s bytes but was %s instead"},
    {MSG_TCP_MULTIPLE_EOL_OPTION_SPECIFIED, "MSG_TCP_MULTIPLE_EOL_OPTION_SPECIFIED", "Multiple TCP EOL options found"},
    {MSG_TCP_MULTIPLE_MSS_OPTIONS_SPECIFIED, "MSG_TCP_MULTIPLE_MSS_OPTIONS_SPECIFIED", "Multiple TCP MSS options found"},
    {MSG_TCP_MULTIPLE_SACK_OPTIONS_SPECIFIED, "MSG_TCP_MULTIPLE_SACK_OPTIONS_SPECIFIED",
     "Multiple TCP SACK allowed options found"},
    {MSG_TCP_MULTIPLE_SCALE_OPTIONS_SPECIFIED, "MSG_TCP_MULTIPLE_SCALE_OPTIONS_SPECIFIED",
     "Multiple TCP Window scaling factor options found"},
    {MSG_TCP_MULTIPLE_TS_OPTIONS_SPECIFIED, "MSG_TCP_MULTIPLE_TS_OPTIONS_SPECIFIED",
     "Multiple TCP timestamp options found"},
    {MSG_TCP_OPTION_CODE_INVALID, "MSG_TCP_OPTION_CODE_INVALID", "Invalid TCP option code encountered: %s"},
    {MSG_TCP_OPTION_DATA_AFTER_EOL, "MSG_TCP_OPTION_DATA_AFTER_EOL", "TCP option following EOL option"},
    {MSG_TCP_OPTION_NOT_IMPLEMENTED, "MSG_TCP_OPTION_NOT_IMPLEMENTED",
     "TCP option parsing not yet implemented for option code %s"},
    {MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH, "MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH",
     "TCP option size of %s exceeds header length %s"},
    {MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, "MSG_TCP_OPTION_VALUE_OUT_OF_RANGE",
     "Value of TCP option out of range. Should be %s but was %s instead"},
    {MSG_TCP_BAD_WSCALE_OPTION_LEN, "MSG_TCP_BAD_WSCALE_OPTION_LEN",
     "Bad length for \"TCP window scale\" option encountered. Should be %s bytes but was %s instead"},
    {MSG_DNS_ANSWER_PARSE_ERROR, "MSG_DNS_ANSWER_PARSE_ERROR",
     "Error while parsing DNS answer: trying to read from offset %s exceeding available range of %s bytes"},
    {MSG_DNS_BROKEN_IPV4_RECORD, "MSG_DNS_BROKEN_IPV4_RECORD", {}},
    {MSG_DNS_BROKEN_IPV6_RECORD, "MSG_DNS_BROKEN_IPV6_RECORD", {}},
    {MSG_DNS_FQDN_OFFSET_OUT_OF_BOUNDS, "MSG_DNS_FQDN_OFFSET_OUT_OF_BOUNDS", {}},
    {MSG_DNS_PARSE_ERROR, "MSG_DNS_PARSE_ERROR", "Error while parsing DNS %s"},
    {MSG_DNS_POINTER_LOOP_EXCEEDED, "MSG_DNS_POINTER_LOOP_EXCEEDED", "Error parsing FQDN - following too many pointers"},
    {MSG_DNS_RECORD_TYPE_SKIPPED, "MSG_DNS_RECORD_TYPE_SKIPPED", "Skipping DNS record type %s"},
    {MSG_DNS_TXT_RECORD_LENGTH_INVALID, "MSG_DNS_TXT_RECORD_LENGTH_INVALID", {}},
    {MSG_FLOWHNDLR_PARSEFAILED, "MSG_FLOWHNDLR_PARSEFAILED", {}},
};

constexpr auto kMessageIDs = [] {
  std::array<std::int32_t, std::size(kCatalogue)> ids{};
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = kCatalogue[i].id;
  return ids;
}();

const CatalogueEntry* FindEntry(std::int32_t id) noexcept {
  for (const auto& entry : kCatalogue)
    if (entry.id == id) return &entry;
  return nullptr;
}

}  // namespace

std::span<const std::int32_t> MessageIDs() noexcept { return kMessageIDs; }

std::string_view MessageIDToName(std::int32_t id) noexcept {
  const auto* entry = FindEntry(id);
  return entry ? entry->name : std::string_view{};
}

std::string_view MessageIDToText(std::int32_t id) noexcept {
  const auto* entry = FindEntry(id);
  if (!entry) return {};
  return entry->text.empty() ? entry->name : entry->text;
}

void tDiagnosticMsg::initialize() {
  id = 0;
  timestamp = DateTime{};
  severity = msNone;
  messagehandle.clear();
  frameindex = 0;
  param1.clear();
  param2.clear();
  param3.clear();
  param4.clear();
}

void tDiagnosticMsg::initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID) {
  initialize();
  id = MsgID;
  timestamp = NowLocal();
  severity = MsgSeverity;
  messagehandle = MessageIDToName(MsgID);
}

void tDiagnosticMsg::initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1) {
  initialize(MsgSeverity, MsgID);
  param1 = MsgParam1;
}

void tDiagnosticMsg::initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1,
                                std::string_view MsgParam2) {
  initialize(MsgSeverity, MsgID, MsgParam1);
  param2 = MsgParam2;
}

void tDiagnosticMsg::initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1,
                                std::string_view MsgParam2, std::string_view MsgParam3) {
  initialize(MsgSeverity, MsgID, MsgParam1, MsgParam2);
  param3 = MsgParam3;
}

void tDiagnosticMsg::initialize(tMsgSeverity MsgSeverity, std::int32_t MsgID, std::string_view MsgParam1,
                                std::string_view MsgParam2, std::string_view MsgParam3,
                                std::string_view MsgParam4) {
  initialize(MsgSeverity, MsgID, MsgParam1, MsgParam2, MsgParam3);
  param4 = MsgParam4;
}

std::string tDiagnosticMsg::DisplayText() const {
  const std::string_view text = MessageIDToText(id);
  const std::string* params[] = {&param1, &param2, &param3, &param4};
  std::string out;
  out.reserve(text.size() + param1.size() + param2.size() + param3.size() + param4.size());
  std::size_t next = 0;
  std::size_t pos = 0;
  // One pass over the catalogue text: each "%s" takes the next parameter as plain text.
  while (pos < text.size()) {
    const auto mark = text.find("%s", pos);
    if (mark == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, mark - pos));
    if (next < 4) out.append(*params[next]);
    ++next;
    pos = mark + 2;
  }
  return out;
}

}  // namespace vvd
