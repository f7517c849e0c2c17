#pragma once
// The HTTP/1.x head parser: the request or status line and the header lines of one TCP
// segment, with the common headers copied into fields. OSI layer 7; LayerSize is everything
// captured from the head's start (head and body); nothing follows (next code 59).
//
// Texts are views of the frame's captured bytes (the frame must outlive the parser); nothing
// is read beyond them. A head without its closing empty line is prFailSegmentedPayload (the
// rest comes in a later segment); the fields found so far are kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base_enums.h"
#include "parser/frame_parser.h"
#include "base/inline_list.h"

namespace vvd {

enum class tHTTPMethod : std::uint8_t {
  HTTPMethodUnknown,
  HTTPMethodGet,
  HTTPMethodPost,
  HTTPMethodHead,
  HTTPMethodPut,
  HTTPMethodDelete,
  HTTPMethodConnect,
  HTTPMethodOptions,
  HTTPMethodTrace
};
using enum tHTTPMethod;
template <>
inline constexpr std::size_t kEnumCount<tHTTPMethod> = 9;

enum class tHTTPConnectionState : std::uint8_t { HTTPConnectionClose, HTTPConnectionKeepAlive };
using enum tHTTPConnectionState;
template <>
inline constexpr std::size_t kEnumCount<tHTTPConnectionState> = 2;

// The method of a text, trimmed and compared without regard to letter case: "GET", "POST",
// "HEAD", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE"; anything else HTTPMethodUnknown.
tHTTPMethod TextToHTTPMethod(std::string_view text) noexcept;

// One header line. Name and Value are views of the text given to setfromString.
struct tHTTPHeaderEntry {
  std::string_view Name;
  std::string_view Value;

  void initialize() noexcept { *this = tHTTPHeaderEntry{}; }
  // Name: the trimmed text before the first ": "; Value: the trimmed text after it. A line
  // without ": " is all name.
  void setfromString(std::string_view line) noexcept;
  // Name + ": " + Value.
  std::string asString() const;
  // The value read leniently as a whole number (0 when it holds none); never fails.
  std::int32_t ValueAsInteger() const noexcept;
};

using tHTTPHeaderList = tInlineList<tHTTPHeaderEntry, 16>;

class tHTTPParser final : public tFrameParser {
public:
  using tFrameParser::tFrameParser;

  bool IsRequest() const noexcept { return isRequest_; }
  tHTTPMethod Method() const noexcept { return method_; }
  std::string_view Version() const noexcept { return version_; }
  std::int32_t StatusCode() const noexcept { return statusCode_; }
  std::string_view ResponsePhrase() const noexcept { return responsePhrase_; }
  std::string_view URI() const noexcept { return uri_; }
  std::string_view Host() const noexcept { return host_; }
  std::string_view UserAgent() const noexcept { return userAgent_; }
  tHTTPConnectionState Connection() const noexcept { return connection_; }
  std::int32_t ContentLength() const noexcept { return contentLength_; }
  std::string_view ContentType() const noexcept { return contentType_; }
  std::string_view XForwardedFor() const noexcept { return xForwardedFor_; }
  const tHTTPHeaderList& Headers() const noexcept { return headers_; }

protected:
  // The first line (up to "\r\n", a zero byte or the end of the captured bytes) contains
  // "HTTP/".
  bool doCheckIsPlausible() override;
  tParseResult doParse() override;

private:
  void ParseStartLine(std::string_view line) noexcept;
  void ParseHeaderLine(std::string_view line);

  bool isRequest_ = true;
  tHTTPMethod method_ = HTTPMethodUnknown;
  std::string_view version_;
  std::int32_t statusCode_ = 0;
  std::string_view responsePhrase_;
  std::string_view uri_;
  std::string_view host_;
  std::string_view userAgent_;
  tHTTPConnectionState connection_ = HTTPConnectionKeepAlive;
  std::int32_t contentLength_ = 0;
  std::string_view contentType_;
  std::string_view xForwardedFor_;
  tHTTPHeaderList headers_;
};

}  // namespace vvd
