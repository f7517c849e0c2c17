/*
 * Feeds HTTP/1.x heads, whole or cut short, to the HTTP parser and compares the decoded fields,
 * the parse result and the place where the next layer would start. Most tests go through a Parsed
 * object, whose constructor already runs the plausibility check and then the parse, so their
 * bodies only compare. The method lookup and the header entry type are tested directly, without a
 * parser.
 */
#include "parser/http_parser.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vvd {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The text in an exact-size heap block, so that AddressSanitizer reports any read past it.
struct Parsed {
  // The bytes are copied in before the parser is created over them, and checkIsPlausible runs
  // before parse, so plausible holds the answer of a parser that has not parsed yet. The span
  // covers the whole text even when offset is not 0; skipping the bytes before it is left to the
  // parser.
  explicit Parsed(std::string_view text, std::uint32_t offset = 0)
      : size(text.size()), data(std::make_unique<std::uint8_t[]>(text.size())) {
    std::copy(text.begin(), text.end(), data.get());
    parser = std::make_unique<tHTTPParser>(std::span<const std::uint8_t>(data.get(), size), offset,
                                           static_cast<std::uint32_t>(size), 2);
    plausible = parser->checkIsPlausible();
    result = parser->parse();
  }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> data;
  std::unique_ptr<tHTTPParser> parser;
  bool plausible = false;
  tParseResult result = prNotParsed;
};

TEST(HTTPParser, GetRequest) {
  const std::string text =
      "GET /index.html?q=1 HTTP/1.1\r\nHost: www.example.com\r\nUser-Agent: curl/8.0\r\n"
      "X-Forwarded-For: 192.0.2.7\r\n\r\n";
  Parsed p(text);
  EXPECT_TRUE(p.plausible);
  ASSERT_EQ(p.result, prSuccess);
  const tHTTPParser& h = *p.parser;
  EXPECT_EQ(h.OSILayer(), 7);
  EXPECT_TRUE(h.IsRequest());
  EXPECT_EQ(h.Method(), HTTPMethodGet);
  EXPECT_EQ(h.URI(), "/index.html?q=1");
  EXPECT_EQ(h.Version(), "HTTP/1.1");
  EXPECT_EQ(h.Host(), "www.example.com");
  EXPECT_EQ(h.UserAgent(), "curl/8.0");
  EXPECT_EQ(h.XForwardedFor(), "192.0.2.7");
  // The request has no Connection header, so keep-alive is what the parser reports for HTTP/1.1 by
  // itself.
  EXPECT_EQ(h.Connection(), HTTPConnectionKeepAlive);
  ASSERT_EQ(h.Headers().size(), 3u);
  EXPECT_EQ(h.Headers()[1].asString(), "User-Agent: curl/8.0");
  EXPECT_EQ(h.LayerSize(), text.size());
  EXPECT_EQ(h.NextAnchor(), (tProtocolAnchor{htNoNextHeader, static_cast<std::uint32_t>(text.size())}));
}

// Header names come in mixed case here because they must match without regard to case. The 12 body
// bytes agree with the Content-Length and count towards LayerSize, which equals the whole text.
TEST(HTTPParser, ResponseWithBody) {
  // The body after the empty line is not read as headers, though it holds ": ".
  const std::string text =
      "HTTP/1.1 200 OK\r\nconnection: Close\r\nContent-Type: text/plain\r\nCONTENT-LENGTH: 12\r\n"
      "Upgrade: HTTP/2.0\r\n\r\nhost: nobody";
  Parsed p(text);
  ASSERT_EQ(p.result, prSuccess);
  const tHTTPParser& h = *p.parser;
  EXPECT_FALSE(h.IsRequest());
  EXPECT_EQ(h.Version(), "HTTP/1.1");
  EXPECT_EQ(h.StatusCode(), 200);
  EXPECT_EQ(h.ResponsePhrase(), "OK");
  EXPECT_EQ(h.Connection(), HTTPConnectionClose);
  EXPECT_EQ(h.ContentType(), "text/plain");
  EXPECT_EQ(h.ContentLength(), 12);
  EXPECT_EQ(h.Host(), "");
  ASSERT_EQ(h.Headers().size(), 4u);
  EXPECT_EQ(h.Headers()[3].Value, "HTTP/2.0");
  EXPECT_EQ(h.LayerSize(), text.size());
}

TEST(HTTPParser, HeadContinuingInALaterSegment) {
  // The cut falls inside a header name, so no length is known and ContentLength stays 0, while the
  // fields of the complete lines before it are already filled.
  Parsed p("POST /upload HTTP/1.0\r\nHost: files.example\r\nContent-Le");
  EXPECT_EQ(p.result, prFailSegmentedPayload);
  EXPECT_EQ(p.parser->Method(), HTTPMethodPost);
  EXPECT_EQ(p.parser->Host(), "files.example");
  EXPECT_EQ(p.parser->ContentLength(), 0);
  // Lines ended by a bare line feed count as lines too.
  Parsed lf("GET / HTTP/1.1\nHost: a\n\n");
  EXPECT_EQ(lf.result, prSuccess);
  EXPECT_EQ(lf.parser->Host(), "a");
  // One line end is not the end of the head.
  EXPECT_EQ(Parsed("GET / HTTP/1.1\r\n").result, prFailSegmentedPayload);
}

