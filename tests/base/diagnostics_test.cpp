#include "base/diagnostics.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

namespace vvd {
namespace {

TEST(DiagnosticCatalogue, NamesAndTexts) {
  struct Case {
    std::int32_t id;
    const char* name;
    const char* text;  // null: the text is the name
  };
  const Case cases[] = {
      {100, "MSG_LOADER_PREMATURE_EOF", nullptr},
      {101, "MSG_WRITER_INTERFACE_UNDEFINED", nullptr},
      {102, "MSG_WRITER_LINKID_MISMATCH", nullptr},
      {103, "MSG_WRITER_ERROR_WRITING_FRAME", nullptr},
      {200, "MSG_PARSER_PARSING_ABORTED", nullptr},
      {201, "MSG_PARSER_OUT_OF_DATA",
       "Parser for %s had to abort parsing at offset %s due to lack of data. Last available offset was %s"},
      {202, "MSG_PARSER_OUT_OF_DATA_FOR_LENGTH",
       "Parser for %s had to abort parsing at offset %s due to lack of data, trying to read %s more bytes. Last "
       "available offset was %s"},
      {300, "MSG_IP_TOTAL_LENGTH_ZERO", "IP total length is zero, which was probably caused by segment offloading"},
      {301, "MSG_IP_VERSION_MISMATCH", "%s header at offset %s carries version %s; the rest of the frame is kept as payload"},
      {400, "MSG_TCP_BAD_MSS_OPTION_LEN",
       "Bad length for \"TCP MSS\" option encountered. Should be %s bytes but was %s instead"},
      {401, "MSG_TCP_BAD_SACK_OPTION_LEN",
       "Bad length for \"TCP SACK permitted\" option encountered. Should be %s bytes but was %s instead"},
      {402, "MSG_TCP_MULTIPLE_EOL_OPTION_SPECIFIED", "Multiple TCP EOL options found"},
      {403, "MSG_TCP_MULTIPLE_MSS_OPTIONS_SPECIFIED", "Multiple TCP MSS options found"},
      {404, "MSG_TCP_MULTIPLE_SACK_OPTIONS_SPECIFIED", "Multiple TCP SACK allowed options found"},
      {405, "MSG_TCP_MULTIPLE_SCALE_OPTIONS_SPECIFIED", "Multiple TCP Window scaling factor options found"},
      {406, "MSG_TCP_MULTIPLE_TS_OPTIONS_SPECIFIED", "Multiple TCP timestamp options found"},
      {407, "MSG_TCP_OPTION_CODE_INVALID", "Invalid TCP option code encountered: %s"},
      {408, "MSG_TCP_OPTION_DATA_AFTER_EOL", "TCP option following EOL option"},
      {409, "MSG_TCP_OPTION_NOT_IMPLEMENTED", "TCP option parsing not yet implemented for option code %s"},
      {410, "MSG_TCP_OPTION_SIZE_EXCEEDS_HEADER_LENGTH", "TCP option size of %s exceeds header length %s"},
      {411, "MSG_TCP_OPTION_VALUE_OUT_OF_RANGE", "Value of TCP option out of range. Should be %s but was %s instead"},
      {412, "MSG_TCP_BAD_WSCALE_OPTION_LEN",
       "Bad length for \"TCP window scale\" option encountered. Should be %s bytes but was %s instead"},
      {500, "MSG_DNS_ANSWER_PARSE_ERROR",
       "Error while parsing DNS answer: trying to read from offset %s exceeding available range of %s bytes"},
      {501, "MSG_DNS_BROKEN_IPV4_RECORD", nullptr},
      {502, "MSG_DNS_BROKEN_IPV6_RECORD", nullptr},
      {503, "MSG_DNS_FQDN_OFFSET_OUT_OF_BOUNDS", nullptr},
      {504, "MSG_DNS_PARSE_ERROR", "Error while parsing DNS %s"},
      {505, "MSG_DNS_POINTER_LOOP_EXCEEDED", "Error parsing FQDN - following too many pointers"},
      {506, "MSG_DNS_RECORD_TYPE_SKIPPED", "Skipping DNS record type %s"},
      {507, "MSG_DNS_TXT_RECORD_LENGTH_INVALID", nullptr},
      {600, "MSG_FLOWHNDLR_PARSEFAILED", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageIDToName(c.id), c.name) << c.id;
    EXPECT_EQ(MessageIDToText(c.id), c.text ? c.text : c.name) << c.id;
  }
  for (std::int32_t outside : {0, 99, 104, 999, -1}) {
    EXPECT_EQ(MessageIDToName(outside), "") << outside;
    EXPECT_EQ(MessageIDToText(outside), "") << outside;
  }
  EXPECT_EQ(MSG_PARSER_OUT_OF_DATA, 201);
  EXPECT_EQ(MSG_FLOWHNDLR_PARSEFAILED, 600);
}

// Every number the system reports lives in the catalogue with a name and a text of its own.
TEST(DiagnosticCatalogue, EveryIdHasANameAndAText) {
  const auto ids = MessageIDs();
  ASSERT_FALSE(ids.empty());
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(ids[i - 1], ids[i]);
    }
    const std::string_view name = MessageIDToName(ids[i]);
    EXPECT_TRUE(name.starts_with("MSG_")) << ids[i];
    EXPECT_FALSE(MessageIDToText(ids[i]).empty()) << ids[i];
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  for (const std::int32_t used : {MSG_TCP_OPTION_VALUE_OUT_OF_RANGE, MSG_TCP_BAD_WSCALE_OPTION_LEN})
    EXPECT_NE(std::find(ids.begin(), ids.end(), used), ids.end()) << used;
}

TEST(DiagnosticMsg, DisplayTextFillsPlaceholdersInOrder) {
  tDiagnosticMsg msg;
  msg.initialize(msWarning, 201, "TCP", "54", "49");
  EXPECT_EQ(msg.DisplayText(),
            "Parser for TCP had to abort parsing at offset 54 due to lack of data. Last available offset was 49");

  msg.initialize(msWarning, 202, "UDP", "8", "12", "20");
  EXPECT_EQ(msg.DisplayText(),
            "Parser for UDP had to abort parsing at offset 8 due to lack of data, trying to read 12 more bytes. Last "
            "available offset was 20");

  msg.initialize(msMajor, 501, "a", "b");
  EXPECT_EQ(msg.DisplayText(), "MSG_DNS_BROKEN_IPV4_RECORD");
  msg.initialize(msInfo, 402, "x", "y", "z", "w");
  EXPECT_EQ(msg.DisplayText(), "Multiple TCP EOL options found");

  // Missing parameters give empty texts.
  msg.initialize(msInfo, 410, "9");
  EXPECT_EQ(msg.DisplayText(), "TCP option size of 9 exceeds header length ");

  msg.initialize(msInfo, 999, "p");
  EXPECT_EQ(msg.messagehandle, "");
  EXPECT_EQ(msg.DisplayText(), "");
}

TEST(DiagnosticMsg, ParametersFromFrameDataAreInsertedLiterally) {
  tDiagnosticMsg msg;
  msg.initialize(msWarning, 407, "%s%n%d%%");
  EXPECT_EQ(msg.DisplayText(), "Invalid TCP option code encountered: %s%n%d%%");
  msg.initialize(msWarning, 400, "%s", "4");
  EXPECT_EQ(msg.DisplayText(), "Bad length for \"TCP MSS\" option encountered. Should be %s bytes but was 4 instead");
}

TEST(DiagnosticMsg, InitializeKeepsTheCreatorsFields) {
  tDiagnosticMsg msg;
  msg.parsertype = 17;
  msg.frameindex = 5;
  msg.initialize(msCritical, 504, "header");
  EXPECT_EQ(msg.id, 504);
  EXPECT_EQ(msg.parsertype, 17);
  EXPECT_EQ(msg.frameindex, 0);
  EXPECT_EQ(msg.severity, msCritical);
  EXPECT_EQ(msg.messagehandle, "MSG_DNS_PARSE_ERROR");
  EXPECT_EQ(msg.param1, "header");
  EXPECT_TRUE(msg.param2.empty());
  EXPECT_GT(msg.timestamp.seconds, MakeDateTime(2000, 1, 1).seconds);

  msg.initialize();
  EXPECT_EQ(msg.id, 0);
  EXPECT_EQ(msg.parsertype, 17);
  EXPECT_EQ(msg.timestamp.seconds, 0);
  EXPECT_EQ(msg.severity, msNone);
  EXPECT_TRUE(msg.messagehandle.empty());
  EXPECT_TRUE(msg.param1.empty());

  tDiagnosticMsgList list;
  list.push_back(msg);
  EXPECT_EQ(list.size(), 1u);
}

}  // namespace
}  // namespace vvd
