#include "parser/http_parser.h"

#include <algorithm>

#include "base/general_helpers.h"
#include "base/lenient_number.h"

namespace vvd {

namespace {

constexpr char ToLowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when text equals lower (given in lower case), letter case ignored (A-Z only).
bool EqualsLower(std::string_view text, std::string_view lower) noexcept {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return ToLowerAscii(a) == b; });
}

// At most count characters from position pos (0-based); empty when pos lies beyond the text.
std::string_view Mid(std::string_view text, std::size_t pos, std::size_t count = std::string_view::npos) noexcept {
  return pos < text.size() ? text.substr(pos, count) : std::string_view{};
}

}  // namespace

tHTTPMethod TextToHTTPMethod(std::string_view text) noexcept {
  const std::string_view method = TrimText(text);
  static constexpr std::pair<std::string_view, tHTTPMethod> kMethods[] = {
      {"get", HTTPMethodGet},         {"post", HTTPMethodPost},       {"head", HTTPMethodHead},
      {"put", HTTPMethodPut},         {"delete", HTTPMethodDelete},   {"connect", HTTPMethodConnect},
      {"options", HTTPMethodOptions}, {"trace", HTTPMethodTrace}};
  for (const auto& [name, value] : kMethods)
    if (EqualsLower(method, name)) return value;
  return HTTPMethodUnknown;
}

void tHTTPHeaderEntry::setfromString(std::string_view line) noexcept {
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) {
    Name = TrimText(line);
    Value = {};
    return;
  }
  Name = TrimText(line.substr(0, colon));
  Value = TrimText(line.substr(colon + 2));
}

std::string tHTTPHeaderEntry::asString() const {
  std::string out;
  out.reserve(Name.size() + 2 + Value.size());
  out.append(Name).append(": ").append(Value);
  return out;
}

std::int32_t tHTTPHeaderEntry::ValueAsInteger() const noexcept { return LenientToInt(Value); }

bool tHTTPParser::doCheckIsPlausible() {
  const std::span<const std::uint8_t> bytes = frameSpan(FrameOffset(), CapturedFromHeader());
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  text = text.substr(0, text.find('\0'));
  text = text.substr(0, text.find("\r\n"));
  return text.find("HTTP/") != std::string_view::npos;
}

void tHTTPParser::ParseStartLine(std::string_view line) noexcept {
  line = TrimText(line);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK": version, the three digits from the 10th character, the phrase from
    // the 14th; a short line leaves the missing parts empty.
    isRequest_ = false;
    version_ = Mid(line, 0, 8);
    statusCode_ = LenientToInt(Mid(line, 9, 3));
    responsePhrase_ = Mid(line, 13);
    return;
  }
  isRequest_ = true;
  const std::size_t first = line.find(' ');
  method_ = TextToHTTPMethod(line.substr(0, first));
  if (first == std::string_view::npos) return;
  const std::string_view rest = line.substr(first + 1);
  const std::size_t second = rest.find(' ');
  uri_ = rest.substr(0, second);
  if (second != std::string_view::npos) version_ = rest.substr(second + 1);
}

void tHTTPParser::ParseHeaderLine(std::string_view line) {
  tHTTPHeaderEntry& entry = headers_.emplace_back();
  entry.setfromString(line);
  const std::string_view name = entry.Name;
  if (EqualsLower(name, "host")) {
    host_ = entry.Value;
  } else if (EqualsLower(name, "user-agent")) {
    userAgent_ = entry.Value;
  } else if (EqualsLower(name, "x-forwarded-for")) {
    xForwardedFor_ = entry.Value;
  } else if (EqualsLower(name, "content-length")) {
    contentLength_ = entry.ValueAsInteger();
  } else if (EqualsLower(name, "content-type")) {
    contentType_ = entry.Value;
  } else if (EqualsLower(name, "connection")) {
    connection_ = EqualsLower(entry.Value, "close") ? HTTPConnectionClose : HTTPConnectionKeepAlive;
  }
}

tParseResult tHTTPParser::doParse() {
  osiLayer_ = 7;
  isRequest_ = true;
  method_ = HTTPMethodUnknown;
  version_ = {};
  statusCode_ = 0;
  responsePhrase_ = {};
  uri_ = {};
  host_ = {};
  userAgent_ = {};
  connection_ = HTTPConnectionKeepAlive;
  contentLength_ = 0;
  contentType_ = {};
  xForwardedFor_ = {};
  headers_.clear();
  layerSize_ = CapturedFromHeader();
  if (layerSize_ == 0) return prFailUndersize;
  setNext(htNoNextHeader, layerSize_);

  const std::span<const std::uint8_t> bytes = frameSpan(FrameOffset(), layerSize_);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool startLineSeen = false;
  // Lines end with "\n" (a "\r" before it is dropped); the empty line ends the head, and the
  // body after it is not read. A last line without "\n" is read as it is: the head continues
  // in a later segment.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const bool complete = end != std::string_view::npos;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(complete ? end + 1 : text.size());
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() && complete) return prSuccess;
    if (!startLineSeen && line.find("HTTP/") != std::string_view::npos) {
      startLineSeen = true;
      ParseStartLine(line);
    } else if (line.find(": ") != std::string_view::npos) {
      ParseHeaderLine(line);
    }
  }
  return prFailSegmentedPayload;
}

}  // namespace vvd