struct StatusCase {
  const char* line;
  const char* version;
  std::int32_t code;
  const char* phrase;
};

class ShortStatusLines : public testing::TestWithParam<StatusCase> {};

TEST_P(ShortStatusLines, NeverReadPastTheLine) {
  const StatusCase& c = GetParam();
  // The string_view leaves out the terminating NUL, so "HTTP/" gives a block of 5 bytes and
  // reading a sixth is out of bounds. No row has a line end, hence the segmented result for all of
  // them.
  Parsed p(c.line);
  EXPECT_EQ(p.result, prFailSegmentedPayload);
  EXPECT_FALSE(p.parser->IsRequest());
  EXPECT_EQ(p.parser->Version(), c.version);
  EXPECT_EQ(p.parser->StatusCode(), c.code);
  EXPECT_EQ(p.parser->ResponsePhrase(), c.phrase);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortStatusLines,
                         testing::Values(StatusCase{"HTTP/", "HTTP/", 0, ""}, StatusCase{"HTTP/1.1", "HTTP/1.1", 0, ""},
                                         StatusCase{"HTTP/1.1 2", "HTTP/1.1", 2, ""},
                                         StatusCase{"HTTP/1.0 404", "HTTP/1.0", 404, ""},
                                         StatusCase{"HTTP/1.0 404 ", "HTTP/1.0", 404, ""},
                                         StatusCase{"HTTP/1.1 301 Moved", "HTTP/1.1", 301, "Moved"}));

TEST(HTTPParser, ShortRequestLines) {
  Parsed bare("OPTIONS\r\n\r\n");
  EXPECT_FALSE(bare.plausible);
  Parsed noVersion("DELETE /x HTTP/");
  EXPECT_EQ(noVersion.parser->Method(), HTTPMethodDelete);
  EXPECT_EQ(noVersion.parser->URI(), "/x");
  EXPECT_EQ(noVersion.parser->Version(), "HTTP/");
  Parsed odd("BREW /pot HTTP/1.1\r\n\r\n");
  EXPECT_EQ(odd.result, prSuccess);
  EXPECT_EQ(odd.parser->Method(), HTTPMethodUnknown);
}

TEST(HTTPParser, PlausibilityLooksAtTheFirstLineOnly) {
  EXPECT_TRUE(Parsed("HTTP/1.1 204 No Content\r\n\r\n").plausible);
  EXPECT_FALSE(Parsed("hello\r\nHTTP/1.1 200 OK\r\n").plausible);
  // The explicit length of 17 keeps the NUL byte inside the text; a plain literal would end at
  // "GET /" and test something else.
  EXPECT_FALSE(Parsed(std::string_view("GET /\0 HTTP/1.1\r\n", 17)).plausible);
  EXPECT_FALSE(Parsed("").plausible);
  // At an offset: only the bytes from there.
  EXPECT_TRUE(Parsed("xxxxHTTP/1.0 200 OK\r\n\r\n", 4).plausible);
  // The offset equals the size, so no byte is left and parse reports undersize.
  Parsed end("abc", 3);
  EXPECT_EQ(end.result, prFailUndersize);
}

TEST(HTTPParser, Methods) {
  // Case and surrounding blanks are ignored, but the word must match whole, so "GETX" is unknown.
  const std::pair<const char*, tHTTPMethod> table[] = {
      {"GET", HTTPMethodGet},         {"post", HTTPMethodPost},       {" Head ", HTTPMethodHead},
      {"PUT", HTTPMethodPut},         {"DELETE", HTTPMethodDelete},   {"CONNECT", HTTPMethodConnect},
      {"OPTIONS", HTTPMethodOptions}, {"TRACE", HTTPMethodTrace},     {"PATCH", HTTPMethodUnknown},
      {"", HTTPMethodUnknown},        {"GETX", HTTPMethodUnknown}};
  for (const auto& [text, method] : table) EXPECT_EQ(TextToHTTPMethod(text), method) << text;
}

TEST(HTTPHeaderEntry, FromAndToText) {
  tHTTPHeaderEntry entry;
  entry.setfromString("  Content-Length :  42x  ");
  EXPECT_EQ(entry.Name, "Content-Length");
  EXPECT_EQ(entry.Value, "42x");
  EXPECT_EQ(entry.ValueAsInteger(), 42);
  EXPECT_EQ(entry.asString(), "Content-Length: 42x");
  // The entry is reused without a reset, so each call must replace both parts. Only the first
  // colon splits, which leaves "a: b" as the value; it starts with no digit and gives 0, whereas
  // "42x" gave 42 from its leading digits.
  entry.setfromString("Accept: a: b");
  EXPECT_EQ(entry.Name, "Accept");
  EXPECT_EQ(entry.Value, "a: b");
  EXPECT_EQ(entry.ValueAsInteger(), 0);
  entry.setfromString("NoSeparator");
  EXPECT_EQ(entry.Name, "NoSeparator");
  EXPECT_EQ(entry.Value, "");
  entry.initialize();
  EXPECT_EQ(entry.asString(), ": ");
}

}  // namespace
}  // namespace vvd
